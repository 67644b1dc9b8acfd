// The sync cycle's mood pass: read the backend's mood rows (incrementally by
// the server's `synced_at` and the day, page by page, where the server has the
// column), merge them into the
// owner's account, then push the local days the backend lacks, each only
// while it still equals what the user has now.

import type { WorkspaceDocument, Account } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { isRecord, randomId } from '../../model/util';
import {
  accountOf,
  listRows,
  newestRowTime,
  noteRemoteClock,
  pullRows,
  rowUpsertPath,
  type PullCursor,
  type RowTable,
} from '../../cloud';
import {
  applyMoodState,
  localMoodState,
  mergeMoodRows,
  moodDaysToPush,
  moodRowStillCurrent,
  type MoodRow,
} from './moodModel';

export const MOOD_PAGE_SIZE = 500;
export const MOOD_PUSH_ITERATIONS = 3;

const COLUMNS = 'day,mood,updated_at,deleted_at';
/** Rows by the server's write time and day; the cursor follows this order. A server without `synced_at` is listed whole by day. */
const MOODS: RowTable = {
  name: 'mood_entries',
  key: 'day',
  select: `${COLUMNS},synced_at`,
  pageSize: MOOD_PAGE_SIZE,
};

export interface MoodSyncCache {
  userId?: string;
  rows?: Map<string, Record<string, unknown>>;
  /** Where the last read by `synced_at` ended. */
  cursor?: PullCursor | null;
  unsupported?: boolean;
}

export interface MoodSyncContext {
  store: WorkspaceStore;
  userId: string;
  owner: string;
  request<T = unknown>(
    path: string,
    options?: { method?: string; body?: unknown; headers?: Record<string, string> },
  ): Promise<T>;
  ensure(): void;
  updateRemote(change: (document: WorkspaceDocument) => WorkspaceDocument): void;
  cache: MoodSyncCache;
  id?: () => string;
  full?: boolean;
  /** This device's time in ms when the pass started (the cursor notes it). */
  now?: number;
}

const statusOf = (error: unknown) =>
  isRecord(error) && typeof error.status === 'number' ? error.status : undefined;

/** The backend's rows for the user: the cached ones plus what changed since the last read. */
export async function readMoodRows(context: MoodSyncContext): Promise<Record<string, unknown>[]> {
  const cache = context.cache;
  const readAt = context.now ?? Date.now();
  if (cache.userId !== context.userId) {
    cache.rows = undefined;
    cache.cursor = undefined;
    cache.unsupported = undefined;
    cache.userId = context.userId;
  }
  // Incremental only after a read by `synced_at`; a forced pass and the first one read everything.
  const incremental = !context.full && cache.rows !== undefined && cache.unsupported === false;
  let rows = incremental ? cache.rows! : new Map<string, Record<string, unknown>>();
  let cursor = incremental ? (cache.cursor ?? null) : null;
  const ensure = () => context.ensure();
  // A paged read answers only keyed rows: every one is a record.
  let fresh: Record<string, unknown>[] | undefined;
  if (context.full === true || cache.unsupported !== true) {
    try {
      const read = await pullRows(context, MOODS, context.userId, cursor, readAt, ensure);
      fresh = read.rows as Record<string, unknown>[];
      cursor = read.cursor;
      cache.unsupported = false;
    } catch (error) {
      if (statusOf(error) !== 400) throw error;
      // The table has no `synced_at`: listed whole by day, now and until a forced pass tries again.
      cache.unsupported = true;
      rows = new Map();
    }
  }
  if (fresh === undefined) cursor = null;
  const read =
    fresh ?? ((await listRows(context, MOODS, context.userId, COLUMNS, ensure)) as Record<string, unknown>[]);
  for (const row of read) {
    if (typeof row.day !== 'string') continue;
    const known = rows.get(row.day);
    if (!known || !(Date.parse(String(row.updated_at)) < Date.parse(String(known.updated_at))))
      rows.set(row.day, row);
  }
  cache.rows = rows;
  cache.cursor = cursor;
  return [...rows.values()];
}

function sameMoodFields(a: Account | undefined, b: Account | undefined): boolean {
  return a?.moodEntries === b?.moodEntries && a?.moodDeleted === b?.moodDeleted;
}

/** The mood pass of a sync cycle; answers how many rows it sent. */
export async function syncMoodEntries(context: MoodSyncContext): Promise<{ pushed: number }> {
  const { store, owner } = context;
  const newId = context.id ?? randomId;
  const remote = await readMoodRows(context);
  context.ensure();

  const seen = newestRowTime(remote);
  context.updateRemote((document) => {
    const account = accountOf(document, owner);
    if (!account) return document;
    const noted = noteRemoteClock(document, owner, seen, context.now ?? Date.now());
    const merged = mergeMoodRows(localMoodState(account), remote);
    if (!merged.changed) return noted;
    return {
      ...noted,
      accounts: { ...noted.accounts, [owner]: applyMoodState(noted.accounts[owner], merged.state, newId) },
    };
  });

  const pushedRows: MoodRow[] = [];
  let pushed = 0;
  for (let iteration = 0; iteration < MOOD_PUSH_ITERATIONS; iteration += 1) {
    let account = accountOf(store.getSnapshot().data, owner);
    if (!account) break;
    let state = localMoodState(account);
    const rows = moodDaysToPush(state, [...remote, ...pushedRows]);
    if (rows.length === 0) break;
    for (const row of rows) {
      context.ensure();
      const live = accountOf(store.getSnapshot().data, owner);
      if (!sameMoodFields(live, account)) {
        account = live;
        state = localMoodState(live);
      }
      // A change made while earlier rows were out wins: this row waits for the next iteration.
      if (!moodRowStillCurrent(state, row)) continue;
      await context.request(rowUpsertPath(MOODS), {
        method: 'POST',
        body: { user_id: context.userId, ...row },
        headers: { Prefer: 'resolution=merge-duplicates' },
      });
      context.ensure();
      pushedRows.push(row);
      const cached = context.cache.rows ?? new Map<string, Record<string, unknown>>();
      cached.set(row.day, { ...row });
      context.cache.rows = cached;
      pushed += 1;
    }
  }
  return { pushed };
}

/** The mood step in the shape the sync engine's passes take. */
export async function moodSyncPass(
  context: Omit<MoodSyncContext, 'cache' | 'full'> & { cache: object },
  full: boolean,
): Promise<void> {
  await syncMoodEntries({ ...context, cache: context.cache as MoodSyncCache, full });
}
