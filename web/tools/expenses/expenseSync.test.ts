import { describe, expect, it } from 'vitest';
import {
  ownerOf,
  cancelRequests,
  type CloudCore,
  createSyncContext,
  BACKEND,
  USER_A,
  testCore,
  json,
  late,
  manualClock,
  scriptedTransport,
  settle,
  text,
  type ScriptedTransport,
  keysetTable,
  tableTransport,
} from '../../cloud/testing';
import { fetchExpenseRows, syncExpenses } from './expenseSync';
import {
  emptyExpenseLedger,
  normalizeExpenseLedger,
  putExpenseEntry,
  removeExpenseEntry,
  type ExpenseLedger,
  type ExpenseRow,
} from './ledger';

const OWNER = ownerOf(USER_A);
const ID_LOCAL = '11111111-1111-4111-8111-111111111111';
const ID_REMOTE = '22222222-2222-4222-8222-222222222222';
const ID_GONE = '33333333-3333-4333-8333-333333333333';
const ID_MEANWHILE = '44444444-4444-4444-8444-444444444444';
const T0 = Date.UTC(2026, 2, 1, 9, 0, 0);
const iso = (ms: number) => new Date(ms).toISOString();

function entry(id: string, title: string, amountMinor = 1250) {
  return {
    id,
    day: '2026-03-01',
    direction: 'expense',
    amountMinor,
    currency: 'TWD',
    category: 'food',
    title,
  };
}

function row(
  id: string,
  title: string,
  updatedAt: number,
  syncedAt: string | null,
  deleted = false,
): ExpenseRow {
  const at = iso(updatedAt);
  const content: ExpenseRow = {
    id,
    day: '2026-03-01',
    minute: null,
    direction: 'expense',
    amount_minor: 990,
    currency: 'TWD',
    category: 'food',
    title,
    note: null,
    source: 'manual',
    task_id: null,
    created_at: at,
    updated_at: at,
    deleted_at: null,
    synced_at: syncedAt,
  };
  if (!deleted) return content;
  // A deletion carries no content: every column but the key and the times is null.
  const blank = Object.fromEntries(Object.keys(content).map((key) => [key, null]));
  return { ...blank, id, created_at: at, updated_at: at, deleted_at: at, synced_at: syncedAt } as ExpenseRow;
}

/** The rows the backend stores from a push: as sent, with its own `synced_at`. */
const echo = (syncedAt: string) => (call: { body: string | undefined }) =>
  new Response(
    JSON.stringify(
      (JSON.parse(call.body ?? '[]') as object[]).map((sent) => ({ ...sent, synced_at: syncedAt })),
    ),
    { status: 201, headers: { 'content-type': 'application/json' } },
  );

function setLedger(core: CloudCore, change: (ledger: ExpenseLedger) => ExpenseLedger): void {
  core.store.update((doc) => {
    const account = doc.accounts[OWNER];
    return {
      ...doc,
      accounts: {
        ...doc.accounts,
        [OWNER]: { ...account, expenseLedger: change(normalizeExpenseLedger(account.expenseLedger)) },
      },
    };
  });
}

const ledgerOf = (core: CloudCore) =>
  normalizeExpenseLedger(core.store.getSnapshot().data.accounts[OWNER].expenseLedger);

function setup(transport: ScriptedTransport) {
  const core = testCore({ transport, clock: manualClock(T0), user: USER_A });
  const pass = () =>
    syncExpenses(createSyncContext(core, { userId: USER_A, epoch: core.epoch, cache: {}, inCycle: true }));
  return { core, pass };
}

describe('expense pull path', () => {
  const start = `${BACKEND}/rest/v1/expense_entries?select=id%2Cday%2Cminute%2Cdirection%2Camount_minor%2Ccurrency%2Ccategory%2Ctitle%2Cnote%2Csource%2Ctask_id%2Ccreated_at%2Cupdated_at%2Cdeleted_at%2Csynced_at&user_id=eq.${USER_A}`;
  const order = '&order=synced_at.asc%2Cid.asc&limit=500';

  it.each([
    ['no cursor: everything', null, ''],
    [
      'an older cursor (a time only): 120 s before it',
      { at: '2026-03-01T09:02:00.000Z', after: [] },
      '&synced_at=gt.2026-03-01T09%3A00%3A00.000Z',
    ],
    [
      'a settled cursor: exactly after its time and id',
      {
        at: '2026-03-01T09:02:00.123456+00:00',
        after: [ID_LOCAL],
        reachedAt: iso(T0),
        settled: true as const,
      },
      `&or=%28synced_at.gt.%222026-03-01T09%3A02%3A00.123456%2B00%3A00%22%2Cand%28synced_at.eq.%222026-03-01T09%3A02%3A00.123456%2B00%3A00%22%2Cid.gt.%22${ID_LOCAL}%22%29%29`,
    ],
  ])('%s', async (_name, cursor, filter) => {
    const transport = scriptedTransport(json(200, []));
    await fetchExpenseRows(
      { request: (path) => transport.fetch(BACKEND + path, {}).then((r) => r.json()) },
      USER_A,
      cursor,
      T0,
    );
    expect(transport.calls[0].url).toBe(start + filter + order);
  });
});

describe('expense pass', () => {
  it('pulls from the cursor, adopts remote versions, pushes the pending ones and stores the server cursor', async () => {
    const transport = scriptedTransport();
    const { core, pass } = setup(transport);
    setLedger(core, (ledger) => {
      let next = putExpenseEntry(ledger, entry(ID_LOCAL, 'lunch'), T0 - 60_000);
      next = putExpenseEntry(next, entry(ID_GONE, 'taxi'), T0 - 60_000);
      return {
        ...next,
        pending: { [ID_LOCAL]: true },
        cloud: { userId: USER_A, syncedAt: '2026-03-01T08:00:00.000Z' },
      };
    });
    transport.then(
      json(200, [
        row(ID_REMOTE, 'coffee from the phone', T0 - 30_000, '2026-03-01T08:30:00.000000+00:00'),
        row(ID_GONE, '', T0 - 10_000, '2026-03-01T08:40:00.123456+00:00', true),
      ]),
      echo('2026-03-01T09:00:01.000000+00:00'),
    );

    expect(await pass()).toEqual({ status: 'synced', changed: true, saved: true });

    const [pull, push] = transport.calls;
    expect(pull.url).toContain('&synced_at=gt.2026-03-01T07%3A58%3A00.000Z&');
    expect([push.method, push.url, push.headers.get('Prefer')]).toEqual([
      'POST',
      `${BACKEND}/rest/v1/expense_entries?on_conflict=user_id,id`,
      'resolution=merge-duplicates,return=representation',
    ]);
    const sent = JSON.parse(push.body ?? '[]') as ExpenseRow[];
    expect(sent.map((r) => [r.id, r.user_id, r.title])).toEqual([[ID_LOCAL, USER_A, 'lunch']]);

    const ledger = ledgerOf(core);
    expect(ledger.entries[ID_REMOTE].title).toBe('coffee from the phone');
    expect(ledger.entries[ID_GONE]).toBeUndefined();
    expect(ledger.cleared[ID_GONE]).toBe(iso(T0 - 10_000));
    expect(ledger.pending).toEqual({});
    // The last fetched row's server time (to the microsecond) and id, not the push's answer nor this device's clock.
    expect(ledger.cloud).toEqual({
      userId: USER_A,
      syncedAt: '2026-03-01T08:40:00.123456+00:00',
      after: [ID_GONE],
      reachedAt: iso(T0),
    });
  });

  it('applies what it brought to the ledger as it is after the waits, keeping changes made meanwhile', async () => {
    const pull = late();
    const push = late();
    const transport = scriptedTransport(pull.step, push.step);
    const { core, pass } = setup(transport);
    setLedger(core, (ledger) => putExpenseEntry(ledger, entry(ID_LOCAL, 'lunch'), T0 - 60_000));
    const running = pass();

    // While the pull is out, the user adds an entry.
    await settle();
    setLedger(core, (ledger) => putExpenseEntry(ledger, entry(ID_MEANWHILE, 'tea'), T0 + 1_000));
    pull.answer(
      new Response(
        JSON.stringify([row(ID_REMOTE, 'dinner', T0 - 5_000, '2026-03-01T08:59:00.000000+00:00')]),
      ),
    );

    // While the push is out, the user deletes the entry being pushed.
    await settle();
    const pushed = (JSON.parse(transport.calls[1].body ?? '[]') as ExpenseRow[]).map((r) => r.id);
    expect(pushed).toEqual([ID_LOCAL, ID_MEANWHILE]);
    setLedger(core, (ledger) => removeExpenseEntry(ledger, ID_LOCAL, T0 + 2_000));
    const stored = JSON.parse(transport.calls[1].body ?? '[]') as ExpenseRow[];
    push.answer(
      new Response(JSON.stringify(stored.map((r) => ({ ...r, synced_at: '2026-03-01T09:00:05Z' })))),
    );
    await running;

    const ledger = ledgerOf(core);
    expect(ledger.entries[ID_REMOTE]?.title).toBe('dinner');
    expect(ledger.entries[ID_MEANWHILE]?.title).toBe('tea');
    expect(ledger.entries[ID_LOCAL]).toBeUndefined();
    expect(ledger.cleared[ID_LOCAL]).toBe(iso(T0 + 2_000));
    // The tea entry went out with the version it still has; the deletion is newer than what went out.
    expect(ledger.pending).toEqual({ [ID_LOCAL]: true });
  });

  const STORED = { userId: USER_A, syncedAt: '2026-03-01T08:00:00.000Z' };
  it.each([
    ['no rows', [], { ...STORED, reachedAt: iso(T0) }],
    [
      'only rows of the overlap',
      [row(ID_REMOTE, 'x', T0, '2026-03-01T07:59:00Z')],
      { ...STORED, reachedAt: iso(T0) },
    ],
    [
      'a malformed row with a later server time',
      [{ id: 'x', synced_at: '2026-03-01T08:10:00Z' }],
      { userId: USER_A, syncedAt: '2026-03-01T08:10:00Z', after: ['x'], reachedAt: iso(T0) },
    ],
  ])('moves the cursor only to a later row of the server: %s', async (_name, rows, cursor) => {
    const transport = scriptedTransport(json(200, rows));
    const { core, pass } = setup(transport);
    setLedger(core, (ledger) => ({ ...ledger, cloud: STORED }));
    expect((await pass()).status).toBe('synced');
    expect(ledgerOf(core).cloud).toEqual(cursor);
    expect(transport.calls).toHaveLength(1);
  });

  it.each([
    ['without a server time', [row(ID_REMOTE, 'x', T0, null)]],
    ['that is not a list', { rows: [] }],
  ])('a page of rows %s fails the pass and changes nothing', async (_name, answer) => {
    const transport = scriptedTransport(json(200, answer));
    const { core, pass } = setup(transport);
    setLedger(core, (ledger) => ({ ...ledger, cloud: STORED }));
    const before = core.store.getSnapshot().data;
    await expect(pass()).rejects.toMatchObject({ code: 'format' });
    expect(core.store.getSnapshot().data).toBe(before);
  });

  it('pulls a burst larger than a page within two minutes in one pass, and the next pass settles on it', async () => {
    const id = (n: number) => `${String(n).padStart(8, '0')}-0000-4000-8000-000000000000`;
    // 600 rows written within one second, 200 of them in one microsecond (a statement import).
    const rows = Array.from({ length: 600 }, (_, n) =>
      row(
        id(n),
        `import ${n}`,
        T0 - 60_000,
        `2026-03-01T08:59:30.${String(n < 200 ? 0 : n).padStart(6, '0')}+00:00`,
      ),
    );
    const table = keysetTable(
      rows.map((r) => ({ ...r, user_id: USER_A })),
      ['synced_at'],
    );
    let serial = 0;
    const server = tableTransport(
      { expense_entries: table },
      () => `2026-03-01T09:10:00.${String(++serial).padStart(6, '0')}+00:00`,
    );
    const clock = manualClock(T0);
    const transport: ScriptedTransport = { fetch: server.fetch, calls: [], then: () => undefined };
    const core = testCore({ transport, clock, user: USER_A });
    const pass = () =>
      syncExpenses(createSyncContext(core, { userId: USER_A, epoch: core.epoch, cache: {}, inCycle: true }));
    await pass();
    expect(Object.keys(ledgerOf(core).entries)).toHaveLength(600);
    expect(table.queries).toHaveLength(2);
    expect(ledgerOf(core).cloud).toMatchObject({ syncedAt: rows[599].synced_at, after: [id(599)] });

    // Within the overlap the same window is read again; a pass two minutes on settles; then one empty page.
    for (const wait of [60_000, 60_000, 60_000]) {
      clock.advance(wait);
      await pass();
    }
    // Two pages each for the first read and the two overlap reads, then one empty page exactly after the cursor.
    expect(table.queries.map((q) => [q.get('synced_at'), q.has('or')])).toEqual([
      [null, false],
      [null, true],
      ['gt.2026-03-01T08:57:30.000Z', false],
      [null, true],
      ['gt.2026-03-01T08:57:30.000Z', false],
      [null, true],
      [null, true],
    ]);
    expect(ledgerOf(core).cloud?.settled).toBe(true);
    // A row written later is found after the settled cursor.
    table.rows.push({
      ...row(id(900), 'later', T0 + 200_000, '2026-03-01T09:20:00.000000+00:00'),
      user_id: USER_A,
    });
    clock.advance(60_000);
    await pass();
    expect(ledgerOf(core).entries[id(900)]?.title).toBe('later');
    expect(server.posts).toEqual([]);
  });

  it('ignores malformed remote rows; an empty pull leaves an unchanged ledger unwritten', async () => {
    const at = '2026-03-01T08:00:00.000000+00:00';
    const transport = scriptedTransport(
      json(200, [
        { ...row(ID_REMOTE, 'x', T0, at), id: 'not-a-uuid' },
        { ...row(ID_REMOTE, 'x', T0, at), updated_at: 'yesterday' },
        { ...row(ID_REMOTE, 'x', T0, at), id: ID_LOCAL, amount_minor: 0 },
        { ...row(ID_REMOTE, 'x', T0, at), id: ID_GONE, currency: 'twd dollars' },
      ]),
      json(200, []),
    );
    const { core, pass } = setup(transport);
    const before = core.store.getSnapshot().data;
    expect(await pass()).toEqual({ status: 'synced', changed: true, saved: true });
    expect(ledgerOf(core)).toEqual({
      ...emptyExpenseLedger(),
      cloud: expect.objectContaining({ syncedAt: at }),
    });
    const after = core.store.getSnapshot().data;
    setLedger(core, (ledger) => ({ ...ledger, cloud: { ...ledger.cloud!, settled: true } }));
    expect(await pass()).toEqual({ status: 'synced', changed: false, saved: true });
    expect(before).not.toBe(after);
  });

  it('hands failures to the cycle as the client reports them, a missing table as its 404', async () => {
    const transport = scriptedTransport(json(404, { message: 'relation does not exist' }), text(500, 'boom'));
    const { core, pass } = setup(transport);
    setLedger(core, (ledger) => putExpenseEntry(ledger, entry(ID_LOCAL, 'lunch'), T0));
    const before = core.store.getSnapshot().data;
    await expect(pass()).rejects.toMatchObject({ code: 'server', status: 404 });
    await expect(pass()).rejects.toMatchObject({ code: 'server', status: 500 });
    expect(core.store.getSnapshot().data).toBe(before);
  });

  it('ends the cycle when the account changes during a wait, and does nothing with sync switched off', async () => {
    const pull = late();
    const transport = scriptedTransport(pull.step);
    const { core, pass } = setup(transport);
    const running = pass();
    await settle();
    cancelRequests(core);
    pull.answer(new Response('[]'));
    await expect(running).rejects.toMatchObject({ code: 'accountChanged' });

    core.store.update((doc) => ({
      ...doc,
      accounts: { ...doc.accounts, [OWNER]: { ...doc.accounts[OWNER], cloudSyncEnabled: false } },
    }));
    expect(await pass()).toEqual({ status: 'skipped' });
    expect(transport.calls).toHaveLength(1);
    expect(ledgerOf(core)).toEqual(emptyExpenseLedger());
  });
});
