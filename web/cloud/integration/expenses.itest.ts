import { afterEach, describe, expect, it } from 'vitest';
import type { CloudCore } from '../core';
import { createSyncContext } from '../syncContext';
/* eslint-disable no-restricted-imports -- the expense pass and ledger are what this suite drives against the backend */
import {
  normalizeExpenseLedger,
  putExpenseEntry,
  removeExpenseEntry,
  syncExpenses,
  type ExpenseLedger,
  type ExpenseSyncCache,
} from '../../tools/expenses';
/* eslint-enable no-restricted-imports */
import { backend, backendCore, clearFaults, injectFault, signIn, signUp } from './harness';

afterEach(clearFaults);

interface Device {
  core: CloudCore;
  cache: ExpenseSyncCache;
}

function ledgerOf(device: Device): ExpenseLedger {
  const data = device.core.store.getSnapshot().data;
  return normalizeExpenseLedger(data.accounts[data.owner].expenseLedger);
}

function edit(device: Device, change: (ledger: ExpenseLedger, now: number) => ExpenseLedger): void {
  device.core.store.update((doc) => {
    const account = doc.accounts[doc.owner];
    const ledger = change(normalizeExpenseLedger(account.expenseLedger), Date.now());
    return { ...doc, accounts: { ...doc.accounts, [doc.owner]: { ...account, expenseLedger: ledger } } };
  });
}

function pass(device: Device) {
  const userId = device.core.session!.user.id;
  return syncExpenses(
    createSyncContext(device.core, { userId, epoch: device.core.epoch, cache: device.cache, inCycle: true }),
  );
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
  const a: Device = { core: backendCore(), cache: {} };
  const { session } = await signUp(a.core, 'expenses');
  const b: Device = { core: backendCore(), cache: {} };
  signIn(b.core, session);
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
    expect(await pass(a)).toMatchObject({ status: 'synced', changed: true });
    expect(ledgerOf(a).pending).toEqual({});
    // Nothing was pulled, so no server time to move the cursor to yet.
    expect(ledgerOf(a).cloud).toBeNull();

    expect(await pass(b)).toMatchObject({ status: 'synced', changed: true });
    expect(contentOf(ledgerOf(b))).toEqual(contentOf(ledgerOf(a)));
    expect(ledgerOf(b).cloud?.userId).toBe(b.core.session!.user.id);

    // B deletes the taxi and adds a book; A changes the lunch. Both push, then both pull.
    edit(b, (ledger, now) =>
      putExpenseEntry(removeExpenseEntry(ledger, TAXI, now), entry(BOOK, 'book', 45000), now),
    );
    edit(a, (ledger, now) => putExpenseEntry(ledger, { ...entry(LUNCH, 'lunch', 18000) }, now));
    await pass(b);
    await pass(a);
    await pass(b);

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
    const stale: Device = { core: backendCore(), cache: {} };
    signIn(stale.core, a.core.session!);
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
    await pass(stale);
    expect(ledgerOf(stale).entries[TAXI]).toBeUndefined();
    await pass(a);
    expect(ledgerOf(a).entries[TAXI]).toBeUndefined();
  });

  it('skips a table that answers 404 for the rest of the client’s life', async () => {
    const [a] = await twoDevices();
    await injectFault(backend.origins[0], { kind: 'removed_table', table: 'expense_entries' });
    expect(await pass(a)).toEqual({ status: 'tableMissing' });
    await clearFaults();
    edit(a, (ledger, now) => putExpenseEntry(ledger, entry(LUNCH, 'lunch', 100), now));
    expect(await pass(a)).toEqual({ status: 'skipped' });
    expect(ledgerOf(a).pending).toEqual({ [LUNCH]: true });
  });
});
