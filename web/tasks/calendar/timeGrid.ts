// Geometry of the week and day views: where a task sits on a day's 24 hours,
// how overlapping blocks share a day's width, and where the grid first
// scrolls to. Plain functions over tasks and day keys.

import { parseDayOrDateTime, shiftDayKey, type DayKey } from '../../model/dayKey';
import type { OccurrenceEntry } from '../../model/occurrences';
import type { Task } from '../../model/task';

export const DAY_MINUTES = 1_440;
const MIN_BLOCK = 30;
const LAST_START = DAY_MINUTES - MIN_BLOCK;

const has = (value: unknown): value is string => typeof value === 'string' && value !== '';
const hasTime = (value: unknown): value is string => has(value) && value.length > 10;

export interface GridSpan {
  start: Date;
  end: Date;
}

/** The span a task takes on the time grid, or null when it belongs in the all-day row. */
export function gridSpanOf(task: Task): GridSpan | null {
  if (task.calendarAllDay === true) return null;
  const reminder = task.taskType === 'reminder' || task.taskCategory === 'reminder';
  let startText: string | undefined;
  if (reminder) startText = task.reminderAt;
  else {
    startText = [task.scheduledStart, task.startTime, task.reminderAt].find(has);
    if (startText === undefined && hasTime(task.deadline)) startText = task.deadline;
  }
  if (!hasTime(startText)) return null;
  const start = parseDayOrDateTime(startText);
  if (!start) return null;
  let end = new Date(start.getTime() + MIN_BLOCK * 60_000);
  if (!reminder) {
    const endText = [task.scheduledEnd, task.endTime].find(has);
    const parsed = hasTime(endText) ? parseDayOrDateTime(endText) : null;
    if (parsed && parsed.getTime() > start.getTime()) end = parsed;
  }
  return { start, end };
}

/** An occurrence as the calendar keeps it: the task as it looks that day and the stored series. */
export interface CalendarOccurrence extends OccurrenceEntry {
  source: Task;
}

export interface GridBlock {
  item: CalendarOccurrence;
  startMinute: number;
  endMinute: number;
  column: number;
  columns: number;
  continuesBefore: boolean;
  continuesAfter: boolean;
}

/**
 * The blocks of an overlapping group that found no column of their own: one tile in the group's last
 * column over the time they take, saying how many there are.
 */
export interface GridMore {
  startMinute: number;
  endMinute: number;
  column: number;
  columns: number;
  count: number;
}

export interface GridDay {
  day: DayKey;
  allDay: CalendarOccurrence[];
  timed: GridBlock[];
  more: GridMore[];
}

function midnightOf(day: DayKey): Date {
  return new Date(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)));
}

function minuteIn(instant: Date, dayStart: Date, dayEnd: Date): number {
  if (instant.getTime() <= dayStart.getTime()) return 0;
  if (instant.getTime() >= dayEnd.getTime()) return DAY_MINUTES;
  return instant.getHours() * 60 + instant.getMinutes();
}

/**
 * The blocks of one day with their columns, and the occurrences that have no place on it. A group of
 * overlapping blocks takes at most `maxColumns` columns: past that, its last column holds one tile
 * for the rest. Groups never share a minute and a block is at least 30 minutes long, so a day draws
 * at most 48 × `maxColumns` blocks and tiles however many tasks it holds.
 */
export function layoutDayColumns(
  day: DayKey,
  items: readonly CalendarOccurrence[],
  maxColumns = Number.POSITIVE_INFINITY,
  span: (task: Task) => GridSpan | null = gridSpanOf,
): GridDay {
  const dayStart = midnightOf(day);
  const dayEnd = midnightOf(shiftDayKey(day, 1));
  const allDay: CalendarOccurrence[] = [];
  const blocks: GridBlock[] = [];
  for (const item of items) {
    const place = span(item.task);
    if (!place || place.end.getTime() <= dayStart.getTime() || place.start.getTime() >= dayEnd.getTime()) {
      allDay.push(item);
      continue;
    }
    const startMinute = Math.min(LAST_START, minuteIn(place.start, dayStart, dayEnd));
    const endMinute = Math.min(
      DAY_MINUTES,
      Math.max(startMinute + MIN_BLOCK, minuteIn(place.end, dayStart, dayEnd)),
    );
    blocks.push({
      item,
      startMinute,
      endMinute,
      column: 0,
      columns: 1,
      continuesBefore: place.start.getTime() < dayStart.getTime(),
      continuesAfter: place.end.getTime() > dayEnd.getTime(),
    });
  }
  blocks.sort((a, b) => a.startMinute - b.startMinute || b.endMinute - a.endMinute);

  const timed: GridBlock[] = [];
  const more: GridMore[] = [];
  let cluster: GridBlock[] = [];
  let columnEnds: number[] = [];
  let clusterEnd = -1;
  const close = () => {
    if (columnEnds.length <= maxColumns) {
      for (const block of cluster) block.columns = columnEnds.length;
      timed.push(...cluster);
    } else {
      const last = Math.max(0, maxColumns - 1);
      let rest: GridMore | null = null;
      for (const block of cluster) {
        if (block.column < last) {
          block.columns = maxColumns;
          timed.push(block);
        } else if (rest) {
          rest.startMinute = Math.min(rest.startMinute, block.startMinute);
          rest.endMinute = Math.max(rest.endMinute, block.endMinute);
          rest.count += 1;
        } else {
          rest = {
            startMinute: block.startMinute,
            endMinute: block.endMinute,
            column: last,
            columns: maxColumns,
            count: 1,
          };
        }
      }
      if (rest) more.push(rest);
    }
    cluster = [];
    columnEnds = [];
    clusterEnd = -1;
  };
  for (const block of blocks) {
    if (cluster.length > 0 && block.startMinute >= clusterEnd) close();
    let column = columnEnds.findIndex((end) => end <= block.startMinute);
    if (column === -1) {
      column = columnEnds.length;
      columnEnds.push(block.endMinute);
    } else columnEnds[column] = block.endMinute;
    block.column = column;
    cluster.push(block);
    clusterEnd = Math.max(clusterEnd, block.endMinute);
  }
  close();
  return { day, allDay, timed, more };
}

/**
 * The first scroll position of the grid in pixels: 45 minutes before the earliest block that
 * starts on its day (08:00 at the latest), or, when today is shown and now lies below the
 * visible window, two hours above the current minute.
 */
export function initialScrollTop(options: {
  bodyHeight: number;
  viewportHeight: number;
  days: readonly GridDay[];
  nowMinute: number | null;
}): number {
  const hour = options.bodyHeight / 24;
  if (!(hour > 0)) return 0;
  const visible = (options.viewportHeight / hour) * 60;
  let anchor = 480;
  for (const day of options.days) {
    for (const block of day.timed) {
      if (!block.continuesBefore) anchor = Math.min(anchor, block.startMinute);
    }
  }
  const { nowMinute } = options;
  const minute = nowMinute !== null && nowMinute > anchor + visible - 60 ? nowMinute - 120 : anchor - 45;
  return (Math.max(0, minute) / 60) * hour;
}

/**
 * How many title lines fit above the time line in a block of this many minutes (three from 85): a
 * 45-minute block has room for one title line and its time, so its title is cut after one line
 * instead of running into the time.
 */
export function titleLinesClass(length: number): string {
  if (length < 45) return '';
  if (length < 65) return ' tw-tg-lines-1';
  if (length < 85) return ' tw-tg-lines-2';
  return '';
}
