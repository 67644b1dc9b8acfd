// Turning whatever the model answered into valid tasks: the reply parser, the
// adaptation of extraction replies (a stated day, the reminder lead, the
// repetition switch), the task sanitiser, and the edit-patch sanitiser used by
// the assistant's edit proposals. Anything the model got wrong beyond repair
// is `format`; defaults the sanitiser had to fill are remembered per task.

import { parseDayOrDateTime, strictDayKey, toDayKey } from '../model/dayKey';
import { normalizeRecurrenceRule } from '../model/recurrenceRule';
import { validateTask, type Task } from '../model/task';
import { isRecord, randomId } from '../model/util';
import { cloudError } from './errors';

export const MAX_AI_TASKS = 100;
const MAX_TITLE = 240;
const MAX_NOTE = 8_000;
const MAX_ITEMS = 200;

export type GuessedField = 'taskType' | 'note' | 'estimatedMinutes' | 'priority' | 'category';

const guessed = new WeakMap<object, ReadonlySet<GuessedField>>();

/** The fields the sanitiser filled with defaults for this task; empty for any other task. */
export function aiGuessedFields(task: object): ReadonlySet<GuessedField> {
  return guessed.get(task) ?? new Set();
}

/** The reply content as JSON, without a surrounding fence of three back-quotes; `format` otherwise. */
export function parseModelJson(text: string): unknown {
  const unfenced = text
    .trim()
    .replace(/^```(?:json)?\s*/i, '')
    .replace(/\s*```$/, '');
  try {
    return JSON.parse(unfenced) as unknown;
  } catch {
    throw cloudError('format');
  }
}

// ---------------------------------------------------------------------------
// Extraction replies

const LEGACY_REPETITION = [
  'recurrenceFrequency',
  'recurringDays',
  'monthlyDay',
  'yearlyMonth',
  'yearlyDay',
  'recurrenceStartDate',
  'recurrenceEndDate',
  'recurrenceRule',
] as const;

function isRealDay(value: unknown): value is string {
  return typeof value === 'string' && value.length === 10 && strictDayKey(value) !== undefined;
}

/**
 * One extracted task as the sanitiser takes it: the stated lead becomes the
 * notification lead, a stated day without a time becomes an all-day start, and
 * a task the model did not mark as repeating loses every repetition field.
 */
export function adaptExtractedTask(item: unknown): unknown {
  if (!isRecord(item)) return item;
  const task: Record<string, unknown> = { ...item };
  if (task.reminderLeadMinutes !== undefined) {
    task.notificationLeadMinutes = task.reminderLeadMinutes;
    delete task.reminderLeadMinutes;
  }
  if (task.date !== undefined && task.date !== null) {
    if (!isRealDay(task.date)) throw cloudError('format');
    const hasTime = [task.scheduledStart, task.startTime, task.reminderAt].some(
      (value) => value !== undefined && value !== null,
    );
    if (!hasTime) {
      task.scheduledStart = task.date;
      task.calendarAllDay = true;
    }
  }
  delete task.date;
  if (task.recurrenceEnabled === false) for (const field of LEGACY_REPETITION) delete task[field];
  delete task.recurrenceEnabled;
  return task;
}

/** Whether a photo task's note is longer than the sanitiser would keep (photos fail instead of cutting). */
export function hasOverlongNote(item: unknown): boolean {
  return isRecord(item) && typeof item.note === 'string' && item.note.length > MAX_NOTE;
}

/** The replies' task list adapted: at most 100 tasks, else `format`. */
export function adaptExtractedTasks(tasks: unknown): unknown[] {
  if (!Array.isArray(tasks) || tasks.length > MAX_AI_TASKS) throw cloudError('format');
  return tasks.map(adaptExtractedTask);
}

// ---------------------------------------------------------------------------
// The task sanitiser

const COPIED_FIELDS = [
  'title',
  'note',
  'deadline',
  'estimatedMinutes',
  'priority',
  'category',
  'taskType',
  'completedDates',
  'recurringDays',
  'template',
  'taskCategory',
  'recurrenceFrequency',
  'notificationLeadMinutes',
  'notificationNotifyAtEnd',
  'monthlyDay',
  'yearlyMonth',
  'yearlyDay',
  'startTime',
  'endTime',
  'reminderAt',
  'location',
  'shoppingItems',
  'progress',
  'scheduledStart',
  'scheduledEnd',
  'archivedAt',
  'calendarAllDay',
  'structure',
  'habitMetric',
  'habitDurationDays',
] as const;

const DATE_FIELDS = [
  'deadline',
  'startTime',
  'endTime',
  'reminderAt',
  'scheduledStart',
  'scheduledEnd',
  'recurrenceStartDate',
  'recurrenceEndDate',
] as const;

const FREQUENCIES: ReadonlySet<unknown> = new Set(['daily', 'weekly', 'monthly', 'yearly']);

const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const isIntegerIn = (value: unknown, min: number, max: number): value is number =>
  Number.isInteger(value) && (value as number) >= min && (value as number) <= max;
const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

function parsesAsDate(value: unknown): value is string {
  return typeof value === 'string' && parseDayOrDateTime(value) !== null;
}

function isValidDate2000(month: unknown, day: unknown): boolean {
  if (!isIntegerIn(month, 1, 12) || !isIntegerIn(day, 1, 31)) return false;
  return strictDayKey(`2000-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`) !== undefined;
}

function dropEndBeforeStart(task: Record<string, unknown>): void {
  const start = task.scheduledStart ?? task.startTime;
  const end = task.scheduledEnd ?? task.endTime;
  if (!parsesAsDate(start) || !parsesAsDate(end)) return;
  const endIsDay = end.length === 10;
  const before = endIsDay
    ? end < start.slice(0, 10)
    : (parseDayOrDateTime(end) as Date).getTime() < (parseDayOrDateTime(start) as Date).getTime();
  if (before) {
    delete task.scheduledEnd;
    delete task.endTime;
  }
}

function cleanStructure(structure: unknown, title: string): unknown {
  if (!isRecord(structure)) return structure;
  const out: Record<string, unknown> = { ...structure };
  for (const key of ['kind', 'items', 'goal', 'periodTarget', 'waitingFor', 'waitingWhat', 'timeframe', 'alarm']) {
    if (out[key] === null) delete out[key];
  }
  if (out.periodTarget !== undefined) {
    const target = out.periodTarget;
    if (isRecord(target) && target.period === 'week' && isIntegerIn(target.count, 1, 10_000)) {
      out.periodTarget = { period: 'week', count: target.count };
    } else delete out.periodTarget;
  }
  if (out.alarm !== undefined && !(isRecord(out.alarm) && typeof out.alarm.enabled === 'boolean')) delete out.alarm;
  if (isRecord(out.goal)) {
    const goal: Record<string, unknown> = { ...out.goal };
    if (typeof goal.target !== 'string' || goal.target.trim() === '') goal.target = title;
    for (const key of ['targetValue', 'currentValue', 'startValue', 'progress']) {
      if (goal[key] !== undefined && !isFiniteNumber(goal[key])) delete goal[key];
    }
    if (isFiniteNumber(goal.progress)) goal.progress = clamp(goal.progress, 0, 100);
    if (goal.targetDate !== undefined && !isRealDay(goal.targetDate)) delete goal.targetDate;
    for (const key of Object.keys(goal)) if (goal[key] === null) delete goal[key];
    out.goal = goal;
  }
  if (out.items !== undefined) {
    if (!Array.isArray(out.items) || out.items.length > MAX_ITEMS) throw cloudError('format');
    out.items = out.items
      .filter((item) => isRecord(item) && typeof item.title === 'string' && item.title.trim() !== '')
      .map((item) => {
        const entry: Record<string, unknown> = { ...(item as Record<string, unknown>) };
        if (entry.quantity === null) delete entry.quantity;
        if (entry.unit === null) delete entry.unit;
        return { ...entry, id: randomId(), isCompleted: false, source: 'input' };
      });
  }
  return out;
}

function completeRepetition(task: Record<string, unknown>, today: string): void {
  const anchor = [task.scheduledStart, task.startTime, task.recurrenceStartDate, task.reminderAt, task.deadline].find(
    (value): value is string => typeof value === 'string' && value.length >= 10,
  );
  const reference = strictDayKey(anchor?.slice(0, 10)) ?? today;
  const [year, month, day] = reference.split('-').map(Number);
  const weekday = new Date(Date.UTC(year, month - 1, day)).getUTCDay();
  const frequency = task.recurrenceFrequency;
  if (frequency === undefined) return;
  if (!FREQUENCIES.has(frequency)) {
    delete task.recurrenceFrequency;
    return;
  }
  if (frequency === 'weekly' && !(Array.isArray(task.recurringDays) && task.recurringDays.length > 0)) {
    task.recurringDays = [weekday];
  }
  if (frequency === 'monthly' && !isIntegerIn(task.monthlyDay, 1, 31)) task.monthlyDay = day;
  if (frequency === 'yearly' && !isValidDate2000(task.yearlyMonth, task.yearlyDay)) {
    task.yearlyMonth = month;
    task.yearlyDay = day;
  }
}

/** One model task as a valid `Task`, stamped with `stamp`; `format` when it cannot be made valid. */
export function sanitizeAiTask(item: unknown, stamp: string): Task {
  if (!isRecord(item)) throw cloudError('format');
  const title = item.title;
  if (typeof title !== 'string' || title.trim() === '' || title.length > MAX_TITLE) throw cloudError('format');
  const fill = new Set<GuessedField>();
  const task: Record<string, unknown> = {};
  for (const field of COPIED_FIELDS) {
    if (item[field] !== undefined && item[field] !== null) task[field] = item[field];
  }
  for (const field of ['recurrenceStartDate', 'recurrenceEndDate'] as const) {
    if (typeof item[field] === 'string') task[field] = item[field];
  }
  if (item.recurrenceRule !== undefined && item.recurrenceRule !== null) {
    const rule = normalizeRecurrenceRule(item.recurrenceRule);
    if (rule) task.recurrenceRule = rule;
  }

  task.title = title.trim();
  if (item.taskType === 'reminder' || item.taskType === 'schedule') task.taskType = item.taskType;
  else {
    task.taskType = 'schedule';
    fill.add('taskType');
  }
  if (typeof item.note === 'string') task.note = item.note.slice(0, MAX_NOTE);
  else {
    task.note = '';
    fill.add('note');
  }
  // The prompt has the model leave out minutes that are 0, so a missing value is 0.
  if (isFiniteNumber(item.estimatedMinutes)) task.estimatedMinutes = clamp(Math.round(item.estimatedMinutes), 0, 1_440);
  else {
    task.estimatedMinutes = item.estimatedMinutes === undefined ? 0 : 30;
    fill.add('estimatedMinutes');
  }
  if (isFiniteNumber(item.priority)) task.priority = clamp(item.priority, 0, 100);
  else {
    task.priority = 50;
    fill.add('priority');
  }
  if (typeof item.category === 'string' && item.category.trim() !== '') task.category = item.category.trim();
  else {
    task.category = '';
    fill.add('category');
  }

  for (const field of DATE_FIELDS) {
    if (task[field] !== undefined && !parsesAsDate(task[field])) delete task[field];
  }
  if (task.recurringDays !== undefined) {
    const days = Array.isArray(task.recurringDays)
      ? [...new Set(task.recurringDays.filter((day) => isIntegerIn(day, 0, 6)))]
      : [];
    if (days.length > 0) task.recurringDays = days;
    else delete task.recurringDays;
  }
  if (task.notificationLeadMinutes !== undefined && !isIntegerIn(task.notificationLeadMinutes, 0, 10_080))
    delete task.notificationLeadMinutes;
  for (const field of ['notificationNotifyAtEnd', 'calendarAllDay'] as const) {
    if (task[field] !== undefined && typeof task[field] !== 'boolean') delete task[field];
  }
  if (task.habitDurationDays !== undefined && !isIntegerIn(task.habitDurationDays, 1, 36_500))
    delete task.habitDurationDays;
  if (task.habitMetric !== undefined && !(typeof task.habitMetric === 'string' && task.habitMetric.length <= 200))
    delete task.habitMetric;
  if (
    typeof task.recurrenceStartDate === 'string' &&
    typeof task.recurrenceEndDate === 'string' &&
    task.recurrenceStartDate > task.recurrenceEndDate
  ) {
    delete task.recurrenceEndDate;
  }
  dropEndBeforeStart(task);
  if (task.structure !== undefined) task.structure = cleanStructure(task.structure, task.title as string);
  completeRepetition(task, toDayKey(new Date(stamp)));

  const candidate = {
    ...task,
    id: randomId(),
    createdAt: stamp,
    updatedAt: stamp,
    isCompleted: false,
    completedDates: [],
  };
  let valid: Task;
  try {
    valid = validateTask(candidate);
  } catch {
    throw cloudError('format');
  }
  guessed.set(valid, fill);
  return valid;
}

/** The reply's tasks (a list, `tasks`, or one task record) as valid tasks; 1 to 100, else `format`. */
export function sanitizeAiTasks(reply: unknown, nowMs: number): Task[] {
  const list = Array.isArray(reply)
    ? reply
    : isRecord(reply) && Array.isArray(reply.tasks)
      ? reply.tasks
      : isRecord(reply) && typeof reply.title === 'string'
        ? [reply]
        : [];
  if (list.length === 0 || list.length > MAX_AI_TASKS) throw cloudError('format');
  const stamp = new Date(nowMs).toISOString();
  return list.map((item) => sanitizeAiTask(item, stamp));
}

// ---------------------------------------------------------------------------
// Edit proposals

/** The usable members of an edit the model proposed; blank texts clear their field. */
export function sanitizeAiTaskEdit(patch: unknown): Partial<Task> {
  const source = isRecord(patch) ? patch : {};
  const out: Record<string, unknown> = {};
  if (typeof source.title === 'string' && source.title.trim() !== '') out.title = source.title.trim();
  if (typeof source.note === 'string') out.note = source.note;
  if (typeof source.category === 'string') out.category = source.category;
  for (const field of ['deadline', 'location'] as const) {
    if (typeof source[field] === 'string') out[field] = (source[field] as string).trim();
  }
  if (isFiniteNumber(source.priority)) out.priority = clamp(Math.round(source.priority), 0, 100);
  if (isFiniteNumber(source.estimatedMinutes))
    out.estimatedMinutes = clamp(Math.round(source.estimatedMinutes), 0, 1_440);
  if (source.taskType === 'schedule' || source.taskType === 'reminder') out.taskType = source.taskType;
  const pair = (value: unknown, first: string, second: string) => {
    if (typeof value !== 'string') return;
    if (value.trim() === '') {
      out[first] = '';
      out[second] = '';
    } else if (parsesAsDate(value.trim())) {
      out[first] = value.trim();
      out[second] = value.trim();
    }
  };
  pair(source.scheduledStart ?? source.startTime, 'scheduledStart', 'startTime');
  pair(source.scheduledEnd ?? source.endTime, 'scheduledEnd', 'endTime');
  if (typeof source.reminderAt === 'string') {
    if (source.reminderAt.trim() === '') out.reminderAt = '';
    else if (parsesAsDate(source.reminderAt.trim())) out.reminderAt = source.reminderAt.trim();
  }
  return out as Partial<Task>;
}
