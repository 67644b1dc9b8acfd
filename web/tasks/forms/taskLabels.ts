// The date and time texts of rows, cards and calendar cells, all through the
// locale's date formatting; and the one number format of goal values.

import { taskTimeLabel } from '../../model/agenda';
import { parseDayOrDateTime, toDayKey, type DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import type { TaskWorkspaceCopy } from '../copy';
import { numberFormat } from '../../model/intl';

export type TimeFormat = '12h' | '24h' | undefined;

const has = (value: unknown): value is string => typeof value === 'string' && value !== '';

// Building a formatter costs tens of microseconds and a month view labels every cell and row, so
// one is kept per locale and option set. Each is fixed to UTC and handed the local wall clock as a
// UTC time: the device zone is read from the date on every call, so a zone change shows at once.
const FORMATTER_LIMIT = 64;
const formatters = new Map<string, Intl.DateTimeFormat>();

/** The kept formatter of a locale (English when the platform refuses it) and options, in UTC. */
export function wallFormatter(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}\u0000${JSON.stringify(options)}`;
  let formatter = formatters.get(key);
  if (formatter) return formatter;
  const utc = { ...options, timeZone: 'UTC' };
  try {
    formatter = new Intl.DateTimeFormat(locale, utc);
  } catch {
    formatter = new Intl.DateTimeFormat('en', utc);
  }
  if (formatters.size >= FORMATTER_LIMIT) formatters.delete(formatters.keys().next().value!);
  formatters.set(key, formatter);
  return formatter;
}

/** The local wall clock of an instant as the same fields in UTC, for the formatters above. */
export function wallDate(date: Date): Date {
  const wall = new Date(0);
  wall.setUTCFullYear(date.getFullYear(), date.getMonth(), date.getDate());
  wall.setUTCHours(date.getHours(), date.getMinutes(), date.getSeconds(), date.getMilliseconds());
  return wall;
}

/** Noon of a day on the UTC calendar, as the formatters above read it (invalid for a text that is no day). */
export function wallNoonOf(day: DayKey): Date {
  const noon = new Date(0);
  noon.setUTCFullYear(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)));
  noon.setUTCHours(12, 0, 0, 0);
  return noon;
}

const SHORT_DAY: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric' };
const LONG_DAY: Intl.DateTimeFormatOptions = { month: 'long', day: 'numeric', weekday: 'long' };
const SHORT_DATE_WITH_YEAR: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric', year: 'numeric' };

/** A day's month and day number; the long form names the month in full and adds the weekday. */
export function dayLabel(day: DayKey, locale: string, long = false): string {
  const date = wallNoonOf(day);
  if (!Number.isFinite(date.getTime())) return day;
  return wallFormatter(locale, long ? LONG_DAY : SHORT_DAY).format(date);
}

/** Short month and day of an instant, with the year when it is not today's year. */
export function shortDateLabel(instant: string | number | Date, locale: string, today: DayKey): string {
  const date =
    instant instanceof Date
      ? instant
      : typeof instant === 'number'
        ? new Date(instant)
        : (parseDayOrDateTime(instant) ?? new Date(instant));
  if (!Number.isFinite(date.getTime())) return '';
  const withYear = String(date.getFullYear()) !== today.slice(0, 4);
  return wallFormatter(locale, withYear ? SHORT_DATE_WITH_YEAR : SHORT_DAY).format(wallDate(date));
}

const CLOCK_12H: Intl.DateTimeFormatOptions = { hour: 'numeric', minute: '2-digit', hour12: true };
const CLOCK_24H: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' };
const CLOCK_LOCALE: Intl.DateTimeFormatOptions = { hour: 'numeric', minute: '2-digit' };

function clockFormatter(locale: string, timeFormat: TimeFormat): Intl.DateTimeFormat {
  const options = timeFormat === '12h' ? CLOCK_12H : timeFormat === '24h' ? CLOCK_24H : CLOCK_LOCALE;
  return wallFormatter(locale, options);
}

/** The clock of an instant in the time format. */
export function clockText(date: Date, locale: string, timeFormat: TimeFormat): string {
  return clockFormatter(locale, timeFormat).format(wallDate(date));
}

/** The clock of a task's reminder or start; empty for whole days and all-day tasks. */
export function clockLabel(task: Task, locale: string, timeFormat: TimeFormat): string {
  if (timeFormat === undefined) return taskTimeLabel(task, locale);
  const value = [task.reminderAt, task.scheduledStart, task.startTime].find(has);
  if (value === undefined || task.calendarAllDay === true || value.length === 10) return '';
  const date = parseDayOrDateTime(value);
  return date ? clockText(date, locale, timeFormat) : '';
}

function isReminder(task: Task): boolean {
  return task.taskType === 'reminder' || task.taskCategory === 'reminder';
}

/** "09:00 – 10:00" in the locale's own range form, or the start clock with the end's day and clock. */
export function timeRangeLabel(task: Task, locale: string, timeFormat: TimeFormat): string {
  const startText = has(task.scheduledStart) ? task.scheduledStart : task.startTime;
  const endText = has(task.scheduledEnd) ? task.scheduledEnd : task.endTime;
  const fallback = () => clockLabel(task, locale, timeFormat);
  if (isReminder(task) || !has(startText) || !has(endText) || task.calendarAllDay === true) return fallback();
  if (startText.length === 10 || endText.length === 10) return fallback();
  const start = parseDayOrDateTime(startText);
  const end = parseDayOrDateTime(endText);
  if (!start || !end || end.getTime() <= start.getTime()) return fallback();
  const format = clockFormatter(locale, timeFormat);
  const endDay = toDayKey(end);
  if (toDayKey(start) === endDay) return format.formatRange(wallDate(start), wallDate(end));
  return `${format.format(wallDate(start))} – ${dayLabel(endDay, locale)} ${format.format(wallDate(end))}`;
}

/** "Due 18:00" for a timed deadline, with the deadline's day when it is not the reference day. */
export function dueLabel(
  task: Task,
  locale: string,
  copy: Pick<TaskWorkspaceCopy, 'dueAt'>,
  referenceDay: DayKey | undefined,
  timeFormat: TimeFormat,
): string {
  const deadline = task.deadline;
  if (!has(deadline) || deadline.length === 10 || task.calendarAllDay === true) return '';
  const date = parseDayOrDateTime(deadline);
  if (!date) return '';
  let time = clockText(date, locale, timeFormat);
  const day = toDayKey(date);
  if (referenceDay !== undefined && day !== referenceDay) time = `${dayLabel(day, locale)} ${time}`;
  return copy.dueAt.replace(/\{time\}/g, time);
}

/** Goal values in en-US digit grouping with at most two decimals. */
export function formatGoalNumber(value: number): string {
  return numberFormat('en-US', { maximumFractionDigits: 2 }).format(value);
}
