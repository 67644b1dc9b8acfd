// i18n-zh: inline-texts
// The overlap check before an edited task is saved: which open tasks share
// its time, and the question that lists them.

import {
  localDayKeyOfTime,
  parseDayOrDateTime,
  shiftDayKey,
  splitOccurrenceId,
  type DayKey,
} from '../../model/dayKey';
import { zoneKey } from '../../model/intl';
import { isDoneOnDay, isRecurringTask, occurrencesInRange } from '../../model/occurrences';
import type { Task } from '../../model/task';
import {
  countWhile,
  itemsBetween,
  labelOf,
  sortedTaskItems,
  type SortedTaskItems,
} from '../../model/taskListChange';
import { pick } from '../layout/texts';

export interface TimedSpan {
  start: number;
  end: number;
}

function instant(text: unknown): number | null {
  if (typeof text !== 'string' || text === '' || text.length === 10) return null;
  const parsed = parseDayOrDateTime(text);
  return parsed ? parsed.getTime() : null;
}

/** The task's span in time, or null for reminders, all-day tasks and tasks without two clock times. */
export function timedSpan(task: Task): TimedSpan | null {
  if (task.taskType === 'reminder' || task.taskCategory === 'reminder' || task.calendarAllDay) return null;
  const start = instant(task.startTime || task.scheduledStart);
  const end = instant(task.endTime || task.scheduledEnd);
  if (start === null || end === null || end <= start) return null;
  return { start, end };
}

function isArchived(task: Task): boolean {
  return typeof task.archivedAt === 'string' && task.archivedAt !== '';
}

/** What an edited task is checked for: its span, the local days it covers and its own id. */
interface Check {
  span: TimedSpan;
  from: DayKey;
  to: DayKey;
  ownId: string;
}

function checkOf(task: Task): Check | null {
  const span = timedSpan(task);
  if (!span) return null;
  return {
    span,
    from: localDayKeyOfTime(span.start),
    to: localDayKeyOfTime(span.end - 1),
    ownId: splitOccurrenceId(task.id).id,
  };
}

/** Whether an open task other than the edited one has an occurrence whose time overlaps the span. */
function overlapsSpan(candidate: Task, { span, from, to, ownId }: Check): boolean {
  if (candidate.id === ownId || isArchived(candidate)) return false;
  const repeating = isRecurringTask(candidate);
  // A one-off task shows as itself: without a span of its own it overlaps nothing.
  if (!repeating && (candidate.isCompleted || timedSpan(candidate) === null)) return false;
  return occurrencesInRange(candidate, from, to).some((entry) => {
    const day = entry.occurrenceDay ?? entry.visibleDays[0];
    if (repeating ? isDoneOnDay(candidate, day) : entry.task.isCompleted) return false;
    const other = timedSpan(entry.task);
    return other !== null && other.start < span.end && other.end > span.start;
  });
}

/** `findOverlaps` worked out over every task of the list. */
export function overlapsInFull(task: Task, tasks: readonly Task[]): Task[] {
  const check = checkOf(task);
  return check ? tasks.filter((candidate) => overlapsSpan(candidate, check)) : [];
}

/**
 * A task the check may have to look at: an open one-off task with a span shorter than this is
 * found by the local day its span starts on (it cannot reach past the next day); a repeating task
 * or a longer span is looked at on every check (day '').
 */
const SHORT_SPAN_MS = 20 * 60 * 60 * 1000;

interface Candidate {
  day: DayKey | '';
  task: Task;
}

function candidatesOf(task: Task): Candidate[] {
  if (isArchived(task)) return [];
  if (isRecurringTask(task)) return [{ day: '', task }];
  if (task.isCompleted) return [];
  const span = timedSpan(task);
  if (span === null) return [];
  return [{ day: span.end - span.start < SHORT_SPAN_MS ? localDayKeyOfTime(span.start) : '', task }];
}

// The candidates of the list last checked, by day, patched for the records changed since: a save
// looks at the tasks of its own days, not at every task of the workspace.
let candidates: SortedTaskItems<Candidate> | null = null;

function candidatesIn(tasks: readonly Task[]): SortedTaskItems<Candidate> {
  // Days are the device zone's: candidates found in another zone are found again.
  candidates = sortedTaskItems(candidates, tasks, {
    key: zoneKey(),
    itemsOf: candidatesOf,
    compare: (a, b) => (a.day < b.day ? -1 : a.day > b.day ? 1 : 0),
  });
  return candidates;
}

/**
 * Finds the candidates of a task list ahead of the first check, which would otherwise look at
 * every task while a save waits (the start calls it once its own work is over).
 */
export function prepareOverlapCheck(tasks: readonly Task[]): void {
  candidatesIn(tasks);
}

/** The open tasks (whole tasks, in list order) whose time overlaps the edited task's. */
export function findOverlaps(task: Task, tasks: readonly Task[]): Task[] {
  const check = checkOf(task);
  if (!check) return [];
  const known = candidatesIn(tasks);
  const order = known.order;
  // A list holding a record twice has no labels to order by.
  if (order.space === null) return overlapsInFull(task, tasks);
  const always = countWhile(known, (candidate) => candidate.day === '');
  const first = shiftDayKey(check.from, -1);
  const low = countWhile(known, (candidate) => candidate.day < first);
  const high = countWhile(known, (candidate) => candidate.day <= check.to);
  const found = [...itemsBetween(known, 0, always), ...itemsBetween(known, low, high)]
    .map((candidate) => candidate.task)
    .filter((candidate) => overlapsSpan(candidate, check));
  return found.sort((a, b) => labelOf(order, a)! - labelOf(order, b)!);
}

/** The question asked before saving over other tasks: the first three titles, then "…". */
export function overlapQuestion(locale: string, overlapping: readonly Task[]): string {
  const lines = overlapping.slice(0, 3).map((entry) => `• ${entry.title}`);
  if (overlapping.length > 3) lines.push('…');
  const head = pick(
    locale,
    '這個時段與其他任務重疊。仍要保存嗎？',
    'This time overlaps another task. Save anyway?',
  );
  return `${head}\n\n${lines.join('\n')}`;
}

export function overlapAbort(): Error {
  const error = new Error('Overlap not confirmed');
  error.name = 'AbortError';
  return error;
}
