// The edits the custom repeat editor makes to the first part of a rule. Each
// takes a rule and returns a new one; none reads the clock.

import type { DayKey } from '../../model/dayKey';
import type { RecurrenceFrequency, RecurrenceRule, RecurrenceRulePart } from '../../model/recurrenceRule';
import { DEFAULT_COUNT, weekdayGroupOf, weekdayGroups, type WeekdayGroup } from './recurrenceRules';

export type MonthMode = 'dates' | 'pattern';
export type EndMode = 'forever' | 'until' | 'count';
/** A single weekday (0..6) or a weekday group. */
export type PatternDay = number | WeekdayGroup;

export interface StartFields {
  day: DayKey;
  weekday: number;
  monthDay: number;
  month: number;
}

/** The start's day, weekday (read at local noon), day of month and month; 1 for what does not read. */
export function startFieldsOf(rule: RecurrenceRule): StartFields {
  const day = rule.dtstart.slice(0, 10);
  const year = Number(day.slice(0, 4));
  const month = Number(day.slice(5, 7));
  const monthDay = Number(day.slice(8, 10));
  const weekday = new Date(year, month - 1, monthDay, 12).getDay();
  return {
    day,
    weekday: Number.isInteger(weekday) ? weekday : 1,
    monthDay: Number.isInteger(monthDay) && monthDay >= 1 && monthDay <= 31 ? monthDay : 1,
    month: Number.isInteger(month) && month >= 1 && month <= 12 ? month : 1,
  };
}

function withPart(rule: RecurrenceRule, part: RecurrenceRulePart): RecurrenceRule {
  return { ...rule, rules: [part, ...rule.rules.slice(1)] };
}

function partOf(rule: RecurrenceRule): RecurrenceRulePart {
  return { ...rule.rules[0] };
}

export function setInterval(rule: RecurrenceRule, interval: number): RecurrenceRule {
  return withPart(rule, { ...partOf(rule), interval });
}

/** Another frequency: interval, count and end stay; the by-lists start again from the start day. */
export function setFrequency(rule: RecurrenceRule, frequency: RecurrenceFrequency): RecurrenceRule {
  const old = rule.rules[0];
  const start = startFieldsOf(rule);
  const part: RecurrenceRulePart = { frequency, interval: old.interval };
  if (old.weekStart !== undefined) part.weekStart = old.weekStart;
  if (old.until !== undefined) part.until = old.until;
  if (old.count !== undefined) part.count = old.count;
  if (frequency === 'weekly') part.byWeekday = [{ day: start.weekday }];
  if (frequency === 'monthly') part.byMonthDay = [start.monthDay];
  if (frequency === 'yearly') {
    part.byMonth = [start.month];
    part.byMonthDay = [start.monthDay];
  }
  return withPart(rule, part);
}

/** A new start day at the same time; an end day before it moves along to it. */
export function setStartDay(rule: RecurrenceRule, day: DayKey): RecurrenceRule {
  const dtstart = rule.dtstart.length === 10 ? day : `${day}${rule.dtstart.slice(10)}`;
  const next: RecurrenceRule = { ...rule, dtstart };
  if (rule.clockAnchor !== undefined) delete next.clockAnchor;
  delete next.clockHints;
  const part = partOf(rule);
  if (part.until !== undefined && part.until.length === 10 && part.until < day) part.until = day;
  return withPart(next, part);
}

/** The weekdays the weekly picker shows as selected: the start's weekday when the rule names none. */
export function selectedWeekdays(rule: RecurrenceRule): number[] {
  const days = (rule.rules[0].byWeekday ?? []).map((weekday) => weekday.day);
  return days.length > 0 ? [...new Set(days)].sort((a, b) => a - b) : [startFieldsOf(rule).weekday];
}

/** Switches a value in a sorted list; the last selected value cannot be switched off. */
function toggled(
  list: readonly number[],
  value: number,
  order: (a: number, b: number) => number,
): number[] | null {
  if (list.includes(value)) {
    if (list.length <= 1) return null;
    return list.filter((entry) => entry !== value);
  }
  return [...list, value].sort(order);
}

const ascending = (a: number, b: number) => a - b;
// Month days run 1..31 with the last day (-1) after them.
const monthDayOrder = (a: number, b: number) => (a < 0 ? 32 : a) - (b < 0 ? 32 : b);

export function toggleWeekday(rule: RecurrenceRule, day: number): RecurrenceRule {
  const next = toggled(selectedWeekdays(rule), day, ascending);
  if (!next) return rule;
  return withPart(rule, { ...partOf(rule), byWeekday: next.map((entry) => ({ day: entry })) });
}

export function selectedMonths(rule: RecurrenceRule): number[] {
  const months = rule.rules[0].byMonth ?? [];
  return months.length > 0 ? [...months] : [startFieldsOf(rule).month];
}

export function toggleMonth(rule: RecurrenceRule, month: number): RecurrenceRule {
  const next = toggled(selectedMonths(rule), month, ascending);
  if (!next) return rule;
  return withPart(rule, { ...partOf(rule), byMonth: next });
}

export function selectedMonthDays(rule: RecurrenceRule): number[] {
  const days = rule.rules[0].byMonthDay ?? [];
  return days.length > 0 ? [...days] : [startFieldsOf(rule).monthDay];
}

export function toggleMonthDay(rule: RecurrenceRule, day: number): RecurrenceRule {
  const next = toggled(selectedMonthDays(rule), day, monthDayOrder);
  if (!next) return rule;
  return withPart(rule, { ...partOf(rule), byMonthDay: next });
}

export function monthModeOf(rule: RecurrenceRule): MonthMode {
  return (rule.rules[0].byWeekday ?? []).length > 0 ? 'pattern' : 'dates';
}

export function setMonthMode(rule: RecurrenceRule, mode: MonthMode): RecurrenceRule {
  const start = startFieldsOf(rule);
  const part = partOf(rule);
  delete part.bySetPosition;
  if (mode === 'dates') {
    delete part.byWeekday;
    part.byMonthDay = [start.monthDay];
  } else {
    delete part.byMonthDay;
    part.byWeekday = [{ day: start.weekday, ordinal: 1 }];
  }
  return withPart(rule, part);
}

/** The ordinal and day of the weekday pattern as the two lists show them. */
export function patternOf(rule: RecurrenceRule): { ordinal: number; day: PatternDay } {
  const part = rule.rules[0];
  const group = weekdayGroupOf(part);
  const position = part.bySetPosition?.[0];
  if (group !== undefined && position !== undefined) return { ordinal: position, day: group };
  const first = part.byWeekday?.[0];
  return { ordinal: first?.ordinal ?? 1, day: first?.day ?? startFieldsOf(rule).weekday };
}

export function setPattern(rule: RecurrenceRule, ordinal: number, day: PatternDay): RecurrenceRule {
  const part = partOf(rule);
  delete part.byMonthDay;
  if (typeof day === 'number') {
    part.byWeekday = [{ day, ordinal }];
    delete part.bySetPosition;
  } else {
    part.byWeekday = weekdayGroups[day].map((entry) => ({ day: entry }));
    part.bySetPosition = [ordinal];
  }
  return withPart(rule, part);
}

export function endModeOf(rule: RecurrenceRule): EndMode {
  const part = rule.rules[0];
  if (part.count !== undefined) return 'count';
  if (part.until !== undefined) return 'until';
  return 'forever';
}

export function setEndMode(rule: RecurrenceRule, mode: EndMode): RecurrenceRule {
  const part = partOf(rule);
  delete part.count;
  delete part.until;
  if (mode === 'until') part.until = rule.dtstart.slice(0, 10);
  if (mode === 'count') part.count = DEFAULT_COUNT;
  return withPart(rule, part);
}

export function setUntilDay(rule: RecurrenceRule, day: DayKey): RecurrenceRule {
  const start = rule.dtstart.slice(0, 10);
  const part = partOf(rule);
  delete part.count;
  part.until = day < start ? start : day;
  return withPart(rule, part);
}

export function setCount(rule: RecurrenceRule, count: number): RecurrenceRule {
  const part = partOf(rule);
  delete part.until;
  part.count = count;
  return withPart(rule, part);
}
