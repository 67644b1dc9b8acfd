// The per-account parcel ledger (publish attempts, shared records, retired
// tasks, withdrawals still to send, picked-up entries) and the small readings
// of a parcel task that the controller and the today page share.

import { localDayKeyOfTime, strictDayKey } from '../../model/dayKey';
import { isParcelTask } from '../../model/occurrences';
import type { Task } from '../../model/task';
import { hasOwn, isRecord, ownEntries, setOwn } from '../../model/util';
import { allItems, sortedTaskItems, type SortedTaskItems } from '../../model/taskListChange';
import type { Account } from '../../model/workspace';
import { parcelError } from './parcelErrors';

export interface SharedRecord {
  id: string;
  revision: number;
}

export interface ParcelLedgerEntry {
  taskId: string;
  createdAt: string;
  date: string;
  count: number;
  shared: boolean;
  archived: boolean;
}

export interface ParcelLedger {
  attempts: Record<string, string>;
  shared: Record<string, SharedRecord>;
  retired: Record<string, string>;
  retiring: Record<string, string>;
  entries: Record<string, ParcelLedgerEntry>;
}

export const LEDGER_FIELD = 'desktopParcelLedger';

export function emptyParcelLedger(): ParcelLedger {
  return { attempts: {}, shared: {}, retired: {}, retiring: {}, entries: {} };
}

function textMap(value: unknown): Record<string, string> {
  if (!isRecord(value)) throw parcelError('storage');
  const copy: Record<string, string> = {};
  for (const [key, item] of ownEntries(value)) {
    if (typeof item !== 'string') throw parcelError('storage');
    setOwn(copy, key, item);
  }
  return copy;
}

function sharedMap(value: unknown): Record<string, SharedRecord> {
  if (!isRecord(value)) throw parcelError('storage');
  const copy: Record<string, SharedRecord> = {};
  for (const [key, item] of ownEntries(value)) {
    if (!isRecord(item) || typeof item.id !== 'string' || !Number.isInteger(item.revision))
      throw parcelError('storage');
    setOwn(copy, key, { id: item.id, revision: item.revision as number });
  }
  return copy;
}

function entryMap(value: unknown): Record<string, ParcelLedgerEntry> {
  if (!isRecord(value)) throw parcelError('storage');
  const copy: Record<string, ParcelLedgerEntry> = {};
  for (const [key, item] of ownEntries(value)) {
    if (
      !isRecord(item) ||
      typeof item.taskId !== 'string' ||
      typeof item.date !== 'string' ||
      !Number.isInteger(item.count)
    )
      throw parcelError('storage');
    // Kept whole: the fields beyond the checked ones belong to the backup of the history.
    setOwn(copy, key, { ...(item as unknown as ParcelLedgerEntry) });
  }
  return copy;
}

/**
 * A deep copy of the account's ledger (all maps empty when there is none), so
 * that changes never reach the stored document before they are saved. A ledger
 * of the wrong shape fails with `storage`.
 */
export function readParcelLedger(account: Account): ParcelLedger {
  const stored = account[LEDGER_FIELD];
  if (stored === undefined || stored === null) return emptyParcelLedger();
  if (!isRecord(stored)) throw parcelError('storage');
  return {
    attempts: textMap(stored.attempts),
    shared: sharedMap(stored.shared),
    retired: textMap(stored.retired),
    retiring: stored.retiring === undefined ? {} : textMap(stored.retiring),
    entries: entryMap(stored.entries),
  };
}

export function withParcelLedger(account: Account, ledger: ParcelLedger): Account {
  return { ...account, [LEDGER_FIELD]: ledger };
}

/** Removes a key from one of the ledger's maps (a no-op when absent). */
export function dropKey<T>(map: Record<string, T>, key: string): boolean {
  if (!hasOwn(map, key)) return false;
  delete map[key];
  return true;
}

// ---------------------------------------------------------------------------
// Readings of a parcel task

/** The non-blank parcel codes of the task. */
export function parcelCodesOf(task: Task): string[] {
  const codes = task.structure?.parcel?.codes;
  if (!Array.isArray(codes)) return [];
  return codes.filter((code): code is string => typeof code === 'string' && code.trim() !== '');
}

function localDayOf(text: unknown): string | undefined {
  if (typeof text !== 'string') return undefined;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? localDayKeyOfTime(ms) : undefined;
}

/** The day the parcel was picked up: its latest completion day, else the local day of its last change. */
export function parcelCollectedDay(task: Task): string {
  const dates = Array.isArray(task.completedDates) ? task.completedDates : [];
  const days = dates.filter((day) => strictDayKey(day) === day).sort();
  if (days.length > 0) return days[days.length - 1];
  return localDayOf(task.updatedAt) ?? localDayOf(task.createdAt) ?? '';
}

/** Where the parcel waits: the address, else the station, else nothing. */
export function parcelPlaceOf(task: Task): string {
  const location = typeof task.location === 'string' ? task.location : '';
  if (location !== '') return location;
  const station = task.structure?.parcel?.station;
  return typeof station === 'string' ? station : '';
}

/** What is published of the task; a change of it publishes the task again. */
export function parcelFingerprint(task: Task): string {
  return JSON.stringify([task.title, task.location, task.structure?.parcel]);
}

function isArchived(task: Task): boolean {
  return typeof task.archivedAt === 'string' && task.archivedAt !== '';
}

/**
 * Whether the task is an own parcel the page lists: a parcel task that is not
 * archived, deleted or retired.
 */
export function isListedParcel(task: Task, account: Account, ledger: ParcelLedger): boolean {
  if (!isParcelTask(task) || isArchived(task)) return false;
  if (isRecord(account.deleted) && hasOwn(account.deleted, task.id)) return false;
  return !hasOwn(ledger.retired, task.id);
}

function ledgerOrEmpty(account: Account): ParcelLedger {
  try {
    return readParcelLedger(account);
  } catch {
    return emptyParcelLedger();
  }
}

/** How many of its pickup codes an own parcel task still waits for. */
function waitingCodes(task: Task, account: Account, ledger: ParcelLedger): number {
  return task.isCompleted || !isListedParcel(task, account, ledger) ? 0 : parcelCodesOf(task).length;
}

/**
 * The number of pickup codes of the account's own parcels still to pick up,
 * for the today page. Friends' shared parcels are only known to the parcel
 * controller, whose snapshot `pendingCount` includes them.
 */
export function pendingParcelCodeCount(account: Account | undefined): number {
  if (!account) return 0;
  const ledger = ledgerOrEmpty(account);
  return account.tasks.reduce((count, task) => count + waitingCodes(task, account, ledger), 0);
}

/** The account's parcel tasks and the count of their codes still waiting. */
export interface PendingParcels {
  parcels: SortedTaskItems<Task>;
  count: number;
}

/**
 * `pendingParcelCodeCount` for the today page's parcel entry: the parcel tasks are patched from the
 * last ones for the tasks that changed, and only they are counted again.
 */
export function patchedPendingParcels(last: PendingParcels | null, account: Account): PendingParcels {
  const parcels = sortedTaskItems(last?.parcels ?? null, account.tasks, {
    key: 'parcels',
    itemsOf: (task) => (isParcelTask(task) ? [task] : []),
  });
  const ledger = ledgerOrEmpty(account);
  const count = allItems(parcels).reduce((sum, task) => sum + waitingCodes(task, account, ledger), 0);
  return { parcels, count };
}
