// The ledger's rows in the backend's expense table, as the shared row-journal
// exchange takes them: the table (read by the server's `synced_at` and the
// row id), the rows of pending versions, the merge, which versions the backend
// stored, and where the ledger keeps its cursor. The same exchange serves the
// sync cycle's expense pass and the expenses page's sync button.

import {
  exchangeRows,
  normalizePullCursor,
  rowJournalPass,
  rowPuller,
  syncRowJournal,
  type AccountRowJournal,
  type PullCursor,
  type RowExchangeInput,
  type RowRequester,
  type RowSyncContext,
} from '../../cloud';
import {
  mergeExpenseRows,
  normalizeExpenseLedger,
  resolvePendingExpenses,
  setExpenseWatermark,
  type ExpenseLedger,
  type ExpenseRow,
} from './ledger';

/** The pull cursor a ledger holds for a user, or null (another user's, none, or unreadable). */
function expenseCursorOf(ledger: ExpenseLedger, userId: string): PullCursor | null {
  const cloud = ledger.cloud;
  if (!cloud || cloud.userId !== userId) return null;
  return normalizePullCursor({
    at: cloud.syncedAt,
    after: cloud.after,
    reachedAt: cloud.reachedAt,
    settled: cloud.settled,
  });
}

/** The expense table, its rows and the ledger that mirrors them. */
const EXPENSES: AccountRowJournal<ExpenseLedger, ExpenseRow> = {
  table: {
    name: 'expense_entries',
    key: 'id',
    select:
      'id,day,minute,direction,amount_minor,currency,category,title,note,source,task_id,created_at,updated_at,deleted_at,synced_at',
    pageSize: 500,
  },
  field: 'expenseLedger',
  read: normalizeExpenseLedger,
  cursorOf: expenseCursorOf,
  merge(ledger, rows, userId) {
    const merged = mergeExpenseRows(ledger, rows);
    return { journal: merged.data, send: merged.toPush.map((row) => ({ ...row, user_id: userId })) };
  },
  confirm: (ledger, _sent, stored) => resolvePendingExpenses(ledger, stored),
  withCursor(ledger, cursor, userId) {
    if (!cursor) return ledger;
    const { at, ...rest } = cursor;
    return setExpenseWatermark(ledger, userId, { syncedAt: at, ...rest });
  },
};

/** The cloud client's authenticated request, as far as the exchange uses it. */
export type ExpenseRequester = RowRequester;

/**
 * The user's rows changed since the cursor, every page of them, and the
 * cursor after them. `readAt` is this device's time when the read starts.
 */
export const fetchExpenseRows = rowPuller(EXPENSES.table);

/** One exchange for the page's sync button: what it brought, to apply to the ledger as it is then. */
export const exchangeExpenses = (input: RowExchangeInput<ExpenseLedger>) => exchangeRows(EXPENSES, input);

/**
 * The expense step of a sync cycle: one exchange for the signed-in account, written as a remote
 * change and saved when it changed anything. Failures reach the cycle unchanged.
 */
export const syncExpenses = (context: RowSyncContext) => syncRowJournal(EXPENSES, context);

/** The expense step in the shape the sync engine's passes take. */
export const expenseSyncPass = rowJournalPass(EXPENSES);
