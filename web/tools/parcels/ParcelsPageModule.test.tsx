// @vitest-environment jsdom
import { cleanup, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadLocale } from '../../i18n';
import { renderWithWorkspace } from '../../testing/render';
import { ParcelsPageModule } from './ParcelsPageModule';

beforeAll(() => loadLocale('en'));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the parcels page as the shell mounts it', () => {
  it('runs a controller of its own over the page’s store and ends it when the page goes', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const onOpenSettings = vi.fn();
    const view = renderWithWorkspace(
      <ParcelsPageModule locale="en" cloud={{}} onOpenSettings={onOpenSettings} />,
    );
    const box = await screen.findByRole('textbox', { name: 'Paste a pickup message' });
    await user.click(box);
    await user.paste('取件码 3-2-1045');
    await user.click(screen.getByRole('button', { name: 'Recognize and add' }));
    await screen.findByRole('button', { name: 'Copy pickup code: 3-2-1045' });
    const data = view.store.getSnapshot().data;
    expect(data.accounts[data.owner].tasks.map((task) => task.title)).toEqual(['Pick up parcel']);

    // without a usable cloud client, choosing friends asks to sign in
    await user.click(screen.getByRole('button', { name: 'Choose friends' }));
    expect(onOpenSettings).toHaveBeenCalledTimes(1);

    // a guest's page refreshes (archives) every minute while shown, and never after it is gone
    const updates = vi.spyOn(view.store, 'update');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(updates).toHaveBeenCalled();
    view.unmount();
    updates.mockClear();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(updates).not.toHaveBeenCalled();
  });
});
