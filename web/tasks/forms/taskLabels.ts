// The date and time texts of rows, cards and calendar cells, all through the
// locale's date formatting; and the one number format of goal values.

import { taskTimeLabel } from '../../model/agenda';
import { parseDayOrDateTime, toDayKey, type DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import type { TaskWorkspaceCopy } from '../copy';

export type TimeFormat = '12h' | '24h' | undefined;

const has = (value: unknown): value is string => typeof value === 'string' && value !== '';

function formatter(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  try {
    return new Intl.DateTimeFormat(locale, options);
  } catch {
    return new Intl.DateTimeFormat('en', options);
  }
}

function noonOf(day: DayKey): Date {
  return new Date(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)), 12);
}

/** A day's month and day number; the long form names the month in full and adds the weekday. */
export function dayLabel(day: DayKey, locale: string, long = false): string {
  const date = noonOf(day);
  if (!Number.isFinite(date.getTime())) return day;
  return formatter(
    locale,
    long ? { month: 'long', day: 'numeric', weekday: 'long' } : { month: 'short', day: 'numeric' },
  ).format(date);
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
  const options: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric' };
  if (String(date.getFullYear()) !== today.slice(0, 4)) options.year = 'numeric';
  return formatter(locale, options).format(date);
}

export function clockFormatOptions(timeFormat: TimeFormat): Intl.DateTimeFormatOptions {
  if (timeFormat === '12h') return { hour: 'numeric', minute: '2-digit', hour12: true };
  if (timeFormat === '24h') return { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' };
  return { hour: 'numeric', minute: '2-digit' };
}

/** The clock of an instant in the time format. */
export function clockText(date: Date, locale: string, timeFormat: TimeFormat): string {
  return formatter(locale, clockFormatOptions(timeFormat)).format(date);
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
  const format = formatter(locale, clockFormatOptions(timeFormat));
  const endDay = toDayKey(end);
  if (toDayKey(start) === endDay) return format.formatRange(start, end);
  return `${format.format(start)} – ${dayLabel(endDay, locale)} ${format.format(end)}`;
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
  return value.toLocaleString('en-US', { maximumFractionDigits: 2 });
}
