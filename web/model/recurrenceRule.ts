// The repeat rule of a task and its normaliser, the one gate for rules read
// from storage, the network, imports and editors.

import { isIntegerIn, isRecord } from './util';
import { parseWall, isValidTimeZone, parseZone, wallOfInstant, type ParsedZone } from './wallClock';

export type RecurrenceFrequency = 'daily' | 'weekly' | 'monthly' | 'yearly';
export const recurrenceFrequencies: readonly RecurrenceFrequency[] = ['daily', 'weekly', 'monthly', 'yearly'];

export interface RecurrenceWeekday {
  /** 0 = Sunday … 6 = Saturday */
  day: number;
  ordinal?: number;
}

export interface RecurrenceRulePart {
  frequency: RecurrenceFrequency;
  interval: number;
  weekStart?: number;
  byMonthDay?: number[];
  byMonth?: number[];
  byYearDay?: number[];
  byWeekNo?: number[];
  bySetPosition?: number[];
  byWeekday?: RecurrenceWeekday[];
  until?: string;
  count?: number;
  chinaDays?: 'workday' | 'holiday';
}

export const clockHintFields = [
  'startTime',
  'endTime',
  'scheduledStart',
  'scheduledEnd',
  'deadline',
  'reminderAt',
] as const;
export type ClockHintField = (typeof clockHintFields)[number];

export interface ClockHint {
  /** the time field's stored instant text */
  value: string;
  /** the wall clock this instant stands for in the rule's zone */
  wall: string;
}

export interface RecurrenceRule {
  version: 1 | 2;
  dtstart: string;
  timeZone?: string;
  allDay?: true;
  clockAnchor?: string;
  clockHints?: Partial<Record<ClockHintField, ClockHint>>;
  rules: RecurrenceRulePart[];
}

const isObject = isRecord;

/** A non-empty list of at most 2 x bound + 1 integers within ±bound (or 1..bound), without 0. */
function normalizeIntList(value: unknown, min: number, max: number): number[] | null {
  if (!Array.isArray(value) || value.length === 0) return null;
  const bound = Math.max(Math.abs(min), max);
  if (value.length > 2 * bound + 1) return null;
  const seen = new Set<number>();
  for (const entry of value) {
    if (!isIntegerIn(entry, min, max) || entry === 0) return null;
    seen.add(entry);
  }
  return [...seen].sort((a, b) => a - b);
}

function normalizeWeekdays(value: unknown, allowOrdinal: boolean): RecurrenceWeekday[] | null {
  if (!Array.isArray(value) || value.length === 0 || value.length > 371) return null;
  const byKey = new Map<string, RecurrenceWeekday>();
  for (const entry of value) {
    if (!isObject(entry) || !isIntegerIn(entry.day, 0, 6)) return null;
    const weekday: RecurrenceWeekday = { day: entry.day };
    if (entry.ordinal !== undefined) {
      if (!allowOrdinal || !isIntegerIn(entry.ordinal, -53, 53) || entry.ordinal === 0) return null;
      weekday.ordinal = entry.ordinal;
    }
    byKey.set(`${weekday.day}:${weekday.ordinal ?? 0}`, weekday);
  }
  return [...byKey.values()].sort((a, b) => a.day - b.day || (a.ordinal ?? 0) - (b.ordinal ?? 0));
}

const DAY_UNTIL = /^\d{4}-\d{2}-\d{2}$/;
const ZONED_UNTIL = /^(\d{4}-\d{2}-\d{2})T\d{2}:\d{2}(?::\d{2}(?:\.\d{1,9})?)?(?:Z|[+-]\d{2}:?\d{2})$/;

/** The instant of a zoned `until`, or null; day values are handled by the caller. */
export function zonedUntilInstant(until: string): number | null {
  const match = ZONED_UNTIL.exec(until);
  if (!match || parseWall(match[1]) === null) return null;
  const ms = new Date(until.replace(/([+-]\d{2})(\d{2})$/, '$1:$2')).getTime();
  return Number.isFinite(ms) ? ms : null;
}

function isValidUntil(until: unknown): until is string {
  if (typeof until !== 'string') return false;
  if (DAY_UNTIL.test(until)) return parseWall(until) !== null;
  return zonedUntilInstant(until) !== null;
}

function normalizePart(value: unknown): RecurrenceRulePart | null {
  if (!isObject(value)) return null;
  const frequency = value.frequency;
  if (typeof frequency !== 'string' || !recurrenceFrequencies.includes(frequency as RecurrenceFrequency))
    return null;
  if (!isIntegerIn(value.interval, 1, 999)) return null;
  const part: RecurrenceRulePart = { frequency: frequency as RecurrenceFrequency, interval: value.interval };
  if (value.weekStart !== undefined) {
    if (!isIntegerIn(value.weekStart, 0, 6)) return null;
    part.weekStart = value.weekStart;
  }
  const lists: [keyof RecurrenceRulePart & string, number, number][] = [
    ['byMonthDay', -31, 31],
    ['byMonth', 1, 12],
    ['byYearDay', -366, 366],
    ['byWeekNo', -53, 53],
    ['bySetPosition', -366, 366],
  ];
  for (const [key, min, max] of lists) {
    if (value[key] === undefined) continue;
    const list = normalizeIntList(value[key], min, max);
    if (!list) return null;
    (part as unknown as Record<string, unknown>)[key] = list;
  }
  if (value.byWeekday !== undefined) {
    const weekdays = normalizeWeekdays(value.byWeekday, frequency === 'monthly' || frequency === 'yearly');
    if (!weekdays) return null;
    part.byWeekday = weekdays;
  }
  if ((part.byWeekNo || part.byYearDay) && frequency !== 'yearly') return null;
  if (part.byMonthDay && frequency === 'weekly') return null;
  if (part.byWeekNo && part.byWeekday?.some((w) => w.ordinal !== undefined)) return null;
  if (
    part.bySetPosition &&
    !(part.byWeekday || part.byMonthDay || part.byMonth || part.byYearDay || part.byWeekNo)
  ) {
    return null;
  }
  if (value.until !== undefined) {
    if (!isValidUntil(value.until)) return null;
    part.until = value.until;
  }
  if (value.count !== undefined) {
    if (!isIntegerIn(value.count, 1, 100_000) || part.until !== undefined) return null;
    part.count = value.count;
  }
  if (value.chinaDays !== undefined) {
    if ((value.chinaDays !== 'workday' && value.chinaDays !== 'holiday') || frequency !== 'daily')
      return null;
    part.chinaDays = value.chinaDays;
  }
  return part;
}

/**
 * The zone in which a zoned `until` is compared with the rule's wall clocks: the rule's zone;
 * without one, UTC for all-day rules and the device's zone for timed rules.
 */
export function untilZoneOf(rule: Pick<RecurrenceRule, 'timeZone' | 'allDay'>): ParsedZone {
  if (rule.timeZone !== undefined) return parseZone(rule.timeZone);
  return rule.allDay ? { kind: 'fixed', offsetMs: 0 } : { kind: 'device' };
}

function normalizeClockHints(value: unknown): RecurrenceRule['clockHints'] | null {
  if (!isObject(value)) return null;
  const keys = Object.keys(value);
  if (keys.length > 6) return null;
  const hints: Partial<Record<ClockHintField, ClockHint>> = {};
  for (const key of keys) {
    if (!(clockHintFields as readonly string[]).includes(key)) return null;
    const hint = value[key];
    if (!isObject(hint)) return null;
    const { value: text, wall } = hint;
    if (typeof text !== 'string' || text.length > 64 || !Number.isFinite(new Date(text).getTime()))
      return null;
    if (typeof wall !== 'string' || parseWall(wall) === null) return null;
    hints[key as ClockHintField] = { value: text, wall };
  }
  return hints;
}

/**
 * `normalizeRecurrenceRule(value) !== undefined`, answered without building the rule: a document
 * read at start checks a rule for every repeating task, and a copy made only to be thrown away is
 * garbage the collector pays for. Never throws.
 */
export function isValidRecurrenceRule(value: unknown): boolean {
  try {
    return ruleIsValid(value);
  } catch {
    return false;
  }
}

function ruleIsValid(value: unknown): boolean {
  if (!isObject(value)) return false;
  const dtstart = value.dtstart;
  if (typeof dtstart !== 'string') return false;
  const start = parseWall(dtstart);
  if (start === null) return false;
  if (value.version !== 1 && value.version !== 2) return false;
  // parseWall has read four digits there.
  const year =
    (dtstart.charCodeAt(0) - 48) * 1000 +
    (dtstart.charCodeAt(1) - 48) * 100 +
    (dtstart.charCodeAt(2) - 48) * 10 +
    (dtstart.charCodeAt(3) - 48);
  if (year < 1000 || year > 9998) return false;
  const parts = value.rules;
  if (!Array.isArray(parts) || parts.length < 1 || parts.length > 16) return false;
  if (value.allDay !== undefined && typeof value.allDay !== 'boolean') return false;
  if (value.timeZone !== undefined && !isValidTimeZone(value.timeZone)) return false;
  const allDay = dtstart.length === 10;
  if ((value.allDay === true) !== allDay) return false;
  for (let i = 0; i < parts.length; i += 1) if (!partIsValid(parts[i])) return false;
  for (let i = 0; i < parts.length; i += 1) {
    const until = (parts[i] as Record<string, unknown>).until as string | undefined;
    if (until === undefined) continue;
    if (DAY_UNTIL.test(until)) {
      if (until < dtstart.slice(0, 10)) return false;
    } else {
      const instant = zonedUntilInstant(until);
      const zone = untilZoneOf({
        timeZone: value.timeZone as string | undefined,
        allDay: allDay || undefined,
      });
      if (instant === null || wallOfInstant(instant, zone) < start) return false;
    }
  }
  if (value.clockAnchor !== undefined) {
    if (typeof value.clockAnchor !== 'string' || value.clockAnchor.length !== dtstart.length) return false;
    if (parseWall(value.clockAnchor) === null) return false;
  }
  return value.clockHints === undefined || normalizeClockHints(value.clockHints) !== null;
}

/** Whether a list is one `normalizeIntList` accepts. */
function isIntList(value: unknown, min: number, max: number): boolean {
  if (!Array.isArray(value) || value.length === 0) return false;
  if (value.length > 2 * Math.max(Math.abs(min), max) + 1) return false;
  for (let i = 0; i < value.length; i += 1) {
    const entry: unknown = value[i];
    if (!isIntegerIn(entry, min, max) || entry === 0) return false;
  }
  return true;
}

/** `normalizePart(value) !== null`. */
function partIsValid(value: unknown): boolean {
  if (!isObject(value)) return false;
  const frequency = value.frequency;
  if (typeof frequency !== 'string' || !recurrenceFrequencies.includes(frequency as RecurrenceFrequency))
    return false;
  if (!isIntegerIn(value.interval, 1, 999)) return false;
  if (value.weekStart !== undefined && !isIntegerIn(value.weekStart, 0, 6)) return false;
  const byMonthDay = value.byMonthDay !== undefined;
  const byMonth = value.byMonth !== undefined;
  const byYearDay = value.byYearDay !== undefined;
  const byWeekNo = value.byWeekNo !== undefined;
  const bySetPosition = value.bySetPosition !== undefined;
  if (
    (byMonthDay && !isIntList(value.byMonthDay, -31, 31)) ||
    (byMonth && !isIntList(value.byMonth, 1, 12)) ||
    (byYearDay && !isIntList(value.byYearDay, -366, 366)) ||
    (byWeekNo && !isIntList(value.byWeekNo, -53, 53)) ||
    (bySetPosition && !isIntList(value.bySetPosition, -366, 366))
  ) {
    return false;
  }
  const byWeekday = value.byWeekday !== undefined;
  let ordinals = false;
  if (byWeekday) {
    const list = value.byWeekday;
    if (!Array.isArray(list) || list.length === 0 || list.length > 371) return false;
    const allowOrdinal = frequency === 'monthly' || frequency === 'yearly';
    for (let i = 0; i < list.length; i += 1) {
      const entry: unknown = list[i];
      if (!isObject(entry) || !isIntegerIn(entry.day, 0, 6)) return false;
      if (entry.ordinal === undefined) continue;
      if (!allowOrdinal || !isIntegerIn(entry.ordinal, -53, 53) || entry.ordinal === 0) return false;
      ordinals = true;
    }
  }
  if ((byWeekNo || byYearDay) && frequency !== 'yearly') return false;
  if (byMonthDay && frequency === 'weekly') return false;
  if (byWeekNo && ordinals) return false;
  if (bySetPosition && !(byWeekday || byMonthDay || byMonth || byYearDay || byWeekNo)) return false;
  const until = value.until !== undefined;
  if (until && !isValidUntil(value.until)) return false;
  if (value.count !== undefined && (!isIntegerIn(value.count, 1, 100_000) || until)) return false;
  if (value.chinaDays !== undefined) {
    if ((value.chinaDays !== 'workday' && value.chinaDays !== 'holiday') || frequency !== 'daily')
      return false;
  }
  return true;
}

/** The normalised rule, or undefined when the value is not a valid rule. Never throws. */
export function normalizeRecurrenceRule(value: unknown): RecurrenceRule | undefined {
  try {
    return normalizeRuleUnchecked(value) ?? undefined;
  } catch {
    return undefined;
  }
}

function normalizeRuleUnchecked(value: unknown): RecurrenceRule | null {
  if (!isObject(value)) return null;
  const { dtstart } = value;
  if (typeof dtstart !== 'string') return null;
  const start = parseWall(dtstart);
  if (start === null) return null;
  if (value.version !== 1 && value.version !== 2) return null;
  const year = Number(dtstart.slice(0, 4));
  if (year < 1000 || year > 9998) return null;
  if (!Array.isArray(value.rules) || value.rules.length < 1 || value.rules.length > 16) return null;
  if (value.allDay !== undefined && typeof value.allDay !== 'boolean') return null;
  if (value.timeZone !== undefined && !isValidTimeZone(value.timeZone)) return null;
  const allDay = dtstart.length === 10;
  if ((value.allDay === true) !== allDay) return null;
  const timeZone = value.timeZone as string | undefined;

  const rules: RecurrenceRulePart[] = [];
  for (const entry of value.rules) {
    const part = normalizePart(entry);
    if (!part) return null;
    rules.push(part);
  }
  const untilZone = untilZoneOf({ timeZone, allDay: allDay || undefined });
  for (const part of rules) {
    if (part.until === undefined) continue;
    if (DAY_UNTIL.test(part.until)) {
      if (part.until < dtstart.slice(0, 10)) return null;
    } else {
      const instant = zonedUntilInstant(part.until);
      if (instant === null || wallOfInstant(instant, untilZone) < start) return null;
    }
  }
  if (value.clockAnchor !== undefined) {
    if (typeof value.clockAnchor !== 'string' || value.clockAnchor.length !== dtstart.length) return null;
    if (parseWall(value.clockAnchor) === null) return null;
  }
  let clockHints: RecurrenceRule['clockHints'];
  if (value.clockHints !== undefined) {
    const hints = normalizeClockHints(value.clockHints);
    if (!hints) return null;
    if (Object.keys(hints).length > 0) clockHints = hints;
  }

  // Keys in their stored order.
  const rule: Record<string, unknown> = {
    version: rules.some((part) => part.chinaDays !== undefined) ? 2 : 1,
    dtstart,
  };
  if (timeZone !== undefined) rule.timeZone = timeZone;
  if (allDay) rule.allDay = true;
  if (value.clockAnchor !== undefined) rule.clockAnchor = value.clockAnchor;
  if (clockHints) rule.clockHints = clockHints;
  rule.rules = rules;
  return rule as unknown as RecurrenceRule;
}
