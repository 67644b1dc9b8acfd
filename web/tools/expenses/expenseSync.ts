// The ledger's exchange with the backend's expense table: an incremental pull
// by the server's `synced_at`, the merge, the push of pending versions and the
// cursor. The same exchange serves the sync cycle's expense pass and the
// expenses page's sync button.
//
// The network waits come first; what they brought is then applied to the
// ledger as it is at that moment, so an entry added or deleted while the
// requests were out stays as the user left it (and stays pending).

import type { WorkspaceDocument } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import {
  latestSyncedAt,
  mergeExpenseRows,
  normalizeExpenseLedger,
  resolvePendingExpenses,
  setExpenseWatermark,
  timeOf,
  type ExpenseLedger,
  type ExpenseRow,
} from './ledger';

/** How far before the cursor a pull starts, so rows committed out of order are not missed. */
export const EXPENSE_PULL_OVERLAP_MS = 120_000;
export const EXPENSE_PULL_LIMIT = 500;

const SELECT =
  'id,day,minute,direction,amount_minor,currency,category,title,note,source,task_id,created_at,updated_at,deleted_at,synced_at';

/** The cloud client's authenticated request, as far as the exchange uses it. */
export interface ExpenseRequester {
  request<T = unknown>(
    path: string,
    options?: { method?: string; body?: unknown; headers?: Record<string, string> },
  ): Promise<T>;
}

/** The path of one pull: the user's rows changed since the cursor, oldest first. */
export function expensePullPath(userId: string, cursor: string | null | undefined): string {
  let path = `/rest/v1/expense_entries?select=${SELECT}&user_id=eq.${encodeURIComponent(userId)}`;
  const at = timeOf(cursor);
  if (Number.isFinite(at)) {
    const since = new Date(at - EXPENSE_PULL_OVERLAP_MS).toISOString();
    path += `&synced_at=gt.${encodeURIComponent(since)}`;
  }
  return `${path}&order=synced_at.asc,id.asc&limit=${EXPENSE_PULL_LIMIT}`;
}

/** At most 500 of the user's rows changed since the cursor (less the overlap). */
export async function fetchExpenseRows(
  cloud: ExpenseRequester,
  userId: string,
  cursor: string | null | undefined,
): Promise<unknown[]> {
  const answer = await cloud.request<unknown>(expensePullPath(userId, cursor));
  return Array.isArray(answer) ? answer : [];
}

/** Upserts the rows as the user's; an empty list sends nothing. Answers the rows the backend stored. */
export async function upsertExpenseRows(
  cloud: ExpenseRequester,
  userId: string,
  rows: readonly ExpenseRow[],
): Promise<unknown[]> {
  if (rows.length === 0) return [];
  const answer = await cloud.request<unknown>('/rest/v1/expense_entries?on_conflict=user_id,id', {
    method: 'POST',
    body: rows.map((row) => ({ ...row, user_id: userId })),
    headers: { Prefer: 'resolution=merge-duplicates,return=representation' },
  });
  return Array.isArray(answer) ? answer : [];
}

export interface ExpenseExchangeInput {
  cloud: ExpenseRequester;
  userId: string;
  /** The ledger as it is now (read again after every wait). */
  read(): ExpenseLedger;
  /** Throws once the work no longer belongs to the account it started for; called after every wait. */
  ensure(): void;
}

/** What an exchange brought, to be applied to whatever the ledger is when it is stored. */
export type ExpenseExchangeResult = (ledger: ExpenseLedger) => ExpenseLedger;

/**
 * Pulls, merges, pushes the pending versions and answers the change to store. The cursor moves
 * only to a `synced_at` the server wrote; a pull without rows leaves it where it was.
 */
export async function exchangeExpenses(input: ExpenseExchangeInput): Promise<ExpenseExchangeResult> {
  const { cloud, userId } = input;
  const start = input.read();
  const cursor = start.cloud && start.cloud.userId === userId ? start.cloud.syncedAt : null;
  const fetched = await fetchExpenseRows(cloud, userId, cursor);
  input.ensure();
  const merged = mergeExpenseRows(input.read(), fetched);
  const returned = await upsertExpenseRows(cloud, userId, merged.toPush);
  input.ensure();
  const serverCursor = latestSyncedAt(fetched);
  return (ledger) => {
    const next = resolvePendingExpenses(mergeExpenseRows(ledger, fetched).data, returned);
    return serverCursor === undefined ? next : setExpenseWatermark(next, userId, serverCursor);
  };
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
  const apply = await exchangeExpenses({ cloud: context, userId, read, ensure: context.ensure });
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
  const saved = changed ? await store.flush() : true;
  return { status: 'synced', changed, saved };
}

/** The expense step in the shape the sync engine's passes take. */
export async function expenseSyncPass(context: ExpenseSyncContext): Promise<void> {
  await syncExpenses(context);
}
