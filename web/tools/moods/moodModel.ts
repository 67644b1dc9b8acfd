// Mood records: one mood per local day with a note, cleared days kept as
// clearing times so an older copy cannot bring them back, and the merge with
// the rows of the backend's mood table by update time.

import { strictDayKey, trimIsoFraction, type DayKey } from '../../model/dayKey';
import type { Account, MoodEntry } from '../../model/workspace';
import { hasOwn, isRecord, setOwn } from '../../model/util';

export const moodKinds = [
  'excited',
  'happy',
  'idle',
  'thinking',
  'sleepy',
  'alert',
  'concerned',
  'sad',
  'angry',
] as const;
export type MoodKind = (typeof moodKinds)[number];

export const MOOD_NOTE_MAX = 2_000;
export const MOOD_FALLBACK_TIME = '1970-01-01T00:00:00.000Z';

const KINDS: ReadonlySet<string> = new Set(moodKinds);
export function isMoodKind(value: unknown): value is MoodKind {
  return typeof value === 'string' && KINDS.has(value);
}

/** "YYYY-MM-DD" and a real calendar date. */
export function isRealDayKey(value: unknown): value is DayKey {
  return typeof value === 'string' && strictDayKey(value) === value;
}

/** Milliseconds of an ISO text; 0 when it does not parse. */
export function moodTime(value: unknown): number {
  if (typeof value !== 'string') return 0;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? ms : 0;
}

const parses = (value: unknown): value is string =>
  typeof value === 'string' && Number.isFinite(Date.parse(value));

export interface MoodState {
  entries: Record<DayKey, { mood: MoodKind; updatedAt: string }>;
  cleared: Record<DayKey, string>;
}

export interface MoodDayValue {
  mood: MoodKind | null;
  time: number;
  iso: string;
}

export interface MoodRow {
  day: DayKey;
  mood: string | null;
  updated_at: string;
  deleted_at: string | null;
  synced_at?: string;
}

export function moodDayValue(state: MoodState, day: DayKey): MoodDayValue | undefined {
  if (hasOwn(state.entries, day)) {
    const entry = state.entries[day];
    return { mood: entry.mood, time: moodTime(entry.updatedAt), iso: entry.updatedAt };
  }
  if (hasOwn(state.cleared, day)) {
    const iso = state.cleared[day];
    return { mood: null, time: moodTime(iso), iso };
  }
  return undefined;
}

/** The account's moods as a state: per day the latest entry, unless a newer clearing removed it. */
export function localMoodState(account: Pick<Account, 'moodEntries' | 'moodDeleted'> | undefined): MoodState {
  const entries: MoodState['entries'] = {};
  const cleared: MoodState['cleared'] = {};
  for (const entry of Array.isArray(account?.moodEntries) ? account.moodEntries : []) {
    if (!isRecord(entry) || !isRealDayKey(entry.day) || !isMoodKind(entry.mood)) continue;
    const updatedAt = parses(entry.createdAt) ? entry.createdAt : MOOD_FALLBACK_TIME;
    if (hasOwn(entries, entry.day) && moodTime(entries[entry.day].updatedAt) >= moodTime(updatedAt)) continue;
    setOwn(entries, entry.day, { mood: entry.mood, updatedAt });
  }
  const deleted = isRecord(account?.moodDeleted) ? account.moodDeleted : {};
  for (const day of Object.keys(deleted)) {
    const at = deleted[day];
    if (!isRealDayKey(day) || !parses(at)) continue;
    if (hasOwn(entries, day) && moodTime(entries[day].updatedAt) >= moodTime(at)) continue;
    delete entries[day];
    setOwn(cleared, day, at);
  }
  return { entries, cleared };
}

function rowValue(row: unknown): (MoodDayValue & { day: DayKey }) | undefined {
  if (!isRecord(row) || !isRealDayKey(row.day) || !parses(row.updated_at)) return undefined;
  const deletion =
    (typeof row.deleted_at === 'string' && row.deleted_at !== '') || typeof row.mood !== 'string';
  return {
    day: row.day,
    // A mood this program does not know clears the day: it cannot be shown or edited here.
    mood: deletion || !isMoodKind(row.mood) ? null : row.mood,
    time: moodTime(row.updated_at),
    // The server writes its own form ("+00:00"); the local record keeps the one this program writes.
    iso: new Date(moodTime(row.updated_at)).toISOString(),
  };
}

/** Per day the newest valid row (the first on a tie). */
function remoteValues(rows: readonly unknown[]): Map<DayKey, MoodDayValue> {
  const values = new Map<DayKey, MoodDayValue>();
  for (const row of rows) {
    const value = rowValue(row);
    if (!value) continue;
    const known = values.get(value.day);
    if (known && known.time >= value.time) continue;
    values.set(value.day, { mood: value.mood, time: value.time, iso: value.iso });
  }
  return values;
}

/** The row that carries a local day's value to the backend. */
export function moodRowOf(day: DayKey, value: MoodDayValue): MoodRow {
  return { day, mood: value.mood, updated_at: value.iso, deleted_at: value.mood === null ? value.iso : null };
}

/** Local days the backend does not have, or has only in an older version. */
export function moodDaysToPush(state: MoodState, rows: readonly unknown[]): MoodRow[] {
  const remote = remoteValues(rows);
  const days = [...Object.keys(state.entries), ...Object.keys(state.cleared)].sort();
  const out: MoodRow[] = [];
  for (const day of days) {
    const local = moodDayValue(state, day);
    if (!local) continue;
    const known = remote.get(day);
    if (known && known.time >= local.time) continue;
    out.push(moodRowOf(day, local));
  }
  return out;
}

export interface MoodMergeResult {
  state: MoodState;
  push: MoodRow[];
  changed: boolean;
}

/** Applies remote rows to the local state: the newer value of a day wins, the remote one on a tie of times. */
export function mergeMoodRows(state: MoodState, rows: readonly unknown[]): MoodMergeResult {
  const push = moodDaysToPush(state, rows);
  let next: MoodState | undefined;
  for (const [day, remote] of remoteValues(rows)) {
    const local = moodDayValue(next ?? state, day);
    if (local && local.time > remote.time) continue;
    if (local && local.time === remote.time && local.mood === remote.mood) continue;
    next ??= { entries: { ...state.entries }, cleared: { ...state.cleared } };
    if (remote.mood !== null) {
      setOwn(next.entries, day, { mood: remote.mood, updatedAt: remote.iso });
      delete next.cleared[day];
    } else {
      delete next.entries[day];
      setOwn(next.cleared, day, remote.iso);
    }
  }
  return { state: next ?? state, push, changed: next !== undefined };
}

/** Writes a state back as the account's mood entries and clearings, keeping ids and notes. */
export function applyMoodState<A extends Pick<Account, 'moodEntries' | 'moodDeleted'>>(
  account: A,
  state: MoodState,
  newId: () => string,
): A {
  const existing = new Map<DayKey, MoodEntry>();
  for (const entry of Array.isArray(account.moodEntries) ? account.moodEntries : []) {
    if (isRecord(entry) && typeof entry.day === 'string' && !existing.has(entry.day))
      existing.set(entry.day, entry);
  }
  const moodEntries: MoodEntry[] = [];
  for (const day of Object.keys(state.entries).sort()) {
    const { mood, updatedAt } = state.entries[day];
    const createdAt = trimIsoFraction(updatedAt);
    const old = existing.get(day);
    if (old && old.mood === mood && old.createdAt === createdAt) {
      moodEntries.push(old);
      continue;
    }
    moodEntries.push({
      id: old && typeof old.id === 'string' ? old.id : newId(),
      day,
      mood,
      note: old && typeof old.note === 'string' ? old.note : '',
      createdAt,
    });
  }
  const moodDeleted: Record<string, string> = {};
  for (const day of Object.keys(state.cleared).sort())
    setOwn(moodDeleted, day, trimIsoFraction(state.cleared[day]));
  return { ...account, moodEntries, moodDeleted };
}

/** A row is still worth sending while it equals the live local value of its day. */
export function moodRowStillCurrent(state: MoodState, row: MoodRow): boolean {
  const local = moodDayValue(state, row.day);
  return local !== undefined && local.iso === row.updated_at && local.mood === row.mood;
}

// ---------------------------------------------------------------------------
// Page changes (the time is the caller's)

/** Sets a day's mood and note; the day's clearing goes, its id stays. */
export function setMood<A extends Pick<Account, 'moodEntries' | 'moodDeleted'>>(
  account: A,
  day: DayKey,
  mood: MoodKind,
  note: string,
  now: number,
  newId: () => string,
): A {
  if (!isRealDayKey(day) || !isMoodKind(mood)) return account;
  const entries = Array.isArray(account.moodEntries) ? account.moodEntries : [];
  const old = entries.find((entry) => isRecord(entry) && entry.day === day);
  const entry: MoodEntry = {
    id: old && typeof old.id === 'string' ? old.id : newId(),
    day,
    mood,
    note: note.slice(0, MOOD_NOTE_MAX),
    createdAt: new Date(now).toISOString(),
  };
  const moodDeleted = { ...(account.moodDeleted ?? {}) };
  delete moodDeleted[day];
  return {
    ...account,
    moodEntries: [...entries.filter((e) => !isRecord(e) || e.day !== day), entry],
    moodDeleted,
  };
}

/** Clears a day: its entries go and the clearing time is kept. */
export function clearMood<A extends Pick<Account, 'moodEntries' | 'moodDeleted'>>(
  account: A,
  day: DayKey,
  now: number,
): A {
  if (!isRealDayKey(day)) return account;
  const entries = Array.isArray(account.moodEntries) ? account.moodEntries : [];
  const moodDeleted = { ...(account.moodDeleted ?? {}) };
  setOwn(moodDeleted, day, new Date(now).toISOString());
  return { ...account, moodEntries: entries.filter((e) => !isRecord(e) || e.day !== day), moodDeleted };
}

// ---------------------------------------------------------------------------
// Reviews

export interface MonthMoodStats {
  daysLogged: number;
  /** The month's most frequent mood (on a tie the one met first in the entries), or null. */
  top: MoodKind | null;
}

/** Days of one month ("YYYY-MM") with a mood, and its most frequent mood. */
export function monthMoodStats(entries: readonly MoodEntry[], month: string): MonthMoodStats {
  const days = new Set<string>();
  const counts = new Map<MoodKind, number>();
  for (const entry of entries) {
    if (!isRecord(entry) || !isMoodKind(entry.mood) || !isRealDayKey(entry.day)) continue;
    if (entry.day.slice(0, 7) !== month) continue;
    days.add(entry.day);
    counts.set(entry.mood, (counts.get(entry.mood) ?? 0) + 1);
  }
  let top: MoodKind | null = null;
  for (const [mood, count] of counts) if (top === null || count > counts.get(top)!) top = mood;
  return { daysLogged: days.size, top };
}

/** The latest days with a mood, newest first. */
export function recentMoods(entries: readonly MoodEntry[], limit = 90): MoodEntry[] {
  const byDay = new Map<string, MoodEntry>();
  for (const entry of entries) {
    if (!isRecord(entry) || !isMoodKind(entry.mood) || !isRealDayKey(entry.day)) continue;
    const known = byDay.get(entry.day);
    if (!known || moodTime(entry.createdAt) > moodTime(known.createdAt)) byDay.set(entry.day, entry);
  }
  return [...byDay.values()].sort((a, b) => (a.day < b.day ? 1 : a.day > b.day ? -1 : 0)).slice(0, limit);
}
