// Expansion of repeat rules into occurrence days, the next occurrence, and the
// moving of a task's times onto one occurrence.
//
// The RFC 5545 expansion of one rule part is the `rrule` package's, always on
// zone-less wall clocks (its floating mode: a wall clock is handed over as the
// UTC date with the same fields; its `tzid` option is never used). Everything
// around it is ours: defaults, zones, the period alignment that starts every
// expansion near the asked window (so a series begun centuries ago costs no
// more than a new one), mixed weekday lists, counts with their cache,
// impossible parts and the China day filter.

import { RRule, Weekday, type Options } from 'rrule';
import { isChinaHoliday, isChinaWorkday, lastChinaHolidayYear } from './chinaHolidays';
import {
  DAY_MS,
  daysInMonth,
  localDayStartMs,
  parseDayOrDateTime,
  parseDayOrDateTimeMs,
  toDayKey,
  type DayKey,
} from './dayKey';
import {
  clockHintFields,
  untilZoneOf,
  zonedUntilInstant,
  type ClockHint,
  type ClockHintField,
  type RecurrenceRule,
  type RecurrenceRulePart,
} from './recurrenceRule';
import type { Task } from './task';
import {
  deviceTimeZone,
  formatWall,
  instantFromWall,
  parseWall,
  parseZone,
  wallDay,
  wallFromFields,
  wallOfInstant,
  wallTimeOfDay,
  type ParsedZone,
  type WallMs,
} from './wallClock';

const SECOND = 1000;
const MAX_WALL = wallFromFields(9999, 12, 31, 23, 59, 59);
const NEXT_TRIES = 370;

const rruleFrequency = {
  daily: RRule.DAILY,
  weekly: RRule.WEEKLY,
  monthly: RRule.MONTHLY,
  yearly: RRule.YEARLY,
} as const;

/** rrule counts weekdays from Monday = 0; the model from Sunday = 0. */
const toRRuleDay = (day: number) => (day + 6) % 7;

interface Wall3 {
  year: number;
  month: number;
  day: number;
  weekday: number;
}

function fieldsOf(wall: WallMs): Wall3 {
  const date = new Date(wall);
  return {
    year: date.getUTCFullYear(),
    month: date.getUTCMonth() + 1,
    day: date.getUTCDate(),
    weekday: date.getUTCDay(),
  };
}

/** What one part needs while it is expanded. */
interface PartContext {
  rule: RecurrenceRule;
  part: RecurrenceRulePart;
  index: number;
  start: WallMs;
  allDay: boolean;
  /** the zone whose wall clocks the rule speaks of (the device's when the rule names none) */
  zone: ParsedZone;
  /** the last wall clock the part may produce */
  end: WallMs;
  /** the instant of a zoned `until` */
  untilInstant: number | null;
  mixed: boolean;
}

function contextOf(rule: RecurrenceRule, index: number): PartContext | null {
  const part = rule.rules[index];
  const start = parseWall(rule.dtstart);
  if (start === null || !part) return null;
  let end = MAX_WALL;
  let untilInstant: number | null = null;
  if (part.until !== undefined) {
    if (part.until.length === 10) {
      const day = parseWall(part.until);
      if (day === null) return null;
      end = day + DAY_MS - SECOND;
    } else {
      untilInstant = zonedUntilInstant(part.until);
      if (untilInstant === null) return null;
      end = wallOfInstant(untilInstant, untilZoneOf(rule));
    }
  }
  const weekdays = part.byWeekday ?? [];
  const mixed =
    (part.frequency === 'monthly' || part.frequency === 'yearly') &&
    weekdays.some((w) => w.ordinal !== undefined) &&
    weekdays.some((w) => w.ordinal === undefined);
  return {
    rule,
    part,
    index,
    start,
    allDay: rule.allDay === true,
    zone: parseZone(rule.timeZone),
    end: Math.min(end, MAX_WALL),
    untilInstant,
    mixed,
  };
}

// ---------------------------------------------------------------------------
// Impossible parts

function monthHasDay(month: number, day: number): boolean {
  const length = month === 2 ? 29 : daysInMonth(2001, month);
  return day > 0 ? day <= length : -day <= length;
}

/** A part that can never produce an occurrence; the expander is never asked for one. */
export function isImpossiblePart(part: RecurrenceRulePart): boolean {
  if (
    part.byMonth &&
    part.byMonthDay &&
    !part.byMonth.some((m) => part.byMonthDay!.some((d) => monthHasDay(m, d)))
  ) {
    return true;
  }
  const positions = part.bySetPosition;
  if (!positions) return false;
  let bound: number;
  switch (part.frequency) {
    case 'daily':
      bound = 1;
      break;
    case 'weekly':
      bound = part.byWeekday ? new Set(part.byWeekday.map((w) => w.day)).size : 7;
      break;
    default: {
      const yearly = part.frequency === 'yearly';
      const months = yearly ? (part.byMonth?.length ?? 0) : 1;
      bound = yearly ? 366 : 31;
      if (part.byWeekday) {
        const plain = new Set(part.byWeekday.filter((w) => w.ordinal === undefined).map((w) => w.day)).size;
        const ordinals = part.byWeekday.filter((w) => w.ordinal !== undefined).length;
        const perPlain = yearly ? (months > 0 ? 5 * months : 53) : 5;
        const perOrdinal = yearly ? Math.max(months, 1) : 1;
        bound = Math.min(bound, plain * perPlain + ordinals * perOrdinal);
      }
      if (part.byMonthDay) bound = Math.min(bound, part.byMonthDay.length * (yearly ? months || 12 : 1));
      if (part.byYearDay) bound = Math.min(bound, part.byYearDay.length);
    }
  }
  return positions.every((position) => Math.abs(position) > bound);
}

// ---------------------------------------------------------------------------
// Expansion of one part

function rruleOf(ctx: PartContext, dtstart: WallMs, until: WallMs, overrides: Partial<Options> = {}): RRule {
  const { part } = ctx;
  const start = fieldsOf(ctx.start);
  const options: Partial<Options> = {
    freq: rruleFrequency[part.frequency],
    dtstart: new Date(dtstart),
    interval: part.interval,
    wkst: toRRuleDay(part.weekStart ?? 1),
    until: new Date(until),
  };
  if (part.byWeekday) {
    options.byweekday = part.byWeekday.map((w) => new Weekday(toRRuleDay(w.day), w.ordinal));
  } else if (part.frequency === 'weekly') {
    options.byweekday = [toRRuleDay(start.weekday)];
  }
  if (part.byMonthDay) options.bymonthday = part.byMonthDay;
  if (part.byMonth) options.bymonth = part.byMonth;
  if (part.byYearDay) options.byyearday = part.byYearDay;
  if (part.byWeekNo) options.byweekno = part.byWeekNo;
  if (part.bySetPosition) options.bysetpos = part.bySetPosition;
  // The defaults come from the series' own start, not from the aligned start handed to rrule.
  const dayLists = part.byMonthDay || part.byWeekday || part.byYearDay || part.byWeekNo;
  if ((part.frequency === 'monthly' || part.frequency === 'yearly') && !dayLists)
    options.bymonthday = [start.day];
  if (part.frequency === 'yearly' && !part.byMonth && !dayLists) options.bymonth = [start.month];
  return new RRule({ ...options, ...overrides }, true);
}

/** The start of the interval-aligned period that contains the window start. */
function alignedStart(ctx: PartContext, windowStart: WallMs): WallMs {
  const { start, part } = ctx;
  if (windowStart <= start) return start;
  const timeOfDay = wallTimeOfDay(start);
  const interval = part.interval;
  switch (part.frequency) {
    case 'daily': {
      const days = Math.floor((wallDay(windowStart) - wallDay(start)) / DAY_MS);
      return start + Math.floor(days / interval) * interval * DAY_MS;
    }
    case 'weekly': {
      const weekStart = part.weekStart ?? 1;
      const firstWeek = wallDay(start) - ((fieldsOf(start).weekday - weekStart + 7) % 7) * DAY_MS;
      const weeks = Math.floor((wallDay(windowStart) - firstWeek) / (7 * DAY_MS));
      return firstWeek + Math.max(0, Math.floor(weeks / interval) * interval) * 7 * DAY_MS + timeOfDay;
    }
    case 'monthly': {
      const s = fieldsOf(start);
      const w = fieldsOf(windowStart);
      const months = w.year * 12 + w.month - (s.year * 12 + s.month);
      const index = s.year * 12 + (s.month - 1) + Math.floor(months / interval) * interval;
      return wallFromFields(Math.floor(index / 12), (index % 12) + 1, 1) + timeOfDay;
    }
    case 'yearly': {
      const s = fieldsOf(start);
      const years = fieldsOf(windowStart).year - s.year;
      return wallFromFields(s.year + Math.floor(years / interval) * interval, 1, 1) + timeOfDay;
    }
  }
}

function nthInMonth(f: Wall3): [number, number] {
  const length = daysInMonth(f.year, f.month);
  return [Math.ceil(f.day / 7), -Math.ceil((length - f.day + 1) / 7)];
}

function nthInYear(wall: WallMs, f: Wall3): [number, number] {
  const dayOfYear = Math.round((wallDay(wall) - wallFromFields(f.year, 1, 1)) / DAY_MS) + 1;
  const length = daysInMonth(f.year, 2) === 29 ? 366 : 365;
  return [Math.ceil(dayOfYear / 7), -Math.ceil((length - dayOfYear + 1) / 7)];
}

function periodIndexOf(ctx: PartContext, wall: WallMs): number {
  const f = fieldsOf(wall);
  return ctx.part.frequency === 'monthly' ? f.year * 12 + (f.month - 1) : f.year;
}

function periodBounds(ctx: PartContext, index: number): [WallMs, WallMs] {
  if (ctx.part.frequency === 'monthly') {
    const first = wallFromFields(Math.floor(index / 12), (index % 12) + 1, 1);
    const next = wallFromFields(Math.floor((index + 1) / 12), ((index + 1) % 12) + 1, 1);
    return [first, next - SECOND];
  }
  return [wallFromFields(index, 1, 1), wallFromFields(index + 1, 1, 1) - SECOND];
}

/** Mixed weekday lists (some entries with an ordinal, some without), one period at a time. */
function mixedValues(ctx: PartContext, from: WallMs, to: WallMs): WallMs[] {
  const { part } = ctx;
  const last = Math.min(to, ctx.end);
  if (last < from) return [];
  const weekdays = part.byWeekday ?? [];
  const plainDays = [...new Set(weekdays.map((w) => w.day))].map(toRRuleDay);
  const byMonthScope = part.frequency === 'monthly' || part.byMonth !== undefined;
  const startPeriod = periodIndexOf(ctx, ctx.start);
  const values: WallMs[] = [];
  for (let period = periodIndexOf(ctx, from); period <= periodIndexOf(ctx, last); period += 1) {
    if ((period - startPeriod) % part.interval !== 0) continue;
    const [first, end] = periodBounds(ctx, period);
    const periodStart = first + wallTimeOfDay(ctx.start);
    const produced = rruleOf(ctx, periodStart, end, {
      interval: 1,
      byweekday: plainDays,
      bysetpos: null,
      count: null,
    })
      .between(new Date(periodStart), new Date(end), true)
      .map((date) => date.getTime());
    let kept = produced.filter((wall) => {
      const f = fieldsOf(wall);
      const [fromStart, fromEnd] = byMonthScope ? nthInMonth(f) : nthInYear(wall, f);
      return weekdays.some(
        (w) =>
          w.day === f.weekday &&
          (w.ordinal === undefined || w.ordinal === fromStart || w.ordinal === fromEnd),
      );
    });
    if (part.bySetPosition) {
      const picked = new Set<WallMs>();
      for (const position of part.bySetPosition) {
        const value = position > 0 ? kept[position - 1] : kept[kept.length + position];
        if (value !== undefined) picked.add(value);
      }
      kept = [...picked].sort((a, b) => a - b);
    }
    for (const value of kept) if (value >= ctx.start && value >= from && value <= last) values.push(value);
  }
  return values;
}

/** Daily parts with at most a plain weekday list, and weekly parts with at most a plain weekday list. */
function isSimplePart(part: RecurrenceRulePart): boolean {
  if (part.byMonthDay || part.byMonth || part.byYearDay || part.byWeekNo || part.bySetPosition) return false;
  if (part.frequency !== 'daily' && part.frequency !== 'weekly') return false;
  return (part.byWeekday ?? []).every((w) => w.ordinal === undefined);
}

/** 0 = Sunday; day 0 of wall time, 1970-01-01, was a Thursday. */
const weekdayOfWall = (wall: WallMs) => (((Math.floor(wall / DAY_MS) + 4) % 7) + 7) % 7;

/**
 * `rawValues` of a simple part by arithmetic, as rrule expands it: every interval-th day from the
 * aligned start, or the listed weekdays of every interval-th week (weeks begin on the part's week
 * start), at the start's time of day. Views expand these parts for every series on every query,
 * and rrule's general machinery costs many times more.
 */
function simpleValues(ctx: PartContext, low: WallMs, high: WallMs): WallMs[] {
  const { part } = ctx;
  const aligned = alignedStart(ctx, low);
  const from = Math.max(low, aligned, ctx.start);
  const values: WallMs[] = [];
  if (part.frequency === 'daily') {
    const allowed = part.byWeekday ? new Set(part.byWeekday.map((w) => w.day)) : null;
    const step = part.interval * DAY_MS;
    for (
      let wall = aligned + Math.max(0, Math.ceil((from - aligned) / step)) * step;
      wall <= high;
      wall += step
    ) {
      if (!allowed || allowed.has(weekdayOfWall(wall))) values.push(wall);
    }
    return values;
  }
  const weekStart = part.weekStart ?? 1;
  const days = part.byWeekday ? part.byWeekday.map((w) => w.day) : [weekdayOfWall(ctx.start)];
  const offsets = [...new Set(days.map((day) => (day - weekStart + 7) % 7))].sort((a, b) => a - b);
  const timeOfDay = wallTimeOfDay(aligned);
  const firstWeek = wallDay(aligned) - ((weekdayOfWall(aligned) - weekStart + 7) % 7) * DAY_MS;
  const step = part.interval * 7 * DAY_MS;
  for (
    let week = firstWeek + Math.max(0, Math.floor((from - firstWeek) / step)) * step;
    week <= high;
    week += step
  ) {
    for (const offset of offsets) {
      const wall = week + offset * DAY_MS + timeOfDay;
      if (wall > high) break;
      if (wall >= from) values.push(wall);
    }
  }
  return values;
}

/** Monthly and yearly parts that name at most month days and months. */
function isDatePart(part: RecurrenceRulePart): boolean {
  if (part.byWeekday || part.byYearDay || part.byWeekNo || part.bySetPosition) return false;
  return part.frequency === 'monthly' || part.frequency === 'yearly';
}

/**
 * `rawValues` of a date part by arithmetic, as rrule expands it: in every interval-th month (or
 * year) from the series start, the listed month days that exist in each month (negative ones
 * counted from the month's end), in order and once each, at the start's time of day. The lists
 * default as `rruleOf` makes them: the start's day, and for a yearly part without days its month.
 */
function dateValues(ctx: PartContext, low: WallMs, high: WallMs): WallMs[] {
  const { part } = ctx;
  const start = fieldsOf(ctx.start);
  const timeOfDay = wallTimeOfDay(ctx.start);
  const monthDays = part.byMonthDay ?? [start.day];
  const yearly = part.frequency === 'yearly';
  const months = part.byMonth ?? (yearly ? (part.byMonthDay ? null : [start.month]) : null);
  const first = fieldsOf(low);
  const last = fieldsOf(high);
  const indexOf = (f: Wall3) => (yearly ? f.year : f.year * 12 + f.month - 1);
  const startIndex = indexOf(start);
  const skipped = Math.max(0, Math.floor((indexOf(first) - startIndex) / part.interval));
  const values: WallMs[] = [];
  for (let period = startIndex + skipped * part.interval; period <= indexOf(last); period += part.interval) {
    const year = yearly ? period : Math.floor(period / 12);
    const periodMonths = yearly ? (months ?? [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]) : [(period % 12) + 1];
    for (const month of [...new Set(periodMonths)].sort((a, b) => a - b)) {
      if (months && !months.includes(month)) continue;
      const length = daysInMonth(year, month);
      const days = new Set<number>();
      for (const day of monthDays) {
        const date = day > 0 ? day : length + day + 1;
        if (date >= 1 && date <= length) days.add(date);
      }
      for (const date of [...days].sort((a, b) => a - b)) {
        const wall = wallFromFields(year, month, date) + timeOfDay;
        if (wall >= low && wall <= high) values.push(wall);
      }
    }
  }
  return values;
}

/** Candidate wall clocks of a part in [from, to], before the filter. */
function rawValues(ctx: PartContext, from: WallMs, to: WallMs): WallMs[] {
  const low = Math.max(from, ctx.start);
  const high = Math.min(to, ctx.end);
  if (high < low) return [];
  if (ctx.mixed) return mixedValues(ctx, low, high);
  if (isSimplePart(ctx.part)) return simpleValues(ctx, low, high);
  if (isDatePart(ctx.part)) return dateValues(ctx, low, high);
  return rruleOf(ctx, alignedStart(ctx, low), high)
    .between(new Date(low), new Date(high), true)
    .map((date) => date.getTime())
    .filter((wall) => wall >= ctx.start);
}

/** The filter every produced value passes: China day kind, existing wall time, zoned until. */
function survives(ctx: PartContext, wall: WallMs): boolean {
  const { part } = ctx;
  if (part.chinaDays) {
    const day = formatWall(wall, true);
    if (part.chinaDays === 'workday' ? !isChinaWorkday(day) : !isChinaHoliday(day)) return false;
  }
  if (ctx.allDay) return true;
  const instant = instantFromWall(wall, ctx.zone);
  if (instant === null) return false;
  return ctx.untilInstant === null || instant <= ctx.untilInstant;
}

// ---------------------------------------------------------------------------
// Counted parts

// ---------------------------------------------------------------------------
// What is kept between queries
//
// A rule may be edited in place, so what is kept of its expansion is kept with a copy of what the
// expansion read of it, and each use first checks that the rule still reads the same: a
// comparison, without writing the rule out as text on every query.

/** Whether two plain values (texts, numbers, lists and records of them) are alike; absent equals undefined. */
function alike(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  for (const key of Object.keys(x)) if (!alike(x[key], y[key])) return false;
  for (const key of Object.keys(y)) if (!Object.hasOwn(x, key) && y[key] !== undefined) return false;
  return true;
}

/** What an expansion reads of a rule besides its parts. */
interface RuleHead {
  dtstart: string;
  allDay: boolean | undefined;
  timeZone: string | undefined;
}

const headOf = (rule: RecurrenceRule): RuleHead => ({
  dtstart: rule.dtstart,
  allDay: rule.allDay,
  timeZone: rule.timeZone,
});

const sameHead = (rule: RecurrenceRule, head: RuleHead) =>
  rule.dtstart === head.dtstart && rule.allDay === head.allDay && rule.timeZone === head.timeZone;

// ---------------------------------------------------------------------------
// Counted parts

interface CountEntry {
  head: RuleHead;
  part: RecurrenceRulePart;
  /** the device's zone the values were found in, for a timed rule without a zone of its own */
  deviceZone: string | null;
  through: WallMs;
  values: WallMs[];
  complete: boolean;
}

const countCache = new WeakMap<RecurrenceRule, Map<number, CountEntry>>();

function chunkSpan(ctx: PartContext): number {
  const years = { daily: 2, weekly: 4, monthly: 20, yearly: 100 }[ctx.part.frequency] * ctx.part.interval;
  return years * 366 * DAY_MS;
}

/** The counted part's occurrences, expanded at least through `to` (or complete). */
function countedValues(ctx: PartContext, to: WallMs): CountEntry {
  const count = ctx.part.count ?? 0;
  const deviceZone = ctx.rule.timeZone === undefined && !ctx.allDay ? deviceTimeZone() : null;
  let byPart = countCache.get(ctx.rule);
  if (!byPart) {
    byPart = new Map();
    countCache.set(ctx.rule, byPart);
  }
  let entry = byPart.get(ctx.index);
  if (
    !entry ||
    !sameHead(ctx.rule, entry.head) ||
    entry.deviceZone !== deviceZone ||
    !alike(ctx.part, entry.part)
  ) {
    entry = {
      head: headOf(ctx.rule),
      part: structuredClone(ctx.part),
      deviceZone,
      through: ctx.start - SECOND,
      values: [],
      complete: false,
    };
    byPart.set(ctx.index, entry);
  }
  const holidayYearsEnd = wallFromFields(lastChinaHolidayYear() + 1, 1, 1);
  while (!entry.complete && entry.through < to) {
    const chunkStart = entry.through + SECOND;
    const chunkEnd = Math.min(Math.max(to, chunkStart + chunkSpan(ctx)), MAX_WALL);
    for (const wall of rawValues(ctx, chunkStart, chunkEnd)) {
      if (!survives(ctx, wall)) continue;
      entry.values.push(wall);
      if (entry.values.length >= count) {
        entry.complete = true;
        break;
      }
    }
    entry.through = chunkEnd;
    // Past the table's last year no day is a holiday, so nothing further can count.
    const noMoreHolidays = ctx.part.chinaDays === 'holiday' && chunkEnd >= holidayYearsEnd;
    if (chunkEnd >= MAX_WALL || chunkEnd >= ctx.end || noMoreHolidays) entry.complete = true;
  }
  return entry;
}

/** The surviving occurrences of one part in [from, to]. */
function expandPart(ctx: PartContext, from: WallMs, to: WallMs): WallMs[] {
  if (isImpossiblePart(ctx.part)) return [];
  const low = Math.max(from, ctx.start);
  if (to < low) return [];
  if (ctx.part.count !== undefined) {
    return countedValues(ctx, to).values.filter((wall) => wall >= low && wall <= to);
  }
  return rawValues(ctx, low, to).filter((wall) => survives(ctx, wall));
}

// ---------------------------------------------------------------------------
// Public operations

function dayWall(day: unknown): WallMs | null {
  return typeof day === 'string' && day.length === 10 ? parseWall(day) : null;
}

// Views ask the same rules for the same windows again and again (every render of a month asks each
// series for that month). The days of the last few windows are kept per rule (while it reads the
// same). A timed rule without a zone of its own speaks of the device's zone, which can change
// while the program runs, so its days are never kept.
const WINDOWS_PER_RULE = 8;

interface KeptExpansions {
  head: RuleHead;
  parts: RecurrenceRulePart[];
  windows: Map<string, DayKey[]>;
}

const expansions = new WeakMap<RecurrenceRule, KeptExpansions>();

/** The sorted, distinct occurrence days of all parts between two days inclusive. */
export function ruleOccurrenceDays(rule: RecurrenceRule, fromDay: DayKey, toDay: DayKey): DayKey[] {
  if (rule.timeZone === undefined && rule.allDay !== true) return expandRuleDays(rule, fromDay, toDay);
  let kept = expansions.get(rule);
  if (!kept || !sameHead(rule, kept.head) || !alike(rule.rules, kept.parts)) {
    kept = { head: headOf(rule), parts: structuredClone(rule.rules), windows: new Map() };
    expansions.set(rule, kept);
  }
  const key = `${fromDay}|${toDay}`;
  let days = kept.windows.get(key);
  if (days) {
    // Most recently used last, so that the oldest window is the one let go.
    kept.windows.delete(key);
  } else {
    days = expandRuleDays(rule, fromDay, toDay);
    if (kept.windows.size >= WINDOWS_PER_RULE) kept.windows.delete(kept.windows.keys().next().value!);
  }
  kept.windows.set(key, days);
  return days.slice();
}

function expandRuleDays(rule: RecurrenceRule, fromDay: DayKey, toDay: DayKey): DayKey[] {
  const from = dayWall(fromDay);
  const to = dayWall(toDay);
  if (from === null || to === null || to < from) return [];
  if (rule.rules.length === 1) {
    // One part gives its values in order: its days need no set and no sort.
    const ctx = contextOf(rule, 0);
    const walls = ctx ? expandPart(ctx, from, to + DAY_MS - SECOND) : [];
    if (walls.every((wall, index) => index === 0 || wall > walls[index - 1])) {
      const ordered: DayKey[] = [];
      for (const wall of walls) {
        const day = formatWall(wall, true);
        if (ordered.length === 0 || ordered[ordered.length - 1] !== day) ordered.push(day);
      }
      return ordered;
    }
  }
  const days = new Set<DayKey>();
  for (let index = 0; index < rule.rules.length; index += 1) {
    const ctx = contextOf(rule, index);
    if (!ctx) continue;
    for (const wall of expandPart(ctx, from, to + DAY_MS - SECOND)) days.add(formatWall(wall, true));
  }
  return [...days].sort();
}

/**
 * `ruleOccurrenceDays` between two dates given as day numbers (days since 1970-01-01), its days
 * as day numbers too: for views that tell days by number instead of by text. `steadyDevice`: the
 * device's zone keeps one offset from a day before the first date to a day after the last (so
 * every wall clock of those days exists there, and a timed rule of the device's zone drops none).
 */
export function ruleOccurrenceDayNumbers(
  rule: RecurrenceRule,
  from: number,
  to: number,
  steadyDevice = false,
): number[] {
  if (!(to >= from)) return [];
  const walls: WallMs[] = [];
  const last = to * DAY_MS + DAY_MS - SECOND;
  for (let index = 0; index < rule.rules.length; index += 1) {
    const ctx = contextOf(rule, index);
    if (!ctx) continue;
    const { part } = ctx;
    // Every value survives a part without a count, China days or a zoned end that speaks of whole
    // days or of the device's wall clocks where they all exist.
    const kept =
      part.count === undefined &&
      !part.chinaDays &&
      ctx.untilInstant === null &&
      (ctx.allDay || (steadyDevice && ctx.zone.kind === 'device')) &&
      !isImpossiblePart(part);
    const values = kept ? rawValues(ctx, from * DAY_MS, last) : expandPart(ctx, from * DAY_MS, last);
    for (let i = 0; i < values.length; i += 1) walls.push(Math.floor(values[i] / DAY_MS));
  }
  // One part mostly gives its values in order; several are merged.
  for (let i = 1; i < walls.length; i += 1) {
    if (walls[i] < walls[i - 1]) {
      walls.sort((a, b) => a - b);
      break;
    }
  }
  const days: number[] = [];
  for (const day of walls) if (days.length === 0 || days[days.length - 1] !== day) days.push(day);
  return days;
}

export function ruleOccursOn(rule: RecurrenceRule, day: DayKey): boolean {
  return ruleOccurrenceDays(rule, day, day).length > 0;
}

function nextOfPart(ctx: PartContext, from: WallMs): WallMs | null {
  if (isImpossiblePart(ctx.part)) return null;
  const low = Math.max(from, ctx.start);
  if (ctx.part.count !== undefined) {
    let to = low + 366 * DAY_MS;
    for (;;) {
      const entry = countedValues(ctx, to);
      const found = entry.values.find((wall) => wall >= low);
      if (found !== undefined) return found;
      if (entry.complete) return null;
      to = Math.min(MAX_WALL, entry.through + chunkSpan(ctx));
    }
  }
  if (ctx.mixed) {
    const span = chunkSpan(ctx);
    for (let cursor = low; cursor <= Math.min(ctx.end, MAX_WALL); cursor += span) {
      const found = mixedValues(ctx, cursor, cursor + span - SECOND).find((wall) => survives(ctx, wall));
      if (found !== undefined) return found;
    }
    return null;
  }
  // At most NEXT_TRIES candidates, so that a filter that drops everything within reach gives up.
  let found: WallMs | null = null;
  let tries = 0;
  rruleOf(ctx, alignedStart(ctx, low), ctx.end).between(new Date(low), new Date(ctx.end), true, (date) => {
    const wall = date.getTime();
    if (wall < ctx.start) return true;
    tries += 1;
    if (survives(ctx, wall)) {
      found = wall;
      return false;
    }
    return tries < NEXT_TRIES;
  });
  return found;
}

/** The earliest occurrence day on or after `day` over all parts, or null. */
export function nextRecurrenceDay(rule: RecurrenceRule, day: DayKey): DayKey | null {
  const from = dayWall(day);
  if (from === null) return null;
  let best: WallMs | null = null;
  for (let index = 0; index < rule.rules.length; index += 1) {
    const ctx = contextOf(rule, index);
    if (!ctx) continue;
    const found = nextOfPart(ctx, from);
    if (found !== null && (best === null || found < best)) best = found;
  }
  return best === null ? null : formatWall(best, true);
}

/** Dates, epoch milliseconds or instant texts as epoch milliseconds. */
function instantOf(value: unknown): number | null {
  let ms: number;
  if (value instanceof Date) ms = value.getTime();
  else if (typeof value === 'number') ms = value;
  else if (typeof value === 'string' && value !== '') ms = new Date(value).getTime();
  else return null;
  return Number.isFinite(ms) ? ms : null;
}

/** The zone an instant is read in for a rule: the device's for all-day rules. */
function conversionZone(rule: RecurrenceRule): ParsedZone {
  return rule.allDay ? { kind: 'device' } : parseZone(rule.timeZone);
}

/** The day of an instant as the rule sees it. */
export function recurrenceDayKey(instant: Date | number | string, rule: RecurrenceRule): DayKey {
  const ms = instantOf(instant);
  if (ms === null) return '';
  if (rule.allDay) return toDayKey(new Date(ms));
  return formatWall(wallOfInstant(ms, parseZone(rule.timeZone)), true);
}

/** The rule with `dtstart` and `clockAnchor` moved to a new start (wall text or instant). */
export function reanchorRecurrenceRule(rule: RecurrenceRule, start: Date | number | string): RecurrenceRule {
  let wall: WallMs | null = null;
  if (typeof start === 'string' && (start.length === 10 || start.length === 19)) wall = parseWall(start);
  if (wall === null) {
    const ms = instantOf(start);
    if (ms !== null) wall = wallOfInstant(ms, conversionZone(rule));
  }
  if (wall === null) return rule;
  const text = formatWall(wall, rule.allDay === true);
  return { ...rule, dtstart: text, clockAnchor: text };
}

/** A timed rule with the time of day of `start` (in the rule's zone) as its new time. */
export function retimeRecurrenceRule(rule: RecurrenceRule, start: Date | number | string): RecurrenceRule {
  if (rule.allDay) return rule;
  const ms = instantOf(start);
  const dtstart = parseWall(rule.dtstart);
  if (ms === null || dtstart === null) return rule;
  const timeOfDay = wallTimeOfDay(wallOfInstant(ms, parseZone(rule.timeZone)));
  const next: RecurrenceRule = { ...rule, dtstart: formatWall(wallDay(dtstart) + timeOfDay) };
  const anchor = rule.clockAnchor === undefined ? null : parseWall(rule.clockAnchor);
  if (anchor !== null) next.clockAnchor = formatWall(wallDay(anchor) + timeOfDay);
  if (rule.clockHints) {
    const hints = { ...rule.clockHints };
    delete hints.startTime;
    delete hints.scheduledStart;
    delete hints.reminderAt;
    if (Object.keys(hints).length > 0) next.clockHints = hints;
    else delete next.clockHints;
  }
  return next;
}

function referenceField(task: Task): ClockHintField | null {
  const order: ClockHintField[] =
    task.taskCategory === 'reminder'
      ? ['reminderAt', 'deadline']
      : ['startTime', 'scheduledStart', 'deadline', 'reminderAt'];
  return order.find((field) => typeof task[field] === 'string' && task[field] !== '') ?? null;
}

/** One time field of a task as it is read before any move. */
type FieldPlan =
  | { field: ClockHintField; day: WallMs }
  | { field: ClockHintField; instant: number; wall: WallMs; isEnd: boolean };

/** The time fields of a task an occurrence moves, with their moved texts. */
export type MovedTimes = Partial<Record<ClockHintField, string>>;

/**
 * A time field as its text reads back through `parseDayOrDateTimeMs`: the epoch milliseconds (null
 * when the text does not read) and whether the text is a day ("YYYY-MM-DD").
 */
export interface TimeReading {
  ms: number | null;
  day: boolean;
}

/** The moved time fields as they read back, for the fields that move. */
export type MovedReadings = Partial<Record<ClockHintField, TimeReading>>;

/** How a time text reads back; undefined for an absent (empty) text. */
export function readingOfText(text: unknown): TimeReading | undefined {
  if (typeof text !== 'string' || text === '') return undefined;
  return { ms: parseDayOrDateTimeMs(text), day: text.length === 10 };
}

/** A task prepared for moving onto occurrence days: only its times, or the whole occurrence. */
export interface OccurrenceShift {
  /** The moved texts of the time fields that move; null when the day is no day (nothing moves). */
  times(day: DayKey): MovedTimes | null;
  /**
   * `times` as the texts would read back, without writing them (views tell the days an occurrence
   * shows on from these alone), written into `into` over the fields that move; false when the day
   * is no day. `wall` is the day's wall midnight.
   */
  readings(day: DayKey, wall: WallMs, into: MovedReadings): boolean;
  task(day: DayKey): Task;
}

// Instants of the years 1000 to 9999, whose ISO texts read back as the same instant.
const FIRST_READABLE_INSTANT = Date.UTC(1000, 0, 1);
const LAST_READABLE_INSTANT = Date.UTC(10000, 0, 1) - 1;

/** How the day text of a wall day reads back. */
function readingOfWallDay(wall: WallMs): TimeReading {
  const date = new Date(wall);
  const year = date.getUTCFullYear();
  if (year < 1000 || year > 9999) return readingOfText(formatWall(wall, true))!;
  return { ms: localDayStartMs(year, date.getUTCMonth() + 1, date.getUTCDate()), day: true };
}

/**
 * The moved values of one day, one per field plan: a wall day for a day, else an instant or null.
 * One record is filled again for each day asked; its reader uses it at once.
 */
interface MovedValues {
  day: DayKey | null;
  shiftMs: number;
  values: (number | null)[];
}

interface Move {
  day: DayKey;
  times: MovedTimes;
  hints: Partial<Record<ClockHintField, ClockHint>>;
  hinted: boolean;
  shiftMs: number;
}

/**
 * `shiftTaskToOccurrence` in two steps: everything that depends on the task alone is read once,
 * and the returned function moves it onto one day. A range query moves one task onto many days.
 */
export function occurrenceShifter(task: Task): (day: DayKey) => Task {
  const shift = prepareOccurrenceShift(task);
  return (day) => shift.task(day);
}

/**
 * The task prepared for moving. Views first ask only the moved times of each day (to tell the
 * days an occurrence shows on) and build the whole occurrence for the days they show; the last
 * day's move is kept, so asking both for one day moves it once.
 */
export function prepareOccurrenceShift(task: Task): OccurrenceShift {
  const rule = task.recurrenceRule;
  const unchanged: OccurrenceShift = { times: () => null, readings: () => false, task: () => task };
  if (!rule) return unchanged;
  const anchor = parseWall(rule.clockAnchor ?? rule.dtstart);
  if (anchor === null) return unchanged;
  const anchorDay = wallDay(anchor);
  const zone = conversionZone(rule);
  const hints = rule.clockHints;
  const hasHints = hints !== undefined && Object.keys(hints).length > 0;
  const ruleZone = rule.timeZone === undefined ? null : parseZone(rule.timeZone);

  const refField = referenceField(task);
  const refText = refField ? (task[refField] as string) : undefined;
  const refDate = refText !== undefined && refText.length > 10 ? parseDayOrDateTime(refText) : null;
  const refInstant = refDate ? refDate.getTime() : null;

  const wallOfField = (field: ClockHintField, instant: number): WallMs => {
    const hint = hints?.[field];
    if (hint && instantOf(hint.value) === instant) {
      const wall = parseWall(hint.wall);
      if (wall !== null) return wall;
    }
    if (ruleZone !== null) return wallOfInstant(instant, ruleZone);
    if (hasHints || refInstant === null) return wallOfInstant(instant, { kind: 'device' });
    return instant + (anchor - refInstant);
  };

  const refWall = refField && refInstant !== null ? wallOfField(refField, refInstant) : null;
  const plans: FieldPlan[] = [];
  for (const field of clockHintFields) {
    const text = task[field];
    if (typeof text !== 'string' || text === '') continue;
    if (text.length === 10) {
      const wall = parseWall(text);
      if (wall !== null) plans.push({ field, day: wall });
      continue;
    }
    const date = parseDayOrDateTime(text);
    if (!date) continue;
    const instant = date.getTime();
    const isEnd =
      field === 'endTime' ||
      field === 'scheduledEnd' ||
      (field === 'deadline' && (text === task.endTime || text === task.scheduledEnd));
    plans.push({ field, instant, wall: wallOfField(field, instant), isEnd });
  }

  const hasEnd = plans.some((plan) => 'isEnd' in plan && plan.isEnd);
  // The numbers of the moved fields; the texts, hints and readings are all made from these.
  const lastValues: MovedValues = { day: null, shiftMs: 0, values: plans.map(() => null) };
  const movedValues = (day: DayKey, wall?: WallMs): MovedValues | null => {
    if (lastValues.day === day) return lastValues;
    const target = wall ?? dayWall(day);
    if (target === null) return null;
    const shiftMs = wallDay(target) - anchorDay;
    const shiftedRef = hasEnd && refWall !== null ? instantFromWall(refWall + shiftMs, zone, true) : null;
    const { values } = lastValues;
    for (let index = 0; index < plans.length; index += 1) {
      const plan = plans[index];
      if ('day' in plan) {
        values[index] = plan.day + shiftMs;
        continue;
      }
      let moved = instantFromWall(plan.wall + shiftMs, zone, true);
      if (plan.isEnd && shiftedRef !== null && refInstant !== null && plan.instant >= refInstant) {
        if (moved === null || moved < shiftedRef) {
          moved = shiftedRef + (plan.instant - refInstant);
        }
      }
      values[index] = moved;
    }
    lastValues.day = day;
    lastValues.shiftMs = shiftMs;
    return lastValues;
  };

  let last: Move | null = null;
  const move = (day: DayKey): Move | null => {
    if (last !== null && last.day === day) return last;
    const moved = movedValues(day);
    if (moved === null) return null;
    const { shiftMs, values } = moved;
    const times: MovedTimes = {};
    const newHints: Partial<Record<ClockHintField, ClockHint>> = {};
    let hinted = false;
    plans.forEach((plan, index) => {
      const value = values[index];
      if ('day' in plan) {
        times[plan.field] = formatWall(value!, true);
        return;
      }
      if (value === null) return;
      const text = new Date(value).toISOString();
      times[plan.field] = text;
      // The hint keeps the wall time the user chose, so a day whose gap forced another time does
      // not change the time of the days after it.
      newHints[plan.field] = { value: text, wall: formatWall(plan.wall + shiftMs) };
      hinted = true;
    });
    last = { day, times, hints: newHints, hinted, shiftMs };
    return last;
  };

  const readings = (day: DayKey, wall: WallMs, into: MovedReadings): boolean => {
    const moved = movedValues(day, wall);
    if (moved === null) return false;
    for (let index = 0; index < plans.length; index += 1) {
      const plan = plans[index];
      const value = moved.values[index];
      if ('day' in plan) {
        into[plan.field] = readingOfWallDay(value!);
      } else if (value !== null) {
        into[plan.field] =
          value >= FIRST_READABLE_INSTANT && value <= LAST_READABLE_INSTANT
            ? { ms: value, day: false }
            : readingOfText(new Date(value).toISOString());
      }
    }
    return true;
  };

  return {
    times: (day) => move(day)?.times ?? null,
    readings,
    task: (day) => {
      const moved = move(day);
      if (moved === null) return task;
      const next: Task = { ...task, ...moved.times };
      const nextRule: RecurrenceRule = {
        ...rule,
        clockAnchor: formatWall(anchor + moved.shiftMs, rule.allDay === true),
      };
      if (moved.hinted) {
        const hints: Partial<Record<ClockHintField, ClockHint>> = {};
        for (const field of clockHintFields) {
          const hint = moved.hints[field];
          if (hint) hints[field] = { ...hint };
        }
        nextRule.clockHints = hints;
      }
      next.recurrenceRule = nextRule;
      return next;
    },
  };
}

/** The task with its six time fields (and its rule's anchor) moved onto occurrence `day`. */
export function shiftTaskToOccurrence(task: Task, day: DayKey): Task {
  return occurrenceShifter(task)(day);
}
