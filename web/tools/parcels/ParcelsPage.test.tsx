// @vitest-environment jsdom
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadLocale } from '../../i18n';
import { createParcelController } from './parcelController';
import {
  FRIEND,
  ME,
  OTHER,
  fakeCloud,
  fakeParcelServer,
  parcelStore,
  parcelWorkspace,
} from './parcelTestKit';
import { ParcelsPage } from './ParcelsPage';

const HAPPY_LANE = '【菜鸟驿站】您的包裹已到达幸福里菜鸟驿站，取件码 3-2-1045，请尽快取件。';
const LIGHT_ROAD = '【兔喜生活】您的快递已到光明路兔喜快递超市，取件码 A12-3456。';
const MONDAY = new Date(2025, 0, 6, 10, 0).getTime();

beforeAll(async () => {
  await loadLocale('en');
  await loadLocale('zh-TW');
});
afterEach(cleanup);

function renderPage({ user = null as string | null, locale = 'en' } = {}) {
  const { store } = parcelStore(parcelWorkspace(user));
  const server = fakeParcelServer(ME);
  const cloud = fakeCloud(store, user, server, true);
  const clock = { now: MONDAY };
  const controller = createParcelController(store, cloud, { now: () => clock.now, timeZone: () => 'UTC' });
  controller.start();
  const copied: string[] = [];
  const onSignIn = vi.fn();
  const loadFriends = vi.fn(async () => [
    { id: FRIEND, name: 'Mei' },
    { id: OTHER, name: 'Jun' },
  ]);
  const view = render(
    <ParcelsPage
      controller={controller}
      cloud={cloud}
      locale={locale}
      onSignIn={onSignIn}
      loadFriends={loadFriends}
      writeClipboard={async (text) => {
        copied.push(text);
      }}
      readClipboard={async () => HAPPY_LANE}
    />,
  );
  return { ...view, store, server, cloud, clock, controller, copied, onSignIn, loadFriends };
}

async function addMessage(text: string) {
  const box = screen.getByRole('textbox', { name: 'Paste a pickup message' });
  await userEvent.clear(box);
  await userEvent.click(box);
  await userEvent.paste(text);
  await userEvent.click(screen.getByRole('button', { name: 'Recognize and add' }));
}

const cards = () => screen.queryAllByRole('article');

describe('the parcels page', () => {
  it('turns a paste into parcel cards, says a second paste was already added, and copies codes', async () => {
    const { copied } = renderPage();
    expect(screen.getByText('No parcels to pick up')).toBeTruthy();
    // The live region is in place, empty, before there is anything to say in it.
    const status = screen.getByRole('status');
    expect(status.textContent).toBe('');
    await addMessage(`${HAPPY_LANE}\n${LIGHT_ROAD}`);
    expect(screen.getByRole('status')).toBe(status);
    expect(status.textContent).toBe('Added 2 parcels to pick up');
    expect(cards().map((card) => card.getAttribute('aria-label'))).toEqual([
      '幸福里菜鸟驿站',
      '光明路兔喜快递超市',
    ]);
    expect(screen.getByText('2 parcels')).toBeTruthy();
    expect(
      (screen.getByRole('textbox', { name: 'Paste a pickup message' }) as HTMLTextAreaElement).value,
    ).toBe('');

    await addMessage(HAPPY_LANE);
    expect(screen.getByRole('status').textContent).toBe('These pickup codes were already added');
    expect(cards()).toHaveLength(2);

    await userEvent.click(screen.getByRole('button', { name: 'Copy pickup code: A12-3456' }));
    expect(copied).toEqual(['A12-3456']);
    expect(within(cards()[1]).getByText('Copied')).toBeTruthy();
  });

  it('says when no code is found, and disables adding blank or over-long text', async () => {
    renderPage();
    const add = () => screen.getByRole('button', { name: 'Recognize and add' }) as HTMLButtonElement;
    expect(add().disabled).toBe(true);
    await addMessage('See you at 7 tomorrow, room 1203.');
    expect(screen.getByRole('status').textContent).toBe('No pickup code found');
    const box = screen.getByRole('textbox', { name: 'Paste a pickup message' });
    await userEvent.clear(box);
    await userEvent.click(box);
    await userEvent.paste('取件码 1-1-1111'.padEnd(4001, '。'));
    expect(screen.getByText('4,001 / 4,000')).toBeTruthy();
    expect(add().disabled).toBe(true);
    expect(box.getAttribute('aria-invalid')).toBe('true');
  });

  it('fills the box from the clipboard', async () => {
    renderPage();
    await userEvent.click(screen.getByRole('button', { name: 'Paste a pickup message' }));
    expect(
      (screen.getByRole('textbox', { name: 'Paste a pickup message' }) as HTMLTextAreaElement).value,
    ).toBe(HAPPY_LANE);
  });

  it('keeps picked-up parcels under "Picked up today" and archives them the next day', async () => {
    const { clock } = renderPage();
    await addMessage(`${HAPPY_LANE}\n${LIGHT_ROAD}`);
    await userEvent.click(within(cards()[0]).getByRole('button', { name: 'Picked up' }));
    const today = screen.getByText('Picked up today · 1');
    expect(cards()).toHaveLength(2);
    expect(screen.getByText('1 parcels')).toBeTruthy();
    const collected = today.closest('details') as HTMLElement;
    await userEvent.click(within(collected).getByRole('button', { name: 'Restore to uncollected' }));
    expect(screen.queryByText(/Picked up today/)).toBeNull();
    await userEvent.click(within(cards()[0]).getByRole('button', { name: 'Picked up' }));

    clock.now += 86_400_000;
    await userEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(screen.queryByText(/Picked up today/)).toBeNull();
    expect(cards().map((card) => card.getAttribute('aria-label'))).toEqual(['光明路兔喜快递超市']);
  });

  it('deletes a parcel with undo', async () => {
    renderPage();
    await addMessage(HAPPY_LANE);
    await userEvent.click(screen.getByRole('button', { name: 'Delete 幸福里菜鸟驿站' }));
    expect(cards()).toEqual([]);
    expect(screen.getByRole('status').textContent).toContain('Deleted “Pick up parcel · 幸福里菜鸟驿站”');
    await userEvent.click(screen.getByRole('button', { name: 'Undo' }));
    expect(cards()).toHaveLength(1);
    expect(screen.queryByRole('button', { name: 'Undo' })).toBeNull();
  });

  it('asks a signed-out user to sign in before choosing friends', async () => {
    const { onSignIn, loadFriends } = renderPage();
    await userEvent.click(screen.getByRole('button', { name: 'Choose friends' }));
    expect(onSignIn).toHaveBeenCalledTimes(1);
    expect(loadFriends).not.toHaveBeenCalled();
  });

  it('chooses friends to share with and shows who still has to agree', async () => {
    const { server } = renderPage({ user: ME });
    server.accepting.add(FRIEND);
    await userEvent.click(screen.getByRole('button', { name: 'Choose friends' }));
    const form = screen.getByRole('group', { name: 'Always share with friends' });
    await userEvent.click(within(form).getByRole('checkbox', { name: 'Mei' }));
    await userEvent.click(within(form).getByRole('checkbox', { name: 'Jun' }));
    await userEvent.click(screen.getByRole('button', { name: 'Save sharing' }));
    expect(screen.getByRole('status').textContent).toBe('Sharing saved');
    expect(server.named('request_parcel_sharing_recipients')).toEqual([{ p_recipient_ids: [FRIEND, OTHER] }]);

    await userEvent.click(screen.getByRole('button', { name: 'Choose friends' }));
    expect(await screen.findByRole('checkbox', { name: /^Mei\s*·\s*Sharing active$/ })).toHaveProperty(
      'checked',
      true,
    );
    expect(screen.getByRole('checkbox', { name: /^Jun\s*·\s*Waiting for approval$/ })).toHaveProperty(
      'checked',
      true,
    );
  });

  it('accepts a friend’s sharing request and marks the friend’s parcel picked up', async () => {
    const { server, controller } = renderPage({ user: ME });
    server.incomingShares = [
      {
        id: '9b2c7a5e-0000-4000-8000-000000000001',
        ownerId: FRIEND,
        ownerDisplayName: 'Mei',
        status: 'pending',
      },
    ];
    server.put({ id: 'a0000000-0000-4000-8000-000000000001', codes: ['5-1-2001'] });
    await act(() => controller.refresh());
    expect(screen.getByText(/Accept to receive Mei’s current and future pickup codes/)).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Accept' }));
    expect(screen.getByText('Sharing active')).toBeTruthy();

    const [card] = cards();
    expect(within(card).getByText('Mei’s parcel')).toBeTruthy();
    expect(within(card).queryByRole('button', { name: /^Delete/ })).toBeNull();
    await userEvent.click(within(card).getByRole('button', { name: 'Picked up' }));
    expect(screen.getByText('Picked up by Me')).toBeTruthy();
  });

  it('shows a failed action as its sentence, in the locale', async () => {
    const { server } = renderPage({ user: ME, locale: 'zh-TW' });
    server.override.get_parcel_sharing_snapshot = () => ({ consentVersion: 2 });
    await userEvent.click(screen.getByRole('button', { name: '重新整理' }));
    expect(screen.getByRole('alert').textContent).toBe('服務暫時無法完成，請稍後重試。');
  });
});

describe('a change of owner', () => {
  it('starts the page afresh for the new owner', async () => {
    const { store, cloud } = renderPage({ user: ME });
    await userEvent.click(screen.getByRole('button', { name: 'Choose friends' }));
    await screen.findByRole('group', { name: 'Always share with friends' });
    const box = screen.getByRole('textbox', { name: 'Paste a pickup message' });
    await userEvent.click(box);
    await userEvent.paste(HAPPY_LANE);
    act(() => {
      store.update((doc) => ({ ...doc, owner: 'guest' }));
      cloud.signIn(null);
    });
    expect(
      (screen.getByRole('textbox', { name: 'Paste a pickup message' }) as HTMLTextAreaElement).value,
    ).toBe('');
    expect(screen.queryByRole('group', { name: 'Always share with friends' })).toBeNull();
  });
});
