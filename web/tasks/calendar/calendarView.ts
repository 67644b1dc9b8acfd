// The calendar's derived data: the occurrences of a range, navigation between
// periods, the weekday header and the texts of item chips.

import { formatDayKeyParts, shiftDayKey, type DayKey } from '../../model/dayKey';
import {
  isDoneOnDay,
  occurrenceDaysInRange,
  occurrenceQuery,
  type OccurrenceQuery,
} from '../../model/occurrences';
import type { Task } from '../../model/task';
import type { TaskWorkspaceCopy } from '../copy';
import {
  dueLabel,
  timeRangeLabel,
  wallFormatter,
  wallNoonOf,
  type CalendarMode,
  type TimeFormat,
  type WeekStart,
} from '../forms';
import type { CalendarOccurrence } from './timeGrid';

/**
 * A repeating task's occurrence as the calendar keeps it: its task is built the first time it is
 * read. A month holds thousands of these and shows few, so they are cheap to make.
 */
class CalendarEntry implements CalendarOccurrence {
  #built: Task | undefined;
  readonly #build: (day: DayKey) => Task;

  constructor(
    readonly source: Task,
    readonly occurrenceDay: DayKey,
    readonly visibleDays: DayKey[],
    build: (day: DayKey) => Task,
  ) {
    this.#build = build;
  }

  get task(): Task {
    return (this.#built ??= this.#build(this.occurrenceDay));
  }

  set task(value: Task) {
    this.#built = value;
  }
}

// Occurrences of a task object for the last few ranges shown. Tasks are immutable records (every
// change makes a new object), so a month shown again, or the same month after another task changed,
// reuses what was expanded before.
const RANGES_PER_TASK = 4;
const expanded = new WeakMap<Task, Map<string, CalendarOccurrence[]>>();

/**
 * The tasks expanded together for one range share what they learn about its days; that is made on
 * the first task not expanded before, and dropped with the batch (the device zone may change later).
 */
function batchQuery(): () => OccurrenceQuery {
  let query: OccurrenceQuery | undefined;
  return () => (query ??= occurrenceQuery());
}

function occurrencesOf(
  source: Task,
  first: DayKey,
  last: DayKey,
  query: () => OccurrenceQuery,
): CalendarOccurrence[] {
  const key = `${first}|${last}`;
  let ranges = expanded.get(source);
  const known = ranges?.get(key);
  if (known) return known;
  // The days are told for every occurrence; a task copy is built only for the chips and rows shown.
  const entries = occurrenceDaysInRange(
    source,
    first,
    last,
    query(),
    (day, visibleDays, build) => new CalendarEntry(source, day, visibleDays, build),
  ) as CalendarOccurrence[];
  // A task that does not repeat is its own (only) entry; a repeating one's entries are all made above.
  if (entries.length > 0 && !(entries[0] instanceof CalendarEntry)) {
    for (const entry of entries) entry.source = source;
  }
  if (!ranges) {
    ranges = new Map();
    expanded.set(source, ranges);
  } else if (ranges.size >= RANGES_PER_TASK) ranges.delete(ranges.keys().next().value!);
  ranges.set(key, entries);
  return entries;
}

/**
 * Expands the tasks' occurrences for a range ahead of time, after a short delay and a slice of tasks
 * per timer tick so the page stays responsive; the returned function stops it. Used for the months next to the shown one.
 */
export function prepareOccurrences(
  tasks: readonly Task[],
  first: DayKey,
  last: DayKey,
  { slice = 50, delay = 150 }: { slice?: number; delay?: number } = {},
): () => void {
  let index = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const step = () => {
    const end = Math.min(tasks.length, index + slice);
    const query = batchQuery();
    for (; index < end; index += 1) occurrencesOf(tasks[index], first, last, query);
    timer = index < tasks.length ? setTimeout(step, 0) : undefined;
  };
  // The shown month's own deferred work (its day agenda) goes first.
  timer = setTimeout(step, delay);
  return () => {
    if (timer !== undefined) clearTimeout(timer);
  };
}

/** Every occurrence of the tasks between two days, each with its stored task. */
export function calendarOccurrences(
  tasks: readonly Task[],
  first: DayKey,
  last: DayKey,
): CalendarOccurrence[] {
  const result: CalendarOccurrence[] = [];
  const query = batchQuery();
  for (const source of tasks) {
    for (const entry of occurrencesOf(source, first, last, query)) result.push(entry);
  }
  return result;
}

function addByDay(byDay: Map<DayKey, CalendarOccurrence[]>, items: readonly CalendarOccurrence[]): void {
  // Indexed loops: a month's first showing runs this over thousands of entries before the engine
  // has compiled it, where each array iterator step still costs.
  for (let i = 0; i < items.length; i += 1) {
    const item = items[i];
    const days = item.visibleDays;
    for (let j = 0; j < days.length; j += 1) {
      const list = byDay.get(days[j]);
      if (list) list.push(item);
      else byDay.set(days[j], [item]);
    }
  }
}

/** The occurrences visible on each day of the range. */
export function occurrencesByDay(items: readonly CalendarOccurrence[]): Map<DayKey, CalendarOccurrence[]> {
  const byDay = new Map<DayKey, CalendarOccurrence[]>();
  addByDay(byDay, items);
  return byDay;
}

/**
 * `occurrencesByDay(calendarOccurrences(tasks, first, last))` without the list of every occurrence
 * in between (thousands in a busy month).
 */
export function calendarOccurrencesByDay(
  tasks: readonly Task[],
  first: DayKey,
  last: DayKey,
): Map<DayKey, CalendarOccurrence[]> {
  const byDay = new Map<DayKey, CalendarOccurrence[]>();
  const query = batchQuery();
  for (let i = 0; i < tasks.length; i += 1) addByDay(byDay, occurrencesOf(tasks[i], first, last, query));
  return byDay;
}

function daysInMonth(year: number, month: number): number {
  return new Date(year, month, 0, 12).getDate();
}

/** The day one period before or after: 7 or 1 days, or the same day number in the next month, clamped. */
export function shiftCalendarDate(day: DayKey, mode: CalendarMode, direction: -1 | 1): DayKey {
  if (mode === 'week') return shiftDayKey(day, 7 * direction);
  if (mode === 'day') return shiftDayKey(day, direction);
  let year = Number(day.slice(0, 4));
  let month = Number(day.slice(5, 7)) + direction;
  if (month < 1) {
    month = 12;
    year -= 1;
  } else if (month > 12) {
    month = 1;
    year += 1;
  }
  return formatDayKeyParts(year, month, Math.min(Number(day.slice(8, 10)), daysInMonth(year, month)));
}

const SHORT_WEEKDAY: Intl.DateTimeFormatOptions = { weekday: 'short' };
const LONG_WEEKDAY: Intl.DateTimeFormatOptions = { weekday: 'long' };
const MONTH_AND_YEAR: Intl.DateTimeFormatOptions = { month: 'long', year: 'numeric' };

/** Seven weekday names in week-start order, from the week of Sunday 4 January 2026. */
export function weekdayNames(
  locale: string,
  weekStart: WeekStart,
  width: 'short' | 'long' = 'short',
): string[] {
  const format = wallFormatter(locale, width === 'short' ? SHORT_WEEKDAY : LONG_WEEKDAY);
  const offset = weekStart === 'sunday' ? 0 : 1;
  return Array.from({ length: 7 }, (_, i) => format.format(Date.UTC(2026, 0, 4 + ((i + offset) % 7), 12)));
}

export function weekdayName(day: DayKey, locale: string, width: 'short' | 'long'): string {
  return wallFormatter(locale, width === 'short' ? SHORT_WEEKDAY : LONG_WEEKDAY).format(wallNoonOf(day));
}

/** "March 2026" in the locale's own form. */
export function monthHeading(day: DayKey, locale: string): string {
  return wallFormatter(locale, MONTH_AND_YEAR).format(wallNoonOf(day));
}

export function isWeekend(day: DayKey): boolean {
  const weekday = wallNoonOf(day).getUTCDay();
  return weekday === 0 || weekday === 6;
}

/** The time shown with an item: its range, else its due time, else nothing. */
export function itemTimeLabel(
  task: Task,
  locale: string,
  copy: TaskWorkspaceCopy,
  day: DayKey,
  format: TimeFormat,
): string {
  return timeRangeLabel(task, locale, format) || dueLabel(task, locale, copy, day, format);
}

/** Whether an item is done on its occurrence day (a task that does not repeat: on the day shown). */
export function doneOnItsDay(item: CalendarOccurrence, day: DayKey): boolean {
  return isDoneOnDay(item.source, item.occurrenceDay ?? day);
}

/** Tooltip of an item: the time, " · " and the title, or the title alone. */
export function itemTooltip(time: string, title: string): string {
  return time ? `${time} · ${title}` : title;
}
