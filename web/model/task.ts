// The task record: its fields, the constructor, the strict validator and the
// load-time repair of stored tasks. Validators never repair; they throw an
// error whose message is a short code and otherwise give the same record back.

import {
  isDayOrDateTime,
  localDayBefore,
  parseDayOrDateTime,
  parseDayOrDateTimeMs,
  trimIsoFraction,
} from './dayKey';
import { isValidProgressHistory, sanitizeProgressHistory } from './goalProgress';
import { isValidRecurrenceRule, type RecurrenceRule } from './recurrenceRule';
import { MAX_ATTACHMENT_PATH, type TaskAttachment, type TaskStructure } from './structureTypes';
import {
  hasOwn,
  isFiniteIn,
  isIntegerIn,
  isPlainObject,
  isRecord,
  isStringUpTo,
  modelError,
  randomId,
} from './util';

export type TaskType = 'once' | 'schedule' | 'reminder';
export type TaskCategory = 'one_time' | 'recurring' | 'habit' | 'schedule' | 'reminder' | 'list' | 'other';
export type TaskTemplate = 'general' | 'class' | 'project' | 'shopping' | 'appointment' | 'routine';

/** The fields of a task that an edit may change and a repetition snapshot holds. */
export type TaskSnapshot = Partial<Pick<Task, TaskEditableField>>;

export interface RecurrenceException {
  cancelled?: boolean;
  task?: TaskSnapshot;
}

export interface RecurrenceRevision {
  from: string;
  task: TaskSnapshot;
  stopped?: boolean;
}

export interface RecurrenceState {
  exceptions: Record<string, RecurrenceException>;
  revisions: RecurrenceRevision[];
}

export interface Task {
  id: string;
  title: string;
  note: string;
  category: string;
  priority: number;
  estimatedMinutes: number;
  taskType: TaskType;
  taskCategory?: TaskCategory;
  isCompleted: boolean;
  completedDates: string[];
  createdAt: string;
  updatedAt?: string;
  archivedAt?: string;
  startTime?: string;
  endTime?: string;
  scheduledStart?: string;
  scheduledEnd?: string;
  deadline?: string;
  reminderAt?: string;
  calendarAllDay?: boolean;
  recurrenceFrequency?: 'daily' | 'weekly' | 'monthly' | 'yearly' | '';
  recurringDays?: number[];
  monthlyDay?: number;
  yearlyMonth?: number;
  yearlyDay?: number;
  recurrenceStartDate?: string;
  recurrenceEndDate?: string;
  recurrenceRule?: RecurrenceRule;
  recurrenceState?: RecurrenceState;
  notificationLeadMinutes?: number;
  notificationNotifyAtEnd?: boolean;
  location?: string;
  template?: TaskTemplate;
  shoppingItems?: string[];
  structure?: TaskStructure;
  attachments?: TaskAttachment[];
  habitMetric?: string;
  habitDurationDays?: number;
  assignmentId?: string;
  sharedTaskRole?: 'assigned' | 'delegated';
  collaborationMode?: 'help' | 'together';
  /** Fields other subsystems keep on a task travel along unchecked. */
  [extra: string]: unknown;
}

export const taskEditableFields = [
  'title',
  'note',
  'category',
  'priority',
  'estimatedMinutes',
  'taskType',
  'taskCategory',
  'startTime',
  'endTime',
  'scheduledStart',
  'scheduledEnd',
  'deadline',
  'reminderAt',
  'recurrenceFrequency',
  'recurrenceRule',
  'recurrenceStartDate',
  'recurrenceEndDate',
  'recurringDays',
  'monthlyDay',
  'yearlyMonth',
  'yearlyDay',
  'notificationLeadMinutes',
  'location',
  'calendarAllDay',
  'template',
  'notificationNotifyAtEnd',
  'shoppingItems',
  'structure',
  'attachments',
] as const;
export type TaskEditableField = (typeof taskEditableFields)[number];

export const taskDateFields = [
  'deadline',
  'startTime',
  'endTime',
  'scheduledStart',
  'scheduledEnd',
  'reminderAt',
  'recurrenceStartDate',
  'recurrenceEndDate',
] as const;

const taskTypes: readonly string[] = ['once', 'schedule', 'reminder'];
const MAX_TASK_JSON = 200_000;
const MAX_EXCEPTIONS = 20_000;
const MAX_REVISIONS = 10_000;
const MAX_ATTACHMENTS = 18;

/** The defined editable fields of a task (the snapshot a repetition stores). */
export function editableSnapshotOf(task: Record<string, unknown>): TaskSnapshot {
  const snapshot: Record<string, unknown> = {};
  for (const field of taskEditableFields) {
    if (task[field] !== undefined) snapshot[field] = task[field];
  }
  return snapshot as TaskSnapshot;
}

/**
 * A new task with the defaults, created and updated at `now` (epoch ms); overrides are applied
 * last, even undefined ones. Not validated.
 */
export function createTask(overrides: Partial<Task>, now: number): Task {
  return { ...taskDefaults(randomId(), new Date(now).toISOString()), ...overrides };
}

function taskDefaults(id: string, at: string): Task {
  return {
    id,
    title: '',
    note: '',
    category: '',
    priority: 50,
    estimatedMinutes: 25,
    taskType: 'schedule',
    taskCategory: 'schedule',
    isCompleted: false,
    completedDates: [],
    createdAt: at,
    updatedAt: at,
  };
}

// A field counts as present whenever the record carries a value for it (`task.field !== undefined`);
// null is a value and fails its check. (Stored JSON cannot hold undefined, so an undefined property
// counts as absent.)

const parses = isDayOrDateTime;

// The checks below loop by hand instead of through every/some with a new arrow each time: a
// document of tens of thousands of tasks is checked as it is read, and what the checks make is
// garbage the collector pays for by copying the whole document.

/** A place a list has no entry for, which every() passes over (never in stored JSON). */
function isHole(list: unknown[], index: number): boolean {
  return !(index in list);
}

function isAbsentOrDate(value: unknown): boolean {
  return value === undefined || parses(value);
}

function allParse(list: unknown[]): boolean {
  for (let i = 0; i < list.length; i += 1) if (!parses(list[i]) && !isHole(list, i)) return false;
  return true;
}

const recurrenceFrequencyNames: readonly string[] = ['daily', 'weekly', 'monthly', 'yearly'];

function isWeekdayList(days: unknown): boolean {
  if (!Array.isArray(days)) return false;
  for (let i = 0; i < days.length; i += 1) if (!isIntegerIn(days[i], 0, 6) && !isHole(days, i)) return false;
  return true;
}

/** A reminder for every day computation: `taskType` or `taskCategory` "reminder". */
export function isReminderTask(task: Record<string, unknown>): boolean {
  return task.taskType === 'reminder' || task.taskCategory === 'reminder';
}

/** Gives the same record back when it is a valid task, else throws the first failing code. */
export function validateTask<T>(value: T): T & Task {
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
    allParse(task.completedDates) &&
    parses(task.createdAt) &&
    (task.updatedAt === undefined || parses(task.updatedAt));
  if (!basicsValid) throw modelError('invalid-task');

  // Field by field by name: a loop over the names reads each by a computed key, many times slower.
  if (
    !isAbsentOrDate(task.deadline) ||
    !isAbsentOrDate(task.startTime) ||
    !isAbsentOrDate(task.endTime) ||
    !isAbsentOrDate(task.scheduledStart) ||
    !isAbsentOrDate(task.scheduledEnd) ||
    !isAbsentOrDate(task.reminderAt) ||
    !isAbsentOrDate(task.recurrenceStartDate) ||
    !isAbsentOrDate(task.recurrenceEndDate)
  ) {
    throw modelError('invalid-date');
  }

  if (task.habitDurationDays !== undefined && !isIntegerIn(task.habitDurationDays, 1, 36_500)) {
    throw modelError('invalid-habit');
  }
  if (task.habitMetric !== undefined && !isStringUpTo(task.habitMetric, 200))
    throw modelError('invalid-habit');

  checkTimeRange(task);

  const frequency = task.recurrenceFrequency;
  const hasFrequency = frequency !== undefined && frequency !== null && frequency !== '';
  if (hasFrequency && !recurrenceFrequencyNames.includes(frequency as string)) {
    throw modelError('invalid-recurrence');
  }
  if (task.recurringDays !== undefined && !isWeekdayList(task.recurringDays))
    throw modelError('invalid-recurrence');

  if (task.notificationLeadMinutes !== undefined && !isIntegerIn(task.notificationLeadMinutes, 0, 10_080)) {
    throw modelError('invalid-reminder');
  }
  if (task.notificationNotifyAtEnd !== undefined && typeof task.notificationNotifyAtEnd !== 'boolean') {
    throw modelError('invalid-reminder');
  }
  if (task.calendarAllDay !== undefined && typeof task.calendarAllDay !== 'boolean') {
    throw modelError('invalid-calendar');
  }

  if (task.recurrenceRule !== undefined) {
    if (!isValidRecurrenceRule(task.recurrenceRule)) throw modelError('invalid-recurrence');
  } else if (frequency === 'weekly') {
    const days = task.recurringDays;
    if (!isWeekdayList(days) || (days as unknown[]).length === 0) throw modelError('invalid-recurrence');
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
  return value as T & Task;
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
  // for-in makes no list of keys. It also meets inherited enumerable keys, which can only make the
  // bound larger: the text is then written and measured.
  for (const key in record) {
    if (total > budget) break;
    const entry = jsonLengthBound(record[key], budget - total, depth + 1);
    if (entry === null) return null;
    total += key.length * 6 + 3 + entry + 1;
  }
  return total;
}

/** Every present date field of the task has been checked already. */
function checkTimeRange(task: Record<string, unknown>): void {
  const startText = task.scheduledStart !== undefined ? task.scheduledStart : task.startTime;
  const endText = task.scheduledEnd !== undefined ? task.scheduledEnd : task.endTime;
  if (typeof startText !== 'string' || typeof endText !== 'string') return;
  const start = parseDayOrDateTimeMs(startText);
  const end = parseDayOrDateTimeMs(endText);
  if (start === null || end === null) return;
  // An end day is compared by local day: it ends the day it names, whatever time the start has.
  if (endText.length === 10 ? localDayBefore(end, start) : end < start) throw modelError('invalid-range');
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

function isValidChecklistItem(item: unknown): boolean {
  return (
    isRecord(item) &&
    isStringUpTo(item.id, 128) &&
    isStringUpTo(item.title, 500) &&
    typeof item.isCompleted === 'boolean' &&
    (item.source === 'input' || item.source === 'suggestion')
  );
}

function isValidChecklist(items: unknown): boolean {
  if (!Array.isArray(items) || items.length > 200) return false;
  for (let i = 0; i < items.length; i += 1)
    if (!isValidChecklistItem(items[i]) && !isHole(items, i)) return false;
  return true;
}

function isValidAttachmentList(list: unknown): boolean {
  if (!Array.isArray(list) || list.length > MAX_ATTACHMENTS) return false;
  for (let i = 0; i < list.length; i += 1) if (!isValidAttachment(list[i]) && !isHole(list, i)) return false;
  return true;
}

const goalNumberFields = ['targetValue', 'startValue', 'currentValue', 'progress'] as const;

function checkGoal(goal: unknown): void {
  if (!isRecord(goal) || !isStringUpTo(goal.target, 2_000)) throw modelError('invalid-goal');
  for (const key of goalNumberFields) {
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

function isValidCompletion(entry: unknown): boolean {
  return (
    isRecord(entry) &&
    isStringUpTo(entry.id, 128) &&
    isStringUpTo(entry.completedAt, 40) &&
    parses(entry.completedAt)
  );
}

function isValidPeriodTarget(target: unknown): boolean {
  if (!isRecord(target) || target.period !== 'week' || !isIntegerIn(target.count, 1, 10_000)) return false;
  const completions = target.completions;
  if (completions === undefined) return true;
  if (!Array.isArray(completions)) return false;
  for (let i = 0; i < completions.length; i += 1)
    if (!isValidCompletion(completions[i]) && !isHole(completions, i)) return false;
  return true;
}

/** Checks structure, attachments, rule and repetition state; snapshots are checked as whole tasks. */
export function validateTaskDeep(task: Record<string, unknown>, depth = 0): void {
  if (task.recurrenceRule !== undefined && !isValidRecurrenceRule(task.recurrenceRule)) {
    throw modelError('invalid-recurrence');
  }
  if (task.structure !== undefined) {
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
  if (task.attachments !== undefined) {
    if (!isValidAttachmentList(task.attachments)) {
      throw modelError('invalid-attachments');
    }
  }
  if (task.recurrenceState === undefined) return;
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
  // Only the snapshot's own fields are checked here, on a new task's defaults; the creation time
  // just has to be a valid one (no random id is drawn for a record thrown away).
  validateTask({
    ...taskDefaults('recurrence-snapshot', '1970-01-01T00:00:00.000Z'),
    ...(snapshot as Partial<Task>),
    id: 'recurrence-snapshot',
  });
}

const trimmedTimeFields = ['createdAt', 'updatedAt', 'archivedAt', ...taskDateFields] as const;

function isClamped(value: unknown, max: number): boolean {
  return typeof value !== 'number' || !Number.isFinite(value) || (value >= 0 && value <= max);
}

/** Whether `normalizeTask` would change anything of the record (a conservative answer). */
function needsRepair(record: Record<string, unknown>): boolean {
  // By name, for the reason the check reads its dates by name.
  if (
    (trimIsoFraction(record.createdAt) !== record.createdAt && hasOwn(record, 'createdAt')) ||
    (trimIsoFraction(record.updatedAt) !== record.updatedAt && hasOwn(record, 'updatedAt')) ||
    (trimIsoFraction(record.archivedAt) !== record.archivedAt && hasOwn(record, 'archivedAt')) ||
    (trimIsoFraction(record.deadline) !== record.deadline && hasOwn(record, 'deadline')) ||
    (trimIsoFraction(record.startTime) !== record.startTime && hasOwn(record, 'startTime')) ||
    (trimIsoFraction(record.endTime) !== record.endTime && hasOwn(record, 'endTime')) ||
    (trimIsoFraction(record.scheduledStart) !== record.scheduledStart && hasOwn(record, 'scheduledStart')) ||
    (trimIsoFraction(record.scheduledEnd) !== record.scheduledEnd && hasOwn(record, 'scheduledEnd')) ||
    (trimIsoFraction(record.reminderAt) !== record.reminderAt && hasOwn(record, 'reminderAt')) ||
    (trimIsoFraction(record.recurrenceStartDate) !== record.recurrenceStartDate &&
      hasOwn(record, 'recurrenceStartDate')) ||
    (trimIsoFraction(record.recurrenceEndDate) !== record.recurrenceEndDate &&
      hasOwn(record, 'recurrenceEndDate'))
  ) {
    return true;
  }
  const days = record.completedDates;
  if (Array.isArray(days)) {
    for (let i = 0; i < days.length; i += 1) if (trimIsoFraction(days[i]) !== days[i]) return true;
  }
  if (hasGoalHistory(record)) return true;
  if (typeof record.taskType !== 'string' || !taskTypes.includes(record.taskType)) return true;
  if (!isClamped(record.estimatedMinutes, 10_080) || !isClamped(record.priority, 100)) return true;
  return stateNeedsRepair(record.recurrenceState);
}

function stateNeedsRepair(state: unknown): boolean {
  if (!isRecord(state) || !Array.isArray(state.revisions)) return false;
  // The state's repairs: goal histories in snapshots, and an empty snapshot of a stopped revision.
  // The repair copies the state, its exceptions and every exception with a snapshot as plain
  // objects, so anything else there (never met in stored JSON) takes the repair too.
  const exceptions = state.exceptions;
  if (!isPlainObject(state) || (isRecord(exceptions) && !isPlainObject(exceptions))) return true;
  if (isRecord(exceptions)) {
    for (const key in exceptions) {
      if (!hasOwn(exceptions, key)) continue;
      const exception = exceptions[key];
      if (!isRecord(exception) || !isRecord(exception.task)) continue;
      if (!isPlainObject(exception) || hasGoalHistory(exception.task)) return true;
    }
  }
  const revisions = state.revisions as unknown[];
  for (let i = 0; i < revisions.length; i += 1) {
    const revision = revisions[i];
    if (!isRecord(revision) || !isRecord(revision.task)) continue;
    if (hasGoalHistory(revision.task)) return true;
    if (revision.stopped === true && hasNoOwnKeys(revision.task)) return true;
  }
  return false;
}

function hasGoalHistory(record: Record<string, unknown>): boolean {
  const structure = record.structure;
  return isRecord(structure) && isRecord(structure.goal) && structure.goal.progressHistory !== undefined;
}

/** `Object.keys(record).length === 0` without the list. */
function hasNoOwnKeys(record: Record<string, unknown>): boolean {
  for (const key in record) if (hasOwn(record, key)) return false;
  return true;
}

/**
 * A date text that passed the check and whose fraction of a second has more than three digits, the
 * one form `trimIsoFraction` changes among valid dates (their only "T" stands after the day).
 */
function hasLongFraction(value: unknown): boolean {
  return (
    typeof value === 'string' &&
    value.length >= 24 &&
    value.charCodeAt(19) === 46 /* . */ &&
    isDigit(value.charCodeAt(20)) &&
    isDigit(value.charCodeAt(21)) &&
    isDigit(value.charCodeAt(22)) &&
    isDigit(value.charCodeAt(23))
  );
}

function isDigit(code: number): boolean {
  return code >= 48 && code <= 57;
}

/**
 * `needsRepair` of a record `validateTask` accepted: its dates are valid texts, its type is known
 * and its numbers are within their ranges, so only long fractions, goal histories, the repetition
 * state and the unchecked `archivedAt` are left to look at.
 */
function validTaskNeedsRepair(record: Record<string, unknown>): boolean {
  if (
    (hasLongFraction(record.createdAt) && hasOwn(record, 'createdAt')) ||
    (hasLongFraction(record.updatedAt) && hasOwn(record, 'updatedAt')) ||
    (record.archivedAt !== undefined &&
      trimIsoFraction(record.archivedAt) !== record.archivedAt &&
      hasOwn(record, 'archivedAt')) ||
    (hasLongFraction(record.deadline) && hasOwn(record, 'deadline')) ||
    (hasLongFraction(record.startTime) && hasOwn(record, 'startTime')) ||
    (hasLongFraction(record.endTime) && hasOwn(record, 'endTime')) ||
    (hasLongFraction(record.scheduledStart) && hasOwn(record, 'scheduledStart')) ||
    (hasLongFraction(record.scheduledEnd) && hasOwn(record, 'scheduledEnd')) ||
    (hasLongFraction(record.reminderAt) && hasOwn(record, 'reminderAt')) ||
    (hasLongFraction(record.recurrenceStartDate) && hasOwn(record, 'recurrenceStartDate')) ||
    (hasLongFraction(record.recurrenceEndDate) && hasOwn(record, 'recurrenceEndDate'))
  ) {
    return true;
  }
  const days = record.completedDates as unknown[];
  for (let i = 0; i < days.length; i += 1) if (hasLongFraction(days[i])) return true;
  if (hasGoalHistory(record)) return true;
  return stateNeedsRepair(record.recurrenceState);
}

function withCleanGoalHistory<T extends Record<string, unknown>>(record: T): T {
  const structure = record.structure;
  if (!isRecord(structure) || !isRecord(structure.goal) || structure.goal.progressHistory === undefined)
    return record;
  const goal: Record<string, unknown> = { ...structure.goal };
  const history = sanitizeProgressHistory(goal.progressHistory);
  if (history) goal.progressHistory = history;
  else delete goal.progressHistory;
  return { ...record, structure: { ...structure, goal } };
}

/**
 * A repaired and validated copy of a stored task, or null when it cannot be made valid. A repair
 * moves `updatedAt` to `now` (epoch ms), or just past the stored time when that lies ahead.
 */
export function normalizeTask(value: unknown, now: number): Task | null {
  if (!isPlainObject(value)) return null;
  // Nearly every stored task is valid as it is: checked first, such a task needs only the few
  // repairs a valid task can still take looked for, without reading its dates a second time.
  let valid = true;
  try {
    validateTask(value);
  } catch {
    valid = false;
  }
  if (valid ? !validTaskNeedsRepair(value) : !needsRepair(value))
    return valid ? (value as unknown as Task) : null;
  return repairedTaskCopy(value, now);
}

/**
 * `normalizeTask` without its shortcuts: the repairs applied to a shallow copy, then the check.
 * Exported for the test that compares the two.
 */
export function repairedTaskCopy(value: Record<string, unknown>, now: number): Task | null {
  let task: Record<string, unknown> = { ...value };
  for (const field of trimmedTimeFields) {
    if (hasOwn(task, field)) task[field] = trimIsoFraction(task[field]);
  }
  if (Array.isArray(task.completedDates))
    task.completedDates = task.completedDates.map((day) => trimIsoFraction(day));
  task = withCleanGoalHistory(task);
  if (typeof task.taskType !== 'string' || !taskTypes.includes(task.taskType)) {
    task.taskType = task.taskCategory === 'reminder' ? 'reminder' : 'schedule';
  }
  if (typeof task.estimatedMinutes === 'number' && Number.isFinite(task.estimatedMinutes)) {
    task.estimatedMinutes = Math.min(10_080, Math.max(0, task.estimatedMinutes));
  }
  if (typeof task.priority === 'number' && Number.isFinite(task.priority)) {
    task.priority = Math.min(100, Math.max(0, task.priority));
  }
  const state = task.recurrenceState;
  if (isRecord(state) && Array.isArray(state.revisions)) {
    let filled = false;
    const exceptions: Record<string, unknown> = {};
    if (isRecord(state.exceptions)) {
      for (const key of Object.keys(state.exceptions)) {
        const exception = state.exceptions[key];
        const cleaned =
          isRecord(exception) && isRecord(exception.task)
            ? { ...exception, task: withCleanGoalHistory(exception.task) }
            : exception;
        Object.defineProperty(exceptions, key, {
          value: cleaned,
          writable: true,
          enumerable: true,
          configurable: true,
        });
      }
    }
    const own = editableSnapshotOf(task);
    const revisions = state.revisions.map((revision: unknown) => {
      if (!isRecord(revision)) return revision;
      const snapshot = isRecord(revision.task) ? withCleanGoalHistory(revision.task) : revision.task;
      if (revision.stopped === true && isRecord(snapshot) && Object.keys(snapshot).length === 0) {
        filled = true;
        return { ...revision, task: { ...own } };
      }
      return snapshot === revision.task ? revision : { ...revision, task: snapshot };
    });
    task.recurrenceState = {
      ...state,
      exceptions: isRecord(state.exceptions) ? exceptions : state.exceptions,
      revisions,
    };
    if (filled) {
      const previous = parseDayOrDateTime(task.updatedAt) ?? parseDayOrDateTime(task.createdAt);
      const bumped = previous ? Math.max(now, previous.getTime() + 1) : now;
      task.updatedAt = new Date(bumped).toISOString();
    }
  }
  try {
    return validateTask(task) as Task;
  } catch {
    return null;
  }
}
