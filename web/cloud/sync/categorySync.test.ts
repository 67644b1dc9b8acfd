import { describe, expect, it } from 'vitest';
import type { CategoryMetadata } from '../../model/categories';
import type { Account } from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { ownerOf } from '../config';
import { createCloudCore, publish } from '../core';
import { createSyncContext } from '../syncContext';
import { BACKEND, USER_A, memoryStore, sessionFor, signedInDocument, testConfig } from '../testing/fixtures';
import { manualClock } from '../testing/scriptedTransport';
import { syncCategoryPreferences, type CategorySyncCache } from './categorySync';
import { routedTransport, type RoutedCall } from './testing/routedTransport';

const OWNER = ownerOf(USER_A);
const T = (minute: number) => new Date(Date.parse('2026-03-01T08:00:00Z') + minute * 60_000).toISOString();

function setup(fields: Partial<Account> = {}, onSave?: () => void) {
  const document = signedInDocument(USER_A);
  const start = {
    ...document,
    accounts: { ...document.accounts, [OWNER]: { ...document.accounts[OWNER], ...fields } },
  };
  // A save's hook runs while its write is in flight: after the change that started it has returned.
  const store = onSave
    ? createWorkspaceStore(start, async () => {
        await Promise.resolve();
        onSave();
      })
    : memoryStore(start);
  const clock = manualClock(Date.parse(T(100)));
  const net = routedTransport(BACKEND);
  const core = createCloudCore(store, {
    fetch: net.fetch,
    config: testConfig,
    now: clock.now,
    timers: clock.timers,
  });
  core.session = sessionFor(USER_A);
  publish(core, { user: core.session.user });
  const cache: CategorySyncCache = {};
  const run = (force = false, current?: { row: unknown }) =>
    syncCategoryPreferences(
      createSyncContext(core, { userId: USER_A, epoch: core.epoch, cache, inCycle: true }),
      {
        cache,
        force,
        current,
      },
    );
  const account = () => store.getSnapshot().data.accounts[OWNER];
  return { net, run, account, clock, store };
}

const metadata = (entries: CategoryMetadata['entries']): CategoryMetadata => ({ version: 1, entries });
const row = (
  entries: CategoryMetadata['entries'],
  payload: Record<string, unknown> = {},
  updated = T(50),
) => ({
  category_metadata: metadata(entries),
  payload,
  updated_at: updated,
});
const written = (call: RoutedCall) =>
  (call.body as { category_metadata: CategoryMetadata }).category_metadata.entries;

describe('category sync', () => {
  it.each([
    ['the later remote rename', T(20), T(10), 'Errands'],
    ['the later local rename', T(10), T(20), 'Chores'],
  ])('%s wins', async (_, remoteTime, localTime, winner) => {
    const { net, run, account } = setup({
      categoryMetadata: metadata({
        Chores: { updatedAt: localTime, builtIn: '生活' },
        生活: { updatedAt: localTime, deleted: true, builtIn: '生活' },
      }),
    });
    const remote = row({
      Errands: { updatedAt: remoteTime, builtIn: '生活' },
      生活: { updatedAt: remoteTime, deleted: true, builtIn: '生活' },
    });
    net.route({
      method: 'GET',
      path: /select=category_metadata/,
      answer: () => ({ status: 200, body: [remote] }),
    });
    net.route({
      method: 'PATCH',
      path: /^\/rest\/v1\/user_preferences\?/,
      answer: (call) => ({ status: 200, body: [{ ...remote, ...(call.body as object) }] }),
    });
    await run(true);
    expect(account().renamedDefaultCategories).toEqual({ 生活: winner });
  });

  it('a deletion wins over an edit with the same time', async () => {
    const { net, run, account } = setup({
      categoryMetadata: metadata({ Garden: { updatedAt: T(5), color: '#00aa00' } }),
    });
    const remote = row({ Garden: { updatedAt: T(5), deleted: true } });
    net.route({
      method: 'GET',
      path: /select=category_metadata/,
      answer: () => ({ status: 200, body: [remote] }),
    });
    net.route({
      method: 'PATCH',
      path: /user_preferences/,
      answer: (call) => ({ status: 200, body: [{ ...remote, ...(call.body as object) }] }),
    });
    await run(true);
    expect(account().customCategories ?? []).not.toContain('Garden');
    expect(written(net.find('PATCH', /user_preferences/)[0]).Garden).toMatchObject({ deleted: true });
  });

  it('untouched legacy defaults stay out of a row that already has real categories', async () => {
    const { net, run } = setup({ customCategories: ['學業', '工作', 'Mine'] });
    const remote = row({ Travel: { updatedAt: T(5) } });
    net.route({
      method: 'GET',
      path: /select=category_metadata/,
      answer: () => ({ status: 200, body: [remote] }),
    });
    net.route({
      method: 'PATCH',
      path: /user_preferences/,
      answer: (call) => ({ status: 200, body: [{ ...remote, ...(call.body as object) }] }),
    });
    await run(true);
    const [patch] = net.find('PATCH', /user_preferences/);
    expect(Object.keys(written(patch))).toEqual(expect.arrayContaining(['Mine', 'Travel']));
    expect(Object.keys(written(patch))).not.toEqual(expect.arrayContaining(['學業']));
    expect(Object.keys(written(patch))).not.toEqual(expect.arrayContaining(['工作']));
    expect(patch.path).toContain(`updated_at=eq.${encodeURIComponent(T(50))}`);
  });

  it('two devices creating the row: the loser conflicts, reads the row and patches it', async () => {
    const { net, run } = setup({ categoryMetadata: metadata({ Mine: { updatedAt: T(5) } }) });
    const theirs = row({ Theirs: { updatedAt: T(6) } });
    net.route({
      method: 'GET',
      path: /select=category_metadata/,
      times: 1,
      answer: () => ({ status: 200, body: [] }),
    });
    net.route({
      method: 'POST',
      path: /user_preferences/,
      answer: () => ({ status: 409, body: { code: '23505' } }),
    });
    net.route({
      method: 'GET',
      path: /select=category_metadata/,
      answer: () => ({ status: 200, body: [theirs] }),
    });
    net.route({
      method: 'PATCH',
      path: /user_preferences/,
      answer: (call) => ({ status: 200, body: [{ ...theirs, ...(call.body as object) }] }),
    });
    const stored = await run(true);
    expect(Object.keys(written(net.find('PATCH', /user_preferences/)[0]))).toEqual(
      expect.arrayContaining(['Mine', 'Theirs']),
    );
    expect(stored?.updated_at).toBe(T(100));
  });

  it('an unchanged account costs nothing for five minutes, and a refused write gives up after four tries', async () => {
    const { net, run, clock } = setup({ categoryMetadata: metadata({ Mine: { updatedAt: T(5) } }) });
    const remote = row({ Mine: { updatedAt: T(5) } });
    net.route({
      method: 'GET',
      path: /select=category_metadata/,
      times: 1,
      answer: () => ({ status: 200, body: [remote] }),
    });
    net.route({
      method: 'PATCH',
      path: /user_preferences/,
      times: 1,
      answer: (call) => ({ status: 200, body: [{ ...remote, ...(call.body as object) }] }),
    });
    await run();
    const first = net.calls.length;
    await run();
    expect(net.calls).toHaveLength(first);
    clock.advance(300_000);
    net.route({
      method: 'GET',
      path: /select=updated_at/,
      answer: () => ({ status: 200, body: [{ updated_at: T(60) }] }),
    });
    net.route({
      method: 'GET',
      path: /select=category_metadata/,
      answer: () => ({ status: 200, body: [row({}, {}, T(60))] }),
    });
    net.route({ method: 'PATCH', path: /user_preferences/, answer: () => ({ status: 200, body: [] }) });
    const patched = net.find('PATCH', /user_preferences/).length;
    await expect(run()).rejects.toThrow('Category preferences changed concurrently');
    expect(net.find('PATCH', /user_preferences/).length - patched).toBe(4);
  });

  it.each([
    ['more than one row', [row({}), row({})], 'Invalid category response'],
    ['a row without its column', [{ payload: {}, updated_at: T(1) }], 'Invalid category snapshot'],
    [
      'a payload that is not an object',
      [{ category_metadata: null, payload: [], updated_at: T(1) }],
      'Invalid category preference snapshot',
    ],
    [
      '2,001 names across both sides',
      [row(Object.fromEntries(Array.from({ length: 2_001 }, (_, i) => [`c${i}`, { updatedAt: T(1) }])))],
      'Invalid category metadata',
    ],
  ])('refuses %s', async (_, answer, message) => {
    const { net, run } = setup();
    net.route({
      method: 'GET',
      path: /select=category_metadata/,
      answer: () => ({ status: 200, body: answer }),
    });
    await expect(run(true)).rejects.toThrow(message);
  });

  it('refuses 2,001 distinct names merged from both sides', async () => {
    const local = Object.fromEntries(
      Array.from({ length: 1_001 }, (_, i) => [`here${i}`, { updatedAt: T(1) }]),
    );
    const remote = Object.fromEntries(
      Array.from({ length: 1_000 }, (_, i) => [`there${i}`, { updatedAt: T(1) }]),
    );
    const { net, run } = setup({ categoryMetadata: metadata(local) });
    net.route({
      method: 'GET',
      path: /select=category_metadata/,
      answer: () => ({ status: 200, body: [row(remote)] }),
    });
    await expect(run(true)).rejects.toThrow('Too many categories');
  });
});

describe('a category added while the step runs', () => {
  it.each(['the write', 'the save'])('during %s is sent by the next cycle', async (moment) => {
    let onSave: (() => void) | null = null;
    const { net, run, account, store } = setup(
      { categoryMetadata: metadata({ Garden: { updatedAt: T(60), color: '#00aa00' } }) },
      () => {
        const hook = onSave;
        onSave = null;
        hook?.();
      },
    );
    const addPond = () =>
      store.update((document) => {
        const current = document.accounts[OWNER];
        const entries = (current.categoryMetadata as CategoryMetadata).entries;
        const categoryMetadata = metadata({ ...entries, Pond: { updatedAt: T(99), color: '#0000aa' } });
        return { ...document, accounts: { ...document.accounts, [OWNER]: { ...current, categoryMetadata } } };
      });
    // Another device's category, so that laying the stored row into the account saves the store.
    let stored: unknown = row({ Shed: { updatedAt: T(40) } });
    net.route({
      method: 'PATCH',
      path: /^\/rest\/v1\/user_preferences\?/,
      answer: (call) => {
        if (moment === 'the write' && net.find('PATCH', /user_preferences/).length === 1) addPond();
        stored = { ...(stored as object), ...(call.body as object) };
        return { status: 200, body: [stored] };
      },
    });
    if (moment === 'the save') onSave = addPond;

    const first = await run(false, { row: stored });
    expect(written(net.calls[0])).not.toHaveProperty('Pond');
    expect(Object.keys((account().categoryMetadata as CategoryMetadata).entries)).toEqual(
      expect.arrayContaining(['Garden', 'Pond', 'Shed']),
    );

    // The next, unforced cycle starts from the row the first one stored and still sends Pond.
    await run(false, { row: first });
    const writes = net.find('PATCH', /user_preferences/);
    expect(writes).toHaveLength(2);
    expect(written(writes[1])).toHaveProperty('Pond.color', '#0000aa');
    // Once sent, a third cycle has nothing to do.
    await run(false, { row: stored });
    expect(net.find('PATCH', /user_preferences/)).toHaveLength(2);
  });
});
