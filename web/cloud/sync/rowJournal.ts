// The exchange a pass keeps with a backend table of one user's rows that a
// journal in the account mirrors (diary days, ledger entries, mood days): the
// rows changed since the journal's cursor, read page by page on the server's
// write time and the row's key; the merge; the journal's local versions sent
// in batches the backend accepts, each an upsert on the user and the key; the
// cursor after the read. A pass gives only its table, its journal's rows and
// cursor, and its merge.
//
// The network waits come first; what they brought is then applied to the
// journal as it is at that moment, so a row the user changed while the
// requests were out keeps the user's version (and stays to be sent). The owner
// check runs around every request and after every wait: once the work no
// longer belongs to the account it started for, nothing more is sent and
// nothing is stored.

import type { Account, WorkspaceDocument } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { withQuery, type QueryParam } from '../query';
import { newestRowTime, noteRemoteClock } from './editClock';
import { guardedGet, readPages, readSince, type KeysetScan, type PullCursor } from './paging';
import { sendInBatches } from './writeBatches';

/** A table of the user's rows. */
export interface RowTable {
  /** Its name under "/rest/v1/". */
  name: string;
  /** The column that names a row beside the user: the upsert's conflict target, and the read's order after the server time. */
  key: string;
  /** The columns a pull reads, `synced_at` among them. */
  select: string;
  pageSize: number;
}

/** The cloud client's authenticated request, as far as the exchange uses it. */
export interface RowRequester {
  request<T = unknown>(
    path: string,
    options?: { method?: string; body?: unknown; headers?: Record<string, string> },
  ): Promise<T>;
}

/** The path of one page of the user's rows, with the page's filter, order and limit. */
export function rowPullPath(
  table: RowTable,
  userId: string,
  page: readonly QueryParam[],
  select = table.select,
): string {
  return withQuery(`/rest/v1/${table.name}`, [['select', select], ['user_id', `eq.${userId}`], ...page]);
}

/** The path an upsert of the user's rows goes to. */
export function rowUpsertPath(table: RowTable): string {
  return `/rest/v1/${table.name}?on_conflict=user_id,${table.key}`;
}

/**
 * Every page of the user's rows changed since the cursor, and the cursor
 * after them. `readAt` is this device's time when the read starts.
 */
export function pullRows(
  cloud: RowRequester,
  table: RowTable,
  userId: string,
  cursor: PullCursor | null,
  readAt: number,
  ensure: () => void = () => undefined,
): Promise<{ rows: unknown[]; cursor: PullCursor | null }> {
  const scan: KeysetScan = { columns: ['synced_at', table.key], pageSize: table.pageSize };
  return readSince(
    scan,
    (page) => cloud.request<unknown>(rowPullPath(table, userId, page)),
    cursor,
    readAt,
    ensure,
  );
}

/** `pullRows` of one table, in the shape a pass exports for its own reads. */
export function rowPuller(table: RowTable) {
  return (
    cloud: RowRequester,
    userId: string,
    cursor: PullCursor | null,
    readAt: number,
    ensure?: () => void,
  ): Promise<{ rows: unknown[]; cursor: PullCursor | null }> =>
    pullRows(cloud, table, userId, cursor, readAt, ensure);
}

/** Every row of the user's in the order of its key alone, for a table without the server-time column. */
export async function listRows(
  cloud: RowRequester,
  table: RowTable,
  userId: string,
  select: string,
  ensure: () => void,
): Promise<unknown[]> {
  const scan: KeysetScan = { columns: [table.key], pageSize: table.pageSize };
  const get = (page: readonly QueryParam[]) =>
    cloud.request<unknown>(rowPullPath(table, userId, page, select));
  return (await readPages<unknown>(scan, guardedGet(get, ensure))).rows;
}

/**
 * Upserts the rows in batches the backend accepts (an import or a journal's
 * first upload can hold more rows than one write may); an empty list sends
 * nothing. Answers the rows the backend stored.
 */
export function upsertRows(
  cloud: RowRequester,
  table: RowTable,
  rows: readonly unknown[],
): Promise<unknown[]> {
  return sendInBatches(rows, (batch) =>
    cloud.request<unknown>(rowUpsertPath(table), {
      method: 'POST',
      body: batch,
      headers: { Prefer: 'resolution=merge-duplicates,return=representation' },
    }),
  );
}

/** What a pass tells the exchange about its journal (`J`) and the rows it sends (`Row`). */
export interface RowJournal<J, Row> {
  table: RowTable;
  /** The cursor the journal holds for the user, or null (none, another user's, unreadable). */
  cursorOf(journal: J, userId: string): PullCursor | null;
  /** The journal with the fetched rows merged in, and the rows of its local versions still to send. */
  merge(journal: J, rows: readonly unknown[], userId: string): { journal: J; send: Row[] };
  /** The journal once `sent` went out and the backend answered the rows it `stored`. */
  confirm(journal: J, sent: readonly Row[], stored: readonly unknown[]): J;
  /** The journal holding the cursor a pull ended on (null: the pull gave none to keep). */
  withCursor(journal: J, cursor: PullCursor | null, userId: string): J;
}

export interface RowExchangeInput<J> {
  cloud: RowRequester;
  userId: string;
  /** The journal as it is now (read again after every wait). */
  read(): J;
  /** Throws once the work no longer belongs to the account it started for; called after every wait. */
  ensure(): void;
  /** This device's time in ms; the cursor notes when a read reached it. */
  now?: () => number;
}

/** What an exchange brought, to be applied to whatever the journal is when it is stored. */
export type RowExchangeResult<J> = ((journal: J) => J) & {
  /** The newest backend time among the rows read, in ms, for the edit clock. */
  seen: number;
};

/**
 * Pulls every page since the cursor, merges, sends the local versions still to
 * send and answers the change to store. The cursor follows only the server's
 * own times and keys, never this device's clock.
 */
export async function exchangeRows<J, Row>(
  journal: RowJournal<J, Row>,
  input: RowExchangeInput<J>,
): Promise<RowExchangeResult<J>> {
  const { cloud, userId } = input;
  const readAt = input.now?.() ?? Date.now();
  const pulled = await pullRows(
    cloud,
    journal.table,
    userId,
    journal.cursorOf(input.read(), userId),
    readAt,
    input.ensure,
  );
  input.ensure();
  const fetched = pulled.rows;
  const sent = journal.merge(input.read(), fetched, userId).send;
  const stored = await upsertRows(cloud, journal.table, sent);
  input.ensure();
  const apply = (current: J) =>
    journal.withCursor(
      journal.confirm(journal.merge(current, fetched, userId).journal, sent, stored),
      pulled.cursor,
      userId,
    );
  return Object.assign(apply, { seen: newestRowTime(fetched) });
}

// --- the sync cycle's step -------------------------------------------------------------------

/** A journal kept in an account field. */
export interface AccountRowJournal<J, Row> extends RowJournal<J, Row> {
  field: string;
  /** The field's value read tolerantly (absent, damaged or of an older layout). */
  read(value: unknown): J;
}

/** What the cycle hands a pass (the client's sync context). */
export interface RowSyncContext extends RowRequester {
  store: WorkspaceStore;
  userId: string;
  owner: string;
  ensure(): void;
  updateRemote(change: (document: WorkspaceDocument) => WorkspaceDocument): void;
  /** This device's time when the cycle's context was made, in ms. */
  now: number;
}

export type RowSyncOutcome = { status: 'skipped' } | { status: 'synced'; changed: boolean; saved: boolean };

export function accountOf(document: WorkspaceDocument, owner: string): Account | undefined {
  return Object.prototype.hasOwnProperty.call(document.accounts, owner)
    ? document.accounts[owner]
    : undefined;
}

/**
 * A journal's step of a sync cycle: one exchange for the owner's account, written as a remote
 * change and saved when it changed anything. Failures reach the cycle unchanged; the cycle ends on
 * `accountChanged`, remembers a 404 as a missing table and carries on past the others.
 */
export async function syncRowJournal<J, Row>(
  journal: AccountRowJournal<J, Row>,
  context: RowSyncContext,
): Promise<RowSyncOutcome> {
  const { store, owner, userId } = context;
  const start = accountOf(store.getSnapshot().data, owner);
  if (!start || start.cloudSyncEnabled === false) return { status: 'skipped' };
  const apply = await exchangeRows(journal, {
    cloud: context,
    userId,
    read: () => journal.read(accountOf(store.getSnapshot().data, owner)?.[journal.field]),
    ensure: context.ensure,
    now: () => context.now,
  });
  let changed = false;
  context.updateRemote((document) => {
    const account = accountOf(document, owner);
    if (!account) return document;
    const live = journal.read(account[journal.field]);
    const next = apply(live);
    // Reading alone writes nothing: each step answers an equal journal when it changes nothing.
    if (next === live || JSON.stringify(next) === JSON.stringify(live)) return document;
    changed = true;
    return {
      ...document,
      accounts: { ...document.accounts, [owner]: { ...account, [journal.field]: next } },
    };
  });
  context.updateRemote((document) => noteRemoteClock(document, owner, apply.seen, context.now));
  const saved = changed ? await store.flush() : true;
  return { status: 'synced', changed, saved };
}

/** A journal's step in the shape the sync engine's passes take. */
export function rowJournalPass<J, Row>(
  journal: AccountRowJournal<J, Row>,
): (context: RowSyncContext) => Promise<void> {
  return async (context) => {
    await syncRowJournal(journal, context);
  };
}
