// The focus countdown of a workspace: one timer in the document, shown and
// changed only for its own owner. Pure functions over the document; the time
// is an argument.

import { splitOccurrenceId, toDayKey, type DayKey } from '../../model/dayKey';
import { toggleTaskCompletion } from '../../model/mutations';
import { isDoneOnDay } from '../../model/occurrences';
import type { Task } from '../../model/task';
import type { FocusTimer, WorkspaceDocument } from '../../model/workspace';

/** The document's timer when it belongs to the current owner, else null. */
export function ownerTimer(document: WorkspaceDocument): FocusTimer | null {
  const timer = document.timer;
  return timer && timer.owner === document.owner ? timer : null;
}

export function remainingMs(timer: FocusTimer | null, now: number): number {
  if (!timer) return 0;
  const left = timer.endsAt === null ? timer.remainingMs : timer.endsAt - now;
  return Math.max(0, left);
}

/** Whether the timer counts for this task (and day, when one is considered). */
export function isTimerForOccurrence(
  timer: FocusTimer | null,
  task: Pick<Task, 'id'>,
  day?: DayKey,
): boolean {
  if (!timer) return false;
  const split = splitOccurrenceId(task.id);
  const considered = day ?? split.day;
  if (timer.taskId !== split.id) return false;
  return considered === undefined || timer.occurrenceDay === undefined || timer.occurrenceDay === considered;
}

/** The new timer for a task; the caller asks first when another one still runs. */
export function newTimer(document: WorkspaceDocument, task: Task, now: number): FocusTimer {
  const minutes = Math.max(1, Number(task.estimatedMinutes) || 0);
  const durationMs = minutes * 60_000;
  const split = splitOccurrenceId(task.id);
  return {
    taskId: split.id,
    ...(split.day ? { occurrenceDay: split.day } : {}),
    owner: document.owner,
    durationMs,
    remainingMs: durationMs,
    endsAt: now + durationMs,
  };
}

/** Pause or resume the owner's timer. */
export function toggleTimer(document: WorkspaceDocument, now: number): WorkspaceDocument {
  const timer = ownerTimer(document);
  if (!timer) return document;
  if (timer.endsAt === null) return { ...document, timer: { ...timer, endsAt: now + timer.remainingMs } };
  return { ...document, timer: { ...timer, remainingMs: Math.max(0, timer.endsAt - now), endsAt: null } };
}

export function endTimer(document: WorkspaceDocument): WorkspaceDocument {
  return document.timer === null ? document : { ...document, timer: null };
}

/**
 * "Complete" from the timer: the timer's task is marked done for the timer's
 * day and the timer ends. A task already done that day stays done: the button
 * never reopens a finished task.
 */
export function completeFromTimer(document: WorkspaceDocument, now: number): WorkspaceDocument {
  const timer = ownerTimer(document);
  if (!timer) return document;
  const account = document.accounts[document.owner];
  const task = account.tasks.find((entry) => entry.id === timer.taskId);
  if (!task) return endTimer(document);
  const day = timer.occurrenceDay ?? toDayKey(new Date(now));
  if (isDoneOnDay(task, day)) return endTimer(document);
  const next = toggleTaskCompletion(account, task, now, day);
  return { ...document, accounts: { ...document.accounts, [document.owner]: next }, timer: null };
}

/** The elapsed share in percent for the footer's progress variable. */
export function focusProgress(timer: FocusTimer, remaining: number): string {
  const share = 100 - (remaining / Math.max(1, timer.durationMs)) * 100;
  return `${Math.min(100, Math.max(0, share))}%`;
}
