// The time a local edit of synchronised data carries: a hybrid logical clock.
//
// Records merge by their update time, the later winning, so an edit stamped
// by a device whose clock runs slow could lose to an older edit it has already
// seen and meant to replace. A local edit is therefore stamped with the larger
// of the device's hybrid now and one millisecond past the version it replaces.
// The hybrid now is the device's clock, but never earlier than one millisecond
// past the newest time the device has seen from the backend. The millisecond
// past the replaced version is the clock's logical counter: edits made within
// one millisecond still follow one another, so a burst of n edits runs at most
// n ms ahead of the hybrid now, and an edit made after seeing a version always
// counts as newer than it, whatever the clocks say. A clock that jumps back
// never makes a record older. The comparison itself stays the plain "later
// time wins"; a sync merge that joins check-ins, goal steps or a photo into a
// version keeps that version's time, so no join ever ties with an edit.
//
// The newest remote time is kept in the account (`remoteClock`), so it holds
// across restarts. Times far ahead of this device's clock are not taken: one
// broken clock elsewhere must not drag every later edit here into its future.

import type { Account, WorkspaceDocument } from '../../model/workspace';
import { rowInstantMs } from './timestamps';

/** The account field holding the newest remote time seen (ISO). */
export const REMOTE_CLOCK_FIELD = 'remoteClock';
/** A remote time further ahead of this device's clock than this is not believed. */
export const MAX_REMOTE_LEAD_MS = 86_400_000;

function own<T extends object>(record: T, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(record, key);
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const ms = (value: unknown): number => rowInstantMs(value) ?? Number.NEGATIVE_INFINITY;

/** The newest remote time an account has seen, in ms (minus infinity when none). */
export function remoteClockOf(account: Account | undefined): number {
  return account ? ms(account[REMOTE_CLOCK_FIELD]) : Number.NEGATIVE_INFINITY;
}

/** The greatest of these columns over rows from the backend, in ms (minus infinity when none). */
export function newestRowTime(
  rows: readonly unknown[],
  columns: readonly string[] = ['updated_at', 'synced_at'],
): number {
  let newest = Number.NEGATIVE_INFINITY;
  for (const row of rows) {
    if (!isRecord(row)) continue;
    for (const column of columns) newest = Math.max(newest, ms(row[column]));
  }
  return newest;
}

/**
 * The document with the owner's remote clock moved to `seenMs` when that is
 * later and not beyond `MAX_REMOTE_LEAD_MS` ahead of `deviceNow`; else the same document.
 */
export function noteRemoteClock(
  document: WorkspaceDocument,
  owner: string,
  seenMs: number,
  deviceNow: number,
): WorkspaceDocument {
  if (!Number.isFinite(seenMs) || seenMs > deviceNow + MAX_REMOTE_LEAD_MS) return document;
  if (!own(document.accounts, owner)) return document;
  const account = document.accounts[owner];
  if (seenMs <= remoteClockOf(account)) return document;
  return {
    ...document,
    accounts: {
      ...document.accounts,
      [owner]: { ...account, [REMOTE_CLOCK_FIELD]: new Date(seenMs).toISOString() },
    },
  };
}

/**
 * A changed record's new time, if it needs a later one: at least `floor` (the
 * hybrid now's lower edge) and 1 ms after its previous version. Answers
 * undefined when the time may stay.
 */
function laterStamp(time: unknown, previous: unknown, floor: number): string | undefined {
  const at = ms(time);
  if (!Number.isFinite(at)) return undefined;
  const earliest = Math.max(floor, ms(previous) + 1);
  return at >= earliest || !Number.isFinite(earliest) ? undefined : new Date(earliest).toISOString();
}

function restampList<T extends Record<string, unknown>>(
  before: unknown,
  after: T[],
  key: string,
  timeField: string,
  floor: number,
): T[] {
  const list: unknown[] = Array.isArray(before) ? before : [];
  // Records never change in place, so the longest common beginning and end of the two lists (the
  // same objects) hold no edit: only the records between them are looked at. Keys are unique in
  // a list, so a record between them has its previous version between them too.
  const shorter = Math.min(list.length, after.length);
  let head = 0;
  while (head < shorter && after[head] === list[head]) head += 1;
  let tail = 0;
  while (tail < shorter - head && after[after.length - 1 - tail] === list[list.length - 1 - tail]) tail += 1;
  // An edit usually replaces records in place: the same position is looked at first, an index built only if needed.
  let old: Map<unknown, Record<string, unknown>> | undefined;
  const previousOf = (item: Record<string, unknown>, index: number) => {
    const same = list[index];
    if (isRecord(same) && same[key] === item[key]) return same;
    if (!old) {
      old = new Map();
      for (let at = head; at < list.length - tail; at += 1) {
        const entry = list[at];
        if (isRecord(entry)) old.set(entry[key], entry);
      }
    }
    return old.get(item[key]);
  };
  let out: T[] | undefined;
  for (let index = head; index < after.length - tail; index += 1) {
    const item = after[index];
    if (!isRecord(item) || item === list[index]) continue;
    const previous = previousOf(item, index);
    // A record that changed but kept its time changed fields of this device only: no edit to stamp.
    if (previous === item || (previous && previous[timeField] === item[timeField])) continue;
    const stamp = laterStamp(item[timeField], previous?.[timeField], floor);
    if (stamp === undefined) continue;
    out ??= [...after];
    out[index] = { ...item, [timeField]: stamp };
  }
  return out ?? after;
}

function restampMap(
  before: unknown,
  after: Record<string, unknown>,
  floor: number,
  fields: readonly string[],
): Record<string, unknown> {
  const old = isRecord(before) ? before : {};
  let out: Record<string, unknown> | undefined;
  for (const id of Object.keys(after)) {
    const item = after[id];
    const previous = own(old, id) ? old[id] : undefined;
    if (item === previous) continue;
    if (typeof item === 'string') {
      // A map of tombstones: the value is the time.
      const stamp = laterStamp(item, previous, floor);
      if (stamp !== undefined) (out ??= { ...after })[id] = stamp;
      continue;
    }
    if (!isRecord(item) || fields.length === 0) continue;
    // The first field is the record's version; the others written at the same moment follow it.
    const [version, ...alongside] = fields;
    const prior = isRecord(previous) ? previous : {};
    if (item[version] === prior[version]) continue;
    const stamp = laterStamp(item[version], prior[version], floor);
    if (stamp === undefined) continue;
    const next: Record<string, unknown> = { ...item, [version]: stamp };
    for (const field of alongside) if (item[field] === item[version]) next[field] = stamp;
    (out ??= { ...after })[id] = next;
  }
  return out ?? after;
}

/**
 * The local edit from `previous` to `current` with every changed record of the
 * current owner's account stamped by the hybrid clock: no earlier than 1 ms
 * past the newest time seen from the backend, and 1 ms past its own previous
 * version. The records are tasks, mood days and their clearings, diary days,
 * expense entries and their deletions, category entries. Answers `current`
 * itself when nothing needed a later time.
 */
export function stampLocalEdit(previous: WorkspaceDocument, current: WorkspaceDocument): WorkspaceDocument {
  if (previous === current || previous.owner !== current.owner) return current;
  const owner = current.owner;
  if (!own(current.accounts, owner) || !own(previous.accounts, owner)) return current;
  const before = previous.accounts[owner];
  const after = current.accounts[owner];
  if (before === after) return current;
  // Before this device has seen any backend time there is no floor, but an
  // edited record still never becomes older than its own previous version.
  const floor = remoteClockOf(after) + 1;

  const next: Record<string, unknown> = { ...after };
  let changed = false;
  const set = (field: string, value: unknown) => {
    if (value !== after[field]) {
      next[field] = value;
      changed = true;
    }
  };
  if (after.tasks !== before.tasks && Array.isArray(after.tasks))
    set(
      'tasks',
      restampList(
        before.tasks,
        after.tasks as unknown as Record<string, unknown>[],
        'id',
        'updatedAt',
        floor,
      ),
    );
  if (after.moodEntries !== before.moodEntries && Array.isArray(after.moodEntries))
    set(
      'moodEntries',
      restampList(
        before.moodEntries,
        after.moodEntries as unknown as Record<string, unknown>[],
        'day',
        'createdAt',
        floor,
      ),
    );
  if (after.moodDeleted !== before.moodDeleted && isRecord(after.moodDeleted))
    set('moodDeleted', restampMap(before.moodDeleted, after.moodDeleted, floor, []));
  const diary = after.diaryJournal;
  if (diary !== before.diaryJournal && isRecord(diary) && isRecord(diary.entries)) {
    const oldEntries = isRecord(before.diaryJournal) ? before.diaryJournal.entries : undefined;
    const entries = restampMap(oldEntries, diary.entries, floor, ['updatedAt', 'deletedAt']);
    if (entries !== diary.entries) set('diaryJournal', { ...diary, entries });
  }
  const ledger = after.expenseLedger;
  if (ledger !== before.expenseLedger && isRecord(ledger)) {
    const oldLedger = isRecord(before.expenseLedger) ? before.expenseLedger : {};
    const entries = isRecord(ledger.entries)
      ? restampMap(oldLedger.entries, ledger.entries, floor, ['updatedAt'])
      : ledger.entries;
    const cleared = isRecord(ledger.cleared)
      ? restampMap(oldLedger.cleared, ledger.cleared, floor, [])
      : ledger.cleared;
    if (entries !== ledger.entries || cleared !== ledger.cleared)
      set('expenseLedger', { ...ledger, entries, cleared });
  }
  const metadata = after.categoryMetadata;
  if (metadata !== before.categoryMetadata && isRecord(metadata) && isRecord(metadata.entries)) {
    const oldEntries = isRecord(before.categoryMetadata) ? before.categoryMetadata.entries : undefined;
    const entries = restampMap(oldEntries, metadata.entries, floor, ['updatedAt']);
    if (entries !== metadata.entries) set('categoryMetadata', { ...metadata, entries });
  }
  if (!changed) return current;
  return { ...current, accounts: { ...current.accounts, [owner]: next as Account } };
}
