// A task as a row of the backend's `tasks` table and back. Device-local fields
// (sharing, calendar links, notification texts) have no column: they are never
// uploaded and keep their local values when a row is adopted.

import { strictDayKey } from '../../model/dayKey';
import { hasGoalStepState } from '../../model/goalSteps';
import { normalizeRecurrenceRule } from '../../model/recurrenceRule';
import type { Task } from '../../model/task';
import { sanitizeTaskAttachments } from '../../model/structureCommon';
import { sanitizeTaskStructure } from '../../model/taskStructure';
import { isRecord } from '../../model/util';
import { fromRowInstant, rowInstantMs, rowLocalDay, toRowInstant } from './timestamps';

export type TaskRow = Record<string, unknown>;

/** The structure key that keeps the plain days of an all-day task across time zones. */
export const DATE_ONLY_MARKER = '__quilloraDateOnly';

const ALL_DAY_COLUMNS = [
  ['start_time', 'startTime'],
  ['end_time', 'endTime'],
  ['scheduled_start', 'scheduledStart'],
  ['scheduled_end', 'scheduledEnd'],
] as const;

const TEMPLATES = new Set(['general', 'class', 'project', 'shopping', 'appointment', 'routine']);
const TASK_CATEGORIES = new Set(['one_time', 'recurring', 'habit', 'schedule', 'reminder', 'list', 'other']);
const FREQUENCIES = new Set(['daily', 'weekly', 'monthly', 'yearly']);

const own = (value: object, key: string) => Object.prototype.hasOwnProperty.call(value, key);
const orNull = (value: unknown) => (value === undefined ? null : value);

function localMidnightInstant(value: unknown): unknown {
  const day = typeof value === 'string' ? strictDayKey(value.slice(0, 10)) : undefined;
  return day ? toRowInstant(day) : orNull(value);
}

function uploadStructure(task: Task, deadlineInstant: unknown): Record<string, unknown> | null {
  if (!isRecord(task.structure)) return null;
  const copy: Record<string, unknown> = { ...task.structure };
  delete copy[DATE_ONLY_MARKER];
  const fixed = copy.fixedDeadlineAt;
  const deadline = task.deadline;
  delete copy.fixedDeadlineAt;
  if (
    typeof fixed === 'string' &&
    typeof deadline === 'string' &&
    strictDayKey(deadline) !== deadline &&
    typeof deadlineInstant === 'string' &&
    rowInstantMs(toRowInstant(fixed)) === rowInstantMs(deadlineInstant)
  ) {
    copy.fixedDeadlineAt = deadlineInstant;
  }
  return copy;
}

function uploadRecurrenceState(task: Task): unknown {
  const rule = task.recurrenceRule === undefined ? undefined : normalizeRecurrenceRule(task.recurrenceRule);
  const state = isRecord(task.recurrenceState) ? { ...task.recurrenceState } : undefined;
  if (rule) return { exceptions: {}, revisions: [], ...state, rule };
  if (!state) return null;
  delete state.rule;
  return state;
}

/** The row of a task, in the mapper's column order. */
export function taskToRow(task: Task, userId: string, updatedAt?: string, now = Date.now()): TaskRow {
  const deadline = task.deadline === undefined ? null : toRowInstant(task.deadline);
  let structure = uploadStructure(task, deadline);
  const row: TaskRow = {
    id: task.id,
    attachments: orNull(task.attachments),
    calendar_all_day: task.calendarAllDay === true,
    structure,
  };
  if (hasGoalStepState(task)) row.goal_step_sync_version = 1;
  Object.assign(row, {
    deleted_at: null,
    user_id: userId,
    title: typeof task.title === 'string' ? task.title : '',
    note: typeof task.note === 'string' ? task.note : '',
    deadline,
    estimated_minutes: typeof task.estimatedMinutes === 'number' ? task.estimatedMinutes : 30,
    priority: typeof task.priority === 'number' ? task.priority : 50,
    category: typeof task.category === 'string' && task.category !== '' ? task.category : '其他',
    is_completed: task.isCompleted === true,
    task_type: orNull(task.taskType),
    completed_dates: Array.isArray(task.completedDates) ? task.completedDates : [],
    recurring_days: orNull(task.recurringDays),
    habit_duration_days: null,
    template: orNull(task.template),
    task_category: orNull(task.taskCategory),
    recurrence_frequency: orNull(task.recurrenceFrequency),
    recurrence_state: uploadRecurrenceState(task),
    notification_lead_minutes: orNull(task.notificationLeadMinutes),
    notification_notify_at_end: orNull(task.notificationNotifyAtEnd),
    recurrence_start_date: localMidnightInstant(task.recurrenceStartDate),
    recurrence_end_date: localMidnightInstant(task.recurrenceEndDate),
    recurrence_start_day: orNull(rowLocalDayOfTask(task.recurrenceStartDate)),
    recurrence_end_day: orNull(rowLocalDayOfTask(task.recurrenceEndDate)),
    habit_metric: null,
    monthly_day: orNull(task.monthlyDay),
    yearly_month: orNull(task.yearlyMonth),
    yearly_day: orNull(task.yearlyDay),
    start_time: task.startTime === undefined ? null : toRowInstant(task.startTime),
    end_time: task.endTime === undefined ? null : toRowInstant(task.endTime),
    reminder_at: task.reminderAt === undefined ? null : toRowInstant(task.reminderAt),
    location: orNull(task.location),
    shopping_items: orNull(task.shoppingItems),
    progress: orNull(task.progress),
    scheduled_start: task.scheduledStart === undefined ? null : toRowInstant(task.scheduledStart),
    scheduled_end: task.scheduledEnd === undefined ? null : toRowInstant(task.scheduledEnd),
    archived_at: orNull(task.archivedAt),
    created_at: task.createdAt ?? new Date(now).toISOString(),
    updated_at: updatedAt ?? task.updatedAt ?? task.createdAt ?? new Date(now).toISOString(),
  });
  if (task.calendarAllDay === true) {
    const fields: Record<string, { day: string; timestamp: unknown }> = {};
    for (const [column, field] of ALL_DAY_COLUMNS) {
      const value = task[field];
      if (typeof value === 'string' && strictDayKey(value) === value) {
        fields[column] = { day: value, timestamp: row[column] };
      }
    }
    if (Object.keys(fields).length > 0) {
      structure = { ...(structure ?? {}), [DATE_ONLY_MARKER]: { version: 1, fields } };
      row.structure = structure;
    }
  }
  return row;
}

function rowLocalDayOfTask(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  return strictDayKey(value.slice(0, 10)) ?? rowLocalDay(value);
}

function roundedWhenFinite(value: unknown): unknown {
  return typeof value === 'number' && Number.isFinite(value) ? Math.round(value) : value;
}

/** The row pushed for a task: its own time as `updated_at`, whole numbers, the habit columns. */
export function taskRowForUpload(task: Task, userId: string, now = Date.now()): TaskRow {
  const row = taskToRow(task, userId, task.updatedAt ?? task.createdAt, now);
  for (const column of ['priority', 'estimated_minutes', 'progress', 'notification_lead_minutes']) {
    row[column] = roundedWhenFinite(row[column]);
  }
  row.habit_metric = orNull(task.habitMetric);
  row.habit_duration_days = orNull(task.habitDurationDays);
  return row;
}

// ---------------------------------------------------------------------------
// Download

const ZONED = /(?:Z|[+-]\d{2}:?\d{2})$/i;

/** The plain day a marker records for a column, when the marker and the column agree on the instant. */
function markedDay(marker: unknown, column: string, value: unknown): string | undefined {
  if (!isRecord(marker) || marker.version !== 1 || !isRecord(marker.fields)) return undefined;
  const entry = own(marker.fields, column) ? marker.fields[column] : undefined;
  if (!isRecord(entry)) return undefined;
  const day = entry.day;
  const stamp = entry.timestamp;
  if (typeof day !== 'string' || strictDayKey(day) !== day) return undefined;
  if (typeof stamp !== 'string' || typeof value !== 'string') return undefined;
  if (!ZONED.test(stamp) || !ZONED.test(value)) return undefined;
  const a = rowInstantMs(stamp);
  const b = rowInstantMs(value);
  return a !== null && a === b ? day : undefined;
}

function isScheduleKind(row: TaskRow): boolean {
  return row.task_type === 'schedule' || row.task_category === 'schedule' || row.task_category === 'one_time';
}

/** A task from a row, field by field as the row carries them. */
export function taskFromRow(row: TaskRow): Task {
  const task: Record<string, unknown> = { id: row.id };
  const rawStructure = isRecord(row.structure) ? row.structure : undefined;
  const allDay = row.calendar_all_day === true;
  const marker = allDay ? rawStructure?.[DATE_ONLY_MARKER] : undefined;

  if (own(row, 'attachments')) task.attachments = sanitizeTaskAttachments(row.attachments) ?? [];
  if (own(row, 'calendar_all_day')) task.calendarAllDay = allDay;
  const structure = sanitizeTaskStructure(rawStructure) as Record<string, unknown> | undefined;
  task.title = typeof row.title === 'string' ? row.title : '';
  task.note = typeof row.note === 'string' ? row.note : '';

  const openEnded = row.end_time == null && row.scheduled_end == null;
  const dated = (column: string, dayAtMidnight: boolean): unknown => {
    const value = row[column];
    if (value === null || value === undefined) return undefined;
    return markedDay(marker, column, value) ?? fromRowInstant(value, dayAtMidnight);
  };

  if (row.deadline !== null && row.deadline !== undefined) {
    const fixed = rawStructure?.fixedDeadlineAt;
    const fixedMs = rowInstantMs(fixed);
    if (fixedMs !== null && fixedMs === rowInstantMs(row.deadline)) {
      const text = fromRowInstant(row.deadline, false);
      task.deadline = text;
      if (structure) structure.fixedDeadlineAt = text;
    } else {
      task.deadline = fromRowInstant(row.deadline, true);
      if (structure) delete structure.fixedDeadlineAt;
    }
  } else {
    if (structure) delete structure.fixedDeadlineAt;
    if (!isScheduleKind(row)) {
      const end = row.end_time ?? row.scheduled_end;
      if (end !== null && end !== undefined) task.deadline = fromRowInstant(end, false);
    }
  }
  if (structure) task.structure = structure;

  if (typeof row.estimated_minutes === 'number') task.estimatedMinutes = row.estimated_minutes;
  if (typeof row.priority === 'number') task.priority = row.priority;
  if (typeof row.category === 'string') task.category = row.category;
  task.isCompleted = Boolean(row.is_completed) && row.is_completed !== 'false';
  if (typeof row.task_type === 'string') task.taskType = row.task_type;
  task.completedDates = Array.isArray(row.completed_dates) ? row.completed_dates : [];
  if (Array.isArray(row.recurring_days)) task.recurringDays = row.recurring_days;
  if (typeof row.template === 'string' && TEMPLATES.has(row.template)) task.template = row.template;
  if (typeof row.task_category === 'string' && TASK_CATEGORIES.has(row.task_category))
    task.taskCategory = row.task_category;
  if (typeof row.recurrence_frequency === 'string' && FREQUENCIES.has(row.recurrence_frequency))
    task.recurrenceFrequency = row.recurrence_frequency;
  if (isRecord(row.recurrence_state)) {
    const { rule, ...state } = row.recurrence_state;
    const recurrenceRule = normalizeRecurrenceRule(rule);
    if (recurrenceRule) task.recurrenceRule = recurrenceRule;
    const exceptions = isRecord(state.exceptions) ? state.exceptions : {};
    const revisions = Array.isArray(state.revisions) ? state.revisions : [];
    if (Object.keys(exceptions).length > 0 || revisions.length > 0) {
      task.recurrenceState = { ...state, exceptions, revisions };
    }
  }
  if (typeof row.notification_lead_minutes === 'number')
    task.notificationLeadMinutes = row.notification_lead_minutes;
  if (typeof row.notification_notify_at_end === 'boolean')
    task.notificationNotifyAtEnd = row.notification_notify_at_end;
  if (typeof row.monthly_day === 'number') task.monthlyDay = row.monthly_day;
  if (typeof row.yearly_month === 'number') task.yearlyMonth = row.yearly_month;
  if (typeof row.yearly_day === 'number') task.yearlyDay = row.yearly_day;

  const startAtDay = allDay && openEnded;
  const start = dated('start_time', startAtDay);
  if (start !== undefined) task.startTime = start;
  const end = dated('end_time', false);
  if (end !== undefined) task.endTime = end;
  const scheduledStart = dated('scheduled_start', startAtDay);
  if (scheduledStart !== undefined) task.scheduledStart = scheduledStart;
  const scheduledEnd = dated('scheduled_end', false);
  if (scheduledEnd !== undefined) task.scheduledEnd = scheduledEnd;
  if (typeof row.reminder_at === 'string') task.reminderAt = fromRowInstant(row.reminder_at, false);
  if (typeof row.location === 'string') task.location = row.location;
  if (Array.isArray(row.shopping_items)) task.shoppingItems = row.shopping_items;
  if (typeof row.progress === 'number') task.progress = row.progress;
  if (typeof row.archived_at === 'string') task.archivedAt = row.archived_at;
  if (typeof row.created_at === 'string') task.createdAt = row.created_at;
  if (typeof row.updated_at === 'string') task.updatedAt = row.updated_at;
  if (row.wechat_cloud_reminder === true && typeof row.reminder_at === 'string')
    task.weChatCloudReminderAt = row.reminder_at;
  return task as Task;
}

/** `taskFromRow` with the habit columns, the repetition days and the row format's defaults. */
export function taskFromPulledRow(row: TaskRow): Task {
  const task = taskFromRow(row);
  if (typeof row.habit_metric === 'string') task.habitMetric = row.habit_metric;
  if (typeof row.habit_duration_days === 'number') task.habitDurationDays = row.habit_duration_days;
  const startDay = rowLocalDay(row.recurrence_start_day) ?? rowLocalDay(row.recurrence_start_date);
  const endDay = rowLocalDay(row.recurrence_end_day) ?? rowLocalDay(row.recurrence_end_date);
  if (startDay) task.recurrenceStartDate = startDay;
  if (endDay) task.recurrenceEndDate = endDay;
  task.estimatedMinutes ??= 30;
  task.priority ??= 50;
  task.category ??= '';
  (task as { taskType?: string }).taskType ??= 'schedule';
  return task;
}
