// Conversions between stored task dates and form inputs, and the small
// reshapes the editor applies: the all-day switch, the schedule/reminder
// switch, the clean-up of time fields on save, the alignment of a newly added
// repeat rule, the default goal outcome and a new task's defaults per page.
// Each takes records and returns new ones.

import { parseDayOrDateTime, shiftDayKey, toDayKey, type DayKey } from '../../model/dayKey';
import { retimeRecurrenceRule } from '../../model/recurrence';
import { createTask, type Task } from '../../model/task';
import { setRuleAllDay } from '../recurrence/recurrenceRules';
import type { TaskPage } from '../lists/taskList';

export type CalendarMode = 'month' | 'week' | 'day';
export type WeekStart = 'monday' | 'sunday';

export interface CalendarRange {
  first: DayKey;
  last: DayKey;
  days: DayKey[];
}

/** The series fields the editor copies or clears as one block. */
export const recurrenceFields = [
  'recurrenceFrequency',
  'recurrenceRule',
  'recurrenceStartDate',
  'recurrenceEndDate',
  'recurringDays',
  'monthlyDay',
  'yearlyMonth',
  'yearlyDay',
  'recurrenceState',
] as const;

/** The time fields of the all-day switch, starts before ends. */
const timeFields = ['scheduledStart', 'startTime', 'scheduledEnd', 'endTime'] as const;
const startFields: readonly string[] = ['scheduledStart', 'startTime'];

const has = (value: unknown): value is string => typeof value === 'string' && value !== '';
const pad2 = (n: number) => String(n).padStart(2, '0');
const isDay = (text: string) => text.length === 10;

function noonOf(day: DayKey): Date {
  return new Date(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)), 12);
}

function weekdayIndex(day: DayKey, weekStart: WeekStart): number {
  const weekday = noonOf(day).getDay();
  return weekStart === 'sunday' ? weekday : (weekday + 6) % 7;
}

/** The days a calendar view shows around a day. */
export function calendarRange(
  day: DayKey,
  mode: CalendarMode,
  weekStart: WeekStart = 'monday',
): CalendarRange {
  let first = day;
  let count = 1;
  if (mode === 'month') {
    const firstOfMonth = `${day.slice(0, 8)}01`;
    const offset = weekdayIndex(firstOfMonth, weekStart);
    const date = noonOf(firstOfMonth);
    const monthDays = new Date(date.getFullYear(), date.getMonth() + 1, 0, 12).getDate();
    first = shiftDayKey(firstOfMonth, -offset);
    count = Math.ceil((offset + monthDays) / 7) * 7;
  } else if (mode === 'week') {
    first = shiftDayKey(day, -weekdayIndex(day, weekStart));
    count = 7;
  }
  const days = Array.from({ length: count }, (_, i) => shiftDayKey(first, i));
  return { first, last: days[days.length - 1], days };
}

/** "YYYY-MM-DDTHH:mm" followed by ":00", in local time. */
export function localDateTimeText(date: Date): string {
  return `${toDayKey(date)}T${pad2(date.getHours())}:${pad2(date.getMinutes())}:00`;
}

const ZONED = /(?:Z|[+-]\d{2}:?\d{2})$/i;

/** A stored value as the text of a date-time input. */
export function toDateTimeInput(value: string | undefined): string {
  if (!has(value)) return '';
  if (isDay(value)) return `${value}T00:00`;
  if (!ZONED.test(value.slice(10))) return value.slice(0, 16);
  const date = parseDayOrDateTime(value);
  return date ? localDateTimeText(date).slice(0, 16) : '';
}

/** The text of a date-time input as a stored value; absent for an empty input. */
export function fromDateTimeInput(text: string): string | undefined {
  if (text === '') return undefined;
  return text.length === 16 ? `${text}:00` : text;
}

/** The local day of a stored value, or the empty text. */
export function dayOfValue(value: string | undefined): DayKey | '' {
  const date = parseDayOrDateTime(value);
  return date ? toDayKey(date) : '';
}

function timedText(day: DayKey, hours: number, minutes: number): string {
  const date = new Date(
    Number(day.slice(0, 4)),
    Number(day.slice(5, 7)) - 1,
    Number(day.slice(8, 10)),
    hours,
    minutes,
  );
  return localDateTimeText(date);
}

function startOf(task: Task): string | undefined {
  return has(task.scheduledStart) ? task.scheduledStart : has(task.startTime) ? task.startTime : undefined;
}

/** The task switched between all-day and timed, its rule along with it. */
export function setAllDay(task: Task, allDay: boolean): Task {
  const next: Task = { ...task, calendarAllDay: allDay };
  if (allDay) {
    for (const field of timeFields) {
      if (!has(next[field])) continue;
      const day = dayOfValue(next[field]);
      if (day === '') delete next[field];
      else next[field] = day;
    }
  } else {
    const refText = startOf(task);
    const refDate =
      refText === undefined
        ? null
        : isDay(refText)
          ? parseDayOrDateTime(timedText(refText, 9, 0))
          : parseDayOrDateTime(refText);
    const estimate = task.estimatedMinutes;
    const length =
      typeof estimate === 'number' && Number.isFinite(estimate) && estimate > 0 ? Math.round(estimate) : 60;
    for (const field of timeFields) {
      const value = next[field];
      if (!has(value) || !isDay(value)) continue;
      if (startFields.includes(field)) {
        next[field] = `${value}T09:00:00`;
        continue;
      }
      const endDay = parseDayOrDateTime(value);
      if (!refDate || !endDay) {
        next[field] = `${value}T10:00:00`;
        continue;
      }
      let end = new Date(
        endDay.getFullYear(),
        endDay.getMonth(),
        endDay.getDate(),
        refDate.getHours(),
        refDate.getMinutes() + length,
      );
      if (end.getTime() <= refDate.getTime()) end = new Date(refDate.getTime() + length * 60_000);
      next[field] = localDateTimeText(end);
    }
  }
  const rule = next.recurrenceRule;
  if (rule && (rule.allDay === true) !== allDay) {
    let converted = setRuleAllDay(rule, allDay);
    const start = startOf(next);
    if (!allDay && start !== undefined && !isDay(start)) {
      const date = parseDayOrDateTime(start);
      if (date) converted = retimeRecurrenceRule(converted, date);
    }
    next.recurrenceRule = converted;
  }
  return next;
}

export function isReminderType(task: Task): boolean {
  return task.taskType === 'reminder';
}

export function hasDeadlinePurpose(task: Task): boolean {
  const purpose = task.taskCategory;
  return has(purpose) && purpose !== 'schedule' && purpose !== 'one_time' && purpose !== 'reminder';
}

/** The task as a schedule or as a reminder, its times carried over. */
export function switchTaskType(task: Task, type: 'schedule' | 'reminder'): Task {
  const start = startOf(task);
  if (type === 'reminder') {
    const next: Task = { ...task, taskType: 'reminder', taskCategory: 'reminder' };
    if (!has(next.reminderAt) && start !== undefined) next.reminderAt = start;
    return next;
  }
  const next: Task = { ...task, taskType: 'schedule', taskCategory: 'schedule' };
  if (start === undefined && has(task.reminderAt)) {
    next.scheduledStart = task.reminderAt;
    next.startTime = task.reminderAt;
    if (isDay(task.reminderAt)) next.calendarAllDay = true;
  }
  return next;
}

/** The time fields cleaned up for saving: a reminder keeps `reminderAt`, a schedule its times. */
export function reconcileReminderFields(task: Task, previous: Task | undefined, isNew: boolean): Task {
  const reminder = isReminderType(task);
  const changed = !isNew && previous !== undefined && reminder !== isReminderType(previous);
  if (!isNew && !changed) return task;
  const next: Task = { ...task };
  if (reminder) {
    if (!has(next.reminderAt)) {
      const source = [task.scheduledStart, task.startTime, ...(isNew ? [task.deadline] : [])].find(has);
      if (source !== undefined) next.reminderAt = source;
    }
    for (const field of timeFields) delete next[field];
    if (isNew) delete next.deadline;
    return next;
  }
  delete next.reminderAt;
  if (isNew && !hasDeadlinePurpose(next) && startOf(next) !== undefined) delete next.deadline;
  return next;
}

/** A repeat rule added in this edit, aligned with the task's all-day state and start clock. */
export function alignNewRuleAllDay(task: Task, previous: Task | undefined): Task {
  let rule = task.recurrenceRule;
  if (!rule || previous?.recurrenceRule) return task;
  const reminder = isReminderType(task);
  const reference = reminder ? (has(task.reminderAt) ? task.reminderAt : undefined) : startOf(task);
  const allDay =
    !reminder && typeof task.calendarAllDay === 'boolean'
      ? task.calendarAllDay
      : reference !== undefined
        ? isDay(reference)
        : rule.allDay === true;
  if ((rule.allDay === true) !== allDay) rule = setRuleAllDay(rule, allDay);
  if (!allDay && reference !== undefined && !isDay(reference)) {
    const date = parseDayOrDateTime(reference);
    if (date) rule = retimeRecurrenceRule(rule, date);
  }
  return rule === task.recurrenceRule ? task : { ...task, recurrenceRule: rule };
}

/** A goal without an outcome takes the task's title as its outcome. */
export function defaultGoalTarget(task: Task): Task {
  const goal = task.structure?.goal;
  if (!goal || !(typeof goal.target !== 'string' || goal.target.trim() === '') || task.title.trim() === '') {
    return task;
  }
  return {
    ...task,
    structure: {
      ...task.structure,
      kind: task.structure?.kind ?? 'goal',
      goal: { ...goal, target: task.title.trim() },
    },
  };
}

/** A new task as the page's new-task button starts it. */
export function newTaskDefaults(page: TaskPage, selectedDay: DayKey | undefined, now: number): Task {
  const overrides: Partial<Task> = { notificationNotifyAtEnd: false };
  if (page === 'goals') overrides.structure = { goal: { target: '' } };
  if (page === 'calendar' && selectedDay !== undefined) {
    overrides.scheduledStart = selectedDay;
    overrides.startTime = selectedDay;
    overrides.calendarAllDay = true;
  }
  return createTask(overrides, now);
}
