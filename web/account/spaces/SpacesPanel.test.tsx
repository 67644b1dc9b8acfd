// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { DesktopCloudError } from '../../cloud';
import { expectTabsRoveWithArrows } from '../../testing/tabs';
import { SpacesPanel } from './SpacesPanel';
import { normalizeSpaceCode } from './spacesState';

afterEach(cleanup);

const ME = '11111111-1111-4111-8111-111111111111';
// 00:30 UTC on 7 January: still 6 January west of Greenwich, already 7 January to the east.
const NEAR_MIDNIGHT = Date.UTC(2025, 0, 7, 0, 30);

interface Held {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/** A procedure endpoint: answers from `answers` by name, records calls, and can hold a call back. */
function fakeRpc(answers: Record<string, unknown> = {}) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const holds = new Map<string, Held[]>();
  const rpc = {
    calls,
    answers,
    hold(name: string): Held {
      let handle!: Held;
      const promise = new Promise((resolve, reject) => (handle = { resolve, reject }));
      holds.set(name, [...(holds.get(name) ?? []), handle]);
      (handle as Held & { promise: Promise<unknown> }).promise = promise;
      return handle;
    },
    async cloudRpc(name: string, body: unknown) {
      calls.push([name, body as Record<string, unknown>]);
      const waiting = holds.get(name)?.shift() as (Held & { promise: Promise<unknown> }) | undefined;
      if (waiting) return waiting.promise;
      const answer = rpc.answers[name];
      if (answer instanceof Error) throw answer;
      return typeof answer === 'function' ? answer(body) : answer;
    },
    named: (name: string) => calls.filter(([called]) => called === name).map(([, body]) => body),
  };
  return rpc;
}

const family = {
  id: 's1',
  name: 'Home',
  emoji: '🏡',
  members: [{ userId: ME }, { user_id: 'other' }],
  items: [{ id: 'i1', title: 'Milk', done: false }],
  duties: [{ id: 'd1', title: 'Dishes' }],
  countdowns: [{ id: 'c1', title: 'Trip', target_date: '2025-02-01' }],
  invite_code: 'HOME-1',
};
const club = { id: 's2', name: 'Club', members: [], list_items: [{ id: 'i2', text: 'Balls', done: true }] };

function renderPanel(
  rpc = fakeRpc({ group_get_state: { spaces: [family, club] }, couple_get_state: {} }),
  locale = 'en',
) {
  let next = 0;
  const view = render(
    <SpacesPanel
      cloud={rpc}
      locale={locale}
      userId={ME}
      todayDone={2}
      todayTotal={5}
      now={() => NEAR_MIDNIGHT}
      newId={() => `new-${++next}`}
    />,
  );
  return { ...view, rpc, user: userEvent.setup() };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const field = (name: string) => screen.getByRole('textbox', { name }) as HTMLInputElement;

describe('normalizeSpaceCode', () => {
  it.each([
    [' ab-12 x ', 'AB-12X'],
    ['!!! ..', ''],
    ['abcdefghijklmnopqrstu', 'ABCDEFGHIJKLMNOP'],
    ['家-7', '-7'],
  ])('%j becomes %j', (typed, code) => {
    expect(normalizeSpaceCode(typed)).toBe(code);
  });
});

describe('spaces panel', () => {
  it('asks a signed-out user to sign in and calls nothing', () => {
    const rpc = fakeRpc();
    render(<SpacesPanel cloud={rpc} locale="en" userId={null} />);
    expect(screen.getByRole('heading', { name: 'Group & Couple Spaces' })).toBeTruthy();
    expect(screen.getByText('Sign in required')).toBeTruthy();
    expect(rpc.calls).toEqual([]);
  });

  it('loads both states and shows the first space with its list, duties and countdowns', async () => {
    renderPanel();
    expect(await screen.findByRole('tab', { name: 'Group Spaces (2)' })).toBeTruthy();
    const space = screen.getByRole('region', { name: 'Home' });
    expect(within(space).getByRole('heading', { name: 'Home (2)' })).toBeTruthy();
    expect(within(space).getByText('HOME-1')).toBeTruthy();
    expect((within(space).getByRole('checkbox', { name: 'Milk' }) as HTMLInputElement).checked).toBe(false);
    expect(within(space).getByText('Dishes')).toBeTruthy();
    expect(within(space).getByText('Trip · 2025-02-01')).toBeTruthy();
    expect(button('🏡 Home').getAttribute('aria-pressed')).toBe('true');
  });

  it('moves between the group and couple tabs with the arrow keys, one Tab stop for both', async () => {
    const { user } = renderPanel();
    await screen.findByRole('tab', { name: 'Group Spaces (2)' });
    await expectTabsRoveWithArrows(user, screen.getByRole('tablist'));
  });

  it('normalises codes before joining and keeps Join and Pair disabled for punctuation', async () => {
    const { rpc, user } = renderPanel();
    await screen.findByRole('tab', { name: 'Group Spaces (2)' });
    await user.type(field('Group invite code'), ' !?. ');
    expect(button('Join').disabled).toBe(true);
    await user.clear(field('Group invite code'));
    await user.type(field('Group invite code'), ' ab-12 x ');
    await user.click(button('Join'));
    await waitFor(() => expect(rpc.named('group_request_join')).toEqual([{ p_code: 'AB-12X' }]));
    expect(field('Group invite code').value).toBe('');
    expect(await screen.findByText('Join requested')).toBeTruthy();

    await user.click(screen.getByRole('tab', { name: 'Couple Space' }));
    await user.type(field('Partner invite code'), '** //');
    expect(button('Pair').disabled).toBe(true);
  });

  it('keeps add buttons disabled for blank names and titles, and countdowns without a date', async () => {
    const { rpc, user } = renderPanel();
    await screen.findByRole('region', { name: 'Home' });
    await user.type(field('New group name'), '   ');
    expect(button('Create').disabled).toBe(true);
    await user.type(field('Add list item'), '  ');
    expect(button('Add · Add list item').disabled).toBe(true);
    await user.type(field('New duty'), ' ');
    expect(button('Add · New duty').disabled).toBe(true);
    await user.type(field('Countdowns · Title'), 'Party');
    expect(button('Add · Countdowns').disabled).toBe(true);
    await user.type(screen.getByLabelText('Countdowns · Date'), '2025-03-01');
    await user.click(button('Add · Countdowns'));
    await waitFor(() => expect(rpc.named('group_upsert_countdown')).toHaveLength(1));
    expect(rpc.named('group_upsert_countdown')[0]).toEqual({
      p_space: 's1',
      p_id: 'new-1',
      p_payload: { title: 'Party', date: '2025-03-01', mode: 'countdown', repeatsYearly: true, lunar: false },
    });
    // The title field is cleared, the date kept.
    expect(field('Countdowns · Title').value).toBe('');
    expect((screen.getByLabelText('Countdowns · Date') as HTMLInputElement).value).toBe('2025-03-01');
  });

  it('sends the UTC day with a duty and a completion, and the own id for a space without members', async () => {
    const { rpc, user } = renderPanel();
    await user.click(await screen.findByRole('button', { name: '🏠 Club' }));
    await user.type(field('New duty'), ' Sweep ');
    await user.click(button('Add · New duty'));
    await waitFor(() => expect(rpc.named('group_upsert_chore')).toHaveLength(1));
    expect(rpc.named('group_upsert_chore')[0]).toEqual({
      p_space: 's2',
      p_id: 'new-1',
      p_title: 'Sweep',
      p_member_ids: [ME],
      p_cadence: 'daily',
      p_weekday: null,
      p_anchor_day: '2025-01-07',
    });
    await user.click(screen.getByRole('button', { name: '🏡 Home' }));
    await user.click(button('Done · Dishes'));
    await waitFor(() =>
      expect(rpc.named('group_set_chore_done')).toEqual([
        { p_id: 'd1', p_period: '2025-01-07', p_done: true },
      ]),
    );
  });

  it('selects the first remaining space after leaving, and none when the last is left', async () => {
    const rpc = fakeRpc({ group_get_state: { spaces: [family, club] }, couple_get_state: {} });
    const { user } = renderPanel(rpc);
    await screen.findByRole('region', { name: 'Home' });
    rpc.answers.group_leave = { spaces: [club] };
    await user.click(button('Leave group'));
    expect(await screen.findByRole('region', { name: 'Club' })).toBeTruthy();
    expect(screen.getByText('Left group')).toBeTruthy();
    rpc.answers.group_leave = { spaces: [] };
    await user.click(button('Leave group'));
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Club' })).toBeNull());
    expect(screen.getByRole('tab', { name: 'Group Spaces (0)' })).toBeTruthy();
  });

  it('reloads both states after an answer without a group state', async () => {
    const rpc = fakeRpc({
      group_get_state: { spaces: [family] },
      couple_get_state: {},
      group_delete_item: null,
    });
    const { user } = renderPanel(rpc);
    await screen.findByRole('region', { name: 'Home' });
    rpc.answers.group_get_state = { spaces: [{ ...family, items: [] }] };
    await user.click(button('Delete · Milk'));
    await waitFor(() => expect(screen.queryByRole('checkbox', { name: 'Milk' })).toBeNull());
    expect(rpc.calls.map(([name]) => name)).toEqual([
      'group_get_state',
      'couple_get_state',
      'group_delete_item',
      'group_get_state',
      'couple_get_state',
    ]);
  });

  it('shows answers that are not objects or lists as empty sections and a pairing form', async () => {
    renderPanel(fakeRpc({ group_get_state: 'nonsense', couple_get_state: [1, 2] }));
    expect(await screen.findByRole('tab', { name: 'Group Spaces (0)' })).toBeTruthy();
    await userEvent.click(screen.getByRole('tab', { name: 'Couple Space' }));
    expect(button('Create Invite')).toBeTruthy();
    expect(field('Partner invite code')).toBeTruthy();
  });

  it('keeps the shown state when a load fails', async () => {
    const rpc = fakeRpc({ group_get_state: { spaces: [family] }, couple_get_state: {} });
    const { user } = renderPanel(rpc);
    await screen.findByRole('region', { name: 'Home' });
    rpc.answers.group_get_state = new DesktopCloudError('network');
    await user.click(button('Refresh'));
    await waitFor(() => expect(button('Refresh').disabled).toBe(false));
    expect(screen.getByRole('region', { name: 'Home' })).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('');
  });

  it.each([
    [new DesktopCloudError('rateLimit'), 'Too many requests. Wait a moment and try again.'],
    [new Error('23505'), 'Action failed'],
    ['a bare string', 'Action failed'],
  ])('shows the failure %s as a sentence, never a code', async (failure, sentence) => {
    const rpc = fakeRpc({
      group_get_state: { spaces: [family] },
      couple_get_state: {},
      group_create_space: () => Promise.reject(failure),
    });
    const { user } = renderPanel(rpc);
    await screen.findByRole('region', { name: 'Home' });
    await user.type(field('New group name'), 'Book club');
    await user.click(button('Create'));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(sentence));
    expect(screen.getByRole('region', { name: 'Home' })).toBeTruthy();
  });

  it('queues a change started while another runs, so the older answer never wins', async () => {
    const rpc = fakeRpc({ group_get_state: { spaces: [family] }, couple_get_state: {} });
    const { user } = renderPanel(rpc);
    await screen.findByRole('region', { name: 'Home' });
    const first = rpc.hold('group_update_item');
    await user.click(screen.getByRole('checkbox', { name: 'Milk' }));
    // The delete button stays enabled while the check runs; its change waits for it.
    rpc.answers.group_delete_item = { spaces: [{ ...family, items: [] }] };
    await user.click(button('Delete · Milk'));
    expect(rpc.named('group_delete_item')).toEqual([]);
    await act(async () =>
      first.resolve({ spaces: [{ ...family, items: [{ id: 'i1', title: 'Milk', done: true }] }] }),
    );
    await waitFor(() => expect(rpc.named('group_delete_item')).toEqual([{ p_id: 'i1' }]));
    await waitFor(() => expect(screen.queryByRole('checkbox', { name: 'Milk' })).toBeNull());
    expect(rpc.named('group_update_item')).toEqual([{ p_id: 'i1', p_patch: { done: true } }]);
  });

  it('shows a paired couple space and publishes today’s status with the UTC day', async () => {
    const rpc = fakeRpc({
      group_get_state: { spaces: [] },
      couple_get_state: {
        space: { id: 'c1', invite_code: 'LOVE' },
        partner: { display_name: 'Mei' },
        partner_period: { enabled: true, phase: 'luteal', next_start_date: '2025-01-20' },
        anniversaries: [{ id: 'a1', title: 'First date', date: '2020-05-01' }],
        list_items: [{ id: 'l1', text: 'Picnic', done: false }],
      },
    });
    const { user } = renderPanel(rpc);
    await user.click(await screen.findByRole('tab', { name: 'Couple Space' }));
    expect(await screen.findByRole('heading', { name: 'With Mei' })).toBeTruthy();
    expect(screen.getByText('luteal 2025-01-20')).toBeTruthy();
    expect(screen.getByText('First date · 2020-05-01')).toBeTruthy();
    await user.clear(screen.getByRole('textbox', { name: 'Mood' }));
    await user.click(button('Update Today Status'));
    await waitFor(() =>
      expect(rpc.named('couple_publish_status')).toEqual([
        { p_day: '2025-01-07', p_mood: '😊', p_done: 2, p_total: 5, p_locale: 'en' },
      ]),
    );
    await user.click(screen.getByRole('checkbox', { name: 'Picnic' }));
    await waitFor(() =>
      expect(rpc.named('couple_update_item')).toEqual([{ p_id: 'l1', p_title: null, p_done: true }]),
    );
    rpc.answers.couple_send_nudge = { space: { id: 'c1', paired: true } };
    await user.click(button('Miss You'));
    expect(await screen.findByText('Miss-you sent')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'With Partner' })).toBeTruthy();
  });

  it.each([
    ['zh-TW', '群組空間 (2)', '情侶空間', '值日輪值', '重新整理'],
    ['zh-CN', '群组空间 (2)', '情侣空间', '值日轮值', '刷新'],
  ])('writes the Chinese texts in the script of %s', async (locale, groups, couple, duties, refresh) => {
    renderPanel(undefined, locale);
    expect(await screen.findByRole('tab', { name: groups })).toBeTruthy();
    expect(screen.getByRole('tab', { name: couple })).toBeTruthy();
    expect(screen.getByRole('heading', { name: duties })).toBeTruthy();
    expect(screen.getByRole('button', { name: refresh })).toBeTruthy();
  });
});
