// Reading a table page by page on a key the rows are ordered by, and the
// cursor a pull pass keeps between cycles.
//
// Every pull pass reads "the rows after this key, ordered by the key, one page
// at a time until a short page". The key is the pass's time column followed by
// the row's id (or only the id for a listing), so rows that share one instant
// are split across pages without one of them being skipped or read twice, and
// a burst larger than a page never holds the reader in place: every page
// starts strictly after the last row of the one before.
//
// The time a row carries is the server's clock when the row was written, not
// when its transaction became visible, so a row committed a moment late can
// carry a time just behind rows already read. A cursor therefore starts its
// next read a little before its time (the overlap) until a read made at least
// that long after the cursor was reached has found nothing new; from then on
// reads start exactly after it, so a quiet account costs an empty page.

import { cloudError } from '../errors';
import type { QueryParam } from '../query';
import { rowInstantMs } from './timestamps';

/** How far back an unsettled cursor's next read starts. */
export const PULL_OVERLAP_MS = 120_000;
/** A read ends after this many pages even if the server keeps answering full ones. */
export const MAX_PAGES = 10_000;

/** A key: the values of the scan's columns, as the server wrote them. A shorter key stands for all keys it begins. */
export type PageKey = readonly string[];

export interface KeysetScan {
  /** The ordering columns; together they tell any two rows of the scan apart. */
  columns: readonly string[];
  pageSize: number;
  /** Newest first (every column descending) instead of oldest first. */
  descending?: boolean;
  /** The error thrown when the server answers a row the scan already passed. */
  stalled?: () => Error;
  maxPages?: number;
}

/** One GET of the scan's path with these further query parameters; answers the parsed body. */
export type PageGet = (params: readonly QueryParam[]) => Promise<unknown>;

/**
 * A value inside an `or=(…)` or `and=(…)` list: double-quoted with backslash
 * and double quote escaped, so a comma, a parenthesis or a dot in an id stays
 * part of the value. (Percent signs and ampersands are the query encoder's.)
 */
export function listValue(value: string): string {
  return '"' + value.replace(/[\\"]/g, (c) => '\\' + c) + '"';
}

/**
 * The filter selecting the rows strictly after `after` in the scan's order:
 * (a > x) or (a = x and b > y) or … for as many columns as the key has.
 */
export function afterFilter(scan: KeysetScan, after: PageKey): QueryParam[] {
  const op = scan.descending ? 'lt' : 'gt';
  const length = Math.min(after.length, scan.columns.length);
  if (length === 0) return [];
  if (length === 1) return [[scan.columns[0], `${op}.${after[0]}`]];
  const alternatives: string[] = [];
  for (let i = 0; i < length; i += 1) {
    const equal = scan.columns.slice(0, i).map((column, j) => `${column}.eq.${listValue(after[j])}`);
    const beyond = `${scan.columns[i]}.${op}.${listValue(after[i])}`;
    alternatives.push(i === 0 ? beyond : `and(${[...equal, beyond].join(',')})`);
  }
  return [['or', `(${alternatives.join(',')})`]];
}

/** The parameters of one page: the filter after the key, the order and the limit. */
export function pageParams(scan: KeysetScan, after: PageKey | null): QueryParam[] {
  const direction = scan.descending ? 'desc' : 'asc';
  return [
    ...(after ? afterFilter(scan, after) : []),
    ['order', scan.columns.map((column) => `${column}.${direction}`).join(',')],
    ['limit', scan.pageSize],
  ];
}

function keyOf(scan: KeysetScan, row: unknown): string[] {
  if (typeof row !== 'object' || row === null) throw cloudError('format');
  return scan.columns.map((column) => {
    const value = (row as Record<string, unknown>)[column];
    if (typeof value === 'string') return value;
    if (typeof value === 'number' && Number.isFinite(value)) return String(value);
    throw cloudError('format');
  });
}

export interface KeysetRead<Row> {
  rows: Row[];
  /** The key of the last row read, or null when nothing came. */
  last: PageKey | null;
}

/**
 * Reads every row after `after` (all rows when null), page by page until a
 * short page. A page that is not a list, holds more rows than asked, lacks a
 * key column or answers a key already read (a server that does not move on)
 * fails the read instead of looping.
 */
export async function readPages<Row = Record<string, unknown>>(
  scan: KeysetScan,
  get: PageGet,
  after: PageKey | null = null,
): Promise<KeysetRead<Row>> {
  const rows: Row[] = [];
  const seen = new Set<string>();
  let cursor = after;
  let last: string[] | null = null;
  const maxPages = scan.maxPages ?? MAX_PAGES;
  for (let page = 0; page < maxPages; page += 1) {
    const answer = await get(pageParams(scan, cursor));
    if (!Array.isArray(answer) || answer.length > scan.pageSize) throw cloudError('format');
    for (const row of answer) {
      const key = keyOf(scan, row);
      const text = key.join('\u0000');
      if (seen.has(text)) throw scan.stalled?.() ?? cloudError('format');
      seen.add(text);
      last = key;
      rows.push(row as Row);
    }
    if (answer.length < scan.pageSize) break;
    cursor = last;
  }
  return { rows, last };
}

// ---------------------------------------------------------------------------
// Comparing the server's instants

const FRACTION = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}\.(\d+)/;

/**
 * Orders two of the server's timestamps to the microsecond (the platform's
 * dates stop at the millisecond); null when either does not parse.
 */
export function compareInstants(a: string, b: string): number | null {
  const ma = rowInstantMs(a);
  const mb = rowInstantMs(b);
  if (ma === null || mb === null) return null;
  if (ma !== mb) return ma < mb ? -1 : 1;
  const rest = (text: string) => Number(((FRACTION.exec(text.trim())?.[1] ?? '') + '000000').slice(3, 9));
  const ra = rest(a);
  const rb = rest(b);
  return ra === rb ? 0 : ra < rb ? -1 : 1;
}

// ---------------------------------------------------------------------------
// The cursor a pass keeps

export interface PullCursor {
  /** The time column of the last row read, as the server wrote it. */
  at: string;
  /** The rest of that row's key (its id); empty for a cursor that only knows a time. */
  after: string[];
  /** When (this device's time, ISO) a read first reached this cursor; absent when not known. */
  reachedAt?: string;
  /** A read made at least the overlap after `reachedAt` found nothing newer: reads start exactly after it. */
  settled?: true;
}

const isText = (value: unknown): value is string => typeof value === 'string' && value !== '';

/**
 * A stored cursor read tolerantly: the pair as this program writes it, or an
 * older cursor that was only a time text, or nothing usable (null).
 */
export function normalizePullCursor(value: unknown): PullCursor | null {
  if (isText(value)) return rowInstantMs(value) === null ? null : { at: value, after: [] };
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  if (!isText(record.at) || rowInstantMs(record.at) === null) return null;
  const after =
    Array.isArray(record.after) && record.after.every((part) => typeof part === 'string')
      ? [...(record.after as string[])]
      : [];
  const cursor: PullCursor = { at: record.at, after };
  if (isText(record.reachedAt) && Number.isFinite(Date.parse(record.reachedAt)))
    cursor.reachedAt = record.reachedAt;
  if (record.settled === true && cursor.reachedAt !== undefined) cursor.settled = true;
  return cursor;
}

/** Where the next read of a cursor starts: exactly after it once settled, else the overlap before its time. */
export function readStart(cursor: PullCursor | null): PageKey | null {
  if (!cursor) return null;
  if (cursor.settled) return [cursor.at, ...cursor.after];
  const at = rowInstantMs(cursor.at);
  return at === null ? null : [new Date(at - PULL_OVERLAP_MS).toISOString()];
}

function sameKey(a: PageKey, b: PageKey): boolean {
  return a.length === b.length && a.every((part, i) => part === b[i]);
}

/**
 * The cursor after a read that started at `readAt` (this device's time, ms)
 * from `readStart(cursor)` and ended on `last`. It moves to a newer last row;
 * it stays where it was when the read brought nothing newer, and settles once
 * such a read began at least the overlap after the cursor was reached. A clock
 * that went back restarts that wait rather than never ending it.
 */
export function advanceCursor(
  cursor: PullCursor | null,
  last: PageKey | null,
  readAt: number,
): PullCursor | null {
  const now = new Date(readAt).toISOString();
  // A last row whose time does not parse is no place to continue from.
  if (last && last.length > 0 && rowInstantMs(last[0]) !== null) {
    const order = cursor ? compareInstants(last[0], cursor.at) : 1;
    // At an equal time with another id the cursor's row may be gone: moving costs one overlap read more.
    const moved =
      order === null || order > 0 || (order === 0 && !sameKey(last, [cursor!.at, ...cursor!.after]));
    if (moved) return { at: last[0], after: [...last.slice(1)], reachedAt: now };
  }
  if (!cursor || cursor.settled) return cursor;
  const reached = cursor.reachedAt === undefined ? Number.NaN : Date.parse(cursor.reachedAt);
  if (!Number.isFinite(reached) || reached > readAt) return { ...cursor, reachedAt: now };
  if (readAt - reached >= PULL_OVERLAP_MS) return { ...cursor, settled: true };
  return cursor;
}

/** `get` with the owner check `ensure` before and after each request. */
export function guardedGet(get: PageGet, ensure: () => void): PageGet {
  return async (page) => {
    ensure();
    const answer = await get(page);
    ensure();
    return answer;
  };
}

/**
 * Every page after `cursor` read through `get`, with the owner check `ensure`
 * around each request, and the cursor to keep after them.
 */
export async function readSince(
  scan: KeysetScan,
  get: PageGet,
  cursor: PullCursor | null,
  readAt: number,
  ensure: () => void,
): Promise<{ rows: unknown[]; cursor: PullCursor | null }> {
  const read = await readPages<unknown>(scan, guardedGet(get, ensure), readStart(cursor));
  return { rows: read.rows, cursor: advanceCursor(cursor, read.last, readAt) };
}
