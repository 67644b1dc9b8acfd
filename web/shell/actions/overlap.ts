// i18n-zh: inline-texts
// The overlap check before an edited task is saved: which open tasks share
// its time, and the question that lists them.

import { localDayKeyOfTime, parseDayOrDateTime, splitOccurrenceId } from '../../model/dayKey';
import { isDoneOnDay, isRecurringTask, occurrencesInRange } from '../../model/occurrences';
import type { Task } from '../../model/task';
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

/** The open tasks (whole tasks, in list order) whose time overlaps the edited task's. */
export function findOverlaps(task: Task, tasks: readonly Task[]): Task[] {
  const span = timedSpan(task);
  if (!span) return [];
  const from = localDayKeyOfTime(span.start);
  const to = localDayKeyOfTime(span.end - 1);
  const ownId = splitOccurrenceId(task.id).id;
  return tasks.filter((candidate) => {
    if (candidate.id === ownId || (typeof candidate.archivedAt === 'string' && candidate.archivedAt !== ''))
      return false;
    const repeating = isRecurringTask(candidate);
    // A one-off task shows as itself: without a span of its own it overlaps nothing.
    if (!repeating && (candidate.isCompleted || timedSpan(candidate) === null)) return false;
    return occurrencesInRange(candidate, from, to).some((entry) => {
      const day = entry.occurrenceDay ?? entry.visibleDays[0];
      if (repeating ? isDoneOnDay(candidate, day) : entry.task.isCompleted) return false;
      const other = timedSpan(entry.task);
      return other !== null && other.start < span.end && other.end > span.start;
    });
  });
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
