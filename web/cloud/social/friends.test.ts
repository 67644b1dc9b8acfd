import { describe, expect, it } from 'vitest';
import { GUEST_OWNER } from '../../model/workspace';
import { USER_A, USER_B } from '../testing/fixtures';
import { json, late, settle, text } from '../testing/scriptedTransport';
import { bodyOf, codeOf, route, signedInClient, userNumber } from './testing';

const ME = USER_A;
const THEM = USER_B;
const ROW = '11111111-2222-4333-8444-555555555555';

const row = (user: string, friend: string, status: string, id = ROW) => ({
  id,
  user_id: user,
  friend_id: friend,
  status,
  created_at: '2026-12-01T10:00:00+00:00',
});

describe('friends list', () => {
  it('reads both directions and names the other parties in batches of 100, one after the other', async () => {
    const rows = Array.from({ length: 150 }, (_, i) =>
      i % 2 === 0
        ? row(ME, userNumber(i), 'accepted', userNumber(1000 + i))
        : row(userNumber(i), ME, 'pending', userNumber(1000 + i)),
    );
    const { client, transport } = signedInClient(
      json(200, rows),
      (call) => {
        const ids = bodyOf(call).p_user_ids as string[];
        return new Response(
          JSON.stringify(ids.slice(1).map((id) => ({ id, display_name: `name ${id.slice(-3)}` }))),
        );
      },
      json(200, [{ id: userNumber(100), display_name: 'Hundred' }]),
    );
    const entries = await client.friends();
    expect(transport.calls.map(route)).toEqual([
      `GET /rest/v1/friendships?select=*&or=(user_id.eq.${ME},friend_id.eq.${ME})&order=created_at.desc,id.desc&limit=500`,
      'POST /rest/v1/rpc/get_related_profiles',
      'POST /rest/v1/rpc/get_related_profiles',
    ]);
    const batches = transport.calls.slice(1).map((call) => bodyOf(call).p_user_ids as string[]);
    expect(batches.map((batch) => batch.length)).toEqual([100, 50]);
    expect(batches.flat()).toEqual(Array.from({ length: 150 }, (_, i) => userNumber(i)));
    expect(entries).toHaveLength(150);
    // The first of a batch got no profile from this backend: the entry has none.
    expect(entries[0].profile).toBeUndefined();
    expect(entries[1].profile).toEqual({ id: userNumber(1), display_name: 'name 001' });
    expect(entries[100].profile).toEqual({ id: userNumber(100), display_name: 'Hundred' });
    expect(entries[101].profile).toBeUndefined();
  });

  it('names a party of two rows once, and asks for no names when there are no rows', async () => {
    const { client, transport } = signedInClient(
      json(200, [row(ME, THEM, 'accepted'), row(THEM.toUpperCase(), ME, 'rejected', userNumber(7))]),
      json(200, [{ id: THEM, display_name: 'Bo' }]),
    );
    const entries = await client.friends();
    expect(bodyOf(transport.calls[1])).toEqual({ p_user_ids: [THEM] });
    expect(entries.map((entry) => entry.profile?.display_name)).toEqual(['Bo', 'Bo']);

    const empty = signedInClient(json(200, []));
    expect(await empty.client.friends()).toEqual([]);
    expect(empty.transport.calls).toHaveLength(1);
  });

  it.each([
    ['an object instead of a list', { rows: [] }],
    ['a row without a requester', [{ id: ROW, friend_id: ME, status: 'pending' }]],
    ['a row whose party is not a user id', [row('robert', ME, 'pending')]],
  ])('answers format for %s', async (_, answer) => {
    const { client } = signedInClient(json(200, answer));
    expect(await codeOf(client.friends())).toBe('format');
  });

  it('answers format when the profiles answer is not a list', async () => {
    const { client } = signedInClient(json(200, [row(ME, THEM, 'accepted')]), json(200, { id: THEM }));
    expect(await codeOf(client.friends())).toBe('format');
  });

  it('drops an answer that arrives after the workspace changed owner', async () => {
    const pending = late();
    const { client } = signedInClient(pending.step);
    const listing = codeOf(client.friends());
    await settle();
    client.core.store.update((doc) => ({ ...doc, owner: GUEST_OWNER }));
    pending.answer(new Response('[]'));
    expect(await listing).toBe('accountChanged');
  });

  it('refuses without a signed-in user before any request', async () => {
    const { client, transport } = signedInClient();
    client.publish({ user: null });
    expect(await codeOf(client.friends())).toBe('auth');
    expect(await codeOf(client.createInvite())).toBe('auth');
    expect(transport.calls).toHaveLength(0);
  });
});

describe('search', () => {
  it.each([
    ['blanks', '   ', 'none'],
    ['one letter', ' a ', 'invalid'],
    ['65 characters', 'x'.repeat(65), 'invalid'],
    ['64 characters with blanks around', `  ${'x'.repeat(64)}  `, 'x'.repeat(64)],
    ['two letters', ' ab ', 'ab'],
  ])('%s', async (_, query, expected) => {
    const { client, transport } = signedInClient(json(200, [{ id: THEM, display_name: 'Bo' }]));
    const outcome = client.searchFriends(query);
    if (expected === 'none') {
      expect(await outcome).toEqual([]);
      expect(transport.calls).toHaveLength(0);
    } else if (expected === 'invalid') {
      expect(await codeOf(outcome)).toBe('invalid');
      expect(transport.calls).toHaveLength(0);
    } else {
      expect(await outcome).toEqual([{ id: THEM, display_name: 'Bo' }]);
      expect(transport.calls.map(route)).toEqual(['POST /rest/v1/rpc/search_public_profiles']);
      expect(bodyOf(transport.calls[0])).toEqual({ p_query: expected });
    }
  });

  it('answers format for an answer that is not a list of profiles', async () => {
    const { client } = signedInClient(json(200, [{ display_name: 'nameless' }]));
    expect(await codeOf(client.searchFriends('bo'))).toBe('format');
  });
});

describe('friend requests', () => {
  const pairQuery =
    `GET /rest/v1/friendships?select=*&or=(and(user_id.eq.${ME},friend_id.eq.${THEM}),` +
    `and(user_id.eq.${THEM},friend_id.eq.${ME}))`;

  it.each([
    {
      name: 'no row: a new pending request',
      existing: [],
      answers: [json(201, null)],
      calls: ['POST /rest/v1/friendships'],
      bodies: [{ user_id: ME, friend_id: THEM, status: 'pending' }],
    },
    {
      name: 'their pending request: accepting it instead',
      existing: [row(THEM, ME, 'pending')],
      answers: [json(200, [row(THEM, ME, 'accepted')])],
      calls: [`PATCH /rest/v1/friendships?id=eq.${ROW}&friend_id=eq.${ME}&status=eq.pending`],
      bodies: [{ status: 'accepted' }],
    },
    {
      name: 'my rejected request: reopened',
      existing: [row(ME, THEM, 'rejected')],
      answers: [json(200, [row(ME, THEM, 'pending')])],
      calls: [`PATCH /rest/v1/friendships?id=eq.${ROW}&user_id=eq.${ME}&status=eq.rejected`],
      bodies: [{ status: 'pending' }],
    },
    {
      name: 'their request I rejected: removed, then a request of mine',
      existing: [row(THEM, ME, 'rejected')],
      answers: [text(204, ''), json(201, null)],
      calls: [`DELETE /rest/v1/friendships?id=eq.${ROW}&friend_id=eq.${ME}`, 'POST /rest/v1/friendships'],
      bodies: [undefined, { user_id: ME, friend_id: THEM, status: 'pending' }],
    },
  ])('$name', async ({ existing, answers, calls, bodies }) => {
    const { client, transport } = signedInClient(json(200, existing), ...answers);
    await client.requestFriend(THEM.toUpperCase());
    expect(transport.calls.map(route)).toEqual([pairQuery, ...calls]);
    expect(transport.calls.slice(1).map((call) => (call.body ? JSON.parse(call.body) : undefined))).toEqual(
      bodies,
    );
  });

  it.each([
    ['an existing friend', row(ME, THEM, 'accepted')],
    ['my own pending request', row(ME, THEM, 'pending')],
  ])('answers conflict for %s and changes nothing', async (_, existing) => {
    const { client, transport } = signedInClient(json(200, [existing]));
    expect(await codeOf(client.requestFriend(THEM))).toBe('conflict');
    expect(transport.calls).toHaveLength(1);
  });

  it.each([
    ['myself', ME],
    ['myself in capitals', ME.toUpperCase()],
    ['a name', 'bob'],
    ['an id with a filter tail', `${THEM},status.eq.accepted`],
  ])('refuses a request to %s before sending', async (_, target) => {
    const { client, transport } = signedInClient();
    expect(await codeOf(client.requestFriend(target))).toBe('invalid');
    expect(transport.calls).toHaveLength(0);
  });

  it('answers a request addressed to me; a row no longer pending comes back empty and is a conflict', async () => {
    const { client, transport } = signedInClient(json(200, [row(THEM, ME, 'rejected')]), json(200, []));
    expect(await client.respondFriend(ROW, false)).toEqual([row(THEM, ME, 'rejected')]);
    expect(route(transport.calls[0])).toBe(
      `PATCH /rest/v1/friendships?id=eq.${ROW}&friend_id=eq.${ME}&status=eq.pending`,
    );
    expect(bodyOf(transport.calls[0])).toEqual({ status: 'rejected' });
    expect(transport.calls[0].headers.get('Prefer')).toBe('return=representation');
    expect(await codeOf(client.respondFriend(ROW, true))).toBe('conflict');
  });

  it('removes a friendship of either direction; row ids must be UUIDs', async () => {
    const { client, transport } = signedInClient(text(204, ''));
    await client.removeFriend(ROW);
    expect(transport.calls.map(route)).toEqual([
      `DELETE /rest/v1/friendships?id=eq.${ROW}&or=(user_id.eq.${ME},friend_id.eq.${ME})`,
    ]);
    expect(await codeOf(client.removeFriend('1'))).toBe('invalid');
    expect(await codeOf(client.respondFriend('row-1', true))).toBe('invalid');
    expect(transport.calls).toHaveLength(1);
  });
});

describe('invite codes', () => {
  it.each([
    [' ab12cd ', 'AB12CD'],
    ['abcd', 'ABCD'],
    ['ab12cd34ef56', 'AB12CD34EF56'],
    ['ab-12', 'invalid'],
    ['abc', 'invalid'],
    ['ab12cd34ef567', 'invalid'],
    ['ab 12', 'invalid'],
    ['', 'invalid'],
  ])('using %j', async (typed, expected) => {
    const { client, transport } = signedInClient(text(204, ''));
    const outcome = await codeOf(client.useInvite(typed));
    if (expected === 'invalid') {
      expect(outcome).toBe('invalid');
      expect(transport.calls).toHaveLength(0);
    } else {
      expect(outcome).toBe('resolved');
      expect(route(transport.calls[0])).toBe('POST /rest/v1/rpc/use_friend_invite');
      expect(bodyOf(transport.calls[0])).toEqual({ p_invite_code: expected });
    }
  });

  it('creates an 8-character code valid for 30 days', async () => {
    const { client, transport, clock } = signedInClient(json(201, null));
    const code = await client.createInvite();
    expect(code).toMatch(/^[0-9A-F]{8}$/);
    expect(transport.calls.map(route)).toEqual(['POST /rest/v1/friend_invites']);
    expect(bodyOf(transport.calls[0])).toEqual({
      user_id: ME,
      invite_code: code,
      expires_at: new Date(clock.now() + 2_592_000_000).toISOString(),
    });
  });

  it('tries a new code when the backend already holds the one made, and gives up after six', async () => {
    const taken = json(409, { code: '23505', message: 'duplicate key' });
    const { client, transport } = signedInClient(taken, taken, json(201, null));
    const code = await client.createInvite();
    const sent = transport.calls.map((call) => bodyOf(call).invite_code);
    expect(sent).toHaveLength(3);
    expect(new Set(sent).size).toBe(3);
    expect(sent[2]).toBe(code);

    const always = signedInClient(taken, taken, taken, taken, taken, taken);
    expect(await codeOf(always.client.createInvite())).toBe('conflict');
    expect(always.transport.calls).toHaveLength(6);
  });

  it('does not retry a refusal that is not a taken code', async () => {
    const { client, transport } = signedInClient(json(403, { message: 'no' }));
    expect(await codeOf(client.createInvite())).toBe('server');
    expect(transport.calls).toHaveLength(1);
  });
});
