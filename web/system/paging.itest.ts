import { afterEach, describe, expect, it } from 'vitest';
import { createWorkspaceStore } from '../model/workspaceStore';
import { createDefaultWorkspace } from '../model/workspace';
import { createDesktopCloudClient, type DesktopCloudClient } from '../cloud/client';
import { withQuery } from '../cloud/query';
import { request } from '../cloud/request';
import { readPages, readStart, type KeysetScan } from '../cloud/sync/paging';
import {
  expenseSyncPass,
  normalizeExpenseLedger,
  putExpenseEntry,
  type ExpenseLedger,
} from '../tools/expenses';
import {
  backend,
  backendCore,
  clearFaults,
  signIn,
  signUp,
  sql,
  transport,
} from '../cloud/integration/harness';

afterEach(clearFaults);

function device(): DesktopCloudClient {
  return createDesktopCloudClient(
    createWorkspaceStore(createDefaultWorkspace('en'), () => undefined),
    {
      fetch: transport,
      config: { url: backend.origins[0], anonKey: backend.anonKey, chinaUrl: '' },
      mainlandChina: () => false,
      sync: { window: null, document: null, passes: { expenses: expenseSyncPass } },
    },
  );
}

function ledgerOf(client: DesktopCloudClient): ExpenseLedger {
  const data = client.core.store.getSnapshot().data;
  return normalizeExpenseLedger(data.accounts[data.owner].expenseLedger);
}

describe('paged pulls against the backend', () => {
  it('a device receives every row of an import larger than a page whose rows share one server time', async () => {
    const a = device();
    const { session } = await signUp(a.core, 'paging');
    const now = Date.now();
    a.core.store.update((doc) => {
      const account = doc.accounts[doc.owner];
      let ledger = normalizeExpenseLedger(account.expenseLedger);
      for (let i = 0; i < 600; i += 1)
        ledger = putExpenseEntry(
          ledger,
          {
            id: crypto.randomUUID(),
            day: '2026-03-02',
            direction: 'expense',
            amountMinor: 100 + i,
            currency: 'TWD',
            category: 'food',
            title: `statement line ${i}`,
          },
          now,
        );
      return { ...doc, accounts: { ...doc.accounts, [doc.owner]: { ...account, expenseLedger: ledger } } };
    });
    await a.sync();
    expect(ledgerOf(a).pending).toEqual({});

    // The worst case of a bulk write: all 600 rows carry the very same server time.
    sql(
      `set session_replication_role = replica; update public.expense_entries set synced_at = '2026-03-02 01:00:00.123456+00' where user_id = '${session.user.id}'`,
    );

    const b = device();
    signIn(b.core, session);
    for (let cycle = 0; cycle < 3; cycle += 1) {
      await b.sync();
      expect(b.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
    }
    expect(Object.keys(ledgerOf(b).entries)).toHaveLength(600);
    expect(ledgerOf(b).cloud).toMatchObject({ syncedAt: '2026-03-02T01:00:00.123456+00:00' });

    // A row written after the import is found past the shared time.
    a.core.store.update((doc) => {
      const account = doc.accounts[doc.owner];
      const ledger = putExpenseEntry(
        normalizeExpenseLedger(account.expenseLedger),
        {
          id: crypto.randomUUID(),
          day: '2026-03-03',
          direction: 'expense',
          amountMinor: 5,
          currency: 'TWD',
          category: 'food',
          title: 'after the import',
        },
        Date.now(),
      );
      return { ...doc, accounts: { ...doc.accounts, [doc.owner]: { ...account, expenseLedger: ledger } } };
    });
    await a.sync();
    await b.sync();
    expect(Object.values(ledgerOf(b).entries).map((entry) => entry.title)).toContain('after the import');
  });

  it('the backend reads the key filter as meant: equal times split across pages, ids with & , ( ) % " \\ and dots', async () => {
    const core = backendCore();
    const { session } = await signUp(core, 'paging-ids');
    const userId = session.user.id;
    const ids = ['a&b', 'a,b', 'a(b', 'a)b', 'a%2Cb', 'a%b', 'a"b', 'a\\b', 'a.b', 'a b', 'plain'];
    const same = '2026-03-01T09:00:00.000001Z';
    for (const [index, id] of ids.entries())
      await request(core, '/rest/v1/tasks', {
        method: 'POST',
        body: {
          id,
          user_id: userId,
          title: id,
          updated_at: index === ids.length - 1 ? '2026-03-01T09:00:01Z' : same,
        },
      });
    const scan: KeysetScan = { columns: ['updated_at', 'id'], pageSize: 3 };
    const get = (params: readonly (readonly [string, string | number | boolean | undefined])[]) =>
      request<unknown>(
        core,
        withQuery('/rest/v1/tasks', [['select', 'id,updated_at'], ['user_id', `eq.${userId}`], ...params]),
      );
    // The ids are compared by code point, as the table's collation orders them.
    const equal = ids.slice(0, -1).sort((x, y) => (x < y ? -1 : 1));
    const all = await readPages<{ id: string; updated_at: string }>(scan, get);
    expect(all.rows.map((row) => row.id)).toEqual([...equal, 'plain']);

    const middle = all.rows[4];
    const rest = await readPages<{ id: string }>(scan, get, [middle.updated_at, middle.id]);
    expect(rest.rows.map((row) => row.id)).toEqual([...equal.slice(5), 'plain']);
    // A cursor of a time only starts after every row of that instant.
    const after = await readPages<{ id: string }>(
      scan,
      get,
      readStart({ at: middle.updated_at, after: [], reachedAt: new Date().toISOString(), settled: true }),
    );
    expect(after.rows.map((row) => row.id)).toEqual(['plain']);
  });
});
