// The diary's rows in the backend's diary table, as the shared row-journal
// exchange takes them: the table (read by the server's `synced_at` and the
// day), the rows of pending days, the merge, which days the backend stored,
// and where the journal keeps its cursor. It serves the sync cycle's diary
// pass and the panel's sync button.

import type { DayKey } from '../../model/dayKey';
import {
  exchangeRows,
  normalizePullCursor,
  rowJournalPass,
  rowPuller,
  syncRowJournal,
  type AccountRowJournal,
  type RowExchangeInput,
  type RowSyncContext,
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
  type DiaryRow,
} from './diaryModel';

/** The diary table, its rows and the journal that mirrors them. */
const DIARY: AccountRowJournal<DiaryJournal, DiaryRow> = {
  table: {
    name: 'diary_entries',
    key: 'day',
    select: 'day,body,updated_at,deleted_at,synced_at',
    pageSize: 500,
  },
  field: 'diaryJournal',
  read: normalizeDiary,
  cursorOf: (journal) => normalizePullCursor(diaryCursorOf(journal) ?? null),
  merge(journal, rows, userId) {
    const merged = mergeDiaryRows(journal, rows);
    return { journal: merged, send: pendingDiaryEntries(merged).map((entry) => diaryRowOf(userId, entry)) };
  },
  // A day the backend stored keeps the version that went out; an edit made meanwhile stays pending.
  confirm(journal, sent, stored) {
    const versions = new Map<DayKey, string>(sent.map((row) => [row.day, row.updated_at]));
    const synced = new Map<DayKey, string>();
    for (const row of stored) {
      const day = (row as { day?: unknown } | null)?.day;
      if (typeof day === 'string' && versions.has(day)) synced.set(day, versions.get(day)!);
    }
    return markDiarySynced(journal, synced);
  },
  withCursor: (journal, cursor) => setDiaryCursor(journal, cursor),
};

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

/** Every page of the user's rows changed since the cursor, and the cursor after them. */
export const fetchDiaryRows = rowPuller(DIARY.table);

/** One exchange for the panel's sync button: what it brought, to apply to the journal as it is then. */
export const exchangeDiary = (input: RowExchangeInput<DiaryJournal>) => exchangeRows(DIARY, input);

export type DiarySyncContext = RowSyncContext;

/**
 * The diary step of a sync cycle: one exchange for the owner's account, written as a remote change
 * and saved when it changed anything. Failures reach the cycle unchanged (404: a missing table).
 */
export const syncDiary = (context: DiarySyncContext) => syncRowJournal(DIARY, context);

/** The diary step in the shape the sync engine's passes take. */
export const diarySyncPass = rowJournalPass(DIARY);
