// The diary's exchange with the backend's diary table: the pull by the
// server's `synced_at` and the day, page by page, the merge, the push of
// pending days. It serves the sync cycle's diary pass and the panel's sync
// button.
//
// The network waits come first; what they brought is then applied to the
// journal as it is at that moment, so a day written while the requests were
// out keeps the user's version (and stays pending).

import type { Account, WorkspaceDocument } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { hasOwn } from '../../model/util';
import type { DayKey } from '../../model/dayKey';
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
  diaryCursorOf,
  diaryRowOf,
  markDiarySynced,
  mergeDiaryRows,
  normalizeDiary,
  pendingDiaryEntries,
  setDiaryCursor,
  type DiaryJournal,
} from './diaryModel';

export const DIARY_PAGE_SIZE = 500;

const SCAN: KeysetScan = { columns: ['synced_at', 'day'], pageSize: DIARY_PAGE_SIZE };

export interface DiaryRequester {
  request<T = unknown>(
    path: string,
    options?: {
      method?: string;
      body?: unknown;
      rawBody?: Blob;
      headers?: Record<string, string>;
      timeout?: number;
    },
  ): Promise<T>;
}

/** The path of one page of the user's rows, with the page's filter, order and limit. */
export function diaryPullPath(userId: string, page: readonly QueryParam[]): string {
  return withQuery('/rest/v1/diary_entries', [
    ['select', 'day,body,updated_at,deleted_at,synced_at'],
    ['user_id', `eq.${userId}`],
    ...page,
  ]);
}

/** Every page of the user's rows changed since the cursor, and the cursor after them. */
export async function fetchDiaryRows(
  cloud: DiaryRequester,
  userId: string,
  cursor: PullCursor | null,
  readAt: number,
  ensure: () => void = () => undefined,
): Promise<{ rows: unknown[]; cursor: PullCursor | null }> {
  return readSince(
    SCAN,
    (page) => cloud.request<unknown>(diaryPullPath(userId, page)),
    cursor,
    readAt,
    ensure,
  );
}

/** Upserts rows in batches the backend accepts; an empty list sends nothing. Answers the rows the backend stored. */
export async function upsertDiaryRows(cloud: DiaryRequester, rows: readonly unknown[]): Promise<unknown[]> {
  return sendInBatches(rows, (batch) =>
    cloud.request<unknown>('/rest/v1/diary_entries?on_conflict=user_id,day', {
      method: 'POST',
      body: batch,
      headers: { Prefer: 'resolution=merge-duplicates,return=representation' },
    }),
  );
}

export interface DiaryExchangeInput {
  cloud: DiaryRequester;
  userId: string;
  /** The journal as it is now (read again after every wait). */
  read(): DiaryJournal;
  /** Throws once the work no longer belongs to the account it started for. */
  ensure(): void;
  /** This device's time in ms; the cursor notes when a read reached it. */
  now?: () => number;
}

/** What an exchange brought, to be applied to whatever the journal is when it is stored. */
export type DiaryExchangeResult = ((journal: DiaryJournal) => DiaryJournal) & {
  /** The newest backend time among the rows read, in ms, for the edit clock. */
  seen: number;
};

export async function exchangeDiary(input: DiaryExchangeInput): Promise<DiaryExchangeResult> {
  const { cloud, userId } = input;
  const readAt = input.now?.() ?? Date.now();
  const pulled = await fetchDiaryRows(
    cloud,
    userId,
    normalizePullCursor(diaryCursorOf(input.read()) ?? null),
    readAt,
    input.ensure,
  );
  input.ensure();
  const fetched = pulled.rows;
  const merged = mergeDiaryRows(input.read(), fetched);
  const pending = pendingDiaryEntries(merged);
  const sentVersions = new Map<DayKey, string>(pending.map((entry) => [entry.dateKey, entry.updatedAt]));
  const returned = await upsertDiaryRows(
    cloud,
    pending.map((entry) => diaryRowOf(userId, entry)),
  );
  input.ensure();
  const stored = new Map<DayKey, string>();
  for (const row of returned) {
    const day = (row as { day?: unknown } | null)?.day;
    if (typeof day === 'string' && sentVersions.has(day)) stored.set(day, sentVersions.get(day)!);
  }
  const apply = (journal: DiaryJournal) =>
    setDiaryCursor(markDiarySynced(mergeDiaryRows(journal, fetched), stored), pulled.cursor);
  return Object.assign(apply, { seen: newestRowTime(fetched) });
}

// --- the sync cycle's pass -------------------------------------------------------------------

export interface DiarySyncContext extends DiaryRequester {
  store: WorkspaceStore;
  /** This device's time when the cycle's context was made, in ms. */
  now: number;
  userId: string;
  owner: string;
  ensure(): void;
  updateRemote(change: (document: WorkspaceDocument) => WorkspaceDocument): void;
}

function accountOf(document: WorkspaceDocument, owner: string): Account | undefined {
  return hasOwn(document.accounts, owner) ? document.accounts[owner] : undefined;
}

export type DiarySyncOutcome = { status: 'skipped' } | { status: 'synced'; changed: boolean; saved: boolean };

/**
 * The diary step of a sync cycle: one exchange for the owner's account, written as a remote change
 * and saved when it changed anything. Failures reach the cycle unchanged (404: a missing table).
 */
export async function syncDiary(context: DiarySyncContext): Promise<DiarySyncOutcome> {
  const { store, owner, userId } = context;
  const start = accountOf(store.getSnapshot().data, owner);
  if (!start || start.cloudSyncEnabled === false) return { status: 'skipped' };
  const read = () => normalizeDiary(accountOf(store.getSnapshot().data, owner)?.diaryJournal);
  const apply = await exchangeDiary({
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
    const live = normalizeDiary(account.diaryJournal);
    const next = apply(live);
    if (JSON.stringify(next) === JSON.stringify(live)) return document;
    changed = true;
    return { ...document, accounts: { ...document.accounts, [owner]: { ...account, diaryJournal: next } } };
  });
  context.updateRemote((document) => noteRemoteClock(document, owner, apply.seen, context.now));
  const saved = changed ? await store.flush() : true;
  return { status: 'synced', changed, saved };
}

/** The diary step in the shape the sync engine's passes take. */
export async function diarySyncPass(context: DiarySyncContext): Promise<void> {
  await syncDiary(context);
}
