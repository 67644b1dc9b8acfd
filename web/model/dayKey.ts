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

// Views parse the same few date forms hundreds of thousands of times per screen, so the
// common forms are read character by character here instead of through regular expressions.

/** The number written by `count` ASCII digits at `at`, or -1 when any of them is not a digit. */
function digitsAt(text: string, at: number, count: number): number {
  let value = 0;
  for (let i = at; i < at + count; i += 1) {
    const code = text.charCodeAt(i) - 48;
    // NaN past the end of the text fails this test too.
    if (!(code >= 0 && code <= 9)) return -1;
    value = value * 10 + code;
  }
  return value;
}

// The readers below leave what they read in these fields instead of answering a list or an
// object: a document being read checks tens of thousands of dates, and every temporary object
// made on the way sets off the collector, which then copies the whole document just read.
let readYear = 0;
let readMonth = 0;
let readDay = 0;
let readHour = 0;
let readMinute = 0;
let readSecond = 0;
/** -1 when the fraction has other than three digits */
let readMillisecond = 0;
const ZONE_NONE = 0;
const ZONE_UTC = 1;
const ZONE_OFFSET = 2;
let readZone = ZONE_NONE;

/** Whether a text starts with "YYYY-MM-DD" (not checked as a date); leaves the numbers in the read fields. */
function readLeadingDay(text: string): boolean {
  if (text.length < 10 || text.charCodeAt(4) !== 45 || text.charCodeAt(7) !== 45) return false;
  readYear = digitsAt(text, 0, 4);
  readMonth = digitsAt(text, 5, 2);
  readDay = digitsAt(text, 8, 2);
  return readYear >= 0 && readMonth >= 0 && readDay >= 0;
}

/** Year, month and day of a text starting with "YYYY-MM-DD" (not checked as a date), or null. */
function leadingDayFields(text: string): [number, number, number] | null {
  return readLeadingDay(text) ? [readYear, readMonth, readDay] : null;
}

/** Fields of exactly "YYYY-MM-DD" (not checked as a date), or null. */
function dayFields(text: string): [number, number, number] | null {
  return text.length === 10 ? leadingDayFields(text) : null;
}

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
  const fields = dayFields(text);
  if (!fields) return undefined;
  return isLocalCalendarDate(fields[0], fields[1], fields[2]) ? text : undefined;
}

const isDigit = (code: number) => code >= 48 && code <= 57;

/**
 * Whether a day is followed by the shape of "T" + time + zone: "THH:mm", optional ":ss", optional
 * "." and 1 to 9 digits after seconds, then optional "Z", "±hh:mm" or "±hhmm". Leaves the hour,
 * minute, second, milliseconds (when the fraction has none or exactly three digits, else -1) and
 * the zone's kind in the read fields.
 */
function readTimeAfterDay(text: string): boolean {
  const length = text.length;
  if (length < 16 || text.charCodeAt(10) !== 84 /* T */ || text.charCodeAt(13) !== 58 /* : */) return false;
  const hour = digitsAt(text, 11, 2);
  const minute = digitsAt(text, 14, 2);
  // "[0-2]\d" and "[0-5]\d" as written; hours above 23 are refused by the caller.
  if (hour < 0 || hour > 29 || minute < 0 || minute > 59) return false;
  let at = 16;
  let second = 0;
  let millisecond = 0;
  if (at < length && text.charCodeAt(at) === 58) {
    second = digitsAt(text, at + 1, 2);
    if (second < 0 || second > 59 || at + 3 > length) return false;
    at += 3;
    if (at < length && text.charCodeAt(at) === 46 /* . */) {
      let end = at + 1;
      while (end < length && isDigit(text.charCodeAt(end))) end += 1;
      const count = end - at - 1;
      if (count < 1 || count > 9) return false;
      millisecond = count === 3 ? digitsAt(text, at + 1, 3) : -1;
      at = end;
    }
  }
  readHour = hour;
  readMinute = minute;
  readSecond = second;
  readMillisecond = millisecond;
  if (at === length) {
    readZone = ZONE_NONE;
    return true;
  }
  const sign = text.charCodeAt(at);
  if (sign === 90 /* Z */) {
    readZone = ZONE_UTC;
    return at + 1 === length;
  }
  if (sign !== 43 && sign !== 45) return false;
  readZone = ZONE_OFFSET;
  const rest = length - at - 1;
  return (
    (rest === 5 &&
      digitsAt(text, at + 1, 2) >= 0 &&
      text.charCodeAt(at + 3) === 58 &&
      digitsAt(text, at + 4, 2) >= 0) ||
    (rest === 4 && digitsAt(text, at + 1, 4) >= 0)
  );
}

// One date reused to turn local days into times: a new one for every day read is garbage.
const scratchDate = new Date(Number.NaN);

/** Local midnight of a day as `parseDayOrDateTimeMs` reads its "YYYY-MM-DD" text, or null. */
export function localDayStartMs(year: number, month: number, day: number): number | null {
  if (!isLocalCalendarDate(year, month, day) || year < 1000) return null;
  // Set on an invalid date, the year, month and day give local midnight exactly as
  // `new Date(year, month - 1, day)` does (no two-digit year mapping: the year has four digits).
  scratchDate.setTime(Number.NaN);
  scratchDate.setFullYear(year, month - 1, day);
  // The day must come back as written (a midnight the zone does not skip a day for).
  if (
    scratchDate.getFullYear() !== year ||
    scratchDate.getMonth() !== month - 1 ||
    scratchDate.getDate() !== day
  )
    return null;
  return scratchDate.getTime();
}

/**
 * `new Date(year, month - 1, day, hour, minute, second, millisecond).getTime()` for a real date
 * with a year of at least 100, through the reused date: set to the day's local midnight, then to
 * the time of that same local day. Only when the zone skips that midnight's day is a new date made.
 */
function localTimeMs(
  year: number,
  month: number,
  day: number,
  hour: number,
  minute: number,
  second: number,
  millisecond: number,
): number {
  scratchDate.setTime(Number.NaN);
  scratchDate.setFullYear(year, month - 1, day);
  if (
    scratchDate.getFullYear() !== year ||
    scratchDate.getMonth() !== month - 1 ||
    scratchDate.getDate() !== day
  )
    return new Date(year, month - 1, day, hour, minute, second, millisecond).getTime();
  return scratchDate.setHours(hour, minute, second, millisecond);
}

/**
 * Whether the local day of one time comes before the local day of another, as their day keys
 * (`toDayKey`) compare as texts.
 */
export function localDayBefore(ms: number, otherMs: number): boolean {
  scratchDate.setTime(ms);
  const year = scratchDate.getFullYear();
  const day = year * 10_000 + (scratchDate.getMonth() + 1) * 100 + scratchDate.getDate();
  scratchDate.setTime(otherMs);
  const otherYear = scratchDate.getFullYear();
  const otherDay = otherYear * 10_000 + (scratchDate.getMonth() + 1) * 100 + scratchDate.getDate();
  // Four-digit years compare as numbers the way their texts do; other years only as texts.
  const fourDigits = year >= 1000 && year <= 9999 && otherYear >= 1000 && otherYear <= 9999;
  return fourDigits ? day < otherDay : toDayKey(new Date(ms)) < toDayKey(new Date(otherMs));
}

/** Reads a stored day or date-time; a day gives local midnight. Null for anything else. */
export function parseDayOrDateTime(text: unknown): Date | null {
  const ms = parseDayOrDateTimeMs(text);
  return ms === null ? null : new Date(ms);
}

/** `parseDayOrDateTime` as epoch milliseconds, without building a date. */
export function parseDayOrDateTimeMs(text: unknown): number | null {
  if (typeof text !== 'string' || !readLeadingDay(text)) return null;
  const year = readYear;
  const month = readMonth;
  const day = readDay;
  if (text.length === 10) return localDayStartMs(year, month, day);
  if (!readTimeAfterDay(text) || readHour > 23 || !isLocalCalendarDate(year, month, day)) return null;
  let ms: number;
  if (readMillisecond >= 0 && readZone === ZONE_UTC) {
    ms = Date.UTC(year, month - 1, day, readHour, readMinute, readSecond, readMillisecond);
  } else if (readMillisecond >= 0 && readZone === ZONE_NONE) {
    ms = localTimeMs(year, month, day, readHour, readMinute, readSecond, readMillisecond);
  } else {
    // Not every engine reads an offset without its colon ("+0800"); add it.
    const colonless = readZone === ZONE_OFFSET && text.charCodeAt(text.length - 3) !== 58;
    ms = new Date(colonless ? `${text.slice(0, -2)}:${text.slice(-2)}` : text).getTime();
  }
  return Number.isFinite(ms) ? ms : null;
}

/**
 * `parseDayOrDateTimeMs(text) !== null`, answered without making anything for the common forms:
 * a time in UTC or without a zone, its fraction absent or of three digits, always names a time
 * once its day is a real one (four-digit years lie far inside the range of dates).
 */
export function isDayOrDateTime(text: unknown): boolean {
  if (typeof text !== 'string' || !readLeadingDay(text)) return false;
  if (text.length === 10) return localDayStartMs(readYear, readMonth, readDay) !== null;
  const year = readYear;
  const month = readMonth;
  const day = readDay;
  if (!readTimeAfterDay(text) || readHour > 23 || !isLocalCalendarDate(year, month, day)) return false;
  if (readMillisecond >= 0 && readZone !== ZONE_OFFSET) return true;
  return parseDayOrDateTimeMs(text) !== null;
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
  // The first "THH:mm:ss.fff" followed by more digits, wherever it stands in the text.
  for (let at = value.indexOf('T'); at !== -1 && at + 14 <= value.length; at = value.indexOf('T', at + 1)) {
    const shaped =
      digitsAt(value, at + 1, 2) >= 0 &&
      value.charCodeAt(at + 3) === 58 &&
      digitsAt(value, at + 4, 2) >= 0 &&
      value.charCodeAt(at + 6) === 58 &&
      digitsAt(value, at + 7, 2) >= 0 &&
      value.charCodeAt(at + 9) === 46 &&
      digitsAt(value, at + 10, 4) >= 0;
    if (!shaped) continue;
    let end = at + 14;
    while (isDigit(value.charCodeAt(end))) end += 1;
    return `${value.slice(0, at + 13)}${value.slice(end)}` as T;
  }
  return value;
}

/** The day n local calendar days after a day key (n may be negative). */
export function shiftDayKey(day: DayKey, n: number): DayKey {
  const parts = dayFields(day);
  if (!parts) return day;
  // Noon, so that a day whose midnight is skipped by a clock change still lands on that day.
  const date = new Date(2000, 0, 1, 12);
  date.setFullYear(parts[0], parts[1] - 1, parts[2] + n);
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
  const fields = leadingDayFields(text);
  if (!fields) return null;
  const date = new Date(Date.UTC(2000, 0, 1));
  date.setUTCFullYear(fields[0], fields[1] - 1, fields[2]);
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
  const fields = dayFields(text);
  if (!fields || text < MIN_DAY_KEY || text > MAX_DAY_KEY) return null;
  const [year, month, day] = fields;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

export function formatDayKeyParts(year: number, month: number, day: number): DayKey {
  return `${String(year).padStart(4, '0')}-${pad2(month)}-${pad2(day)}`;
}

export function isLeapYear(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

// Read for every date checked: one list for all calls rather than a new one per call.
const MONTH_DAYS: readonly number[] = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

export function daysInMonth(year: number, month: number): number {
  if (month === 2 && isLeapYear(year)) return 29;
  return MONTH_DAYS[month - 1] ?? 0;
}
