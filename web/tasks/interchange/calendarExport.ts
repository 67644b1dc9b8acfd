// Writes the tasks of an account as an iCalendar 2.0 file that other calendar programs open.
// Times are written in UTC and series are expanded into single events over a window, so the
// file needs no time-zone definitions and no repeat rules.

import { parseDayOrDateTime, shiftDayKey, toDayKey, type DayKey } from '../../model/dayKey';
import { exclusiveEndDate, isRecurringTask, occurrencesInRange } from '../../model/occurrences';
import type { Task } from '../../model/task';

/** The fixed domain after the at sign of every UID, so that UIDs are unique beyond this program. */
export const CALENDAR_UID_DOMAIN = 'tasks.quillora.app';
const DEFAULT_WINDOW_DAYS = 366;
const MAX_LINE_OCTETS = 73;

export function escapeCalendarText(text: string): string {
  return text
    .replace(/\\/g, '\\\\')
    .replace(/\r\n|\r|\n/g, '\\n')
    .replace(/;/g, '\\;')
    .replace(/,/g, '\\,');
}

/** An instant in the basic UTC form YYYYMMDDTHHMMSSZ. */
function utcBasic(date: Date): string {
  return date
    .toISOString()
    .replace(/\.\d{3}Z$/, 'Z')
    .replace(/[-:]/g, '');
}

const dayBasic = (day: DayKey) => day.replace(/-/g, '');

function octets(codePoint: number): number {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

/** Folds one content line so that no physical line holds more than 73 octets. */
export function foldCalendarLine(line: string): string {
  let out = '';
  let count = 0;
  for (const char of line) {
    const size = octets(char.codePointAt(0)!);
    if (count + size > MAX_LINE_OCTETS) {
      out += '\r\n ';
      count = 1;
    }
    out += char;
    count += size;
  }
  return out;
}

const present = (value: unknown): value is string => typeof value === 'string' && value !== '';

function eventLines(task: Task, fallbackDay?: DayKey): string[] {
  const anchor = [task.scheduledStart, task.startTime, task.reminderAt, task.deadline, fallbackDay].find(
    present,
  );
  const start = parseDayOrDateTime(anchor);
  if (!anchor || !start) return [];
  const stamp = parseDayOrDateTime(task.updatedAt) ?? parseDayOrDateTime(task.createdAt) ?? new Date(0);
  const lines = [
    'BEGIN:VEVENT',
    `UID:${escapeCalendarText(task.id)}@${CALENDAR_UID_DOMAIN}`,
    `DTSTAMP:${utcBasic(stamp)}`,
    `SUMMARY:${escapeCalendarText(task.title ?? '')}`,
    `DESCRIPTION:${escapeCalendarText(task.note ?? '')}`,
    `LOCATION:${escapeCalendarText(task.location ?? '')}`,
  ];
  if (anchor.length === 10 || task.calendarAllDay === true) {
    const end = exclusiveEndDate(task, start);
    const startDay = toDayKey(start);
    const endDay = Number.isFinite(end.getTime()) ? toDayKey(end) : shiftDayKey(startDay, 1);
    lines.push(`DTSTART;VALUE=DATE:${dayBasic(startDay)}`, `DTEND;VALUE=DATE:${dayBasic(endDay)}`);
  } else {
    lines.push(`DTSTART:${utcBasic(start)}`);
    const endText = present(task.scheduledEnd)
      ? task.scheduledEnd
      : present(task.endTime)
        ? task.endTime
        : undefined;
    const minutes = Math.max(1, Number.isFinite(task.estimatedMinutes) ? task.estimatedMinutes : 0);
    const end =
      endText !== undefined ? parseDayOrDateTime(endText) : new Date(start.getTime() + minutes * 60_000);
    if (end && end.getTime() > start.getTime()) lines.push(`DTEND:${utcBasic(end)}`);
  }
  const reminder = task.reminderAt;
  const reminderDate = present(reminder) && reminder.length > 10 ? parseDayOrDateTime(reminder) : null;
  if (reminderDate && reminder !== anchor) {
    lines.push(
      'BEGIN:VALARM',
      'ACTION:DISPLAY',
      `DESCRIPTION:${escapeCalendarText(task.title ?? '')}`,
      `TRIGGER;VALUE=DATE-TIME:${utcBasic(reminderDate)}`,
      'END:VALARM',
    );
  }
  lines.push('END:VEVENT');
  return lines;
}

/**
 * The calendar file of the tasks, in their order. Series are expanded over `days` days from the
 * local day of `now`; the text depends only on the arguments and the computer's zone.
 */
export function exportCalendarIcs(
  tasks: readonly Task[],
  now: Date | number,
  days: number = DEFAULT_WINDOW_DAYS,
): string {
  const first = toDayKey(new Date(now));
  const span = Number.isFinite(days) ? Math.max(0, Math.floor(days) - 1) : 0;
  const last = shiftDayKey(first, span);
  const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Quillora//Desktop//EN', 'CALSCALE:GREGORIAN'];
  for (const task of tasks) {
    if (present(task.archivedAt)) continue;
    if (!isRecurringTask(task)) {
      lines.push(...eventLines(task));
      continue;
    }
    if (!(typeof days === 'number' && days > 0 && Number.isFinite(days))) continue;
    for (const entry of occurrencesInRange(task, first, last)) {
      lines.push(...eventLines(entry.task, entry.occurrenceDay));
    }
  }
  lines.push('END:VCALENDAR');
  return lines.map(foldCalendarLine).join('\r\n') + '\r\n';
}
