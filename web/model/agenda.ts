// The small questions every page asks about tasks: is it a goal, does it
// repeat, is it overdue, what is left and done today, and in which order
// today's agenda runs. Answered once so that every surface counts alike.

import { parseDayOrDateTime, toDayKey, type DayKey } from './dayKey';
import {
  isDoneOnDay,
  isMemoTask,
  isParcelTask,
  isRecurringTask,
  occurrencesInRange,
  taskAnchorDay,
} from './occurrences';
import { isReminderTask, type Task } from './task';
import {
  countWhile,
  itemsBetween,
  sortedTaskItems,
  taskTally,
  type SortedTaskItems,
  type TaskTally,
} from './taskListChange';

export interface AgendaItem {
  task: Task;
  /** the occurrence day, repeating tasks only */
  date?: DayKey;
  /** the task as it is on that day, repeating tasks only */
  projection?: Task;
}

export interface TodayAgenda {
  pending: AgendaItem[];
  done: AgendaItem[];
}

const has = (value: unknown): value is string => typeof value === 'string' && value !== '';

export function isGoalTask(task: Task): boolean {
  const target = task.structure?.goal?.target;
  return typeof target === 'string' && target.trim() !== '';
}

/** Same rule as `isRecurringTask`: an empty frequency is no repetition. */
export function hasRecurrence(task: Task): boolean {
  return isRecurringTask(task);
}

function dueDay(task: Task): DayKey | undefined {
  const end = has(task.endTime) ? task.endTime : has(task.scheduledEnd) ? task.scheduledEnd : undefined;
  const order: (string | undefined)[] = [
    ...(isReminderTask(task) ? [task.reminderAt] : []),
    task.deadline,
    end,
    task.startTime,
    task.scheduledStart,
    task.reminderAt,
  ];
  const chosen = order.find(has);
  const date = parseDayOrDateTime(chosen);
  if (!date) return undefined;
  // An end with a time belongs to the day of its last millisecond (an end at midnight to the day before).
  if (chosen === end && chosen!.length > 10) return toDayKey(new Date(date.getTime() - 1));
  return toDayKey(date);
}

export function isOverdue(task: Task, day: DayKey): boolean {
  const due = dueDay(task);
  return due !== undefined && due < day && !hasRecurrence(task) && !isDoneOnDay(task, day);
}

export function completedOnDay(task: Task, day: DayKey): boolean {
  if (hasRecurrence(task) || !task.isCompleted) return false;
  const dates = task.completedDates ?? [];
  return dates.length > 0 && dates[dates.length - 1] === day;
}

const skipped = (task: Task) =>
  isGoalTask(task) || has(task.archivedAt) || isParcelTask(task) || isMemoTask(task);

/** What one task adds to a day's counts of what is left and what is done: `[left, done]`. */
export function taskDayCounts(task: Task, day: DayKey): [number, number] {
  if (skipped(task)) return [0, 0];
  if (isOverdue(task, day)) return [1, 0];
  const occurrences = occurrencesInRange(task, day, day);
  if (occurrences.length === 0) return [0, completedOnDay(task, day) ? 1 : 0];
  let left = 0;
  let done = 0;
  for (const occurrence of occurrences) {
    if (isDoneOnDay(task, occurrence.occurrenceDay ?? day)) done += 1;
    else left += 1;
  }
  return [left, done];
}

export function todayCounts(tasks: readonly Task[], day: DayKey): { left: number; done: number } {
  let left = 0;
  let done = 0;
  for (const task of tasks) {
    const [taskLeft, taskDone] = taskDayCounts(task, day);
    left += taskLeft;
    done += taskDone;
  }
  return { left, done };
}

/** `todayCounts` as a tally (`totals` is `[left, done]`), patched from the last one for the changed records. */
export function todayCountsTally(last: TaskTally | null, tasks: readonly Task[], day: DayKey): TaskTally {
  return taskTally(last, tasks, { key: day, width: 2, countsOf: (task) => taskDayCounts(task, day) });
}

/** The clock time of `reminderAt`, else `scheduledStart`, else `startTime`; empty for days and all-day tasks. */
export function taskTimeLabel(task: Task, locale: string): string {
  if (task.calendarAllDay === true) return '';
  const text = [task.reminderAt, task.scheduledStart, task.startTime].find(has);
  if (!text || text.length === 10) return '';
  const date = parseDayOrDateTime(text);
  if (!date) return '';
  const wall = Date.UTC(2000, 0, 1, date.getHours(), date.getMinutes(), date.getSeconds());
  return clockFormatter(locale).format(wall);
}

// Building a formatter costs tens of microseconds and a calendar labels hundreds of items per
// view, so one is kept per locale. It is fixed to UTC and handed the local wall clock as a UTC
// time: the device zone is read from the date on every call, so a zone change shows at once.
const CLOCK_FORMATTER_LIMIT = 16;
const clockFormatters = new Map<string, Intl.DateTimeFormat>();

function clockFormatter(locale: string): Intl.DateTimeFormat {
  let formatter = clockFormatters.get(locale);
  if (formatter) return formatter;
  const options: Intl.DateTimeFormatOptions = { hour: 'numeric', minute: '2-digit', timeZone: 'UTC' };
  try {
    formatter = new Intl.DateTimeFormat(locale, options);
  } catch {
    formatter = new Intl.DateTimeFormat('en', options);
  }
  if (clockFormatters.size >= CLOCK_FORMATTER_LIMIT)
    clockFormatters.delete(clockFormatters.keys().next().value!);
  clockFormatters.set(locale, formatter);
  return formatter;
}

export function agendaItemKey(item: AgendaItem): string {
  return item.date && hasRecurrence(item.task) ? `${item.task.id}::${item.date}` : item.task.id;
}

/**
 * The order of a day's tasks on every list of them: open on the day first, then by the day they
 * belong to, then by priority (higher first). Each task's keys are worked out once per function.
 */
export function dayTaskOrder(day: DayKey): (a: Task, b: Task) => number {
  const keys = new Map<Task, { done: number; anchor: string; priority: number }>();
  const keysOf = (task: Task) => {
    let found = keys.get(task);
    if (!found) {
      found = {
        done: isDoneOnDay(task, day) ? 1 : 0,
        anchor: taskAnchorDay(task) ?? '9999',
        priority: task.priority ?? 0,
      };
      keys.set(task, found);
    }
    return found;
  };
  return (a, b) => {
    const x = keysOf(a);
    const y = keysOf(b);
    if (x.done !== y.done) return x.done - y.done;
    if (x.anchor !== y.anchor) return x.anchor < y.anchor ? -1 : 1;
    return y.priority - x.priority;
  };
}

/** The agenda's items of one task: none when the day does not show it. */
function agendaItemsOf(task: Task, day: DayKey): AgendaItem[] {
  if (skipped(task)) return [];
  const occurrences = occurrencesInRange(task, day, day);
  if (occurrences.length === 0 && !isOverdue(task, day) && !completedOnDay(task, day)) return [];
  const items: AgendaItem[] = hasRecurrence(task)
    ? occurrences.map((entry) => ({ task, date: entry.occurrenceDay, projection: entry.task }))
    : [{ task }];
  if (items.length === 0) items.push({ task });
  return items;
}

/** Where an agenda item goes: 0 overdue and listed first, 1 pending, 2 done. */
function agendaGroupOf(item: AgendaItem, day: DayKey, manualOrder: boolean): 0 | 1 | 2 {
  const { task } = item;
  const isDone = hasRecurrence(task) && item.date ? isDoneOnDay(task, item.date) : task.isCompleted === true;
  if (isDone) return 2;
  return !manualOrder && !hasRecurrence(task) && isOverdue(task, day) ? 0 : 1;
}

/** The place of an item in a stored manual order (after every listed one when not listed). */
function manualPosition(manualOrder: readonly string[]): (item: AgendaItem) => number {
  const position = new Map<string, number>();
  manualOrder.forEach((key, index) => {
    if (!position.has(key)) position.set(key, index);
  });
  return (item) => position.get(agendaItemKey(item)) ?? Infinity;
}

/**
 * Today's agenda: its pending items (overdue one-off tasks first, or in the stored manual order
 * when there is one) and its done ones, each in the day's task order.
 */
export function todayAgenda(
  tasks: readonly Task[],
  day: DayKey,
  manualOrder?: readonly string[],
): TodayAgenda {
  const { sorted, pendingCount } = patchedTodayAgenda(null, tasks, day, manualOrder ?? null);
  return {
    pending: itemsBetween(sorted, 0, pendingCount),
    done: itemsBetween(sorted, pendingCount, sorted.length),
  };
}

/** Today's agenda items sorted as `todayAgenda` lists them: its pending ones, then its done ones. */
export interface PatchedAgenda {
  sorted: SortedTaskItems<AgendaItem>;
  /** how many of the sorted items are pending (the rest are done) */
  pendingCount: number;
}

/** `todayAgenda` of the day, patched from the last one for the tasks that changed. */
export function patchedTodayAgenda(
  last: PatchedAgenda | null,
  tasks: readonly Task[],
  day: DayKey,
  manualOrder: readonly string[] | null,
): PatchedAgenda {
  const order = dayTaskOrder(day);
  const manual = manualOrder !== null;
  const at = manualOrder ? manualPosition(manualOrder) : null;
  const groups = new Map<AgendaItem, number>();
  const groupOf = (item: AgendaItem) => {
    let group = groups.get(item);
    if (group === undefined) {
      group = agendaGroupOf(item, day, manual);
      groups.set(item, group);
    }
    return group;
  };
  const sorted = sortedTaskItems(last?.sorted ?? null, tasks, {
    key: [day, manualOrder],
    itemsOf: (task) => agendaItemsOf(task, day),
    compare: (a, b) =>
      groupOf(a) - groupOf(b) || (at && groupOf(a) === 1 ? at(a) - at(b) : 0) || order(a.task, b.task),
  });
  if (last && last.sorted.chunks === sorted.chunks) return { sorted, pendingCount: last.pendingCount };
  // The done items are the last ones.
  return { sorted, pendingCount: countWhile(sorted, (item) => groupOf(item) < 2) };
}

/** NFKC form, lower case, trimmed. */
export function normalizeSearchText(text: string): string {
  return text.normalize('NFKC').toLowerCase().trim();
}

/** The runs of letters and digits, in any script. */
export function searchWords(text: string): string[] {
  return text.match(/[\p{L}\p{N}]+/gu) ?? [];
}

export const DIGEST_MAX_TASK_ROWS = 80;
export const DIGEST_MAX_DAYS = 3;
