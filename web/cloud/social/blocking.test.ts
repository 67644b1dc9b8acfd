import { describe, expect, it } from 'vitest';
import { USER_A, USER_B } from '../testing/fixtures';
import { json, text, type Step } from '../testing/scriptedTransport';
import { bodyOf, codeOf, route, signedInClient, userNumber } from './testing';

const ME = USER_A;
const THEM = USER_B;

describe('blocking', () => {
  it('is one procedure call; blocking again is the same call', async () => {
    const { client, transport } = signedInClient(text(204, ''), text(204, ''));
    await client.blockUser(THEM);
    await client.blockUser(THEM.toUpperCase());
    expect(transport.calls.map(route)).toEqual([
      'POST /rest/v1/rpc/block_user',
      'POST /rest/v1/rpc/block_user',
    ]);
    expect(transport.calls.map(bodyOf)).toEqual([{ p_blocked_id: THEM }, { p_blocked_id: THEM }]);
  });

  it('refuses myself and ids of another shape before sending', async () => {
    const { client, transport } = signedInClient();
    expect(await codeOf(client.blockUser(ME))).toBe('invalid');
    expect(await codeOf(client.blockUser('someone'))).toBe('invalid');
    expect(await codeOf(client.unblockUser(ME))).toBe('invalid');
    expect(await codeOf(client.unblockUser(''))).toBe('invalid');
    expect(transport.calls).toHaveLength(0);
  });

  it('unblocks by deleting my block only', async () => {
    const { client, transport } = signedInClient(text(204, ''));
    await client.unblockUser(THEM);
    expect(transport.calls.map(route)).toEqual([
      `DELETE /rest/v1/user_blocks?blocker_id=eq.${ME}&blocked_id=eq.${THEM}`,
    ]);
  });
});

describe('blocked list', () => {
  const block = (n: number, at = '2026-12-01T10:00:00+00:00') => ({
    blocked_id: userNumber(n),
    created_at: at,
  });
  const pageQuery = (after?: string) =>
    `GET /rest/v1/user_blocks?select=blocked_id,created_at&blocker_id=eq.${ME}` +
    (after ? `&blocked_id=gt.${after}` : '') +
    '&order=blocked_id.asc&limit=100';

  it('reads a full page and then the next one, names the users, and sorts newest block first', async () => {
    const first = Array.from({ length: 100 }, (_, i) => block(i + 1));
    first[41] = block(42, '2026-12-05T10:00:00Z');
    const names: Step = (call) =>
      new Response(
        JSON.stringify(
          (bodyOf(call).p_user_ids as string[]).map((id) => ({
            id,
            display_name: id === userNumber(42) ? '  Forty-two ' : id === userNumber(3) ? null : 'x',
          })),
        ),
      );
    const { client, transport } = signedInClient(json(200, first), json(200, []), names);
    const list = await client.blockedUsers();
    expect(transport.calls.map(route)).toEqual([
      pageQuery(),
      pageQuery(userNumber(100)),
      'POST /rest/v1/rpc/get_related_profiles',
    ]);
    expect(list).toHaveLength(100);
    expect(list[0]).toEqual({
      id: userNumber(42),
      displayName: 'Forty-two',
      blockedAt: '2026-12-05T10:00:00Z',
    });
    // Equal times follow the id order.
    expect(list.slice(1, 4).map((user) => user.id)).toEqual([userNumber(1), userNumber(2), userNumber(3)]);
    expect(list[3].displayName).toBe('');
  });

  it('ends after a page of fewer than 100 and asks names in batches of 100', async () => {
    const rows = Array.from({ length: 150 }, (_, i) => block(i + 1));
    const { client, transport } = signedInClient(
      json(200, rows.slice(0, 100)),
      json(200, rows.slice(100)),
      json(200, []),
      json(200, []),
    );
    const list = await client.blockedUsers();
    expect(list).toHaveLength(150);
    expect(transport.calls.slice(2).map((call) => (bodyOf(call).p_user_ids as string[]).length)).toEqual([
      100, 50,
    ]);
  });

  it.each([
    ['a page that is not a list', { rows: [] }],
    ['ids out of order', [block(2), block(1)]],
    ['a repeated id', [block(1), block(1)]],
    ['an id that is not a UUID', [{ blocked_id: 'x', created_at: '2026-12-01T10:00:00Z' }]],
    ['a time that does not parse', [block(1, 'soon')]],
    ['101 rows', Array.from({ length: 101 }, (_, i) => block(i + 1))],
  ])('answers format for %s', async (_, answer) => {
    const { client } = signedInClient(json(200, answer));
    expect(await codeOf(client.blockedUsers())).toBe('format');
  });

  it('answers format when a second page goes back below the first', async () => {
    const first = Array.from({ length: 100 }, (_, i) => block(i + 10));
    const { client } = signedInClient(json(200, first), json(200, [block(5)]));
    expect(await codeOf(client.blockedUsers())).toBe('format');
  });

  it.each([
    ['a name of another user', [{ id: THEM, display_name: 'Bo' }]],
    ['a name that is not text', [{ id: userNumber(1), display_name: 7 }]],
    ['an answer that is not a list', { id: userNumber(1) }],
  ])('answers format for profiles with %s', async (_, answer) => {
    const { client } = signedInClient(json(200, [block(1)]), json(200, answer));
    expect(await codeOf(client.blockedUsers())).toBe('format');
  });

  it('answers format when the hundredth page is still full', async () => {
    const pages: Step[] = Array.from({ length: 100 }, (_, p) =>
      json(
        200,
        Array.from({ length: 100 }, (_, i) => block(p * 100 + i + 1)),
      ),
    );
    const { client, transport } = signedInClient(...pages);
    expect(await codeOf(client.blockedUsers())).toBe('format');
    expect(transport.calls).toHaveLength(100);
  });
});

describe('reports', () => {
  it('sends one of the six reasons with the trimmed details', async () => {
    const { client, transport } = signedInClient(...Array.from({ length: 6 }, () => text(201, '')));
    for (const reason of client.reportReasons) await client.reportUser(THEM, reason, '  rude  ');
    expect(client.reportReasons).toEqual(['harassment', 'hate', 'sexual', 'violence', 'spam', 'other']);
    expect(transport.calls.map(route)).toEqual(Array(6).fill('POST /rest/v1/user_reports'));
    expect(bodyOf(transport.calls[5])).toEqual({
      reporter_id: ME,
      reported_user_id: THEM,
      reason: 'other',
      details: 'rude',
      message_id: null,
    });
  });

  it.each([
    ['blank details', '   ', null],
    ['no details', undefined, null],
    ['1,001 characters', 'x'.repeat(1_001), 'x'.repeat(1_000)],
    ['a pair of surrogates across the cut', 'x'.repeat(999) + '😀', 'x'.repeat(999)],
  ])('cuts %s', async (_, details, sent) => {
    const { client, transport } = signedInClient(text(201, ''));
    await client.reportUser(THEM, 'spam', details);
    expect(bodyOf(transport.calls[0]).details).toBe(sent);
  });

  it('refuses a reason outside the six and a malformed user before sending', async () => {
    const { client, transport } = signedInClient();
    expect(await codeOf(client.reportUser(THEM, 'rude' as never, ''))).toBe('invalid');
    expect(await codeOf(client.reportUser('them', 'spam', ''))).toBe('invalid');
    expect(transport.calls).toHaveLength(0);
  });
});
