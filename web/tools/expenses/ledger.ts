// The expense ledger: entries in minor units with tombstones, pending marks
// and the sync cursor, its tolerant reader, its changes, and its merge with
// the rows of the backend's expense table. Every change answers a new ledger;
// an invalid input leaves the ledger as it was and never throws.

import { strictDayKey } from '../../model/dayKey';
import { hasOwn, isRecord, ownEntries, setOwn } from '../../model/util';
import { normalizeExpenseCategory, type ExpenseCategory, type ExpenseDirection } from './categories';
import {
  cleanCurrencyCode,
  isValidMinorAmount,
  normalizeExchangeRates,
  type CurrencyCode,
  type ExchangeRates,
} from './currency';

export const expenseSources = ['manual', 'voice', 'photo', 'zorvi', 'task', 'salary', 'payment'] as const;
export type ExpenseSource = (typeof expenseSources)[number];

export interface ExpenseEntry {
  id: string;
  day: string;
  minute?: number;
  direction: ExpenseDirection;
  amountMinor: number;
  currency: CurrencyCode;
  category: ExpenseCategory;
  title: string;
  note?: string;
  source: ExpenseSource;
  taskId?: string;
  createdAt: string;
  updatedAt: string;
}

export type CurrencyMode = 'separate' | 'budgetOnly' | 'all';

export interface MoneyAmount {
  amountMinor: number;
  currency: CurrencyCode;
}

/**
 * Where the last expense pull ended, for one user: the server's `synced_at`
 * of the last row read (as the server wrote it, to the microsecond) and that
 * row's id, when this device reached it and whether it has settled (see the
 * pull cursor of the sync engine). Older ledgers hold only `syncedAt`.
 */
export interface ExpenseCursor {
  userId: string;
  syncedAt: string;
  after?: string[];
  reachedAt?: string;
  settled?: true;
}

export interface ExpenseLedger {
  entries: Record<string, ExpenseEntry>;
  cleared: Record<string, string>;
  pending: Record<string, true>;
  cloud: ExpenseCursor | null;
  defaultCurrency?: CurrencyCode;
  monthlyBudget?: MoneyAmount;
  currencyMode?: 'budgetOnly' | 'all';
  exchangeRates?: ExchangeRates;
}

/** One row of the backend's `expense_entries` table, as the client writes and reads it. */
export interface ExpenseRow {
  id: string;
  day: string | null;
  minute: number | null;
  direction: ExpenseDirection | null;
  amount_minor: number | null;
  currency: string | null;
  category: string | null;
  title: string | null;
  note: string | null;
  source: string | null;
  task_id: string | null;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
  synced_at?: string | null;
  user_id?: string;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/** The id in lower case when it is a UUID. */
export function cleanExpenseId(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const id = value.toLowerCase();
  return UUID.test(id) ? id : undefined;
}

/** Milliseconds of a parseable time text, else NaN. */
export function timeOf(value: unknown): number {
  return typeof value === 'string' ? new Date(value).getTime() : Number.NaN;
}

function isoOf(value: unknown): string | undefined {
  const ms = timeOf(value);
  return Number.isFinite(ms) ? new Date(ms).toISOString() : undefined;
}

export function emptyExpenseLedger(): ExpenseLedger {
  return { entries: {}, cleared: {}, pending: {}, cloud: null };
}

export function newExpenseId(): string {
  const crypto = globalThis.crypto;
  if (typeof crypto?.randomUUID === 'function') return crypto.randomUUID();
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** A clean entry from anything, or null. `updatedAt` must parse; `createdAt` falls back to it. */
export function normalizeExpenseEntry(value: unknown): ExpenseEntry | null {
  if (!isRecord(value)) return null;
  const id = cleanExpenseId(value.id);
  const day = typeof value.day === 'string' && strictDayKey(value.day) === value.day ? value.day : undefined;
  const direction: ExpenseDirection | undefined =
    value.direction === 'expense' || value.direction === 'income' ? value.direction : undefined;
  const currency = cleanCurrencyCode(value.currency);
  const title = typeof value.title === 'string' ? collapse(value.title).slice(0, 80) : '';
  const updatedAt = isoOf(value.updatedAt);
  if (!id || !day || !direction || !currency || !title || !updatedAt) return null;
  if (!isValidMinorAmount(value.amountMinor, currency)) return null;
  const entry: ExpenseEntry = {
    id,
    day,
    direction,
    amountMinor: value.amountMinor,
    currency,
    category: normalizeExpenseCategory(value.category, direction),
    title,
    source: expenseSources.includes(value.source as ExpenseSource)
      ? (value.source as ExpenseSource)
      : 'manual',
    createdAt: isoOf(value.createdAt) ?? updatedAt,
    updatedAt,
  };
  if (
    typeof value.minute === 'number' &&
    Number.isInteger(value.minute) &&
    value.minute >= 0 &&
    value.minute <= 1439
  ) {
    entry.minute = value.minute;
  }
  if (typeof value.note === 'string') {
    const note = value.note.trim().slice(0, 500);
    if (note) entry.note = note;
  }
  if (typeof value.taskId === 'string') {
    const taskId = value.taskId.trim().slice(0, 200);
    if (taskId) entry.taskId = taskId;
  }
  return entry;
}

function cleanBudget(value: unknown): MoneyAmount | undefined {
  if (!isRecord(value)) return undefined;
  const currency = cleanCurrencyCode(value.currency);
  if (!currency || !isValidMinorAmount(value.amountMinor, currency)) return undefined;
  return { amountMinor: value.amountMinor, currency };
}

/** A clean ledger from anything stored or received. */
export function normalizeExpenseLedger(value: unknown): ExpenseLedger {
  const ledger = emptyExpenseLedger();
  if (!isRecord(value)) return ledger;
  if (isRecord(value.entries)) {
    for (const [key, raw] of ownEntries(value.entries)) {
      const entry = normalizeExpenseEntry(raw);
      if (entry && entry.id === key.toLowerCase()) setOwn(ledger.entries, entry.id, entry);
    }
  }
  if (isRecord(value.cleared)) {
    for (const [key, raw] of ownEntries(value.cleared)) {
      const id = cleanExpenseId(key);
      const at = isoOf(raw);
      if (!id || !at) continue;
      const entry = hasOwn(ledger.entries, id) ? ledger.entries[id] : undefined;
      if (entry && timeOf(entry.updatedAt) >= timeOf(at)) continue;
      if (entry) delete ledger.entries[id];
      setOwn(ledger.cleared, id, at);
    }
  }
  if (isRecord(value.pending)) {
    for (const key of Object.keys(value.pending)) {
      const id = key.toLowerCase();
      if (hasOwn(ledger.entries, id) || hasOwn(ledger.cleared, id)) setOwn(ledger.pending, id, true);
    }
  }
  ledger.cloud = normalizeExpenseCursor(value.cloud);
  const currency = cleanCurrencyCode(value.defaultCurrency);
  if (currency) ledger.defaultCurrency = currency;
  const budget = cleanBudget(value.monthlyBudget);
  if (budget) ledger.monthlyBudget = budget;
  if (value.currencyMode === 'budgetOnly' || value.currencyMode === 'all')
    ledger.currencyMode = value.currencyMode;
  const rates = normalizeExchangeRates(value.exchangeRates);
  if (rates) ledger.exchangeRates = rates;
  return ledger;
}

/** The version of an id in milliseconds: its entry's update time, else its tombstone time, else 0. */
export function expenseVersionOf(ledger: ExpenseLedger, id: string): number {
  if (hasOwn(ledger.entries, id)) return timeOf(ledger.entries[id].updatedAt) || 0;
  if (hasOwn(ledger.cleared, id)) return timeOf(ledger.cleared[id]) || 0;
  return 0;
}

function hasVersion(ledger: ExpenseLedger, id: string): boolean {
  return hasOwn(ledger.entries, id) || hasOwn(ledger.cleared, id);
}

/** Whether two entries say the same thing (times and id aside). */
export function sameExpenseContent(a: ExpenseEntry, b: ExpenseEntry): boolean {
  return (
    a.day === b.day &&
    a.minute === b.minute &&
    a.direction === b.direction &&
    a.amountMinor === b.amountMinor &&
    a.currency === b.currency &&
    a.category === b.category &&
    a.title === b.title &&
    a.note === b.note &&
    a.source === b.source &&
    a.taskId === b.taskId
  );
}

function copyLedger(ledger: ExpenseLedger): ExpenseLedger {
  return {
    ...ledger,
    entries: { ...ledger.entries },
    cleared: { ...ledger.cleared },
    pending: { ...ledger.pending },
  };
}

function withoutKey<T>(record: Record<string, T>, key: string): void {
  if (hasOwn(record, key)) delete record[key];
}

/** Stores an entry with a fresh version (later than now's and the id's previous one) and marks it to send. */
export function putExpenseEntry(ledger: ExpenseLedger, value: unknown, now: number): ExpenseLedger {
  if (!isRecord(value) || !Number.isFinite(now)) return ledger;
  const entry = normalizeExpenseEntry({
    ...value,
    updatedAt: value.updatedAt ?? new Date(now).toISOString(),
  });
  if (!entry) return ledger;
  const old = hasOwn(ledger.entries, entry.id) ? ledger.entries[entry.id] : undefined;
  if (old && sameExpenseContent(old, entry)) return ledger;
  const version = Math.max(now, expenseVersionOf(ledger, entry.id) + 1);
  const next = copyLedger(ledger);
  setOwn(next.entries, entry.id, {
    ...entry,
    createdAt: old?.createdAt ?? entry.createdAt,
    updatedAt: new Date(version).toISOString(),
  });
  withoutKey(next.cleared, entry.id);
  setOwn(next.pending, entry.id, true);
  return next;
}

/**
 * Stores an entry exactly as given, with its own version, when its id is neither an entry nor
 * a tombstone. Entries every device derives alike (recurring occurrences) go in this way, so
 * that two devices create identical versions and a deletion made anywhere stays newer.
 */
export function insertExpenseEntryAsIs(ledger: ExpenseLedger, value: unknown): ExpenseLedger {
  const entry = normalizeExpenseEntry(value);
  if (!entry || hasVersion(ledger, entry.id)) return ledger;
  const next = copyLedger(ledger);
  setOwn(next.entries, entry.id, entry);
  setOwn(next.pending, entry.id, true);
  return next;
}

/** Deletes an entry, leaving a tombstone newer than it, and marks the id to send. */
export function removeExpenseEntry(ledger: ExpenseLedger, id: unknown, now: number): ExpenseLedger {
  const key = cleanExpenseId(id);
  if (!key || !hasOwn(ledger.entries, key) || !Number.isFinite(now)) return ledger;
  const version = Math.max(now, timeOf(ledger.entries[key].updatedAt) + 1);
  const next = copyLedger(ledger);
  delete next.entries[key];
  setOwn(next.cleared, key, new Date(version).toISOString());
  setOwn(next.pending, key, true);
  return next;
}

export function setDefaultCurrency(ledger: ExpenseLedger, code: unknown): ExpenseLedger {
  const currency = cleanCurrencyCode(code);
  if (!currency || currency === ledger.defaultCurrency) return ledger;
  return { ...ledger, defaultCurrency: currency };
}

export function setMonthlyBudget(ledger: ExpenseLedger, budget: unknown): ExpenseLedger {
  if (budget === null) {
    if (!ledger.monthlyBudget) return ledger;
    const next = { ...ledger };
    delete next.monthlyBudget;
    return next;
  }
  const clean = cleanBudget(budget);
  const old = ledger.monthlyBudget;
  if (!clean || (old && old.amountMinor === clean.amountMinor && old.currency === clean.currency))
    return ledger;
  return { ...ledger, monthlyBudget: clean };
}

export function setCurrencyMode(ledger: ExpenseLedger, mode: unknown): ExpenseLedger {
  if (mode !== 'separate' && mode !== 'budgetOnly' && mode !== 'all') return ledger;
  if ((ledger.currencyMode ?? 'separate') === mode) return ledger;
  const next = { ...ledger };
  if (mode === 'separate') delete next.currencyMode;
  else next.currencyMode = mode;
  return next;
}

// --- rows -----------------------------------------------------------------------------------

/** The row that carries an id's local version: its entry, its deletion, or nothing. */
export function expenseRowOf(ledger: ExpenseLedger, id: string): ExpenseRow | null {
  if (hasOwn(ledger.entries, id)) {
    const entry = ledger.entries[id];
    return {
      id,
      day: entry.day,
      minute: entry.minute ?? null,
      direction: entry.direction,
      amount_minor: entry.amountMinor,
      currency: entry.currency,
      category: entry.category,
      title: entry.title,
      note: entry.note ?? null,
      source: entry.source,
      task_id: entry.taskId ?? null,
      created_at: entry.createdAt,
      updated_at: entry.updatedAt,
      deleted_at: null,
    };
  }
  if (hasOwn(ledger.cleared, id)) {
    const at = ledger.cleared[id];
    return {
      id,
      day: null,
      minute: null,
      direction: null,
      amount_minor: null,
      currency: null,
      category: null,
      title: null,
      note: null,
      source: null,
      task_id: null,
      created_at: at,
      updated_at: at,
      deleted_at: at,
    };
  }
  return null;
}

export interface RemoteExpenseVersion {
  id: string;
  at: number;
  /** The entry, or null for a deletion. */
  entry: ExpenseEntry | null;
}

/** Reads a fetched row; null for a row that is not usable. */
export function readExpenseRow(row: unknown): RemoteExpenseVersion | null {
  if (!isRecord(row)) return null;
  const id = cleanExpenseId(row.id);
  const at = timeOf(row.updated_at);
  if (!id || !Number.isFinite(at) || typeof row.updated_at !== 'string') return null;
  if (row.deleted_at !== null && row.deleted_at !== undefined) {
    const deletedAt = timeOf(row.deleted_at);
    return Number.isFinite(deletedAt) ? { id, at: deletedAt, entry: null } : null;
  }
  const amount = typeof row.amount_minor === 'string' ? Number(row.amount_minor) : row.amount_minor;
  const entry = normalizeExpenseEntry({
    id,
    day: row.day,
    minute: row.minute ?? undefined,
    direction: row.direction,
    amountMinor: amount,
    currency: row.currency,
    category: row.category,
    title: row.title,
    note: row.note ?? undefined,
    source: row.source,
    taskId: row.task_id ?? undefined,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  });
  return entry ? { id, at, entry } : null;
}

export interface ExpenseMerge {
  data: ExpenseLedger;
  toPush: ExpenseRow[];
  changed: boolean;
}

/** Merges fetched rows (the newer version of each id wins; ties keep a pending local change) and lists the rows to send. */
export function mergeExpenseRows(ledger: ExpenseLedger, rows: unknown): ExpenseMerge {
  const latest = new Map<string, RemoteExpenseVersion>();
  for (const row of Array.isArray(rows) ? rows : []) {
    const version = readExpenseRow(row);
    if (!version) continue;
    const seen = latest.get(version.id);
    if (!seen || version.at > seen.at) latest.set(version.id, version);
  }
  const next = copyLedger(ledger);
  let changed = false;
  for (const remote of latest.values()) {
    const { id } = remote;
    const known = hasVersion(next, id);
    const local = expenseVersionOf(next, id);
    const pending = hasOwn(next.pending, id);
    if (!known || remote.at > local || (remote.at === local && !pending)) {
      if (known && remote.at === local) {
        const entry = hasOwn(next.entries, id) ? next.entries[id] : undefined;
        const same = remote.entry
          ? entry !== undefined && sameExpenseContent(entry, remote.entry)
          : entry === undefined;
        if (same) continue;
      }
      if (remote.entry) {
        setOwn(next.entries, id, remote.entry);
        withoutKey(next.cleared, id);
      } else {
        withoutKey(next.entries, id);
        setOwn(next.cleared, id, new Date(remote.at).toISOString());
      }
      withoutKey(next.pending, id);
      changed = true;
    } else if (remote.at < local && !pending) {
      setOwn(next.pending, id, true);
      changed = true;
    }
  }
  const toPush: ExpenseRow[] = [];
  for (const id of Object.keys(next.pending).sort()) {
    const row = expenseRowOf(next, id);
    if (row) {
      toPush.push(row);
    } else {
      delete next.pending[id];
      changed = true;
    }
  }
  return { data: changed ? next : ledger, toPush, changed };
}

/** Clears the pending mark of every id whose returned row carries the local version. */
export function resolvePendingExpenses(ledger: ExpenseLedger, rows: unknown): ExpenseLedger {
  let next: ExpenseLedger | null = null;
  for (const row of Array.isArray(rows) ? rows : []) {
    if (!isRecord(row)) continue;
    const id = cleanExpenseId(row.id);
    if (!id || !hasOwn(ledger.pending, id)) continue;
    const at = timeOf(row.updated_at);
    if (!Number.isFinite(at) || at !== expenseVersionOf(ledger, id) || !hasVersion(ledger, id)) continue;
    next ??= copyLedger(ledger);
    withoutKey(next.pending, id);
  }
  return next ?? ledger;
}

/**
 * A stored cursor read tolerantly: the server's time is kept as written (its
 * microseconds matter to the next read); the id, reach time and settled mark
 * only when well formed. No user or no parseable time: no cursor.
 */
export function normalizeExpenseCursor(value: unknown): ExpenseCursor | null {
  if (!isRecord(value) || typeof value.userId !== 'string' || value.userId === '') return null;
  if (typeof value.syncedAt !== 'string' || !Number.isFinite(timeOf(value.syncedAt))) return null;
  const cursor: ExpenseCursor = { userId: value.userId, syncedAt: value.syncedAt };
  if (
    Array.isArray(value.after) &&
    value.after.length > 0 &&
    value.after.every((part) => typeof part === 'string')
  )
    cursor.after = [...(value.after as string[])];
  if (typeof value.reachedAt === 'string' && Number.isFinite(timeOf(value.reachedAt)))
    cursor.reachedAt = value.reachedAt;
  if (value.settled === true && cursor.reachedAt !== undefined) cursor.settled = true;
  return cursor;
}

/**
 * Stores where a pull ended for a user (the pull decides where that is); an
 * unusable cursor changes nothing, an equal one answers the same ledger.
 */
export function setExpenseWatermark(ledger: ExpenseLedger, userId: string, cursor: unknown): ExpenseLedger {
  if (typeof userId !== 'string' || userId === '' || !isRecord(cursor)) return ledger;
  const next = normalizeExpenseCursor({ ...cursor, userId });
  if (!next || JSON.stringify(next) === JSON.stringify(ledger.cloud)) return ledger;
  return { ...ledger, cloud: next };
}
