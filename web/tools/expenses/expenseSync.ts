// The ledger's exchange with the backend's expense table: a pull by the
// server's `synced_at` and the row id, page by page, the merge, the push of
// pending versions and the cursor. The same exchange serves the sync cycle's
// expense pass and the expenses page's sync button.
//
// The network waits come first; what they brought is then applied to the
// ledger as it is at that moment, so an entry added or deleted while the
// requests were out stays as the user left it (and stays pending).

import type { WorkspaceDocument } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import {
  newestRowTime,
  normalizePullCursor,
  noteRemoteClock,
  readSince,
  sendInBatches,
  withQuery,
  type KeysetScan,
  type PullCursor,
  type QueryParam,
} from '../../cloud';
import {
  mergeExpenseRows,
  normalizeExpenseLedger,
  resolvePendingExpenses,
  setExpenseWatermark,
  type ExpenseLedger,
  type ExpenseRow,
} from './ledger';

export const EXPENSE_PAGE_SIZE = 500;

const SELECT =
  'id,day,minute,direction,amount_minor,currency,category,title,note,source,task_id,created_at,updated_at,deleted_at,synced_at';

const SCAN: KeysetScan = { columns: ['synced_at', 'id'], pageSize: EXPENSE_PAGE_SIZE };

/** The cloud client's authenticated request, as far as the exchange uses it. */
export interface ExpenseRequester {
  request<T = unknown>(
    path: string,
    options?: { method?: string; body?: unknown; headers?: Record<string, string> },
  ): Promise<T>;
}

/** The path of one page of the user's rows, with the page's filter, order and limit. */
export function expensePullPath(userId: string, page: readonly QueryParam[]): string {
  return withQuery('/rest/v1/expense_entries', [['select', SELECT], ['user_id', `eq.${userId}`], ...page]);
}

/** The pull cursor a ledger holds for a user, or null (another user's, none, or unreadable). */
export function expenseCursorOf(ledger: ExpenseLedger, userId: string): PullCursor | null {
  const cloud = ledger.cloud;
  if (!cloud || cloud.userId !== userId) return null;
  return normalizePullCursor({
    at: cloud.syncedAt,
    after: cloud.after,
    reachedAt: cloud.reachedAt,
    settled: cloud.settled,
  });
}

/**
 * The user's rows changed since the cursor, every page of them, and the
 * cursor after them. `readAt` is this device's time when the read starts.
 */
export async function fetchExpenseRows(
  cloud: ExpenseRequester,
  userId: string,
  cursor: PullCursor | null,
  readAt: number,
  ensure: () => void = () => undefined,
): Promise<{ rows: unknown[]; cursor: PullCursor | null }> {
  return readSince(
    SCAN,
    (page) => cloud.request<unknown>(expensePullPath(userId, page)),
    cursor,
    readAt,
    ensure,
  );
}

/**
 * Upserts the rows as the user's, in batches the backend accepts (a statement import or a
 * ledger's first upload can hold more rows than one write may); an empty list sends nothing.
 * Answers the rows the backend stored.
 */
export async function upsertExpenseRows(
  cloud: ExpenseRequester,
  userId: string,
  rows: readonly ExpenseRow[],
): Promise<unknown[]> {
  return sendInBatches(
    rows.map((row) => ({ ...row, user_id: userId })),
    (batch) =>
      cloud.request<unknown>('/rest/v1/expense_entries?on_conflict=user_id,id', {
        method: 'POST',
        body: batch,
        headers: { Prefer: 'resolution=merge-duplicates,return=representation' },
      }),
  );
}

export interface ExpenseExchangeInput {
  cloud: ExpenseRequester;
  userId: string;
  /** The ledger as it is now (read again after every wait). */
  read(): ExpenseLedger;
  /** Throws once the work no longer belongs to the account it started for; called after every wait. */
  ensure(): void;
  /** This device's time in ms; the cursor notes when a read reached it. */
  now?: () => number;
}

/** What an exchange brought, to be applied to whatever the ledger is when it is stored. */
export type ExpenseExchangeResult = ((ledger: ExpenseLedger) => ExpenseLedger) & {
  /** The newest backend time among the rows read, in ms, for the edit clock. */
  seen: number;
};

/**
 * Pulls every page since the cursor, merges, pushes the pending versions and answers the change
 * to store. The cursor follows only the server's own times and ids, never this device's clock.
 */
export async function exchangeExpenses(input: ExpenseExchangeInput): Promise<ExpenseExchangeResult> {
  const { cloud, userId } = input;
  const readAt = input.now?.() ?? Date.now();
  const pulled = await fetchExpenseRows(
    cloud,
    userId,
    expenseCursorOf(input.read(), userId),
    readAt,
    input.ensure,
  );
  input.ensure();
  const fetched = pulled.rows;
  const merged = mergeExpenseRows(input.read(), fetched);
  const returned = await upsertExpenseRows(cloud, userId, merged.toPush);
  input.ensure();
  const cursor = pulled.cursor;
  const apply = (ledger: ExpenseLedger) => {
    const next = resolvePendingExpenses(mergeExpenseRows(ledger, fetched).data, returned);
    if (!cursor) return next;
    const { at, ...rest } = cursor;
    return setExpenseWatermark(next, userId, { syncedAt: at, ...rest });
  };
  return Object.assign(apply, { seen: newestRowTime(fetched) });
}

// --- the sync cycle's pass -------------------------------------------------------------------

/** What the cycle hands the pass (the client's sync context). */
export interface ExpenseSyncContext {
  store: WorkspaceStore;
  userId: string;
  owner: string;
  request: ExpenseRequester['request'];
  ensure(): void;
  updateRemote(change: (document: WorkspaceDocument) => WorkspaceDocument): void;
  /** This device's time when the cycle's context was made, in ms. */
  now: number;
}

export type ExpenseSyncOutcome =
  { status: 'skipped' } | { status: 'synced'; changed: boolean; saved: boolean };

function accountOf(document: WorkspaceDocument, owner: string) {
  return Object.prototype.hasOwnProperty.call(document.accounts, owner)
    ? document.accounts[owner]
    : undefined;
}

/**
 * The expense step of a sync cycle: one exchange for the signed-in account, written as a remote
 * change and saved when it changed anything. Failures reach the cycle unchanged; the cycle ends on
 * `accountChanged`, remembers a 404 as a missing table and carries on past the others.
 */
export async function syncExpenses(context: ExpenseSyncContext): Promise<ExpenseSyncOutcome> {
  const { store, owner, userId } = context;
  const startAccount = accountOf(store.getSnapshot().data, owner);
  if (!startAccount || startAccount.cloudSyncEnabled === false) return { status: 'skipped' };
  const read = () => normalizeExpenseLedger(accountOf(store.getSnapshot().data, owner)?.expenseLedger);
  const apply = await exchangeExpenses({
    cloud: context,
    userId,
    read,
    ensure: context.ensure,
    now: () => context.now,
  });
  let changed = false;
  context.updateRemote((document) => {
    const account = accountOf(document, owner);
    if (!account) return document;
    const live = normalizeExpenseLedger(account.expenseLedger);
    const next = apply(live);
    // Each step answers the same record when it changes nothing; reading alone writes nothing.
    if (next === live || JSON.stringify(next) === JSON.stringify(account.expenseLedger)) return document;
    changed = true;
    return { ...document, accounts: { ...document.accounts, [owner]: { ...account, expenseLedger: next } } };
  });
  context.updateRemote((document) => noteRemoteClock(document, owner, apply.seen, context.now));
  const saved = changed ? await store.flush() : true;
  return { status: 'synced', changed, saved };
}

/** The expense step in the shape the sync engine's passes take. */
export async function expenseSyncPass(context: ExpenseSyncContext): Promise<void> {
  await syncExpenses(context);
}
