// The repeat rule as the editor sees it: whether a rule fits the editor's
// controls, a rule built from a task's older repeat fields, a rule written
// back into a task, the one-line summaries, and the switch between all-day
// and timed. Pure functions; time is an argument.

import { parseDayOrDateTime, toDayKey, type DayKey } from '../../model/dayKey';
import {
  normalizeRecurrenceRule,
  untilZoneOf,
  zonedUntilInstant,
  type RecurrenceFrequency,
  type RecurrenceRule,
  type RecurrenceRulePart,
  type RecurrenceWeekday,
} from '../../model/recurrenceRule';
import type { Task } from '../../model/task';
import { formatWall, wallOfInstant } from '../../model/wallClock';
import type { TaskWorkspaceCopy } from '../copy';
import { dateTimeFormat } from '../../model/intl';

export const MAX_INTERVAL = 999;
export const MAX_COUNT = 100_000;
export const DEFAULT_COUNT = 10;
/** The ordinals the editor offers; -1 is the last. */
export const offeredOrdinals: readonly number[] = [1, 2, 3, 4, 5, -1];

export type WeekdayGroup = 'day' | 'weekday' | 'weekendDay';
export const weekdayGroups: Readonly<Record<WeekdayGroup, readonly number[]>> = {
  day: [0, 1, 2, 3, 4, 5, 6],
  weekday: [1, 2, 3, 4, 5],
  weekendDay: [0, 6],
};
const groupNames: readonly WeekdayGroup[] = ['day', 'weekday', 'weekendDay'];

/** The copy texts a rule summary uses. */
export type RuleCopy = Pick<
  TaskWorkspaceCopy,
  | 'customEvery'
  | 'customDays'
  | 'customWeeks'
  | 'customMonths'
  | 'customYears'
  | 'customDates'
  | 'customLast'
  | 'customLastDay'
  | 'customWeekPattern'
  | 'customDay'
  | 'customWeekday'
  | 'customWeekendDay'
  | 'customYearDays'
  | 'customYearWeeks'
  | 'customPositions'
  | 'customCount'
  | 'repeatEnd'
  | 'weekdayNames'
>;

const has = (value: unknown): value is string => typeof value === 'string' && value !== '';
const nonEmpty = <T>(list: readonly T[] | undefined): list is readonly T[] =>
  Array.isArray(list) && list.length > 0;

/** The group whose days are exactly the part's weekdays, when none of them has an ordinal. */
export function weekdayGroupOf(part: RecurrenceRulePart): WeekdayGroup | undefined {
  const weekdays = part.byWeekday;
  if (!nonEmpty(weekdays) || weekdays.some((weekday) => weekday.ordinal !== undefined)) return undefined;
  const days = [...new Set(weekdays.map((weekday) => weekday.day))].sort((a, b) => a - b);
  return groupNames.find((name) => {
    const group = weekdayGroups[name];
    return group.length === days.length && group.every((day, index) => days[index] === day);
  });
}

/** Whether the editor's controls can show the rule without losing anything. */
export function isSimpleRule(rule: RecurrenceRule): boolean {
  if (rule.rules.length !== 1) return false;
  const part = rule.rules[0];
  if (part.chinaDays !== undefined || nonEmpty(part.byYearDay) || nonEmpty(part.byWeekNo)) return false;
  const positions = part.bySetPosition;
  const hasPosition = nonEmpty(positions);
  if (hasPosition) {
    if (positions.length !== 1 || !offeredOrdinals.includes(positions[0])) return false;
    if (part.frequency !== 'monthly' && part.frequency !== 'yearly') return false;
    if (weekdayGroupOf(part) === undefined) return false;
  }
  const weekdays = part.byWeekday ?? [];
  const monthDays = part.byMonthDay ?? [];
  const months = part.byMonth ?? [];
  switch (part.frequency) {
    case 'daily':
      return weekdays.length === 0 && monthDays.length === 0 && months.length === 0;
    case 'weekly':
      return monthDays.length === 0 && months.length === 0 && weekdays.every((w) => w.ordinal === undefined);
    default: {
      if (part.frequency === 'monthly' && months.length > 0) return false;
      if (part.frequency === 'yearly' && weekdays.length > 0 && months.length === 0) return false;
      if (monthDays.some((day) => day < 0 && day !== -1)) return false;
      if (monthDays.length > 0 && weekdays.length > 0) return false;
      if (weekdays.length === 0) return true;
      if (hasPosition) return true;
      return (
        weekdays.length === 1 &&
        weekdays[0].ordinal !== undefined &&
        offeredOrdinals.includes(weekdays[0].ordinal)
      );
    }
  }
}

const pad2 = (n: number) => String(n).padStart(2, '0');

function localWallText(date: Date): string {
  return `${toDayKey(date)}T${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
}

/** A start text as "YYYY-MM-DD" or "YYYY-MM-DDTHH:mm:ss". */
function normalizeStartText(text: string): string {
  if (/^\d{4}-\d{2}-\d{2}$/.test(text)) return text;
  if (/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$/.test(text)) return `${text}:00`;
  if (/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}$/.test(text)) return text;
  const date = parseDayOrDateTime(text);
  return date ? localWallText(date) : text.slice(0, 10);
}

function weekdayOfDay(day: DayKey): number {
  const date = new Date(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)), 12);
  const weekday = date.getDay();
  return Number.isFinite(weekday) ? weekday : 1;
}

function dayOfMonth(day: DayKey): number {
  const value = Number(day.slice(8, 10));
  return Number.isInteger(value) && value >= 1 ? value : 1;
}

function monthOf(day: DayKey): number {
  const value = Number(day.slice(5, 7));
  return Number.isInteger(value) && value >= 1 && value <= 12 ? value : 1;
}

/** A rule equivalent to a task's older repeat fields, in the device's zone. */
export function ruleFromLegacyRepeat(
  task: Task,
  frequency: RecurrenceFrequency = (task.recurrenceFrequency || 'daily') as RecurrenceFrequency,
  now: number = Number.NaN,
): RecurrenceRule {
  const reminder = task.taskType === 'reminder' || task.taskCategory === 'reminder';
  const candidates = reminder
    ? [task.reminderAt, task.scheduledStart, task.startTime]
    : [task.scheduledStart, task.startTime];
  let startText = candidates.find(has);
  if (startText !== undefined && task.calendarAllDay === true) startText = startText.slice(0, 10);
  if (startText === undefined) {
    startText = has(task.recurrenceStartDate)
      ? task.recurrenceStartDate
      : Number.isFinite(now)
        ? localWallText(new Date(now))
        : '';
  }
  const start = normalizeStartText(startText);
  const startDay = has(task.recurrenceStartDate) ? task.recurrenceStartDate.slice(0, 10) : start.slice(0, 10);
  const dayStart = start.length === 10;
  const dtstart = dayStart ? startDay : `${startDay}T${start.slice(11, 19) || '00:00:00'}`;

  const part: RecurrenceRulePart = { frequency, interval: 1 };
  if (frequency === 'weekly') {
    const days = nonEmpty(task.recurringDays) ? task.recurringDays : [weekdayOfDay(startDay)];
    part.byWeekday = [...new Set(days)].sort((a, b) => a - b).map((day) => ({ day }));
  } else if (frequency === 'monthly') {
    part.byMonthDay = [task.monthlyDay ?? dayOfMonth(startDay)];
  } else if (frequency === 'yearly') {
    part.byMonth = [task.yearlyMonth ?? monthOf(startDay)];
    part.byMonthDay = [task.yearlyDay ?? dayOfMonth(startDay)];
  }
  if (has(task.recurrenceEndDate)) {
    const endDay = task.recurrenceEndDate.slice(0, 10);
    if (endDay >= startDay) part.until = endDay;
  }
  const rule: RecurrenceRule = {
    version: 1,
    dtstart,
    ...(dayStart ? { allDay: true as const } : {}),
    rules: [part],
  };
  return normalizeRecurrenceRule(rule) ?? rule;
}

/** The task repeating by the rule, its older repeat fields cleared. */
export function withRecurrenceRule(task: Task, rule: RecurrenceRule): Task {
  const next: Task = {
    ...task,
    recurrenceRule: rule,
    recurrenceFrequency: rule.rules[0]?.frequency ?? 'daily',
    recurrenceStartDate: rule.dtstart.slice(0, 10),
  };
  delete next.recurrenceEndDate;
  delete next.recurringDays;
  delete next.monthlyDay;
  delete next.yearlyMonth;
  delete next.yearlyDay;
  return next;
}

/**
 * The rule switched between all-day and timed: day values for all-day, midnight added for timed,
 * and the per-field clock hints dropped because they no longer describe the task's times.
 */
export function setRuleAllDay(rule: RecurrenceRule, allDay: boolean): RecurrenceRule {
  const toDay = (text: string) => text.slice(0, 10);
  const toTimed = (text: string) => (text.length === 10 ? `${text}T00:00:00` : text);
  const convert = allDay ? toDay : toTimed;
  const next: RecurrenceRule = { ...rule, dtstart: convert(rule.dtstart) };
  if (rule.clockAnchor !== undefined) next.clockAnchor = convert(rule.clockAnchor);
  delete next.clockHints;
  if (allDay) next.allDay = true;
  else delete next.allDay;
  return next;
}

// ---------------------------------------------------------------------------
// Summaries

function monthNames(locale: string): string[] {
  const format = dateTimeFormat(locale, { month: 'short' });
  return Array.from({ length: 12 }, (_, i) => format.format(new Date(2026, i, 15, 12)));
}

/** The short month names of a locale, January first. */
export function shortMonthNames(locale: string): string[] {
  return monthNames(locale);
}

function fill(text: string, values: Record<string, string | number>): string {
  return text.replace(/\{([A-Za-z]+)\}/g, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}

export function ordinalText(ordinal: number, copy: Pick<RuleCopy, 'customLast'>): string {
  if (ordinal === -1) return copy.customLast;
  if (ordinal < 0) return `${copy.customLast} ${Math.abs(ordinal)}`;
  return String(ordinal);
}

export function unitName(frequency: RecurrenceFrequency, copy: RuleCopy): string {
  return {
    daily: copy.customDays,
    weekly: copy.customWeeks,
    monthly: copy.customMonths,
    yearly: copy.customYears,
  }[frequency];
}

export function groupName(
  group: WeekdayGroup,
  copy: Pick<RuleCopy, 'customDay' | 'customWeekday' | 'customWeekendDay'>,
): string {
  return { day: copy.customDay, weekday: copy.customWeekday, weekendDay: copy.customWeekendDay }[group];
}

/** The day an `until` stands for: a zoned end is first read in the rule's zone. */
export function untilDay(rule: RecurrenceRule, until: string): DayKey {
  if (until.length === 10) return until;
  const instant = zonedUntilInstant(until);
  return instant === null ? until.slice(0, 10) : formatWall(wallOfInstant(instant, untilZoneOf(rule)), true);
}

function endText(rule: RecurrenceRule, until: string, locale: string): string {
  const day = untilDay(rule, until);
  const date = new Date(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)), 12);
  try {
    if (!Number.isFinite(date.getTime())) return until;
    return dateTimeFormat(locale, { year: 'numeric', month: 'short', day: 'numeric' }).format(date);
  } catch {
    return until;
  }
}

function weekdayText(weekday: RecurrenceWeekday, copy: RuleCopy): string {
  const name = copy.weekdayNames[weekday.day] ?? String(weekday.day);
  return weekday.ordinal === undefined ? name : `${ordinalText(weekday.ordinal, copy)} ${name}`;
}

const labelled = (label: string, values: readonly string[]) => `${label}: ${values.join(', ')}`;

/** One line per part of the rule. */
export function describeRule(rule: RecurrenceRule, copy: RuleCopy, locale: string): string[] {
  const months = monthNames(locale);
  return rule.rules.map((part) => {
    const items: string[] = [
      fill(copy.customEvery, { count: part.interval, unit: unitName(part.frequency, copy) }),
    ];
    if (nonEmpty(part.byMonth))
      items.push(part.byMonth.map((month) => months[month - 1] ?? String(month)).join(', '));
    if (nonEmpty(part.byMonthDay)) {
      items.push(
        labelled(
          copy.customDates,
          part.byMonthDay.map((day) =>
            day === -1 ? copy.customLastDay : day < 0 ? `${copy.customLast} ${Math.abs(day)}` : String(day),
          ),
        ),
      );
    }
    const group = weekdayGroupOf(part);
    const positions = part.bySetPosition ?? [];
    let positionsShown = false;
    if (group !== undefined && positions.length === 1) {
      items.push(`${copy.customWeekPattern}: ${ordinalText(positions[0], copy)} ${groupName(group, copy)}`);
      positionsShown = true;
    } else if (nonEmpty(part.byWeekday)) {
      const list = part.byWeekday.map((weekday) => weekdayText(weekday, copy));
      const ordinals = part.byWeekday.some((weekday) => weekday.ordinal !== undefined);
      items.push(ordinals ? labelled(copy.customWeekPattern, list) : list.join(', '));
    }
    if (nonEmpty(part.byYearDay)) items.push(labelled(copy.customYearDays, part.byYearDay.map(String)));
    if (nonEmpty(part.byWeekNo)) items.push(labelled(copy.customYearWeeks, part.byWeekNo.map(String)));
    if (!positionsShown && positions.length > 0)
      items.push(labelled(copy.customPositions, positions.map(String)));
    if (part.count !== undefined) items.push(fill(copy.customCount, { count: part.count }));
    if (part.until !== undefined) items.push(labelled(copy.repeatEnd, [endText(rule, part.until, locale)]));
    return items.join(' · ');
  });
}

/**
 * A fresh rule in place of one the editor cannot show: the first part's frequency from the rule's
 * start, everything else from that start alone.
 */
export function replacementRule(rule: RecurrenceRule, now: number): RecurrenceRule {
  const start = rule.dtstart;
  const seed = {
    id: 'replacement',
    title: '',
    note: '',
    category: '',
    priority: 50,
    estimatedMinutes: 0,
    taskType: 'schedule',
    isCompleted: false,
    completedDates: [],
    createdAt: '1970-01-01T00:00:00.000Z',
    scheduledStart: start,
    recurrenceStartDate: start.slice(0, 10),
  } satisfies Task;
  const fresh = ruleFromLegacyRepeat(seed, rule.rules[0]?.frequency ?? 'daily', now);
  if (rule.timeZone === undefined || fresh.allDay) return fresh;
  return normalizeRecurrenceRule({ ...fresh, timeZone: rule.timeZone }) ?? fresh;
}

/** The zone line under a summary: the rule's own zone, or the device's. */
export function zoneText(
  rule: RecurrenceRule,
  copy: Pick<TaskWorkspaceCopy, 'customSourceZone' | 'customDeviceZone'>,
): string {
  return rule.timeZone !== undefined
    ? copy.customSourceZone.replace(/\{zone\}/g, rule.timeZone)
    : copy.customDeviceZone;
}
