// Day arithmetic of the period tracker. Days are counted on the UTC calendar
// from 1970-01-01, so no answer depends on the device's zone or on daylight
// saving. Every function is total: bad input gives its documented fallback.

import { dayKeyParts, formatDayKeyParts, type DayKey } from '../../model/dayKey';

const DAY_MS = 86_400_000;
/** The first and last day numbers a four-digit "YYYY-MM-DD" can write (0000-01-01 … 9999-12-31). */
const FIRST_WRITABLE_DAY = -719_528;
const LAST_WRITABLE_DAY = 2_932_896;
/** Day numbers of 1900-01-01 and 2100-12-31. */
const MIN_PERIOD_DAY = -25_567;
const MAX_PERIOD_DAY = 47_846;

function dayNumberOf(year: number, month: number, day: number): number {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  return Math.round(date.getTime() / DAY_MS);
}

/** The day number of a valid day key (1900-01-01 … 2100-12-31, a real date), else null. */
export function epochDayOfDate(day: unknown): number | null {
  const parts = dayKeyParts(day);
  return parts ? dayNumberOf(parts.year, parts.month, parts.day) : null;
}

/** The day key of a day number (truncated toward zero); "1970-01-01" for anything unwritable. */
export function dayKeyFromEpochDay(n: unknown): DayKey {
  if (typeof n !== 'number' || !Number.isFinite(n)) return '1970-01-01';
  const whole = Math.trunc(n);
  if (whole < FIRST_WRITABLE_DAY || whole > LAST_WRITABLE_DAY) return '1970-01-01';
  const date = new Date(whole * DAY_MS);
  return formatDayKeyParts(date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate());
}

/** Day number of b minus that of a; 0 when either is not a valid day key. */
export function daysBetweenKeys(a: unknown, b: unknown): number {
  const from = epochDayOfDate(a);
  const to = epochDayOfDate(b);
  return from === null || to === null ? 0 : to - from;
}

/** The day n days later (n truncated); the day itself when it is invalid, n is not finite or the result leaves 1900–2100. */
export function addDaysToKey(day: DayKey, n: unknown): DayKey {
  const start = epochDayOfDate(day);
  if (start === null || typeof n !== 'number' || !Number.isFinite(n)) return day;
  const target = start + Math.trunc(n);
  if (target < MIN_PERIOD_DAY || target > MAX_PERIOD_DAY) return day;
  return dayKeyFromEpochDay(target);
}
