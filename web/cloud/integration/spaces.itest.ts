// Group spaces and the couple space between simulated users on the project's
// backend, called as the spaces panel calls them: through the client's
// `cloudRpc`. Members see what each other add; a non-member reaches nothing.

import { describe, expect, it } from 'vitest';
import type { DesktopCloudClient } from '../client';
import { DesktopCloudError } from '../errors';
import { PASSWORD, backendClient, registeredEmail } from './harness';

interface User {
  client: DesktopCloudClient;
  id: string;
  name: string;
}

let counter = 0;

async function user(label: string): Promise<User> {
  counter += 1;
  const name = `${label}${process.pid}x${Date.now().toString(36)}x${counter}`;
  const email = await registeredEmail(name);
  const { client } = backendClient();
  await client.login(email, PASSWORD);
  return { client, id: client.getSnapshot().user!.id, name };
}

interface Space {
  id: string;
  name: string;
  inviteCode: string | null;
  members: { userId: string; displayName: string }[];
  items: { id: string; title: string; done: boolean }[];
  chores: { id: string; title: string; memberIds: string[]; lastDonePeriod: string | null }[];
  countdowns: { id: string; title: string; date: string }[];
}

interface CoupleState {
  space: { id: string; paired: boolean; inviteCode: string | null } | null;
  partner: { userId: string; displayName: string } | null;
  partnerPeriod: { enabled: boolean; since: string | null; next: string | null; phase: string | null } | null;
  partnerStatus: { mood: string; done: number; total: number } | null;
  items: { id: string; title: string; done: boolean }[];
  anniversaries: { id: string; title: string; date: string }[];
}

const group = async (u: User, name: string, body: Record<string, unknown> = {}) =>
  (await u.client.cloudRpc<{ spaces: Space[] }>(name, body)).spaces;
const couple = (u: User, name: string, body: Record<string, unknown> = {}) =>
  u.client.cloudRpc<CoupleState>(name, body);

const today = () => new Date().toISOString().slice(0, 10);

function codeOf(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    () => 'resolved',
    (error: unknown) => (error instanceof DesktopCloudError ? error.code : `foreign: ${String(error)}`),
  );
}

describe('group spaces', () => {
  it('A creates a family space, B and C join by code, and every member sees items, duties and countdowns', async () => {
    const [a, b, c] = await Promise.all([user('amy'), user('bo'), user('cy')]);
    const [created] = await group(a, 'group_create_space', {
      p_kind: 'family',
      p_name: ' Home ',
      p_emoji: '🏠',
    });
    expect(created).toMatchObject({ name: 'Home', emoji: '🏠' });
    const [invited] = await group(a, 'group_create_invite', { p_space: created.id });
    const code = invited.inviteCode!;
    expect(code).toMatch(/^[A-Z0-9-]{4,16}$/);
    await group(b, 'group_request_join', { p_code: code });
    await group(c, 'group_request_join', { p_code: ` ${code.toLowerCase()} ` });

    await group(a, 'group_add_items', { p_space: created.id, p_titles: ['Milk'] });
    const [withChore] = await group(b, 'group_upsert_chore', {
      p_space: created.id,
      p_id: crypto.randomUUID(),
      p_title: 'Dishes',
      p_member_ids: [a.id, b.id, c.id],
      p_cadence: 'daily',
      p_weekday: null,
      p_anchor_day: today(),
    });
    await group(c, 'group_upsert_countdown', {
      p_space: created.id,
      p_id: crypto.randomUUID(),
      p_payload: { title: 'Trip', date: '2027-03-01', mode: 'countdown', repeatsYearly: true, lunar: false },
    });
    await group(b, 'group_update_item', { p_id: withChore.items[0].id, p_patch: { done: true } });
    await group(c, 'group_set_chore_done', { p_id: withChore.chores[0].id, p_period: today(), p_done: true });

    const views = await Promise.all([a, b, c].map((u) => group(u, 'group_get_state')));
    for (const [space] of views) {
      expect(space.members.map((m) => m.displayName).sort()).toEqual([a.name, b.name, c.name].sort());
      expect(space.items.map((i) => [i.title, i.done])).toEqual([['Milk', true]]);
      expect(space.chores.map((d) => [d.title, d.lastDonePeriod])).toEqual([['Dishes', today()]]);
      expect(space.countdowns.map((d) => [d.title, d.date])).toEqual([['Trip', '2027-03-01']]);
    }
    expect(views[1]).toEqual(views[0]);

    expect(await group(c, 'group_leave', { p_space: created.id })).toEqual([]);
    const [afterLeave] = await group(a, 'group_get_state');
    expect(afterLeave.members.map((m) => m.userId).sort()).toEqual([a.id, b.id].sort());
  });

  it('leaving one of two spaces leaves the other in the answer', async () => {
    const a = await user('lee');
    await group(a, 'group_create_space', { p_kind: 'family', p_name: 'First', p_emoji: '🏠' });
    const both = await group(a, 'group_create_space', { p_kind: 'family', p_name: 'Second', p_emoji: '🏡' });
    expect(both.map((s) => s.name)).toEqual(['First', 'Second']);
    const left = await group(a, 'group_leave', { p_space: both[0].id });
    expect(left.map((s) => s.name)).toEqual(['Second']);
  });
});

describe('the couple space', () => {
  it('A and B pair by code and see each other; the partner summary appears only while B shares it', async () => {
    const [a, b] = await Promise.all([user('cat'), user('dan')]);
    const invite = await couple(a, 'couple_create_invite');
    expect(invite.space?.paired).toBe(false);
    const code = invite.space!.inviteCode!;
    const joined = await couple(b, 'couple_request_join', { p_code: code });
    expect(joined.partner?.displayName).toBe(a.name);
    const state = await couple(a, 'couple_get_state');
    expect(state.space?.paired).toBe(true);
    expect(state.partner).toEqual({ userId: b.id, displayName: b.name });
    expect(state.partnerPeriod).toBeNull();

    await couple(b, 'couple_publish_status', {
      p_day: today(),
      p_mood: '😴',
      p_done: 2,
      p_total: 5,
      p_locale: 'en',
    });
    await couple(a, 'couple_upsert_anniversary', {
      p_id: crypto.randomUUID(),
      p_payload: {
        title: 'First date',
        date: '2024-02-14',
        mode: 'countUp',
        repeatsYearly: true,
        lunar: false,
      },
    });
    const added = await couple(b, 'couple_add_items', { p_titles: ['Picnic'], p_template_keys: null });
    await couple(a, 'couple_update_item', { p_id: added.items[0].id, p_title: null, p_done: true });
    await couple(a, 'couple_send_nudge');

    const seenByB = await couple(b, 'couple_get_state');
    expect(seenByB.anniversaries.map((x) => [x.title, x.date])).toEqual([['First date', '2024-02-14']]);
    expect(seenByB.items.map((x) => [x.title, x.done])).toEqual([['Picnic', true]]);
    const seenByA = await couple(a, 'couple_get_state');
    expect(seenByA.partnerStatus).toMatchObject({ mood: '😴', done: 2, total: 5 });

    await couple(b, 'couple_set_period_share', {
      p_enabled: true,
      p_since: '2026-12-01',
      p_next: '2026-12-29',
      p_phase: 'luteal',
    });
    expect((await couple(a, 'couple_get_state')).partnerPeriod).toMatchObject({
      enabled: true,
      next: '2026-12-29',
      phase: 'luteal',
    });
    await couple(b, 'couple_set_period_share', {
      p_enabled: false,
      p_since: null,
      p_next: null,
      p_phase: null,
    });
    expect((await couple(a, 'couple_get_state')).partnerPeriod).toBeNull();

    const left = await couple(b, 'couple_leave');
    expect(left.partner).toBeNull();
    expect((await couple(a, 'couple_get_state')).space?.paired).toBe(false);
  });
});

describe('a user who belongs to none of the spaces', () => {
  it('is refused for every space, item, duty, countdown and anniversary id of others, and changes nothing', async () => {
    const [a, b, d] = await Promise.all([user('ada'), user('ben'), user('dee')]);
    let [space] = await group(a, 'group_create_space', { p_kind: 'family', p_name: 'Ours', p_emoji: '🏠' });
    await group(a, 'group_add_items', { p_space: space.id, p_titles: ['Bread'] });
    await group(a, 'group_upsert_chore', {
      p_space: space.id,
      p_id: crypto.randomUUID(),
      p_title: 'Trash',
      p_member_ids: [a.id],
      p_cadence: 'daily',
      p_weekday: null,
      p_anchor_day: today(),
    });
    [space] = await group(a, 'group_upsert_countdown', {
      p_space: space.id,
      p_id: crypto.randomUUID(),
      p_payload: { title: 'Party', date: '2027-01-01', mode: 'countdown', repeatsYearly: true, lunar: false },
    });
    const code = (await couple(a, 'couple_create_invite')).space!.inviteCode!;
    await couple(b, 'couple_request_join', { p_code: code });
    await couple(a, 'couple_upsert_anniversary', {
      p_id: crypto.randomUUID(),
      p_payload: { title: 'Wedding', date: '2020-06-01', mode: 'countUp', repeatsYearly: true, lunar: false },
    });
    const coupleBefore = await couple(a, 'couple_add_items', { p_titles: ['Trip'], p_template_keys: null });
    const groupBefore = await group(a, 'group_get_state');

    // D has a group space and a couple space of its own, so ids of A's can be tried against D's too.
    const [own] = await group(d, 'group_create_space', { p_kind: 'family', p_name: 'Mine', p_emoji: '🏠' });
    await couple(d, 'couple_create_invite');

    const item = space.items[0].id;
    const chore = space.chores[0].id;
    const countdown = space.countdowns[0].id;
    const anniversary = coupleBefore.anniversaries[0].id;
    const coupleItem = coupleBefore.items[0].id;
    const payload = {
      title: 'Mine now',
      date: '2027-02-02',
      mode: 'countdown',
      repeatsYearly: true,
      lunar: false,
    };
    const chore4 = (spaceId: string) => ({
      p_space: spaceId,
      p_id: chore,
      p_title: 'Mine now',
      p_member_ids: [d.id],
      p_cadence: 'daily',
      p_weekday: null,
      p_anchor_day: today(),
    });
    const attempts: [string, Record<string, unknown>][] = [
      ['group_request_join', { p_code: 'NOT-A-CODE' }],
      ['group_create_invite', { p_space: space.id }],
      ['group_leave', { p_space: space.id }],
      ['group_add_items', { p_space: space.id, p_titles: ['Intruder'] }],
      ['group_update_item', { p_id: item, p_patch: { done: true, title: 'Mine now' } }],
      ['group_delete_item', { p_id: item }],
      ['group_upsert_chore', chore4(space.id)],
      ['group_upsert_chore', chore4(own.id)],
      ['group_set_chore_done', { p_id: chore, p_period: today(), p_done: true }],
      ['group_upsert_countdown', { p_space: space.id, p_id: countdown, p_payload: payload }],
      ['group_upsert_countdown', { p_space: own.id, p_id: countdown, p_payload: payload }],
      ['group_delete_countdown', { p_space: space.id, p_id: countdown }],
      ['group_delete_countdown', { p_space: own.id, p_id: countdown }],
      ['couple_request_join', { p_code: code }],
      ['couple_upsert_anniversary', { p_id: anniversary, p_payload: { ...payload, mode: 'countUp' } }],
      ['couple_delete_anniversary', { p_id: anniversary }],
      ['couple_update_item', { p_id: coupleItem, p_title: 'Mine now', p_done: true }],
      ['couple_delete_item', { p_id: coupleItem }],
    ];
    const outcomes = [];
    for (const [name, body] of attempts) outcomes.push([name, await codeOf(d.client.cloudRpc(name, body))]);
    expect(outcomes.filter(([, outcome]) => outcome !== 'server')).toEqual([]);

    expect(await group(a, 'group_get_state')).toEqual(groupBefore);
    const coupleAfter = await couple(a, 'couple_get_state');
    expect(coupleAfter.items).toEqual(coupleBefore.items);
    expect(coupleAfter.anniversaries).toEqual(coupleBefore.anniversaries);
    expect((await group(d, 'group_get_state')).map((s) => [s.name, s.items, s.chores, s.countdowns])).toEqual(
      [['Mine', [], [], []]],
    );
  });
});
