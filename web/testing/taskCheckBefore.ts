// The task check as it stood before it was made to allocate (almost) nothing, kept unchanged as
// the reference the differential tests compare the check with: both must refuse the same records
// with the same codes. Dates are read through `parseDayOrDateTime`, which has its own comparison
// with a reader built on regular expressions.

import { parseDayOrDateTime, parseDayOrDateTimeMs, toDayKey } from '../model/dayKey';
import { isValidProgressHistory } from '../model/goalProgress';
import { normalizeRecurrenceRule } from '../model/recurrenceRule';
import { MAX_ATTACHMENT_PATH } from '../model/structureTypes';
import { createTask, taskDateFields, type Task } from '../model/task';
import { isFiniteIn, isIntegerIn, isPlainObject, isRecord, isStringUpTo, modelError } from '../model/util';

const taskTypes: readonly string[] = ['once', 'schedule', 'reminder'];
const MAX_TASK_JSON = 200_000;
const MAX_EXCEPTIONS = 20_000;
const MAX_REVISIONS = 10_000;
const MAX_ATTACHMENTS = 18;

// A field counts as present whenever the record carries a value for it; null is a value and fails
// its check. (Stored JSON cannot hold undefined, so an undefined property counts as absent.)
const present = (task: Record<string, unknown>, field: string) => task[field] !== undefined;

const parses = (value: unknown) => parseDayOrDateTimeMs(value) !== null;

/** Gives the same record back when it is a valid task, else throws the first failing code. */
export function validateTaskBefore(value: unknown): void {
  if (!isPlainObject(value)) throw modelError('invalid-task');
  const task = value as Record<string, unknown>;

  const basicsValid =
    typeof task.id === 'string' &&
    task.id.length >= 1 &&
    task.id.length <= 128 &&
    typeof task.title === 'string' &&
    task.title.trim().length > 0 &&
    task.title.length <= 500 &&
    isStringUpTo(task.note, 50_000) &&
    typeof task.category === 'string' &&
    isFiniteIn(task.estimatedMinutes, 0, 10_080) &&
    isFiniteIn(task.priority, 0, 100) &&
    typeof task.isCompleted === 'boolean' &&
    typeof task.taskType === 'string' &&
    taskTypes.includes(task.taskType) &&
    Array.isArray(task.completedDates) &&
    task.completedDates.every(parses) &&
    parses(task.createdAt) &&
    (!present(task, 'updatedAt') || parses(task.updatedAt));
  if (!basicsValid) throw modelError('invalid-task');

  const dates = new Map<string, Date>();
  for (const field of taskDateFields) {
    if (!present(task, field)) continue;
    const date = typeof task[field] === 'string' ? parseDayOrDateTime(task[field]) : null;
    if (!date) throw modelError('invalid-date');
    dates.set(field, date);
  }

  if (present(task, 'habitDurationDays') && !isIntegerIn(task.habitDurationDays, 1, 36_500)) {
    throw modelError('invalid-habit');
  }
  if (present(task, 'habitMetric') && !isStringUpTo(task.habitMetric, 200)) throw modelError('invalid-habit');

  checkTimeRange(task, dates);

  const frequency = task.recurrenceFrequency;
  const hasFrequency = frequency !== undefined && frequency !== null && frequency !== '';
  if (hasFrequency && !['daily', 'weekly', 'monthly', 'yearly'].includes(frequency as string)) {
    throw modelError('invalid-recurrence');
  }
  const daysValid = (days: unknown) => Array.isArray(days) && days.every((day) => isIntegerIn(day, 0, 6));
  if (present(task, 'recurringDays') && !daysValid(task.recurringDays))
    throw modelError('invalid-recurrence');

  if (present(task, 'notificationLeadMinutes') && !isIntegerIn(task.notificationLeadMinutes, 0, 10_080)) {
    throw modelError('invalid-reminder');
  }
  if (present(task, 'notificationNotifyAtEnd') && typeof task.notificationNotifyAtEnd !== 'boolean') {
    throw modelError('invalid-reminder');
  }
  if (present(task, 'calendarAllDay') && typeof task.calendarAllDay !== 'boolean') {
    throw modelError('invalid-calendar');
  }

  if (present(task, 'recurrenceRule')) {
    if (!normalizeRecurrenceRule(task.recurrenceRule)) throw modelError('invalid-recurrence');
  } else if (frequency === 'weekly') {
    const days = task.recurringDays;
    if (!daysValid(days) || (days as unknown[]).length === 0) throw modelError('invalid-recurrence');
  } else if (frequency === 'monthly') {
    if (!isIntegerIn(task.monthlyDay, 1, 31)) throw modelError('invalid-recurrence');
  } else if (frequency === 'yearly') {
    const month = task.yearlyMonth;
    const day = task.yearlyDay;
    const valid =
      typeof month === 'number' &&
      typeof day === 'number' &&
      parseDayOrDateTime(`2000-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`) !== null;
    if (!valid) throw modelError('invalid-recurrence');
  }

  const { recurrenceStartDate: rangeStart, recurrenceEndDate: rangeEnd } = task;
  if (
    typeof rangeStart === 'string' &&
    typeof rangeEnd === 'string' &&
    rangeStart &&
    rangeEnd &&
    rangeStart > rangeEnd
  ) {
    throw modelError('invalid-range');
  }

  if (isRecord(task.structure) && isRecord(task.structure.goal)) {
    const targetDate = task.structure.goal.targetDate;
    if (targetDate !== undefined && !parses(targetDate)) throw modelError('invalid-date');
  }

  validateTaskDeep(task, 0);

  if (exceedsJsonLength(task, MAX_TASK_JSON)) throw modelError('task-too-large');
}

/**
 * Whether a record's JSON text is longer than `limit`. Writing the text of every task of a large
 * workspace on each load is slow, so a bound on its length is summed first; only a record whose
 * bound passes the limit, or that holds anything but plain data, is written out to be measured.
 */
function exceedsJsonLength(value: Record<string, unknown>, limit: number): boolean {
  const bound = jsonLengthBound(value, limit, 0);
  if (bound !== null && bound <= limit) return false;
  return JSON.stringify(value).length > limit;
}

/**
 * At least the length of the value's JSON text, or null when it cannot be told without writing it.
 * Stops adding once `budget` is passed.
 */
function jsonLengthBound(value: unknown, budget: number, depth: number): number | null {
  switch (typeof value) {
    case 'string':
      // An escaped character takes at most six ("\u001f").
      return value.length * 6 + 2;
    case 'number':
      // The longest text of a number ("-2.2250738585072014e-308").
      return 24;
    case 'boolean':
    case 'undefined':
      return 5;
    case 'object':
      break;
    default:
      return null;
  }
  if (value === null) return 4;
  if (depth > 64) return null;
  let total = 2;
  if (Array.isArray(value)) {
    for (let i = 0; i < value.length && total <= budget; i += 1) {
      const entry = jsonLengthBound(value[i], budget - total, depth + 1);
      if (entry === null) return null;
      total += entry + 1;
    }
    return total;
  }
  const proto = Object.getPrototypeOf(value) as unknown;
  if ((proto !== Object.prototype && proto !== null) || 'toJSON' in value) return null;
  const record = value as Record<string, unknown>;
  for (const key of Object.keys(record)) {
    if (total > budget) break;
    const entry = jsonLengthBound(record[key], budget - total, depth + 1);
    if (entry === null) return null;
    total += key.length * 6 + 3 + entry + 1;
  }
  return total;
}

/** The dates are the task's already parsed date fields. */
function checkTimeRange(task: Record<string, unknown>, dates: Map<string, Date>): void {
  const startField = present(task, 'scheduledStart') ? 'scheduledStart' : 'startTime';
  const endField = present(task, 'scheduledEnd') ? 'scheduledEnd' : 'endTime';
  const start = dates.get(startField);
  const end = dates.get(endField);
  const endText = task[endField];
  if (!start || !end || typeof endText !== 'string') return;
  if (endText.length === 10) {
    if (toDayKey(end) < toDayKey(start)) throw modelError('invalid-range');
  } else if (end.getTime() < start.getTime()) {
    throw modelError('invalid-range');
  }
}

function isValidAttachment(value: unknown): boolean {
  if (!isRecord(value)) return false;
  return (
    isStringUpTo(value.id, 128) &&
    (value.kind === 'photo' || value.kind === 'voice') &&
    isStringUpTo(value.relativePath, MAX_ATTACHMENT_PATH) &&
    isStringUpTo(value.fileName, 500) &&
    isStringUpTo(value.mimeType, 100) &&
    Number.isSafeInteger(value.byteSize) &&
    (value.byteSize as number) >= 0 &&
    isStringUpTo(value.createdAt, 40) &&
    parses(value.createdAt) &&
    (value.durationMs === undefined ||
      (typeof value.durationMs === 'number' && Number.isFinite(value.durationMs))) &&
    (value.snippet === undefined || typeof value.snippet === 'string')
  );
}

function isValidChecklist(items: unknown): boolean {
  return (
    Array.isArray(items) &&
    items.length <= 200 &&
    items.every(
      (item) =>
        isRecord(item) &&
        isStringUpTo(item.id, 128) &&
        isStringUpTo(item.title, 500) &&
        typeof item.isCompleted === 'boolean' &&
        (item.source === 'input' || item.source === 'suggestion'),
    )
  );
}

function checkGoal(goal: unknown): void {
  if (!isRecord(goal) || !isStringUpTo(goal.target, 2_000)) throw modelError('invalid-goal');
  for (const key of ['targetValue', 'startValue', 'currentValue', 'progress']) {
    const number = goal[key];
    if (number !== undefined && (typeof number !== 'number' || !Number.isFinite(number))) {
      throw modelError('invalid-goal');
    }
  }
  if (goal.progress !== undefined && !isFiniteIn(goal.progress, 0, 100)) throw modelError('invalid-goal');
  if (goal.targetDate !== undefined) {
    if (typeof goal.targetDate !== 'string' || goal.targetDate.length !== 10 || !parses(goal.targetDate)) {
      throw modelError('invalid-goal');
    }
  }
  if (goal.progressHistory !== undefined && !isValidProgressHistory(goal.progressHistory)) {
    throw modelError('invalid-goal-history');
  }
}

function isValidPeriodTarget(target: unknown): boolean {
  if (!isRecord(target) || target.period !== 'week' || !isIntegerIn(target.count, 1, 10_000)) return false;
  if (target.completions === undefined) return true;
  return (
    Array.isArray(target.completions) &&
    target.completions.every(
      (entry) =>
        isRecord(entry) &&
        isStringUpTo(entry.id, 128) &&
        isStringUpTo(entry.completedAt, 40) &&
        parses(entry.completedAt),
    )
  );
}

/** Checks structure, attachments, rule and repetition state; snapshots are checked as whole tasks. */
function validateTaskDeep(task: Record<string, unknown>, depth = 0): void {
  if (present(task, 'recurrenceRule') && !normalizeRecurrenceRule(task.recurrenceRule)) {
    throw modelError('invalid-recurrence');
  }
  if (present(task, 'structure')) {
    const structure = task.structure;
    if (!isPlainObject(structure)) throw modelError('invalid-structure');
    if (structure.alarm !== undefined) {
      if (!isRecord(structure.alarm) || typeof structure.alarm.enabled !== 'boolean')
        throw modelError('invalid-alarm');
    }
    if (structure.items !== undefined && !isValidChecklist(structure.items))
      throw modelError('invalid-checklist');
    if (structure.goal !== undefined) checkGoal(structure.goal);
    if (structure.periodTarget !== undefined && !isValidPeriodTarget(structure.periodTarget)) {
      throw modelError('invalid-period-target');
    }
  }
  if (present(task, 'attachments')) {
    const list = task.attachments;
    if (!Array.isArray(list) || list.length > MAX_ATTACHMENTS || !list.every(isValidAttachment)) {
      throw modelError('invalid-attachments');
    }
  }
  if (!present(task, 'recurrenceState')) return;
  const state = task.recurrenceState;
  if (
    depth !== 0 ||
    !isRecord(state) ||
    !isRecord(state.exceptions) ||
    !Array.isArray(state.revisions) ||
    state.revisions.length > MAX_REVISIONS ||
    Object.keys(state.exceptions).length > MAX_EXCEPTIONS
  ) {
    throw modelError('invalid-recurrence-state');
  }
  for (const key of Object.keys(state.exceptions)) {
    const exception = state.exceptions[key];
    if (key.length !== 10 || !parses(key) || !isRecord(exception))
      throw modelError('invalid-recurrence-state');
    if (exception.cancelled !== undefined && typeof exception.cancelled !== 'boolean') {
      throw modelError('invalid-recurrence-state');
    }
    if (exception.task !== undefined) checkSnapshot(exception.task, depth, false);
  }
  for (const revision of state.revisions) {
    if (!isRecord(revision) || !isStringUpTo(revision.from, 10) || !parses(revision.from)) {
      throw modelError('invalid-recurrence-state');
    }
    if (revision.stopped !== undefined && typeof revision.stopped !== 'boolean') {
      throw modelError('invalid-recurrence-state');
    }
    checkSnapshot(revision.task, depth, revision.stopped === true);
  }
}

function checkSnapshot(snapshot: unknown, depth: number, emptyAllowed: boolean): void {
  if (!isRecord(snapshot)) throw modelError('invalid-recurrence-snapshot');
  if (emptyAllowed && Object.keys(snapshot).length === 0) return;
  const fieldsValid =
    isStringUpTo(snapshot.title, 500) &&
    isStringUpTo(snapshot.note, 50_000) &&
    isStringUpTo(snapshot.category, 500) &&
    typeof snapshot.priority === 'number' &&
    Number.isFinite(snapshot.priority) &&
    typeof snapshot.estimatedMinutes === 'number' &&
    Number.isFinite(snapshot.estimatedMinutes) &&
    typeof snapshot.taskType === 'string' &&
    taskTypes.includes(snapshot.taskType);
  if (!fieldsValid) throw modelError('invalid-recurrence-snapshot');
  validateTaskDeep(snapshot, depth + 1);
  // Only the snapshot's own fields are checked here; the creation time just has to be a valid one.
  validateTaskBefore(createTask({ ...(snapshot as Partial<Task>), id: 'recurrence-snapshot' }, 0));
}
