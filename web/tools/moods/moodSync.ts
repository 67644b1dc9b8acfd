// The sync cycle's mood pass: read the backend's mood rows (incrementally by
// the server's `synced_at` where the server has it), merge them into the
// owner's account, then push the local days the backend lacks, each only
// while it still equals what the user has now.

import type { WorkspaceDocument, Account } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { hasOwn, isRecord, randomId } from '../../model/util';
import {
  applyMoodState,
  localMoodState,
  mergeMoodRows,
  moodDaysToPush,
  moodRowStillCurrent,
  type MoodRow,
} from './moodModel';

export const MOOD_PAGE_SIZE = 500;
export const MOOD_OVERLAP_MS = 120_000;
export const MOOD_PUSH_ITERATIONS = 3;
/** A full read stops after this many pages (5,000,000 rows), so a server that never ends a list cannot hold the pass. */
export const MOOD_PAGE_LIMIT = 10_000;

const COLUMNS = 'day,mood,updated_at,deleted_at';

export interface MoodSyncCache {
  userId?: string;
  rows?: Map<string, Record<string, unknown>>;
  syncedAt?: string;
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
}

const statusOf = (error: unknown) =>
  isRecord(error) && typeof error.status === 'number' ? error.status : undefined;

function accountOf(document: WorkspaceDocument, owner: string): Account | undefined {
  return hasOwn(document.accounts, owner) ? document.accounts[owner] : undefined;
}

async function fetchMoodPages(
  context: MoodSyncContext,
  query: string,
  order: string,
  maxPages: number,
): Promise<Record<string, unknown>[]> {
  const rows: Record<string, unknown>[] = [];
  for (let page = 0; page < maxPages; page += 1) {
    context.ensure();
    const answer = await context.request<unknown>(
      `/rest/v1/mood_entries?select=${query}&order=${order}&offset=${page * MOOD_PAGE_SIZE}&limit=${MOOD_PAGE_SIZE}`,
    );
    context.ensure();
    if (!Array.isArray(answer)) break;
    for (const row of answer) if (isRecord(row)) rows.push(row);
    if (answer.length < MOOD_PAGE_SIZE) break;
  }
  return rows;
}

function later(a: string | undefined, b: unknown): string | undefined {
  if (typeof b !== 'string' || !Number.isFinite(Date.parse(b))) return a;
  if (a === undefined || Date.parse(b) > Date.parse(a)) return b;
  return a;
}

/** The backend's rows for the user: the cached ones plus what changed since the last read. */
export async function readMoodRows(context: MoodSyncContext): Promise<Record<string, unknown>[]> {
  const cache = context.cache;
  const user = encodeURIComponent(context.userId);
  if (cache.userId !== context.userId) {
    cache.rows = undefined;
    cache.syncedAt = undefined;
    cache.unsupported = undefined;
    cache.userId = context.userId;
  }
  let fresh: Record<string, unknown>[] | undefined;
  let rows = cache.rows ?? new Map<string, Record<string, unknown>>();
  let syncedAt = cache.syncedAt;
  if (!context.full && cache.rows && cache.rows.size > 0 && syncedAt !== undefined) {
    const since = new Date(Date.parse(syncedAt) - MOOD_OVERLAP_MS).toISOString();
    try {
      const page = await fetchMoodPages(
        context,
        `${COLUMNS},synced_at&user_id=eq.${user}&synced_at=gt.${encodeURIComponent(since)}`,
        'synced_at.asc,day.asc',
        1,
      );
      // A full page means more changed than one page holds: read everything instead.
      if (page.length < MOOD_PAGE_SIZE) fresh = page;
    } catch (error) {
      if (statusOf(error) !== 400) throw error;
    }
  }
  if (fresh === undefined) {
    rows = new Map();
    syncedAt = undefined;
    const withSyncedAt = context.full === true || cache.unsupported !== true;
    if (withSyncedAt) {
      try {
        fresh = await fetchMoodPages(
          context,
          `${COLUMNS},synced_at&user_id=eq.${user}`,
          'day.asc',
          MOOD_PAGE_LIMIT,
        );
        cache.unsupported = false;
      } catch (error) {
        if (statusOf(error) !== 400) throw error;
        cache.unsupported = true;
      }
    }
    fresh ??= await fetchMoodPages(context, `${COLUMNS}&user_id=eq.${user}`, 'day.asc', MOOD_PAGE_LIMIT);
  }
  for (const row of fresh) {
    if (typeof row.day !== 'string') continue;
    const known = rows.get(row.day);
    if (!known || !(Date.parse(String(row.updated_at)) < Date.parse(String(known.updated_at))))
      rows.set(row.day, row);
    syncedAt = later(syncedAt, row.synced_at);
  }
  cache.rows = rows;
  cache.syncedAt = syncedAt;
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

  context.updateRemote((document) => {
    const account = accountOf(document, owner);
    if (!account) return document;
    const merged = mergeMoodRows(localMoodState(account), remote);
    if (!merged.changed) return document;
    return {
      ...document,
      accounts: { ...document.accounts, [owner]: applyMoodState(account, merged.state, newId) },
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
      await context.request('/rest/v1/mood_entries?on_conflict=user_id,day', {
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
