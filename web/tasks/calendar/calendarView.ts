// The calendar's derived data: the occurrences of a range, navigation between
// periods, the weekday header and the texts of item chips.

import { formatDayKeyParts, shiftDayKey, type DayKey } from '../../model/dayKey';
import {
  isDoneOnDay,
  occurrenceDaysInRange,
  occurrencePlacesInRange,
  occurrenceQuery,
  type OccurrencePlaces,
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
 * Where a task's occurrences show in a month's grid, and the entries made of them so far: a month
 * counts every occurrence of its days but makes entries only for the chips its cells show and the
 * rows of the day whose agenda is open.
 */
interface PlacedOccurrences {
  places: OccurrencePlaces;
  /** the range's days, by position */
  days: readonly DayKey[];
  /** by occurrence, once made */
  entries: (CalendarOccurrence | undefined)[];
}

const placed = new WeakMap<Task, Map<string, PlacedOccurrences | null>>();

/** Null for a range the places cannot be told of (the month view then lists every occurrence). */
function placesOf(
  source: Task,
  first: DayKey,
  last: DayKey,
  key: string,
  query: OccurrenceQuery,
): PlacedOccurrences | null {
  let ranges = placed.get(source);
  const known = ranges?.get(key);
  if (known !== undefined) return known;
  const places = occurrencePlacesInRange(source, first, last, query);
  const found = places && { places, days: query.daysOf(first, last), entries: [] };
  if (!ranges) {
    ranges = new Map();
    placed.set(source, ranges);
  } else if (ranges.size >= RANGES_PER_TASK) ranges.delete(ranges.keys().next().value!);
  ranges.set(key, found);
  return found;
}

/** The entry of occurrence `i` (one object however many days it shows on). */
function placedEntry(source: Task, found: PlacedOccurrences, i: number): CalendarOccurrence {
  let entry = found.entries[i];
  if (entry) return entry;
  const { places, days } = found;
  const visibleDays: DayKey[] = [];
  for (let r = 0; r < places.runs.length; r += 3) {
    if (places.runs[r] !== i) continue;
    for (let d = places.runs[r + 1]; d <= places.runs[r + 2]; d += 1) visibleDays.push(days[d]);
  }
  const day = places.day(i);
  entry =
    day === undefined
      ? { task: source, source, visibleDays }
      : new CalendarEntry(source, day, visibleDays, () => places.task(i));
  found.entries[i] = entry;
  return entry;
}

/** What a month's cell shows: its first occurrences (in the order the day lists them) and how many it has. */
export interface MonthCell {
  shown: CalendarOccurrence[];
  count: number;
}

/**
 * The cells of a month's days that have occurrences, each with its first `preview` occurrences
 * and its count: what `calendarOccurrencesByDay` gives, cut to each day's first few, without an
 * entry for the occurrences no cell shows.
 */
export function calendarMonthCells(
  tasks: readonly Task[],
  first: DayKey,
  last: DayKey,
  preview: number,
): Map<DayKey, MonthCell> {
  const query = occurrenceQuery();
  const days = query.daysOf(first, last);
  const counts: number[] = days.map(() => 0);
  const shown: CalendarOccurrence[][] = days.map(() => []);
  const key = `${first}|${last}`;
  for (let t = 0; t < tasks.length; t += 1) {
    const source = tasks[t];
    const found = placesOf(source, first, last, key, query);
    if (!found) return monthCellsOf(calendarOccurrencesByDay(tasks, first, last), preview);
    const { runs } = found.places;
    for (let r = 0; r < runs.length; r += 3) {
      for (let d = runs[r + 1]; d <= runs[r + 2]; d += 1) {
        counts[d] += 1;
        if (counts[d] <= preview) shown[d].push(placedEntry(source, found, runs[r]));
      }
    }
  }
  const cells = new Map<DayKey, MonthCell>();
  for (let d = 0; d < days.length; d += 1) {
    if (counts[d] > 0) cells.set(days[d], { shown: shown[d], count: counts[d] });
  }
  return cells;
}

function monthCellsOf(
  byDay: ReadonlyMap<DayKey, CalendarOccurrence[]>,
  preview: number,
): Map<DayKey, MonthCell> {
  const cells = new Map<DayKey, MonthCell>();
  for (const [day, items] of byDay) cells.set(day, { shown: items.slice(0, preview), count: items.length });
  return cells;
}

/** Every occurrence showing on one day of a month's range, as `calendarOccurrencesByDay` lists the day. */
export function calendarDayOccurrences(
  tasks: readonly Task[],
  first: DayKey,
  last: DayKey,
  day: DayKey,
): CalendarOccurrence[] {
  const query = occurrenceQuery();
  const at = query.daysOf(first, last).indexOf(day);
  const items: CalendarOccurrence[] = [];
  if (at < 0) return items;
  const key = `${first}|${last}`;
  for (let t = 0; t < tasks.length; t += 1) {
    const source = tasks[t];
    const found = placesOf(source, first, last, key, query);
    if (!found) return calendarOccurrencesByDay(tasks, first, last).get(day) ?? [];
    const { runs } = found.places;
    for (let r = 0; r < runs.length; r += 3) {
      if (runs[r + 1] <= at && at <= runs[r + 2]) items.push(placedEntry(source, found, runs[r]));
    }
  }
  return items;
}

/**
 * Tells the places of the tasks' occurrences in a month's range ahead of time, after a short delay
 * and a slice of tasks per timer tick so the page stays responsive; the returned function stops
 * it. Used for the months next to the shown one.
 */
export function prepareOccurrences(
  tasks: readonly Task[],
  first: DayKey,
  last: DayKey,
  { slice = 50, delay = 150 }: { slice?: number; delay?: number } = {},
): () => void {
  let index = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const key = `${first}|${last}`;
  const step = () => {
    const end = Math.min(tasks.length, index + slice);
    const query = batchQuery();
    for (; index < end; index += 1) placesOf(tasks[index], first, last, key, query());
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
