// @vitest-environment jsdom
import { cleanup, fireEvent, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LocalAttachments } from '../../model/localAttachments';
import { buildTask, buildWorkspace } from '../../testing/workspaceBuilders';
import { renderWithWorkspace } from '../../testing/render';
import { ToolsPageModule, currencyForLocale, type ToolsActions } from './ToolsPageModule';

afterEach(cleanup);

describe('tools page as the shell mounts it', () => {
  it('reads the stored preferences and hands changes and series deletions to the shell', async () => {
    const gym = buildTask({ id: 'gym', title: 'Gym', recurrenceFrequency: 'daily' });
    const document = buildWorkspace({ locale: 'en', tasks: [gym] });
    document.accounts[document.owner].cloudPreferences = {
      lifeClock: { birthDate: '1990-05-05', lifespanYears: 120 },
      appViewPrefs: { weekStart: 'sunday' },
    };
    const setCloudPreference = vi.fn();
    const actions = { deleteTasksWithUndo: vi.fn() } as unknown as ToolsActions;
    renderWithWorkspace(
      <ToolsPageModule locale="en" tasks={[gym]} actions={actions} setCloudPreference={setCloudPreference} />,
      { document, attachments: {} as LocalAttachments },
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole('tab', { name: 'Life Clock' }));
    expect((screen.getByLabelText('Lifespan') as HTMLInputElement).value).toBe('100');
    fireEvent.change(screen.getByLabelText('Birth date'), { target: { value: '1991-01-01' } });
    expect(setCloudPreference).toHaveBeenLastCalledWith('lifeClock', {
      birthDate: '1991-01-01',
      lifespanYears: 100,
    });
    await user.click(screen.getByRole('tab', { name: 'Display & GC' }));
    expect((screen.getByLabelText('Week Start') as HTMLSelectElement).value).toBe('sunday');
    await user.click(screen.getByRole('tab', { name: 'Recurring (1)' }));
    await user.click(screen.getByRole('button', { name: 'Delete series' }));
    expect(actions.deleteTasksWithUndo).toHaveBeenCalledWith([gym], 'all');
  });

  it('tells a guest to sign in for the portrait and sends no request', async () => {
    const request = vi.fn();
    const guest = {
      core: {},
      request,
      getSnapshot: () => ({ user: null }),
      subscribe: () => () => undefined,
    };
    renderWithWorkspace(<ToolsPageModule locale="en" tasks={[]} cloud={guest} />, {
      document: buildWorkspace({ locale: 'en' }),
      attachments: {} as LocalAttachments,
    });
    const user = userEvent.setup();
    await user.click(screen.getByRole('tab', { name: 'Portrait' }));
    expect(screen.getByText('Sign in to use ZorVi, voice and photo analysis.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Generate Weekly Portrait' }));
    expect(request).not.toHaveBeenCalled();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['zh-TW', 'TWD'],
    ['zh-CN', 'CNY'],
    ['en-GB', 'GBP'],
    ['en', 'USD'],
    ['zh', 'TWD'],
  ])('records a pay entered in %s as %s', (locale, code) => {
    expect(currencyForLocale(locale)).toBe(code);
  });
});
