import { afterEach, describe, expect, it } from 'vitest';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { createDefaultWorkspace } from '../../model/workspace';
import { createDesktopCloudClient, type DesktopCloudClient } from '../../cloud';
import {
  backend,
  clearFaults,
  injectFault,
  signIn,
  signUp,
  transport,
  type CloudFetch,
} from '../../cloud/integration';
import {
  materializeRecurringExpenses,
  normalizeExpenseLedger,
  recurringExpenseEntryId,
  putExpenseEntry,
  removeExpenseEntry,
  expenseSyncPass,
  type ExpenseLedger,
} from '.';

afterEach(clearFaults);

/** One device: a whole client whose sync cycles run the expense pass, and the expense requests it sent. */
interface Device {
  client: DesktopCloudClient;
  expenseRequests: string[];
}

function device(): Device {
  const expenseRequests: string[] = [];
  const fetch: CloudFetch = (url, init) => {
    if (url.includes('/rest/v1/expense_entries')) expenseRequests.push(`${init.method ?? 'GET'} ${url}`);
    return transport(url, init);
  };
  const client = createDesktopCloudClient(
    createWorkspaceStore(createDefaultWorkspace('en'), () => undefined),
    {
      fetch,
      config: { url: backend.origins[0], anonKey: backend.anonKey, chinaUrl: '' },
      mainlandChina: () => false,
      sync: { window: null, document: null, passes: { expenses: expenseSyncPass } },
    },
  );
  return { client, expenseRequests };
}

function ledgerOf(device: Device): ExpenseLedger {
  const data = device.client.core.store.getSnapshot().data;
  return normalizeExpenseLedger(data.accounts[data.owner].expenseLedger);
}

function edit(device: Device, change: (ledger: ExpenseLedger, now: number) => ExpenseLedger): void {
  device.client.core.store.update((doc) => {
    const account = doc.accounts[doc.owner];
    const ledger = change(normalizeExpenseLedger(account.expenseLedger), Date.now());
    return { ...doc, accounts: { ...doc.accounts, [doc.owner]: { ...account, expenseLedger: ledger } } };
  });
}

/** One forced sync cycle; it must end well. */
async function cycle(device: Device): Promise<void> {
  await device.client.sync();
  expect(device.client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
}

const entry = (id: string, title: string, amountMinor: number) => ({
  id,
  day: '2026-03-02',
  minute: 615,
  direction: 'expense',
  amountMinor,
  currency: 'TWD',
  category: 'food',
  title,
  note: 'with "quotes", commas & ampersands',
  source: 'manual',
});

/** The entries as a device shows them, without the sync bookkeeping. */
const contentOf = (ledger: ExpenseLedger) =>
  Object.fromEntries(
    Object.entries(ledger.entries).map(([id, e]) => [
      id,
      [e.title, e.amountMinor, e.minute, e.note, e.updatedAt],
    ]),
  );

async function twoDevices(): Promise<[Device, Device]> {
  const a = device();
  const { session } = await signUp(a.client.core, 'expenses');
  const b = device();
  signIn(b.client.core, session);
  return [a, b];
}

const LUNCH = crypto.randomUUID();
const TAXI = crypto.randomUUID();
const BOOK = crypto.randomUUID();

describe('expense pass against the backend', () => {
  it('brings two devices of one account to the same entries, deletions included', async () => {
    const [a, b] = await twoDevices();
    edit(a, (ledger, now) =>
      putExpenseEntry(
        putExpenseEntry(ledger, entry(LUNCH, 'lunch', 15000), now),
        entry(TAXI, 'taxi', 32000),
        now,
      ),
    );
    await cycle(a);
    expect(ledgerOf(a).pending).toEqual({});
    // Nothing was pulled, so no server time to move the cursor to yet.
    expect(ledgerOf(a).cloud).toBeNull();

    await cycle(b);
    expect(contentOf(ledgerOf(b))).toEqual(contentOf(ledgerOf(a)));
    expect(ledgerOf(b).cloud?.userId).toBe(b.client.core.session!.user.id);

    // B deletes the taxi and adds a book; A changes the lunch. Both push, then both pull.
    edit(b, (ledger, now) =>
      putExpenseEntry(removeExpenseEntry(ledger, TAXI, now), entry(BOOK, 'book', 45000), now),
    );
    edit(a, (ledger, now) => putExpenseEntry(ledger, { ...entry(LUNCH, 'lunch', 18000) }, now));
    await cycle(b);
    await cycle(a);
    await cycle(b);

    const onA = ledgerOf(a);
    const onB = ledgerOf(b);
    expect(contentOf(onA)).toEqual(contentOf(onB));
    expect(
      Object.values(onA.entries)
        .map((e) => [e.title, e.amountMinor])
        .sort(),
    ).toEqual([
      ['book', 45000],
      ['lunch', 18000],
    ]);
    expect(Object.keys(onA.cleared)).toEqual([TAXI]);
    expect(onA.cleared[TAXI]).toBe(onB.cleared[TAXI]);
    expect([onA.pending, onB.pending]).toEqual([{}, {}]);

    // A stale copy of the taxi sent again by a device that missed the deletion does not bring it back.
    const stale = device();
    signIn(stale.client.core, a.client.core.session!);
    const old = '2026-03-02T00:00:00.000Z';
    edit(
      stale,
      (ledger) =>
        ({
          ...ledger,
          entries: { [TAXI]: { ...entry(TAXI, 'taxi', 32000), createdAt: old, updatedAt: old } },
          pending: { [TAXI]: true },
        }) as ExpenseLedger,
    );
    await cycle(stale);
    expect(ledgerOf(stale).entries[TAXI]).toBeUndefined();
    await cycle(a);
    expect(ledgerOf(a).entries[TAXI]).toBeUndefined();
  });

  it('sends a ledger larger than one write may hold in batches the backend accepts; another device reads it all', async () => {
    const [a, b] = await twoDevices();
    // More rows than the backend takes in one write (10,000), as a first upload of a long ledger.
    const count = 10_050;
    const stamp = '2026-03-02T10:00:00.000Z';
    const entries: Record<string, unknown> = {};
    const pending: Record<string, true> = {};
    for (let i = 0; i < count; i += 1) {
      const id = crypto.randomUUID();
      entries[id] = { ...entry(id, `item ${i}`, 100 + i), createdAt: stamp, updatedAt: stamp };
      pending[id] = true;
    }
    edit(a, (ledger) => ({ ...ledger, entries, pending }) as ExpenseLedger);
    await cycle(a);
    expect(a.expenseRequests.filter((line) => line.startsWith('POST')).length).toBeGreaterThan(1);
    expect(ledgerOf(a).pending).toEqual({});
    await cycle(b);
    expect(Object.keys(ledgerOf(b).entries)).toHaveLength(count);
  });

  it('keeps a recurring occurrence deleted on one device when another materialises it later', async () => {
    const [a, b] = await twoDevices();
    const rule = {
      id: 'rule-gym',
      title: 'Gym',
      amountMinor: 99000,
      currency: 'TWD',
      category: 'health',
      frequency: 'monthly',
      dayOfMonth: 1,
      startDay: '2026-01-01',
    };
    const now = Date.parse('2026-02-15T12:00:00Z');
    const january = recurringExpenseEntryId(rule.id, '2026-01');
    edit(b, (ledger) => materializeRecurringExpenses(ledger, [rule], now));
    edit(b, (ledger, at) => removeExpenseEntry(ledger, january, at));
    await cycle(b);

    edit(a, (ledger) => materializeRecurringExpenses(ledger, [rule], now));
    expect(ledgerOf(a).entries[january]).toBeDefined();
    await cycle(a);
    expect(ledgerOf(a).entries[january]).toBeUndefined();
    expect(Object.keys(ledgerOf(a).entries)).toEqual([recurringExpenseEntryId(rule.id, '2026-02')]);
    await cycle(b);
    expect(contentOf(ledgerOf(b))).toEqual(contentOf(ledgerOf(a)));
  });

  it('a table that answers 404 is skipped for that cycle only; the next cycle that finds it sends what waited', async () => {
    const [a] = await twoDevices();
    await injectFault(backend.origins[0], { kind: 'removed_table', table: 'expense_entries' });
    edit(a, (ledger, now) => putExpenseEntry(ledger, entry(LUNCH, 'lunch', 100), now));
    await cycle(a);
    expect(a.expenseRequests).toHaveLength(1);
    expect(ledgerOf(a).pending).toEqual({ [LUNCH]: true });
    await clearFaults();
    await cycle(a);
    expect(a.expenseRequests.map((line) => line.split(' ')[0])).toEqual(['GET', 'GET', 'POST']);
    expect(ledgerOf(a).pending).toEqual({});
  });

  it('a failing expense pass fails the cycle by name, every other pass still runs', async () => {
    const [a] = await twoDevices();
    await cycle(a);
    const lastSync = a.client.getSnapshot().lastSync;
    await injectFault(backend.origins[0], { kind: 'status', path: '/rest/v1/expense_entries', status: 500 });
    await expect(a.client.sync()).rejects.toMatchObject({ code: 'server' });
    expect(a.client.getSnapshot()).toMatchObject({
      sync: 'error',
      error: 'server',
      failedPass: 'expenses',
      lastSync,
    });
  });
});
