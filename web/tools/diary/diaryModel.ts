// The diary: one text per local day with optional photos, kept in the
// account's `diaryJournal`; its rows in the backend's diary table and the
// merge of those rows by update time.
//
// A day that holds photos but no text is sent as a row with an empty body
// (not as a cleared day), so reading that row back keeps the day and its
// photos; a cleared day is a row without a body and with `deleted_at`.

import type { DayKey } from '../../model/dayKey';
import { hasOwn, isRecord, setOwn } from '../../model/util';

export const DIARY_BODY_MAX = 100_000;
export const DIARY_FALLBACK_TIME = '1970-01-01T00:00:00.000Z';
export const DIARY_PHOTO_MAX_BYTES = 10_485_760;
export const DIARY_PHOTO_TYPES: readonly string[] = ['image/jpeg', 'image/png', 'image/webp'];

const DAY_FORM = /^\d{4}-\d{2}-\d{2}$/;

export interface DiaryPhoto {
  id: string;
  fileName: string;
  mimeType: string;
  sizeBytes?: number;
  storagePath?: string;
  remoteUri?: string;
  localUri?: string;
  createdAt?: string;
  width?: number;
  height?: number;
}

export interface DiaryEntry {
  dateKey: DayKey;
  text: string;
  photos?: DiaryPhoto[];
  updatedAt: string;
  deletedAt?: string;
  lastSyncedAt?: string;
}

export interface DiaryJournal {
  entries: Record<DayKey, DiaryEntry>;
  /** The server time the last pull ended on, as the server wrote it (older versions keep only this). */
  lastCloudCursor?: string;
  /** Where the last pull ended in full: that time, the day of its row, and when it was reached. */
  cloudCursor?: DiaryCursor;
}

/** The pull cursor as the sync engine keeps it (see its paging); `at` always equals `lastCloudCursor`. */
export interface DiaryCursor {
  at: string;
  after: string[];
  reachedAt?: string;
  settled?: true;
}

export interface DiaryRow {
  user_id: string;
  day: DayKey;
  body: string | null;
  updated_at: string;
  deleted_at: string | null;
}

const text = (value: unknown) =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;
const nonEmpty = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);
const timeOf = (value: unknown) => {
  const ms = typeof value === 'string' ? Date.parse(value) : Number.NaN;
  return Number.isFinite(ms) ? ms : 0;
};

/** Photo records with an id, the first of each id kept, defaults filled in. */
export function normalizeDiaryPhotos(value: unknown): DiaryPhoto[] {
  if (!Array.isArray(value)) return [];
  const seen = new Set<string>();
  const photos: DiaryPhoto[] = [];
  for (const item of value) {
    if (!isRecord(item)) continue;
    const id = text(item.id);
    if (id === undefined || seen.has(id)) continue;
    seen.add(id);
    const photo: DiaryPhoto = {
      id,
      fileName: text(item.fileName) ?? `${id}.jpg`,
      mimeType: text(item.mimeType) ?? 'image/jpeg',
    };
    if (typeof item.sizeBytes === 'number' && Number.isFinite(item.sizeBytes))
      photo.sizeBytes = item.sizeBytes;
    for (const key of ['storagePath', 'remoteUri', 'localUri', 'createdAt'] as const) {
      const field = text(item[key]);
      if (field !== undefined) photo[key] = field;
    }
    for (const key of ['width', 'height'] as const) {
      const n = item[key];
      if (typeof n === 'number' && Number.isFinite(n)) photo[key] = n;
    }
    photos.push(photo);
  }
  return photos;
}

/** A stored journal, tolerant of damage and of the older layout (the day map itself). */
export function normalizeDiary(value: unknown): DiaryJournal {
  if (!isRecord(value)) return { entries: {} };
  const source = isRecord(value.entries) ? value.entries : value;
  const entries: Record<DayKey, DiaryEntry> = {};
  for (const day of Object.keys(source)) {
    const stored = source[day];
    if (!DAY_FORM.test(day) || !isRecord(stored)) continue;
    const entry: DiaryEntry = {
      dateKey: day,
      text: typeof stored.text === 'string' ? stored.text : '',
      updatedAt: nonEmpty(stored.updatedAt) ?? DIARY_FALLBACK_TIME,
    };
    const photos = normalizeDiaryPhotos(stored.photos);
    if (photos.length > 0) entry.photos = photos;
    const deletedAt = nonEmpty(stored.deletedAt);
    if (deletedAt !== undefined) entry.deletedAt = deletedAt;
    const lastSyncedAt = nonEmpty(stored.lastSyncedAt);
    if (lastSyncedAt !== undefined) entry.lastSyncedAt = lastSyncedAt;
    setOwn(entries, day, entry);
  }
  const journal: DiaryJournal = { entries };
  const cursor = nonEmpty(value.lastCloudCursor);
  if (cursor !== undefined) {
    journal.lastCloudCursor = cursor;
    // A full cursor counts only while it agrees with the time an older version may have moved.
    const full = value.cloudCursor;
    if (isRecord(full) && full.at === cursor && Array.isArray(full.after)) {
      const kept: DiaryCursor = { at: cursor, after: full.after.filter((part) => typeof part === 'string') };
      const reachedAt = nonEmpty(full.reachedAt);
      if (reachedAt !== undefined && Number.isFinite(Date.parse(reachedAt))) {
        kept.reachedAt = reachedAt;
        if (full.settled === true) kept.settled = true;
      }
      journal.cloudCursor = kept;
    }
  }
  return journal;
}

/** The stored cursor: in full, or only its time from an older version, or none. */
export function diaryCursorOf(journal: DiaryJournal): DiaryCursor | undefined {
  if (journal.lastCloudCursor === undefined) return undefined;
  return journal.cloudCursor ?? { at: journal.lastCloudCursor, after: [] };
}

/** Stores where a pull ended; none, or the same cursor, answers the same journal. */
export function setDiaryCursor(journal: DiaryJournal, cursor: DiaryCursor | null | undefined): DiaryJournal {
  if (!cursor || JSON.stringify(cursor) === JSON.stringify(journal.cloudCursor)) return journal;
  return { ...journal, lastCloudCursor: cursor.at, cloudCursor: { ...cursor, after: [...cursor.after] } };
}

function withEntry(journal: DiaryJournal, entry: DiaryEntry): DiaryJournal {
  const entries = { ...journal.entries };
  setOwn(entries, entry.dateKey, entry);
  return { ...journal, entries };
}

/** Writes a day: text or photos keep it, neither clears it. The new entry is pending. */
export function setDiaryEntry(
  journal: DiaryJournal,
  day: DayKey,
  body: string,
  now: number,
  photos?: readonly unknown[],
): DiaryJournal {
  if (!DAY_FORM.test(day)) return journal;
  const current = hasOwn(journal.entries, day) ? journal.entries[day] : undefined;
  const kept = photos === undefined ? (current?.photos ?? []) : normalizeDiaryPhotos(photos);
  const at = new Date(now).toISOString();
  if (body.trim() !== '' || kept.length > 0) {
    const entry: DiaryEntry = { dateKey: day, text: body, updatedAt: at };
    if (kept.length > 0) entry.photos = kept;
    return withEntry(journal, entry);
  }
  return withEntry(journal, { dateKey: day, text: '', updatedAt: at, deletedAt: at });
}

/** The row of a day. A blank day with photos is an empty body, not a clearing. */
export function diaryRowOf(userId: string, entry: DiaryEntry): DiaryRow {
  const hasPhotos = !entry.deletedAt && (entry.photos?.length ?? 0) > 0;
  if (entry.deletedAt || (entry.text.trim() === '' && !hasPhotos)) {
    return {
      user_id: userId,
      day: entry.dateKey,
      body: null,
      updated_at: entry.updatedAt,
      deleted_at: entry.deletedAt ?? entry.updatedAt,
    };
  }
  return {
    user_id: userId,
    day: entry.dateKey,
    body: entry.text.trim() === '' ? '' : entry.text.slice(0, DIARY_BODY_MAX),
    updated_at: entry.updatedAt,
    deleted_at: null,
  };
}

function canonicalTime(value: unknown): string | undefined {
  if (typeof value !== 'string' || value === '') return undefined;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? new Date(ms).toISOString() : value;
}

/**
 * Applies backend rows to a journal: a row not older than the day's local change replaces it
 * (the backend wins ties). The cursor is the pull's to move (`setDiaryCursor`): it follows the
 * order the rows were read in, which one batch of rows alone does not tell.
 */
export function mergeDiaryRows(journal: DiaryJournal, rows: readonly unknown[]): DiaryJournal {
  let entries: Record<DayKey, DiaryEntry> | undefined;
  for (const row of rows) {
    if (!isRecord(row)) continue;
    const day = typeof row.day === 'string' ? row.day : row.entry_date;
    if (typeof day !== 'string' || !DAY_FORM.test(day)) continue;
    // The server writes its own form of a time ("+00:00"); the journal keeps the one this program writes.
    const time = canonicalTime(row.updated_at) ?? DIARY_FALLBACK_TIME;
    const deletion =
      nonEmpty(row.deleted_at) !== undefined || (row.body === null && typeof row.content !== 'string');
    const current = entries ?? journal.entries;
    const local = hasOwn(current, day) ? current[day] : undefined;
    if (local && timeOf(time) < timeOf(local.updatedAt)) continue;
    const body = typeof row.body === 'string' ? row.body : typeof row.content === 'string' ? row.content : '';
    const entry: DiaryEntry = {
      dateKey: day,
      text: deletion ? '' : body,
      updatedAt: time,
      lastSyncedAt: time,
    };
    if (!deletion && local?.photos && local.photos.length > 0) entry.photos = local.photos;
    if (deletion) entry.deletedAt = canonicalTime(row.deleted_at) ?? time;
    entries ??= { ...journal.entries };
    setOwn(entries, day, entry);
  }
  return entries ? { ...journal, entries } : journal;
}

/** Days changed since they were last sent or read. */
export function pendingDiaryEntries(journal: DiaryJournal): DiaryEntry[] {
  return Object.values(journal.entries).filter(
    (entry) => !entry.lastSyncedAt || timeOf(entry.updatedAt) > timeOf(entry.lastSyncedAt),
  );
}

/**
 * Marks days as sent: each keeps the version it had when it was sent (`sentAt` per day), so an
 * edit made while the request was out stays pending. The cursor is left alone: it follows only
 * the server's own times, never this device's clock.
 */
export function markDiarySynced(journal: DiaryJournal, sent: ReadonlyMap<DayKey, string>): DiaryJournal {
  if (sent.size === 0) return journal;
  let entries: Record<DayKey, DiaryEntry> | undefined;
  for (const [day, updatedAt] of sent) {
    if (!hasOwn(journal.entries, day)) continue;
    const entry = journal.entries[day];
    if (entry.updatedAt !== updatedAt) continue;
    entries ??= { ...journal.entries };
    setOwn(entries, day, { ...entry, lastSyncedAt: updatedAt });
  }
  return entries ? { ...journal, entries } : journal;
}

/** Days worth showing (text or photos, not cleared), newest first. */
export function shownDiaryEntries(journal: DiaryJournal): DiaryEntry[] {
  return Object.values(journal.entries)
    .filter((entry) => !entry.deletedAt && (entry.text.trim() !== '' || (entry.photos?.length ?? 0) > 0))
    .sort((a, b) => (a.dateKey < b.dateKey ? 1 : a.dateKey > b.dateKey ? -1 : 0));
}

/** Whether a photo file may be added. */
export function acceptableDiaryPhoto(file: { type: string; size: number }): boolean {
  return DIARY_PHOTO_TYPES.includes(file.type) && file.size <= DIARY_PHOTO_MAX_BYTES;
}
