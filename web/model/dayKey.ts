// Local calendar days, strict date parsing and occurrence ids.
//
// Task dates without a zone suffix mean local wall-clock time; timestamps the
// model writes itself are UTC ISO instants with milliseconds. Day keys compare
// correctly as strings, and the whole model relies on that.

/** A local calendar day written "YYYY-MM-DD". */
export type DayKey = string;
/** One day of a repeating task: the task id, "::" and the day. */
export type OccurrenceId = string;

export const DAY_MS = 86_400_000;
export const MIN_DAY_KEY = '1900-01-01';
export const MAX_DAY_KEY = '2100-12-31';

const pad2 = (n: number) => String(n).padStart(2, '0');

function formatLocalDay(date: Date): DayKey {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

/** The day key of the local calendar day of a date. */
export function toDayKey(date: Date): DayKey {
  return formatLocalDay(date);
}

/** The day key of the local day on which an epoch-millisecond time falls. */
export function localDayKeyOfTime(ms: number): DayKey {
  return formatLocalDay(new Date(ms));
}

const DAY_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * Whether year, month and day name a real date on the local calendar (the platform's local date
 * built from them has the same three numbers). The local calendar is the proleptic Gregorian one,
 * and the platform maps the years 0 to 99 to 1900 to 1999, so those never round-trip.
 */
function isLocalCalendarDate(year: number, month: number, day: number): boolean {
  return year >= 100 && month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

/** The trimmed text when it is exactly "YYYY-MM-DD" and a real local date; otherwise undefined. */
export function strictDayKey(value: unknown): DayKey | undefined {
  if (typeof value !== 'string') return undefined;
  const text = value.trim();
  const match = DAY_PATTERN.exec(text);
  if (!match) return undefined;
  return isLocalCalendarDate(Number(match[1]), Number(match[2]), Number(match[3])) ? text : undefined;
}

const DAY_OR_DATE_TIME =
  /^(\d{4})-(\d{2})-(\d{2})(?:T([0-2]\d):([0-5]\d)(?::([0-5]\d)(?:\.\d{1,9})?)?(?:Z|[+-]\d{2}:?\d{2})?)?$/;

/** Reads a stored day or date-time; a day gives local midnight. Null for anything else. */
export function parseDayOrDateTime(text: unknown): Date | null {
  if (typeof text !== 'string' || text === '') return null;
  const match = DAY_OR_DATE_TIME.exec(text);
  if (!match) return null;
  if (match[4] !== undefined && Number(match[4]) > 23) return null;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (!isLocalCalendarDate(year, month, day)) return null;
  let date: Date;
  if (text.length === 10) {
    date = new Date(year, month - 1, day);
  } else {
    // Not every engine reads an offset without its colon ("+0800"); add it.
    const colonless = text.length > 5 && text[text.length - 3] !== ':' && /[+-]\d{4}$/.test(text);
    date = new Date(colonless ? `${text.slice(0, -2)}:${text.slice(-2)}` : text);
  }
  if (!Number.isFinite(date.getTime())) return null;
  if (text.length === 10 && formatLocalDay(date) !== text) return null;
  return date;
}

const ISO_INSTANT = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.\d{1,6})?(?:Z|[+-]\d{2}:\d{2})$/;

/** True for "YYYY-MM-DDTHH:mm:ss[.ffffff](Z|±hh:mm)" naming a real date and time. */
export function isIsoInstant(text: unknown): boolean {
  if (typeof text !== 'string' || text.length > 40) return false;
  const match = ISO_INSTANT.exec(text);
  if (!match) return false;
  if (Number(match[4]) > 23 || Number(match[5]) > 59 || Number(match[6]) > 59) return false;
  if (!Number.isFinite(new Date(text).getTime())) return false;
  const midnight = new Date(Date.UTC(0, 0, 1));
  midnight.setUTCFullYear(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  if (!Number.isFinite(midnight.getTime())) return false;
  return isoText(midnight).slice(0, 10) === text.slice(0, 10);
}

/** The platform's UTC ISO form, or the empty text for an invalid date (instead of throwing). */
function isoText(date: Date): string {
  return Number.isFinite(date.getTime()) ? date.toISOString() : '';
}

const ISO_DATE_TIME = /^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2})(:\d{2}(?:\.\d{1,6})?)?(Z|[+-]\d{2}:\d{2})?$/;

/** True for a date-time with optional seconds and zone that is a valid instant once completed. */
export function isIsoDateTime(text: unknown): boolean {
  if (typeof text !== 'string' || text.length > 40) return false;
  const match = ISO_DATE_TIME.exec(text);
  if (!match) return false;
  return isIsoInstant(`${match[1]}${match[2] ?? ':00'}${match[3] ?? 'Z'}`);
}

/** Cuts fraction digits beyond the third; anything else comes back unchanged. */
export function trimIsoFraction<T>(value: T): T {
  if (typeof value !== 'string' || !value.includes('.')) return value;
  return value.replace(/(T\d{2}:\d{2}:\d{2}\.\d{3})\d+/, '$1') as T;
}

/** The day n local calendar days after a day key (n may be negative). */
export function shiftDayKey(day: DayKey, n: number): DayKey {
  const parts = DAY_PATTERN.exec(day);
  if (!parts) return day;
  // Noon, so that a day whose midnight is skipped by a clock change still lands on that day.
  const date = new Date(2000, 0, 1, 12);
  date.setFullYear(Number(parts[1]), Number(parts[2]) - 1, Number(parts[3]) + n);
  return formatLocalDay(date);
}

/**
 * Whole days from one day (or date text) to another, counted on calendar dates taken as UTC
 * midnights, so daylight-saving changes never give fractions. NaN when either does not start
 * with a day.
 */
export function dayKeyDistance(from: string, to: string): number {
  const a = utcMidnightOf(from);
  const b = utcMidnightOf(to);
  if (a === null || b === null) return NaN;
  return Math.round((b - a) / DAY_MS);
}

function utcMidnightOf(text: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
  if (!match) return null;
  const date = new Date(Date.UTC(2000, 0, 1));
  date.setUTCFullYear(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  const time = date.getTime();
  return Number.isFinite(time) ? time : null;
}

export function occurrenceIdOf(taskId: string, day: DayKey): OccurrenceId {
  return `${taskId}::${day}`;
}

/** Splits "id::YYYY-MM-DD" into the series id and the day (the day itself is not checked here). */
export function splitOccurrenceId(id: string): { id: string; day?: DayKey } {
  const match = /^([\s\S]*)::(\d{4}-\d{2}-\d{2})$/.exec(id);
  if (!match) return { id };
  return { id: match[1], day: match[2] };
}

export interface DayKeyParts {
  year: number;
  month: number;
  day: number;
}

/** The numbers of an exact "YYYY-MM-DD" from 1900-01-01 to 2100-12-31 naming a real Gregorian date. */
export function dayKeyParts(text: unknown): DayKeyParts | null {
  if (typeof text !== 'string') return null;
  const match = DAY_PATTERN.exec(text);
  if (!match || text < MIN_DAY_KEY || text > MAX_DAY_KEY) return null;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

export function formatDayKeyParts(year: number, month: number, day: number): DayKey {
  return `${String(year).padStart(4, '0')}-${pad2(month)}-${pad2(day)}`;
}

export function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

export function daysInMonth(year: number, month: number): number {
  return [31, isLeapYear(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1] ?? 0;
}
