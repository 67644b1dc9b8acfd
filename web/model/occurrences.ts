// The days of a task. A repeating task is stored once; whether it occurs on a
// day, how it looks that day and on which days it shows are computed from the
// rule and the day asked, never stored, so a window left open past midnight
// simply shows the new day's occurrences.

import {
  DAY_MS,
  dayKeyDistance,
  daysInMonth,
  formatDayKeyParts,
  localDayKeyOfTime,
  occurrenceIdOf,
  parseDayOrDateTime,
  parseDayOrDateTimeMs,
  shiftDayKey,
  toDayKey,
  type DayKey,
} from './dayKey';
import { attachSeriesGoalProgress, isAggregateRepeatingGoal } from './goalProgress';
import {
  nextRecurrenceDay,
  prepareOccurrenceShift,
  ruleOccurrenceDayNumbers,
  ruleOccurrenceDays,
  ruleOccursOn,
  readingOfText,
  type MovedReadings,
  type MovedTimes,
  type OccurrenceShift,
  type TimeReading,
} from './recurrence';
import { formatWall, parseZone, wallOfInstant, type ParsedZone } from './wallClock';
import {
  isReminderTask,
  taskEditableFields,
  type RecurrenceRevision,
  type Task,
  type TaskSnapshot,
} from './task';
import { hasOwn, isRecord } from './util';

export interface VisibleSpan {
  first: DayKey;
  last: DayKey;
}

export interface OccurrenceEntry {
  task: Task;
  occurrenceDay?: DayKey;
  visibleDays: DayKey[];
}

const MAX_DAY = '9998-12-31';
const has = (value: unknown): value is string => typeof value === 'string' && value !== '';
const isDayText = (value: unknown): value is DayKey =>
  typeof value === 'string' && value.length === 10 && parseDayOrDateTimeMs(value) !== null;
const minDay = (a: DayKey, b: DayKey) => (a < b ? a : b);
const maxDay = (a: DayKey, b: DayKey) => (a > b ? a : b);

/** A rule, a non-empty legacy frequency, weekdays, or a revision. An empty frequency does not repeat. */
export function isRecurringTask(task: Task): boolean {
  return (
    (task.recurrenceRule !== undefined && task.recurrenceRule !== null) ||
    has(task.recurrenceFrequency) ||
    (Array.isArray(task.recurringDays) && task.recurringDays.length > 0) ||
    (task.recurrenceState?.revisions?.length ?? 0) > 0
  );
}

export function isParcelTask(task: Task): boolean {
  const codes = task.structure?.parcel?.codes;
  return Array.isArray(codes) && codes.length > 0;
}

export function isMemoTask(task: Task): boolean {
  return task.structure?.memo?.enabled === true;
}

/** "A, else B": B only when A is absent (a present A that does not parse is not replaced). */
function firstPresent(task: Record<string, unknown>, fields: readonly string[]): string | undefined {
  for (const field of fields) if (has(task[field])) return task[field] as string;
  return undefined;
}

const startOf = (task: Task) => firstPresent(task, ['scheduledStart']) ?? firstPresent(task, ['startTime']);

/** The day a one-off task belongs to, or undefined. */
export function taskAnchorDay(task: Task): DayKey | undefined {
  const start = startOf(task);
  const candidates = isReminderTask(task)
    ? [task.reminderAt, start, task.deadline]
    : [start, task.deadline, task.reminderAt];
  const chosen = candidates.find(has);
  const date = parseDayOrDateTime(chosen);
  return date ? toDayKey(date) : undefined;
}

/** The task with its editable fields replaced by the snapshot's. */
export function withEditableSnapshot(task: Task, snapshot: TaskSnapshot): Task {
  const next: Record<string, unknown> = { ...task };
  for (const field of taskEditableFields) delete next[field];
  return { ...next, ...snapshot } as Task;
}

function exceptionOf(task: Task, day: DayKey) {
  const exceptions = task.recurrenceState?.exceptions;
  return exceptions && hasOwn(exceptions, day) ? exceptions[day] : undefined;
}

function revisionOn(task: Task, day: DayKey): RecurrenceRevision | undefined {
  let found: RecurrenceRevision | undefined;
  for (const revision of task.recurrenceState?.revisions ?? []) {
    if (revision.from <= day && (!found || revision.from >= found.from)) found = revision;
  }
  return found;
}

/** The task as its series defines that day, or null when the day is removed. */
export function taskVersionOnDay(task: Task, day: DayKey): Task | null {
  const revision = revisionOn(task, day);
  const exception = exceptionOf(task, day);
  if (revision?.stopped || exception?.cancelled) return null;
  let version = revision ? withEditableSnapshot(task, revision.task) : task;
  if (exception?.task) version = withEditableSnapshot(version, exception.task);
  return version;
}

function firstDayOf(version: Task): DayKey | undefined {
  const fromText = (text: unknown) => (has(text) ? text.slice(0, 10) : undefined);
  if (has(version.recurrenceStartDate)) return fromText(version.recurrenceStartDate);
  if (version.recurrenceRule) return fromText(version.recurrenceRule.dtstart);
  const anchor = taskAnchorDay(version);
  if (anchor) return anchor;
  const created = parseDayOrDateTime(version.createdAt);
  return created ? toDayKey(created) : undefined;
}

function weekdayOfDay(day: DayKey): number {
  return new Date(
    Date.UTC(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10))),
  ).getUTCDay();
}

/** The exact occurrence days of one rule record between two days. */
interface KnownRuleDays {
  from: DayKey;
  to: DayKey;
  /** distinct and in order (searched by halves) */
  days: readonly DayKey[];
}

/** Rule records already expanded during one range query, each with the windows it was expanded for. */
type KnownRules = Map<object, KnownRuleDays[]>;

function knownAnswer(known: KnownRules | undefined, rule: object, day: DayKey): boolean | undefined {
  for (const window of known?.get(rule) ?? []) {
    if (day >= window.from && day <= window.to) return includesSorted(window.days, day);
  }
  return undefined;
}

function includesSorted(days: readonly DayKey[], day: DayKey): boolean {
  let low = 0;
  let high = days.length - 1;
  while (low <= high) {
    const middle = (low + high) >>> 1;
    const at = days[middle];
    if (at === day) return true;
    if (at < day) low = middle + 1;
    else high = middle - 1;
  }
  return false;
}

/** Whether texts are in strictly rising order (and so distinct). */
function isRising(days: readonly DayKey[]): boolean {
  for (let i = 1; i < days.length; i += 1) if (!(days[i - 1] < days[i])) return false;
  return true;
}

/** Whether the task has an occurrence (or, for a one-off task, its day) on a day. */
export function occursOnDay(task: Task, day: DayKey): boolean {
  return occursOnDayWith(task, day);
}

/**
 * `occursOnDay`, optionally with the rule days already expanded for a window (per rule record), so
 * that a range query expands each rule once instead of once per candidate day.
 */
function occursOnDayWith(task: Task, day: DayKey, known?: KnownRules): boolean {
  if (!isRecurringTask(task)) return taskAnchorDay(task) === day;
  const version = taskVersionOnDay(task, day);
  if (!version || !isDayText(day)) return false;
  if (exceptionOf(task, day)?.task) return true;
  const first = firstDayOf(version);
  if (first !== undefined && day < first) return false;
  if (has(version.recurrenceEndDate) && day > version.recurrenceEndDate.slice(0, 10)) return false;
  if (version.recurrenceRule) {
    return knownAnswer(known, version.recurrenceRule, day) ?? ruleOccursOn(version.recurrenceRule, day);
  }
  const dayOfMonth = Number(day.slice(8, 10));
  switch (version.recurrenceFrequency || 'weekly') {
    case 'daily':
      return true;
    case 'weekly':
      return (version.recurringDays ?? []).includes(weekdayOfDay(day));
    case 'monthly': {
      const wanted = version.monthlyDay ?? (first ? Number(first.slice(8, 10)) : NaN);
      return dayOfMonth === wanted;
    }
    case 'yearly':
      return Number(day.slice(5, 7)) === version.yearlyMonth && dayOfMonth === (version.yearlyDay ?? 1);
    default:
      return false;
  }
}

const pad2 = (n: number) => String(n).padStart(2, '0');
function localWallText(date: Date): string {
  return `${toDayKey(date)}T${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
}

/** The repeating task with its series' shared goal progress attached; other tasks unchanged. */
export function withSeriesGoalProgress(task: Task): Task {
  if (!isRecurringTask(task) || !isAggregateRepeatingGoal(task)) return task;
  return attachSeriesGoalProgress(task, task);
}

/** The occurrence of a day: the version in force, times moved to the day, its own id and done state. */
export function occurrenceTask(task: Task, day: DayKey): Task {
  return occurrenceTaskWith(task, day);
}

/** Prepared moves of one range query, per series version (the task itself or one revision). */
type Shifters = Map<object, OccurrenceShift>;

const movedFields = [
  'scheduledStart',
  'scheduledEnd',
  'startTime',
  'endTime',
  'reminderAt',
  'deadline',
] as const;

/** What an occurrence is made of: the version in force that day, and its moved times. */
interface OccurrenceParts {
  base: Task;
  /** moved time texts over the base's; null when the version is taken as it is (an edited day) */
  times: MovedTimes | null;
  shift?: OccurrenceShift;
}

function occurrencePartsWith(task: Task, day: DayKey, shifters?: Shifters): OccurrenceParts {
  const base = taskVersionOnDay(task, day) ?? task;
  if (exceptionOf(task, day)?.task) return { base, times: null };
  const shift = shifterOf(task, day, base, shifters);
  return { base, times: shift.times(day), shift: base.recurrenceRule ? shift : undefined };
}

/**
 * The move of a version without a rule: every time field by the same number of local days, from
 * the day the version belongs to. Its fields are read once for all the days of a query.
 */
function prepareDayShift(
  base: Task,
  /** how its time fields read, when known; and its anchor day (`taskAnchorDay`), when it has one */
  known?: { readings: MovedReadings; anchor: DayKey | undefined },
): OccurrenceShift {
  const baseDay =
    known?.anchor ??
    taskAnchorDay(base) ??
    (has(base.recurrenceStartDate) ? toDayKeyOf(base.recurrenceStartDate) : undefined) ??
    toDayKeyOf(base.createdAt);
  const fields: { field: (typeof movedFields)[number]; text: string; ms: number }[] = [];
  for (const field of movedFields) {
    const text = base[field];
    const ms = known ? (known.readings[field]?.ms ?? null) : parseDayOrDateTimeMs(text);
    if (ms !== null && typeof text === 'string') fields.push({ field, text, ms });
  }
  const shiftTo = (day: DayKey) => {
    const distance = baseDay ? dayKeyDistance(baseDay, day) : NaN;
    return Number.isFinite(distance) ? distance : 0;
  };
  // Day keys stand for their UTC midnights in day distances.
  const baseWall = baseDay ? -dayKeyDistance(baseDay, '1970-01-01') * DAY_MS : NaN;
  const times = (day: DayKey): MovedTimes => {
    const shift = shiftTo(day);
    const moved: MovedTimes = {};
    for (const { field, text, ms } of fields) {
      if (text.length === 10) {
        moved[field] = shiftDayKey(text, shift);
      } else {
        const date = new Date(ms);
        date.setDate(date.getDate() + shift);
        moved[field] = localWallText(date);
      }
    }
    return moved;
  };
  const readings = (day: DayKey, wall: number, moved: MovedReadings): boolean => {
    const shift = Number.isFinite(baseWall) ? Math.round((wall - baseWall) / DAY_MS) : shiftTo(day);
    for (const { field, text, ms } of fields) {
      if (text.length === 10) {
        moved[field] = readingOfText(shiftDayKey(text, shift));
        continue;
      }
      const date = new Date(ms);
      date.setDate(date.getDate() + shift);
      const year = date.getFullYear();
      // The local wall text of a four-digit year reads back as its fields do.
      moved[field] =
        year >= 1000 && year <= 9999
          ? {
              ms: new Date(
                year,
                date.getMonth(),
                date.getDate(),
                date.getHours(),
                date.getMinutes(),
                date.getSeconds(),
              ).getTime(),
              day: false,
            }
          : readingOfText(localWallText(date));
    }
    return true;
  };
  return { times, readings, task: (day) => ({ ...base, ...times(day) }) };
}

/** The fields `visibleSpans` and the range order read, of an occurrence not built in full. */
function occurrenceTimes({ base, times }: OccurrenceParts): Task {
  if (times === null) return base;
  const view: Record<string, unknown> = {
    taskType: base.taskType,
    taskCategory: base.taskCategory,
    calendarAllDay: base.calendarAllDay,
  };
  for (const field of movedFields) view[field] = base[field];
  return Object.assign(view, times) as Task;
}

function occurrenceTaskWith(task: Task, day: DayKey, shifters?: Shifters): Task {
  return occurrenceFromParts(task, day, occurrencePartsWith(task, day, shifters));
}

function occurrenceFromParts(task: Task, day: DayKey, parts: OccurrenceParts): Task {
  const { base, times, shift } = parts;
  let result: Task = shift ? shift.task(day) : { ...base, ...times };
  if (result === base) result = { ...base };
  result.id = occurrenceIdOf(task.id, day);
  result.isCompleted = Array.isArray(task.completedDates) && task.completedDates.includes(day);
  if (isRecurringTask(task) && isAggregateRepeatingGoal(result))
    result = attachSeriesGoalProgress(result, task);
  return result;
}

/**
 * The prepared move for the version in force on a day. A revision's version is rebuilt for every
 * day from the same snapshot, so the revision record stands for it.
 */
function shifterOf(task: Task, day: DayKey, base: Task, shifters?: Shifters): OccurrenceShift {
  const prepare = (version: Task) =>
    version.recurrenceRule ? prepareOccurrenceShift(version) : prepareDayShift(version);
  if (!shifters) return prepare(base);
  const revision = base === task ? undefined : revisionOn(task, day);
  const key: object = revision ?? task;
  let shifter = shifters.get(key);
  if (!shifter) {
    shifter = prepare(base);
    shifters.set(key, shifter);
  }
  return shifter;
}

function toDayKeyOf(text: unknown): DayKey | undefined {
  const date = parseDayOrDateTime(text);
  return date ? toDayKey(date) : undefined;
}

type TimeField = (typeof movedFields)[number];
/** How a time field of a task reads; undefined when the field is absent. */
type ReadTime = (field: TimeField) => TimeReading | undefined;

/** The local days of instants, and the start of the day after a day. */
interface DayReader {
  dayOf(ms: number): DayKey;
  dayAfterStart(day: DayKey): number | null;
}

const localDays: DayReader = {
  dayOf: localDayKeyOfTime,
  dayAfterStart: (day) => parseDayOrDateTimeMs(shiftDayKey(day, 1)),
};

const textReader =
  (task: Task): ReadTime =>
  (field) =>
    readingOfText(task[field]);

function exclusiveEndMs(read: ReadTime, startMs: number, days: DayReader): number {
  let last = days.dayOf(startMs);
  const end = read('scheduledEnd') ?? read('endTime');
  if (end && end.ms !== null && end.ms > startMs) last = days.dayOf(end.day ? end.ms : end.ms - 1);
  return days.dayAfterStart(last) ?? NaN;
}

/** Local midnight of the day after the last visible day of a task starting at `start`. */
export function exclusiveEndDate(task: Task, start: Date): Date {
  return new Date(exclusiveEndMs(textReader(task), start.getTime(), localDays));
}

/**
 * The spans of days on which a task shows, from how its time fields read (the flags that choose
 * the rule come from the task).
 */
function spansOf(task: Task, read: ReadTime, days: DayReader, fallbackDay?: DayKey): VisibleSpan[] {
  const spans: VisibleSpan[] = [];
  if (isReminderTask(task)) {
    const at = read('reminderAt') ?? read('scheduledStart') ?? read('startTime');
    if (at && at.ms !== null) {
      const day = days.dayOf(at.ms);
      return [{ first: day, last: day }];
    }
  } else {
    const start = read('scheduledStart') ?? read('startTime');
    if (start && start.ms !== null) {
      const first = days.dayOf(start.ms);
      let last = first;
      if (task.calendarAllDay === true || start.day) {
        const exclusive = exclusiveEndMs(read, start.ms, days);
        if (Number.isFinite(exclusive)) last = days.dayOf(exclusive - 1);
      } else {
        const end = read('scheduledEnd') ?? read('endTime');
        if (end && end.ms !== null && end.ms > start.ms) last = days.dayOf(end.ms - 1);
      }
      spans.push({ first, last: last < first ? first : last });
    }
  }
  const deadline = read('deadline');
  if (deadline && deadline.ms !== null) {
    const day = days.dayOf(deadline.ms);
    spans.push({ first: day, last: day });
  }
  if (spans.length === 0 && fallbackDay) spans.push({ first: fallbackDay, last: fallbackDay });
  return spans;
}

/** The spans of days on which a task shows. */
export function visibleSpans(task: Task, fallbackDay?: DayKey): VisibleSpan[] {
  return spansOf(task, textReader(task), localDays, fallbackDay);
}

const compareDayKeys = (a: DayKey, b: DayKey) => (a < b ? -1 : a > b ? 1 : 0);

/** Every visible day within [from, to], without repeats, sorted. */
export function visibleDaysInRange(task: Task, from: DayKey, to: DayKey, fallbackDay?: DayKey): DayKey[] {
  return daysOfSpans(visibleSpans(task, fallbackDay), from, to);
}

function daysOfSpans(spans: VisibleSpan[], from: DayKey, to: DayKey): DayKey[] {
  if (spans.length === 1) {
    // One span gives its days in order already.
    const first = maxDay(spans[0].first, from);
    const last = minDay(spans[0].last, to);
    if (first >= last) return first === last ? [first] : [];
    const days: DayKey[] = [];
    for (let day = first; day <= last; day = shiftDayKey(day, 1)) days.push(day);
    return days;
  }
  const days = new Set<DayKey>();
  for (const span of spans) {
    for (let day = maxDay(span.first, from); day <= minDay(span.last, to); day = shiftDayKey(day, 1))
      days.add(day);
  }
  return [...days].sort();
}

interface Segment {
  version: Task;
  from?: DayKey;
  /** last day of the segment (inclusive), undefined when open */
  until?: DayKey;
}

function segmentsOf(task: Task): Segment[] {
  const revisions = [...(task.recurrenceState?.revisions ?? [])].sort((a, b) =>
    a.from < b.from ? -1 : a.from > b.from ? 1 : 0,
  );
  const segments: Segment[] = [];
  const firstFrom = revisions[0]?.from;
  segments.push({ version: task, until: firstFrom ? shiftDayKey(firstFrom, -1) : undefined });
  revisions.forEach((revision, index) => {
    if (revision.stopped) return;
    const nextFrom = revisions[index + 1]?.from;
    segments.push({
      version: withEditableSnapshot(task, revision.task),
      from: revision.from,
      until: nextFrom ? shiftDayKey(nextFrom, -1) : undefined,
    });
  });
  return segments;
}

function segmentAnchor(task: Task, version: Task): DayKey | undefined {
  return (
    taskAnchorDay(version) ??
    (has(version.recurrenceStartDate) ? version.recurrenceStartDate.slice(0, 10) : undefined) ??
    toDayKeyOf(task.createdAt)
  );
}

const sortText = (task: Task) =>
  firstPresent(task, ['reminderAt']) ??
  firstPresent(task, ['scheduledStart']) ??
  firstPresent(task, ['startTime']) ??
  firstPresent(task, ['deadline']) ??
  '';

/** The occurrences (or the one-off task) showing between two days inclusive. */
export function occurrencesInRange(task: Task, from: DayKey, to: DayKey): OccurrenceEntry[] {
  return occurrenceEntries(task, from, to, null);
}

/**
 * What range queries made together (the tasks of one view) share: what they learned about the
 * local days they met. It takes the device zone as fixed, so make one for each batch of queries
 * and drop it after.
 */
export interface OccurrenceQuery extends DayReader {
  /** how a day key reads as a local day, with its calendar numbers */
  factsOf(day: DayKey): DayFacts;
  /** `shiftDayKey(day, 1)` */
  dayAfter(day: DayKey): DayKey;
  /** Whether the zone's offset from UTC is the same at every instant between two (roughly). */
  steady(zone: ParsedZone, from: number, to: number): boolean;
  /** The days from one to another (kept: never change it). */
  daysOf(first: DayKey, last: DayKey): readonly DayKey[];
  /** A list of the one day (shared by all who ask: never change it). */
  oneDay(day: DayKey): DayKey[];
  /** The day key of a date's UTC midnight. */
  dayOfWall(wall: number): DayKey;
  /** The UTC midnight of a day key's date, whether or not the device's zone has that day. */
  wallOf(day: DayKey): number;
  /** `dayNumberOf` */
  dayNumber(text: string): number;
}

interface DayFacts {
  /** local midnight, or null when the key is not a local day */
  start: number | null;
  /** the UTC midnight of the day's date */
  wall: number;
  weekday: number;
  month: number;
  dayOfMonth: number;
}

/** The UTC midnight of a day key's date, whether or not the device's zone has that day. */
const dateWall = (day: DayKey) =>
  Date.UTC(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)));

/** The device's zone, as `steady` takes it. */
const DEVICE_ZONE: ParsedZone = { kind: 'device' };
// No zone has changed its clocks twice within half a day.
const OFFSET_STEP = 12 * 3_600_000;
/** How far around the first instants asked a zone's offsets are sampled. */
const STEADY_MARGIN = 10 * DAY_MS;

/** Where a zone's offset changed among samples taken every twelve hours over a stretch of time. */
interface OffsetChanges {
  from: number;
  to: number;
  /** the samples whose offset differs from the one before */
  changes: number[];
}

function offsetChanges(zone: ParsedZone, from: number, to: number): OffsetChanges {
  const offsetAt = (ms: number) =>
    zone.kind === 'device' ? new Date(ms).getTimezoneOffset() : wallOfInstant(ms, zone) - ms;
  const start = Math.floor(from / OFFSET_STEP) * OFFSET_STEP;
  const changes: number[] = [];
  let previous = offsetAt(start);
  let at = start;
  for (; at < to;) {
    at += OFFSET_STEP;
    const offset = offsetAt(at);
    if (offset !== previous) changes.push(at);
    previous = offset;
  }
  return { from: start, to: at, changes };
}

export function occurrenceQuery(): OccurrenceQuery {
  const facts = new Map<DayKey, DayFacts>();
  const keys = new Map<number, DayKey>();
  const after = new Map<DayKey, number | null>();
  const next = new Map<DayKey, DayKey>();
  const offsets = new Map<string, OffsetChanges>();
  const ranges = new Map<string, DayKey[]>();
  const single = new Map<DayKey, DayKey[]>();
  const walls = new Map<number, DayKey>();
  const dateWalls = new Map<DayKey, number>();
  const numbers = new Map<string, number>();
  return {
    wallOf(day) {
      let wall = dateWalls.get(day);
      if (wall === undefined) {
        wall = dateWall(day);
        dateWalls.set(day, wall);
      }
      return wall;
    },
    dayNumber(text) {
      let day = numbers.get(text);
      if (day === undefined) {
        day = dayNumberOf(text);
        numbers.set(text, day);
      }
      return day;
    },
    steady(zone, from, to) {
      if (zone.kind === 'fixed') return true;
      const key = zone.kind === 'device' ? '' : zone.name;
      let known = offsets.get(key);
      if (!known) {
        known = offsetChanges(zone, from - STEADY_MARGIN, to + STEADY_MARGIN);
        offsets.set(key, known);
      }
      // A change lies within the step before the sample that shows it.
      if (from - OFFSET_STEP < known.from || to + OFFSET_STEP > known.to) return false;
      return known.changes.every((at) => at < from || at - OFFSET_STEP > to);
    },
    daysOf(first, last) {
      const key = `${first}|${last}`;
      let days = ranges.get(key);
      if (!days) {
        // Every date, by the calendar alone: a date the device's zone skipped is listed too, where
        // its neighbours' positions need it (the days asked of these lie where no clock changes).
        days = [];
        const end = dateWall(last);
        for (let wall = dateWall(first); wall <= end; wall += DAY_MS) days.push(this.dayOfWall(wall));
        ranges.set(key, days);
      }
      return days;
    },
    dayOfWall(wall) {
      let key = walls.get(wall);
      if (key === undefined) {
        const date = new Date(wall);
        key = formatDayKeyParts(date.getUTCFullYear(), date.getUTCMonth() + 1, date.getUTCDate());
        walls.set(wall, key);
      }
      return key;
    },
    oneDay(day) {
      let list = single.get(day);
      if (!list) {
        list = Object.freeze([day]) as DayKey[];
        single.set(day, list);
      }
      return list;
    },
    factsOf(day) {
      let known = facts.get(day);
      if (!known) {
        const start = day.length === 10 ? parseDayOrDateTimeMs(day) : null;
        known =
          start === null
            ? { start, wall: NaN, weekday: NaN, month: NaN, dayOfMonth: NaN }
            : {
                start,
                wall: Date.UTC(
                  Number(day.slice(0, 4)),
                  Number(day.slice(5, 7)) - 1,
                  Number(day.slice(8, 10)),
                ),
                weekday: weekdayOfDay(day),
                month: Number(day.slice(5, 7)),
                dayOfMonth: Number(day.slice(8, 10)),
              };
        facts.set(day, known);
      }
      return known;
    },
    dayOf(ms) {
      const date = new Date(ms);
      const year = date.getFullYear();
      if (!(year >= 1000 && year <= 9999)) return toDayKey(date);
      const code = (year * 16 + date.getMonth()) * 32 + date.getDate();
      let key = keys.get(code);
      if (key === undefined) {
        key = toDayKey(date);
        keys.set(code, key);
      }
      return key;
    },
    dayAfter(day) {
      let key = next.get(day);
      if (key === undefined) {
        key = shiftDayKey(day, 1);
        next.set(day, key);
      }
      return key;
    },
    dayAfterStart(day) {
      let start = after.get(day);
      if (start === undefined) {
        start = localDays.dayAfterStart(day);
        after.set(day, start);
      }
      return start;
    },
  };
}

/**
 * `occurrencesInRange` for views that show only some occurrences in full: the days are told at
 * once, and an entry's `task` is built the first time it is read (then kept). Only for stored
 * records that are replaced, never edited, while their entries are in use. The queries of one
 * view may share an `occurrenceQuery`.
 */
export function occurrenceDaysInRange(
  task: Task,
  from: DayKey,
  to: DayKey,
  query: OccurrenceQuery = occurrenceQuery(),
  make: OccurrenceEntryMaker<OccurrenceEntry> = lazyEntry,
): OccurrenceEntry[] {
  return occurrenceEntries(task, from, to, make, query);
}

/**
 * Where a task's occurrences show among the days of a range, for views that show few of them in
 * full and count the others (a month's cells): the occurrences in range order, and the days each
 * shows on as runs of positions among the range's dates (0 = the range's first), without an entry
 * or a list of days for each. The same occurrences, in the same order and on the same days, as
 * `occurrenceDaysInRange` gives.
 */
export interface OccurrencePlaces {
  /** occurrence, first and last position of each run of consecutive days, in occurrence order */
  runs: number[];
  /** the day of occurrence `i`; undefined for a task that does not repeat (its own, only entry) */
  day(i: number): DayKey | undefined;
  /** the task of occurrence `i` (for one that repeats, built when asked) */
  task(i: number): Task;
}

/** Occurrences gathered by position: each one's day number (days since 1970-01-01 of its date) and runs. */
interface FoundPlaces {
  days: number[];
  runs: number[];
  /** the first position of the last occurrence added */
  lastFirst: number;
  /** whether each occurrence starts on a later day than the one before (the range order) */
  ordered: boolean;
}

/** Adds an occurrence told by its (sorted) days, each a date of the range starting on day number `start`. */
function addDays(
  places: FoundPlaces,
  day: number,
  visibleDays: readonly DayKey[],
  start: number,
  query: OccurrenceQuery,
): void {
  const occurrence = places.days.length;
  let first = -1;
  let last = -1;
  for (let i = 0; i < visibleDays.length; i += 1) {
    const at = query.dayNumber(visibleDays[i]) - start;
    if (first >= 0 && at === last + 1) {
      last = at;
      continue;
    }
    if (first >= 0) places.runs.push(occurrence, first, last);
    else {
      if (at <= places.lastFirst) places.ordered = false;
      places.lastFirst = at;
    }
    first = at;
    last = at;
  }
  if (first >= 0) places.runs.push(occurrence, first, last);
  places.days.push(day);
}

/**
 * The date of a day text as a day number (days since 1970-01-01), for a real date of the years
 * 1001 to 9997 written "YYYY-MM-DD" (on which the texts' order is the numbers'); NaN for others.
 */
function dayNumberOf(text: string | undefined): number {
  if (text === undefined || text.length !== 10 || !(text >= '1001' && text < '9998')) return NaN;
  const year = Number(text.slice(0, 4));
  const month = Number(text.slice(5, 7));
  const day = Number(text.slice(8, 10));
  if (text[4] !== '-' || text[7] !== '-' || !(month >= 1 && month <= 12)) return NaN;
  if (!(day >= 1 && day <= daysInMonth(year, month))) return NaN;
  return Date.UTC(year, month - 1, day) / DAY_MS;
}

/** The day text of a day number (of the years 1001 to 9997), from the texts kept of the days written. */
function dayTextOf(day: number): DayKey {
  return formatWall(day * DAY_MS, true);
}

/**
 * The places of a task's occurrences between two days, or null for a range they are not told of
 * by position: one past the years 1001 to 9997 or longer than a few months, or one near which the
 * device's zone changes its offset (there every occurrence is told in full, and the entries of
 * `occurrenceDaysInRange` cost no more). A series without revisions or exceptions is told by
 * numbers (`plainPlaces`); others are found as entries. The queries of one view may share an
 * `occurrenceQuery` (the answer for a range is the same for all its tasks).
 */
export function occurrencePlacesInRange(
  task: Task,
  from: DayKey,
  to: DayKey,
  query: OccurrenceQuery,
): OccurrencePlaces | null {
  const start = query.dayNumber(from);
  const end = query.dayNumber(to);
  if (!(end >= start && (end - start) * DAY_MS <= STEADY_REACH)) return null;
  if (!(start - 5 >= FIRST_NUMBERED_DAY && end + 5 < END_NUMBERED_DAY)) return null;
  if (!query.steady(DEVICE_ZONE, (start - 5) * DAY_MS, (end + 6) * DAY_MS)) return null;
  if (isRecurringTask(task) && isPlainSeries(task)) {
    const found = plainPlaces(task, start, end, from, to, query);
    if (found?.places.ordered) {
      const { days, runs } = found.places;
      const { build } = found;
      return { runs, day: (i) => dayTextOf(days[i]), task: (i) => build(dayTextOf(days[i])) };
    }
  }
  const listed = occurrenceEntries(task, from, to, lazyEntry, query);
  const told: FoundPlaces = { days: [], runs: [], lastFirst: -Infinity, ordered: true };
  for (const entry of listed) addDays(told, 0, entry.visibleDays, start, query);
  return { runs: told.runs, day: (i) => listed[i].occurrenceDay, task: (i) => listed[i].task };
}

/**
 * Makes the entry of an occurrence whose task is built only when it is read, by `build(day)`, so
 * that a view can keep entries of its own kind.
 */
export type OccurrenceEntryMaker<E extends OccurrenceEntry> = (
  day: DayKey,
  visibleDays: DayKey[],
  build: (day: DayKey) => Task,
) => E;

/** A series' occurrences in the order found, with what the range order reads of them. */
interface FoundOccurrences {
  entries: OccurrenceEntry[];
  /** each entry's times (by index), or how to tell them from its day when they are needed */
  times: Task[] | ((day: DayKey) => Task);
}

interface FoundOccurrence {
  entry: OccurrenceEntry;
  /** told when the order first reads them */
  times: Task | undefined;
}

function lazyEntry(day: DayKey, visibleDays: DayKey[], build: (day: DayKey) => Task): OccurrenceEntry {
  let built: Task | undefined;
  return {
    occurrenceDay: day,
    visibleDays,
    get task() {
      return (built ??= build(day));
    },
    set task(value: Task) {
      built = value;
    },
  };
}

/** A series without revisions and exceptions: each occurrence is the task itself, moved. */
function isPlainSeries(task: Task): boolean {
  const state = task.recurrenceState;
  if (!state) return true;
  return (state.revisions?.length ?? 0) === 0 && Object.keys(state.exceptions ?? {}).length === 0;
}

/** `occursOnDayWith` for a plain series, on a day that reads as a local day. */
function plainOccurrenceTest(
  task: Task,
  known: KnownRules,
  query: OccurrenceQuery,
): (day: DayKey) => boolean {
  const first = firstDayOf(task);
  const end = has(task.recurrenceEndDate) ? task.recurrenceEndDate.slice(0, 10) : undefined;
  const inSeries = (day: DayKey) =>
    !(first !== undefined && day < first) && !(end !== undefined && day > end);
  const rule = task.recurrenceRule;
  if (rule) return (day) => inSeries(day) && (knownAnswer(known, rule, day) ?? ruleOccursOn(rule, day));
  switch (task.recurrenceFrequency || 'weekly') {
    case 'daily':
      return inSeries;
    case 'weekly': {
      const listed = [0, 1, 2, 3, 4, 5, 6].map((weekday) => (task.recurringDays ?? []).includes(weekday));
      return (day) => inSeries(day) && listed[query.factsOf(day).weekday];
    }
    case 'monthly': {
      const wanted = task.monthlyDay ?? (first ? Number(first.slice(8, 10)) : NaN);
      return (day) => inSeries(day) && query.factsOf(day).dayOfMonth === wanted;
    }
    case 'yearly': {
      const wanted = task.yearlyDay ?? 1;
      return (day) => {
        const facts = query.factsOf(day);
        return inSeries(day) && facts.month === task.yearlyMonth && facts.dayOfMonth === wanted;
      };
    }
    default:
      return () => false;
  }
}

/**
 * The days a plain series without a rule occurs on, among the days a query of [from, to] looks
 * at (those from which an occurrence can reach into the range), in order, told from the calendar
 * alone: what `plainOccurrenceTest` keeps of the candidates the general query steps through. A day
 * the device's zone skipped is listed like any other (the query leaves it out as it would). Null
 * when the series shows in more than one span (its candidates are then gathered in general).
 */
function legacyCandidateDays(task: Task, from: DayKey, to: DayKey, query: OccurrenceQuery): DayKey[] | null {
  const anchor = segmentAnchor(task, task);
  if (!anchor) return [];
  const spans = visibleSpans(task, anchor);
  if (spans.length !== 1) return null;
  let low = shiftDayKey(from, -dayKeyDistance(anchor, spans[0].last));
  let high = shiftDayKey(to, -dayKeyDistance(anchor, spans[0].first));
  if (has(task.recurrenceStartDate)) low = maxDay(low, task.recurrenceStartDate.slice(0, 10));
  if (has(task.recurrenceEndDate)) high = minDay(high, task.recurrenceEndDate.slice(0, 10));
  if (low > high) return [];
  // Stepping by calendar dates from a text that is no date, or past the years read, is the general query's.
  if (!isDayText(low) || !isDayText(high) || low < '1001' || high > '9998') return null;
  const lowWall = dateWall(low);
  const highWall = dateWall(high);
  if (!(highWall - lowWall <= STEADY_REACH)) return null;
  const first = firstDayOf(task);
  const end = has(task.recurrenceEndDate) ? task.recurrenceEndDate.slice(0, 10) : undefined;
  const days: DayKey[] = [];
  const add = (wall: number) => {
    const day = query.dayOfWall(wall);
    if (!(first !== undefined && day < first) && !(end !== undefined && day > end)) days.push(day);
  };
  switch (task.recurrenceFrequency || 'weekly') {
    case 'daily':
      for (let wall = lowWall; wall <= highWall; wall += DAY_MS) add(wall);
      break;
    case 'weekly': {
      const listed = [0, 1, 2, 3, 4, 5, 6].map((weekday) => (task.recurringDays ?? []).includes(weekday));
      // 1970-01-01 was a Thursday.
      let weekday = (((lowWall / DAY_MS + 4) % 7) + 7) % 7;
      for (let wall = lowWall; wall <= highWall; wall += DAY_MS) {
        if (listed[weekday]) add(wall);
        weekday = weekday === 6 ? 0 : weekday + 1;
      }
      break;
    }
    case 'monthly':
    case 'yearly': {
      const yearly = task.recurrenceFrequency === 'yearly';
      const wanted = yearly
        ? (task.yearlyDay ?? 1)
        : (task.monthlyDay ?? (first ? Number(first.slice(8, 10)) : NaN));
      const start = new Date(lowWall);
      let year = start.getUTCFullYear();
      let month = start.getUTCMonth() + 1;
      for (let wall = lowWall; wall <= highWall;) {
        if ((!yearly || month === task.yearlyMonth) && wanted >= 1 && wanted <= daysInMonth(year, month)) {
          const day = Date.UTC(year, month - 1, wanted);
          // Only whole day numbers name a day; a day the month has, within the days looked at.
          if (Number.isInteger(wanted) && day >= lowWall && day <= highWall) add(day);
        }
        month += 1;
        if (month > 12) {
          month = 1;
          year += 1;
        }
        wall = Date.UTC(year, month - 1, 1);
      }
      break;
    }
  }
  return days;
}

/**
 * The occurrences of a plain series among the candidate days. The days each shows on are told
 * from how its moved times read, without writing them; the texts are made only for what is built.
 */
function plainOccurrences(
  task: Task,
  candidates: DayKey[],
  /** whether every candidate is known to occur (then only whether it is a local day is asked) */
  occurring: boolean,
  known: KnownRules,
  query: OccurrenceQuery,
  range: VisibleSpan,
  make: OccurrenceEntryMaker<OccurrenceEntry> | null,
): FoundOccurrences {
  const occurs = plainOccurrenceTest(task, known, query);
  const shift = task.recurrenceRule ? prepareOccurrenceShift(task) : prepareDayShift(task);
  // How the task's own fields read; an occurrence's moved fields are written over a copy of these.
  const base: MovedReadings = {};
  for (const field of movedFields) base[field] = readingOfText(task[field]);
  const current: MovedReadings = { ...base };
  const read: ReadTime = (field) => current[field];
  const partsOf = (day: DayKey): OccurrenceParts => ({
    base: task,
    times: shift.times(day),
    shift: task.recurrenceRule ? shift : undefined,
  });
  const timesOf = (day: DayKey) => occurrenceTimes(partsOf(day));
  const build = (day: DayKey) => occurrenceFromParts(task, day, partsOf(day));
  const entries: OccurrenceEntry[] = [];
  // Once one occurrence's days are told in full, the others are mostly the same days moved by
  // whole days: see `rigidDays`. undefined until an occurrence was told, null when they are not.
  let moved: RigidDays | null | undefined;
  for (const day of candidates) {
    const facts = query.factsOf(day);
    if (facts.start === null || (!occurring && !occurs(day))) continue;
    let visibleDays: DayKey[];
    if (moved) {
      const index = Math.round((facts.wall - moved.start) / DAY_MS);
      if (moved.from !== null) {
        // One span: a run of consecutive days, told by two numbers.
        const from = index + moved.from;
        const to = index + moved.to;
        const first = from > 0 ? from : 0;
        const end = to < moved.lastIndex ? to : moved.lastIndex;
        if (first > end) continue;
        visibleDays = first === end ? query.oneDay(moved.days[first]) : moved.days.slice(first, end + 1);
      } else {
        visibleDays = rigidSpansDays(moved, index);
      }
    } else {
      Object.assign(current, base);
      if (shift.readings(day, facts.wall, current)) {
        const spans = spansOf(task, read, query, day);
        visibleDays = daysOfSpans(spans, range.first, range.last);
        if (moved === undefined) {
          const last = query.factsOf(candidates[candidates.length - 1]);
          moved = rigidDays(task, base, current, spans, facts, last, range, query);
        }
      } else {
        visibleDays = visibleDaysInRange(occurrenceTimes(partsOf(day)), range.first, range.last, day);
      }
    }
    if (visibleDays.length === 0) continue;
    const entry = make
      ? make(day, visibleDays, build)
      : { task: build(day), occurrenceDay: day, visibleDays };
    entries.push(entry);
  }
  return { entries, times: timesOf };
}

/** The day numbers of 1001-01-01 and 9998-01-01: the days whose texts compare as their numbers do. */
const FIRST_NUMBERED_DAY = Date.UTC(1001, 0, 1) / DAY_MS;
const END_NUMBERED_DAY = Date.UTC(9998, 0, 1) / DAY_MS;

/** A plain series' places, and how one of its occurrences is built. */
interface PlainPlaces {
  places: FoundPlaces;
  build: (day: DayKey) => Task;
}

/**
 * The places of a plain series' occurrences among the days `from` to `to` (day numbers; `fromText`
 * and `toText` their texts), told by numbers: the days `occurrenceEntries` finds for it, where the
 * device's zone keeps its offset over every day looked at (so that no day is skipped and days step
 * as dates do). The candidate days come from the calendar or the rule as numbers, the first
 * occurrence is told in full and the others are mostly moved from it (`rigidDays`). Null for a
 * series or a stretch beyond that (a text that names no such day, several spans, a clock change
 * near): the general path tells those.
 */
function plainPlaces(
  task: Task,
  from: number,
  to: number,
  fromText: DayKey,
  toText: DayKey,
  query: OccurrenceQuery,
): PlainPlaces | null {
  const rule = task.recurrenceRule;
  let shift: OccurrenceShift | undefined;
  const shiftOf = () =>
    (shift ??= rule
      ? prepareOccurrenceShift(task)
      : prepareDayShift(task, { readings: base, anchor: timesDay }));
  const partsOf = (day: DayKey): OccurrenceParts => ({
    base: task,
    times: shiftOf().times(day),
    shift: rule ? shiftOf() : undefined,
  });
  const places: FoundPlaces = { days: [], runs: [], lastFirst: -1, ordered: true };
  const found = { places, build: (day: DayKey) => occurrenceFromParts(task, day, partsOf(day)) };
  // How the series' own fields read, each text read once.
  const base: MovedReadings = {};
  for (const field of movedFields) base[field] = readingOfText(task[field]);
  // The day its times belong to, as `segmentAnchor` and `firstDayOf` tell it.
  const start = base.scheduledStart ?? base.startTime;
  const chosen = isReminderTask(task)
    ? (base.reminderAt ?? start ?? base.deadline)
    : (start ?? base.deadline ?? base.reminderAt);
  const timesDay = chosen && chosen.ms !== null ? query.dayOf(chosen.ms) : undefined;
  const startDate = has(task.recurrenceStartDate) ? task.recurrenceStartDate.slice(0, 10) : undefined;
  const anchorText = timesDay ?? startDate ?? toDayKeyOf(task.createdAt);
  if (anchorText === undefined) return found;
  const anchor = query.dayNumber(anchorText);
  const spans = spansOf(task, (field) => base[field], query, anchorText);
  if (spans.length !== 1 || Number.isNaN(anchor)) return null;
  // The days from which an occurrence can reach into the range.
  let low = from - (query.dayNumber(spans[0].last) - anchor);
  let high = to - (query.dayNumber(spans[0].first) - anchor);
  // Every day looked at lies in this stretch, where no clock change may fall.
  const stretchLow = Math.min(low, from) - 5;
  const stretchHigh = Math.max(high, to) + 5;
  if (!(stretchLow >= FIRST_NUMBERED_DAY && stretchHigh < END_NUMBERED_DAY)) return null;
  if (!query.steady(DEVICE_ZONE, stretchLow * DAY_MS, (stretchHigh + 1) * DAY_MS)) return null;
  const firstText =
    startDate ??
    (rule
      ? has(rule.dtstart)
        ? rule.dtstart.slice(0, 10)
        : undefined
      : (timesDay ?? toDayKeyOf(task.createdAt)));
  const endText = has(task.recurrenceEndDate) ? task.recurrenceEndDate.slice(0, 10) : undefined;
  const first = firstText === undefined ? -Infinity : query.dayNumber(firstText);
  const end = endText === undefined ? Infinity : query.dayNumber(endText);
  const startDay = startDate === undefined ? -Infinity : query.dayNumber(startDate);
  if (Number.isNaN(first) || Number.isNaN(end) || Number.isNaN(startDay)) return null;
  if (startDay > low) low = startDay;
  if (end < high) high = end;
  if (low > high) return found;
  const candidates: number[] = [];
  if (rule) {
    // The rule's days are days in its own zone: see `occurrenceEntries`.
    const lag = query.dayNumber((rule.clockAnchor ?? rule.dtstart).slice(0, 10)) - anchor;
    const wobble = rule.allDay || rule.timeZone === undefined ? 0 : 1;
    const ruleFirst = low + Math.min(lag, 0) - wobble;
    const ruleLast = high + Math.max(lag, 0) + wobble;
    // A day's margin inside the stretch: the rule's wall clocks all exist in the device's zone.
    if (!(ruleFirst - 2 > stretchLow && ruleLast + 2 < stretchHigh)) return null;
    const days = ruleOccurrenceDayNumbers(rule, ruleFirst - 2, ruleLast + 2, true);
    for (let i = 0; i < days.length; i += 1) {
      const day = days[i];
      if (day >= ruleFirst && day <= ruleLast && day >= first && day <= end) candidates.push(day);
    }
  } else if (!legacyCandidateNumbers(task, low, high, first, end, firstText, candidates)) return null;
  if (candidates.length === 0) return found;
  const current: MovedReadings = { ...base };
  const read: ReadTime = (field) => current[field];
  const range = { first: fromText, last: toText };
  let moved: RigidDays | null | undefined;
  if (!rule && startsOnly(task, base)) {
    // Its start keeps its wall clock on each occurrence's day (a day shift moves local dates), and
    // that wall clock exists there where the zone keeps one offset (asked above over every day
    // looked at): each occurrence shows on its own day alone, as the first told in full would show.
    moved = {
      days: query.daysOf(fromText, toText),
      start: from * DAY_MS,
      lastIndex: to - from,
      from: 0,
      to: 0,
      offsets: [[0, 0]],
    };
  }
  // Indexed loops: a month's first showing runs these before the engine has compiled them, where
  // each step of an iterator costs. Occurrences are told in full until one lets the others follow.
  let c = 0;
  for (; c < candidates.length && !moved; c += 1) {
    const day = candidates[c];
    const text = query.dayOfWall(day * DAY_MS);
    const facts = query.factsOf(text);
    let visibleDays: DayKey[];
    Object.assign(current, base);
    if (shiftOf().readings(text, facts.wall, current)) {
      const daySpans = spansOf(task, read, query, text);
      visibleDays = daysOfSpans(daySpans, fromText, toText);
      if (moved === undefined) {
        const last = query.factsOf(query.dayOfWall(candidates[candidates.length - 1] * DAY_MS));
        moved = rigidDays(task, base, current, daySpans, facts, last, range, query);
      }
    } else {
      visibleDays = visibleDaysInRange(occurrenceTimes(partsOf(text)), fromText, toText, text);
    }
    if (visibleDays.length > 0) addDays(places, day, visibleDays, from, query);
  }
  if (!moved) return found;
  if (moved.from === null) {
    for (; c < candidates.length; c += 1) {
      const visibleDays = rigidSpansDays(moved, candidates[c] - from);
      if (visibleDays.length > 0) addDays(places, candidates[c], visibleDays, from, query);
    }
    return found;
  }
  // One span: each occurrence shows on a run of consecutive days, told by two numbers.
  const { runs, days } = places;
  const lastIndex = to - from;
  const before = moved.from - from;
  const after = moved.to - from;
  let { lastFirst, ordered } = places;
  for (; c < candidates.length; c += 1) {
    const day = candidates[c];
    const firstShown = day + before > 0 ? day + before : 0;
    const lastShown = day + after < lastIndex ? day + after : lastIndex;
    if (firstShown > lastShown) continue;
    if (firstShown <= lastFirst) ordered = false;
    lastFirst = firstShown;
    const run = runs.length;
    runs[run] = days.length;
    runs[run + 1] = firstShown;
    runs[run + 2] = lastShown;
    days[days.length] = day;
  }
  places.lastFirst = lastFirst;
  places.ordered = ordered;
  return found;
}

/** Whether a task's only time is its start, a local or zoned date-time that reads, on a task that is not a reminder or all day. */
function startsOnly(task: Task, base: MovedReadings): boolean {
  const start = base.scheduledStart ?? base.startTime;
  if (!start || start.ms === null || start.day || isReminderTask(task) || task.calendarAllDay === true)
    return false;
  let count = 0;
  for (const field of movedFields) if (base[field] !== undefined) count += 1;
  return count === 1;
}

/**
 * `legacyCandidateDays` by numbers: the days from `low` to `high` (at most a few months apart) a
 * series without a rule occurs on, within its first and last day; false for a stretch too long.
 */
function legacyCandidateNumbers(
  task: Task,
  low: number,
  high: number,
  first: number,
  end: number,
  firstText: DayKey | undefined,
  into: number[],
): boolean {
  if (!((high - low) * DAY_MS <= STEADY_REACH)) return false;
  const from = Math.max(low, first);
  const to = Math.min(high, end);
  switch (task.recurrenceFrequency || 'weekly') {
    case 'daily':
      for (let day = from; day <= to; day += 1) into.push(day);
      break;
    case 'weekly': {
      const listed = [0, 1, 2, 3, 4, 5, 6].map((weekday) => (task.recurringDays ?? []).includes(weekday));
      // Day 0, 1970-01-01, was a Thursday.
      let weekday = (((from + 4) % 7) + 7) % 7;
      for (let day = from; day <= to; day += 1) {
        if (listed[weekday]) into.push(day);
        weekday = weekday === 6 ? 0 : weekday + 1;
      }
      break;
    }
    case 'monthly':
    case 'yearly': {
      const yearly = task.recurrenceFrequency === 'yearly';
      const wanted = yearly
        ? (task.yearlyDay ?? 1)
        : (task.monthlyDay ?? (firstText ? Number(firstText.slice(8, 10)) : NaN));
      // Only whole day numbers name a day; a day the month has, within the days looked at.
      if (!Number.isInteger(wanted)) break;
      const date = new Date(low * DAY_MS);
      let year = date.getUTCFullYear();
      let month = date.getUTCMonth() + 1;
      for (let day = low; day <= high;) {
        if ((!yearly || month === task.yearlyMonth) && wanted >= 1 && wanted <= daysInMonth(year, month)) {
          const at = Date.UTC(year, month - 1, wanted) / DAY_MS;
          if (at >= from && at <= to) into.push(at);
        }
        month += 1;
        if (month > 12) {
          month = 1;
          year += 1;
        }
        day = Date.UTC(year, month - 1, 1) / DAY_MS;
      }
      break;
    }
  }
  return true;
}

/** Local days whose clocks never change between two instants are 24-hour days from midnight. */
const STEADY_REACH = 120 * DAY_MS;
const FIRST_STEADY = Date.UTC(1001, 0, 1);
const LAST_STEADY = Date.UTC(9998, 0, 1);

/**
 * How the days of a plain series' later occurrences follow from one occurrence told in full, or
 * null. An occurrence's time fields are the series' own moved by whole days (its wall clocks kept,
 * in the device's zone or its rule's), and the days it shows on are read from those instants in
 * the device's zone. While neither zone changes its offset anywhere between the first instant of
 * the first occurrence and the last of the last, moving an occurrence by n days moves every
 * instant by n times 24 hours and so every day it shows on by n days. A field that reads but is
 * not moved (a text the mover does not take) would stay put: then nothing is derived.
 */
function rigidDays(
  task: Task,
  base: MovedReadings,
  moved: MovedReadings,
  spans: VisibleSpan[],
  probe: DayFacts,
  last: DayFacts,
  range: VisibleSpan,
  query: OccurrenceQuery,
): RigidDays | null {
  let low = Infinity;
  let high = -Infinity;
  for (const field of movedFields) {
    const reading = moved[field];
    if (reading === undefined || reading.ms === null) {
      // A field of the series that reads, moved onto a day that does not (one the device's zone
      // skipped): the other occurrences' days cannot follow from this one.
      if (base[field] !== undefined && base[field]!.ms !== null) return null;
      continue;
    }
    if (reading === base[field]) return null;
    if (reading.ms < low) low = reading.ms;
    if (reading.ms > high) high = reading.ms;
  }
  if (low === Infinity) {
    // Nothing reads: each occurrence shows on its own day only.
    low = probe.start!;
    high = low;
  }
  // Reaches past the last occurrence's instants, and a day either side for the midnights read.
  // The range itself is always asked too, so that the tasks of a view ask about the same stretch.
  high += last.wall - probe.wall;
  const rangeFirst = query.wallOf(range.first);
  const rangeLast = query.wallOf(range.last);
  low = Math.min(low, rangeFirst) - 2 * DAY_MS;
  high = Math.max(high, rangeLast) + 2 * DAY_MS;
  // Written so that a stretch that is no number (the last candidate a day the device's zone
  // skipped, whose facts have no wall) is refused too.
  if (!(low >= FIRST_STEADY && high <= LAST_STEADY && high - low <= STEADY_REACH)) return null;
  // The range's days are listed once for all tasks: only for ranges of a view's size.
  const rangeLength = rangeLast - rangeFirst;
  if (range.first < '1001' || range.last > '9998' || !(rangeLength <= STEADY_REACH)) return null;
  if (!query.steady(DEVICE_ZONE, low, high)) return null;
  const rule = task.recurrenceRule;
  if (rule && !rule.allDay && rule.timeZone !== undefined) {
    if (!query.steady(parseZone(rule.timeZone), low, high)) return null;
  }
  const offsetOf = (day: DayKey) => Math.round((query.factsOf(day).wall - probe.wall) / DAY_MS);
  const offsets = spans.map((span) => [offsetOf(span.first), offsetOf(span.last)]);
  if (offsets.some(([from, to]) => !Number.isFinite(from) || !Number.isFinite(to))) return null;
  const days = query.daysOf(range.first, range.last);
  const single = offsets.length === 1;
  return {
    days,
    start: rangeFirst,
    lastIndex: days.length - 1,
    from: single ? offsets[0][0] : null,
    to: single ? offsets[0][1] : 0,
    offsets,
  };
}

/**
 * What `rigidDays` derives: an occurrence whose day is `index` days after the range's first
 * shows on the range's days at `index` plus each span's offsets.
 */
interface RigidDays {
  /** the range's dates */
  days: readonly DayKey[];
  /** the wall of the range's first date */
  start: number;
  lastIndex: number;
  /** the offsets of the one span (`from` null when there are several) */
  from: number | null;
  to: number;
  /** per span, its first and last day's offset */
  offsets: number[][];
}

/** The range's days an occurrence shows on when its spans are several (they may overlap or leave gaps). */
function rigidSpansDays(moved: RigidDays, index: number): DayKey[] {
  const shown: boolean[] = [];
  for (const [from, to] of moved.offsets) {
    for (let i = Math.max(index + from, 0); i <= Math.min(index + to, moved.lastIndex); i += 1)
      shown[i] = true;
  }
  const result: DayKey[] = [];
  shown.forEach((on, i) => on && result.push(moved.days[i]));
  return result;
}

function occurrenceEntries(
  task: Task,
  from: DayKey,
  to: DayKey,
  make: OccurrenceEntryMaker<OccurrenceEntry> | null,
  query?: OccurrenceQuery,
): OccurrenceEntry[] {
  if (!isDayText(from) || !isDayText(to) || from > to) return [];
  if (!isRecurringTask(task)) {
    const visibleDays = visibleDaysInRange(task, from, to);
    return visibleDays.length > 0 ? [{ task, visibleDays }] : [];
  }
  const plain = query !== undefined && isPlainSeries(task);
  if (plain && !task.recurrenceRule) {
    const days = legacyCandidateDays(task, from, to, query);
    if (days)
      return inRangeOrder(
        plainOccurrences(task, days, true, new Map(), query, { first: from, last: to }, make),
      );
  }
  // The candidate days of each span; a single rising list is taken as it is, others are merged.
  const parts: DayKey[][] = [];
  const known: KnownRules = new Map();
  for (const segment of segmentsOf(task)) {
    const { version } = segment;
    const anchor = segmentAnchor(task, version);
    if (!anchor) continue;
    for (const span of visibleSpans(version, anchor)) {
      let low = shiftDayKey(from, -dayKeyDistance(anchor, span.last));
      let high = shiftDayKey(to, -dayKeyDistance(anchor, span.first));
      if (segment.from) low = maxDay(low, segment.from);
      if (segment.until) high = minDay(high, segment.until);
      if (has(version.recurrenceStartDate)) low = maxDay(low, version.recurrenceStartDate.slice(0, 10));
      if (has(version.recurrenceEndDate)) high = minDay(high, version.recurrenceEndDate.slice(0, 10));
      if (low > high) continue;
      if (version.recurrenceRule) {
        // The spans above are local days, the rule's days are days in its own zone: an occurrence
        // can show a day before or after its rule day, and daylight saving in either zone can move
        // that by one more.
        const rule = version.recurrenceRule;
        const lag = dayKeyDistance(anchor, (rule.clockAnchor ?? rule.dtstart).slice(0, 10));
        const wobble = rule.allDay || rule.timeZone === undefined ? 0 : 1;
        const first = shiftDayKey(low, Math.min(lag, 0) - wobble);
        const last = shiftDayKey(high, Math.max(lag, 0) + wobble);
        const window = { from: shiftDayKey(first, -2), to: shiftDayKey(last, 2) };
        let days = ruleOccurrenceDays(rule, window.from, window.to);
        if (!isRising(days)) days = [...new Set(days)].sort();
        parts.push(days.filter((day) => day >= first && day <= last));
        const windows = known.get(version.recurrenceRule) ?? [];
        windows.push({ from: window.from, to: window.to, days });
        known.set(version.recurrenceRule, windows);
      } else {
        const after = query ? query.dayAfter : (day: DayKey) => shiftDayKey(day, 1);
        const part: DayKey[] = [];
        for (let day = low; day <= high; day = after(day)) part.push(day);
        parts.push(part);
      }
    }
  }
  const exceptions = Object.keys(task.recurrenceState?.exceptions ?? {});
  let candidates: DayKey[];
  if (parts.length <= 1 && exceptions.length === 0 && isRising(parts[0] ?? [])) candidates = parts[0] ?? [];
  else {
    const merged = new Set<DayKey>();
    for (const part of parts) for (const day of part) merged.add(day);
    for (const day of exceptions) merged.add(day);
    candidates = [...merged].sort();
  }
  const found =
    query && plain
      ? plainOccurrences(task, candidates, false, known, query, { first: from, last: to }, make)
      : generalOccurrences(task, candidates, known, from, to, make);
  return inRangeOrder(found);
}

/**
 * By first visible day, time text and occurrence day. Day keys all have the form "YYYY-MM-DD", on
 * which the locale order is the plain one; the locale comparison (costly) is kept for the time
 * texts, which can differ in form. Found in the order of their days, occurrences mostly are in
 * this order already, and their times are then never read.
 */
function inRangeOrder({ entries, times }: FoundOccurrences): OccurrenceEntry[] {
  let ordered = true;
  for (let i = 1; i < entries.length && ordered; i += 1)
    ordered = entries[i - 1].visibleDays[0] < entries[i].visibleDays[0];
  // The common case allocates nothing: a month's first showing meets thousands of occurrences.
  if (ordered) return entries;
  const found: FoundOccurrence[] = entries.map((entry, i) => ({
    entry,
    times: typeof times === 'function' ? undefined : times[i],
  }));
  const firstDay = (item: FoundOccurrence) => item.entry.visibleDays[0];
  const textOf = (item: FoundOccurrence) =>
    sortText((item.times ??= (times as (day: DayKey) => Task)(item.entry.occurrenceDay!)));
  found.sort((a, b) => {
    const first = compareDayKeys(firstDay(a), firstDay(b));
    if (first !== 0) return first;
    const [x, y] = [textOf(a), textOf(b)];
    const time = x === y ? 0 : x.localeCompare(y);
    if (time !== 0) return time;
    return compareDayKeys(a.entry.occurrenceDay ?? '', b.entry.occurrenceDay ?? '');
  });
  return found.map((item) => item.entry);
}

function generalOccurrences(
  task: Task,
  candidates: DayKey[],
  known: KnownRules,
  from: DayKey,
  to: DayKey,
  make: OccurrenceEntryMaker<OccurrenceEntry> | null,
): FoundOccurrences {
  const entries: OccurrenceEntry[] = [];
  const timesOf: Task[] = [];
  const shifters: Shifters = new Map();
  for (const day of candidates) {
    if (!occursOnDayWith(task, day, known)) continue;
    // The days an occurrence shows on are told from its moved times alone; the whole occurrence
    // is built only for the entries kept (and, when lazy, only once read).
    const parts = occurrencePartsWith(task, day, shifters);
    const times = occurrenceTimes(parts);
    const visibleDays = visibleDaysInRange(times, from, to, day);
    if (visibleDays.length === 0) continue;
    const build = () => occurrenceFromParts(task, day, parts);
    const entry = make ? make(day, visibleDays, build) : { task: build(), occurrenceDay: day, visibleDays };
    entries.push(entry);
    timesOf.push(times);
  }
  return { entries, times: timesOf };
}

/** The day of the next occurrence showing on or after a day, or undefined. */
export function nextVisibleOccurrenceDay(task: Task, day: DayKey): DayKey | undefined {
  if (!isRecurringTask(task) || !isDayText(day)) return undefined;
  const today = occurrencesInRange(task, day, day);
  if (today.length > 0) return today[0].occurrenceDay;

  let best: { visible: DayKey; candidate: DayKey } | undefined;
  const consider = (candidate: DayKey) => {
    if (!occursOnDay(task, candidate)) return false;
    const occurrence = occurrenceTask(task, candidate);
    const anchor = taskAnchorDay(occurrence) ?? candidate;
    let visible: DayKey | undefined;
    for (const span of visibleSpans(occurrence, anchor)) {
      if (span.last < day) continue;
      const first = maxDay(span.first, day);
      if (!visible || first < visible) visible = first;
    }
    if (!visible) return false;
    if (!best || visible < best.visible || (visible === best.visible && candidate < best.candidate)) {
      best = { visible, candidate };
    }
    return true;
  };

  const exceptions = task.recurrenceState?.exceptions ?? {};
  for (const key of Object.keys(exceptions)) {
    if (exceptions[key]?.task && !exceptions[key].cancelled) consider(key);
  }
  for (const segment of segmentsOf(task)) {
    const { version } = segment;
    const anchor = segmentAnchor(task, version);
    if (!anchor) continue;
    let end = segment.until ?? MAX_DAY;
    if (has(version.recurrenceEndDate)) end = minDay(end, version.recurrenceEndDate.slice(0, 10));
    const spans = visibleSpans(version, anchor);
    const reach = Math.max(0, ...spans.map((span) => dayKeyDistance(anchor, span.last)));
    let scan = shiftDayKey(day, -reach - 2);
    if (segment.from) scan = maxDay(scan, segment.from);
    if (has(version.recurrenceStartDate)) scan = maxDay(scan, version.recurrenceStartDate.slice(0, 10));
    scan = maxDay(scan, version.recurrenceRule ? version.recurrenceRule.dtstart.slice(0, 10) : anchor);
    if (version.recurrenceRule) {
      for (let candidate = nextRecurrenceDay(version.recurrenceRule, scan); candidate && candidate <= end;) {
        if (consider(candidate)) break;
        candidate = nextRecurrenceDay(version.recurrenceRule, shiftDayKey(candidate, 1));
      }
    } else {
      const limit = minDay(end, shiftDayKey(scan, 8 * 366));
      for (let candidate = scan; candidate <= limit; candidate = shiftDayKey(candidate, 1)) {
        if (consider(candidate)) break;
      }
    }
  }
  return (best as { candidate: DayKey } | undefined)?.candidate;
}

/** A repeating task is done on a day listed in `completedDates`; others when completed. */
export function isDoneOnDay(task: Task, day: DayKey): boolean {
  if (isRecurringTask(task)) return Array.isArray(task.completedDates) && task.completedDates.includes(day);
  return task.isCompleted === true;
}

function goalStart(goal: Record<string, unknown>): number {
  if (typeof goal.startValue === 'number') return goal.startValue;
  if (typeof goal.targetValue !== 'number') return 0;
  const history = Array.isArray(goal.progressHistory) ? goal.progressHistory : [];
  let candidate: number | undefined;
  for (const entry of history) {
    if (!isRecord(entry)) continue;
    const before = isRecord(entry.before) ? entry.before.value : undefined;
    const after = isRecord(entry.after) ? entry.after.value : undefined;
    const value = typeof before === 'number' ? before : typeof after === 'number' ? after : undefined;
    if (value !== undefined) {
      candidate = value;
      break;
    }
  }
  candidate ??= typeof goal.currentValue === 'number' ? goal.currentValue : undefined;
  return candidate !== undefined && candidate > goal.targetValue ? candidate : 0;
}

/** The goal's completion in percent, or null without a goal. */
export function goalPercent(task: Task): number | null {
  const goal = task.structure?.goal;
  if (!isRecord(goal)) return null;
  const clamp = (n: number) => Math.min(100, Math.max(0, Math.round(n)));
  if (typeof goal.targetValue === 'number' && typeof goal.currentValue === 'number') {
    const start = goalStart(goal);
    const span = goal.targetValue - start;
    if (span === 0) return goal.currentValue === goal.targetValue ? 100 : 0;
    return clamp(((goal.currentValue - start) / span) * 100);
  }
  if (typeof goal.progress === 'number') return clamp(goal.progress);
  const items = task.structure?.items;
  if (Array.isArray(items) && items.length > 0) {
    return Math.round((items.filter((item) => item.isCompleted === true).length / items.length) * 100);
  }
  return null;
}

/** Whole days from a day to the goal's due date (negative when overdue), or null. */
export function daysUntilGoalDue(task: Task, day: DayKey): number | null {
  const goalDate = task.structure?.goal?.targetDate;
  const due = has(goalDate)
    ? goalDate
    : isRecurringTask(task)
      ? undefined
      : (firstPresent(task, ['deadline']) ??
        firstPresent(task, ['scheduledEnd']) ??
        firstPresent(task, ['endTime']));
  const dueDate = parseDayOrDateTime(due);
  if (!dueDate || !parseDayOrDateTime(day)) return null;
  return dayKeyDistance(day, toDayKey(dueDate));
}
