// Task lists as the pages show them: entries (a task, or one day of a series)
// with the day they are shown under and, in "All to-dos", their timing; the
// grouping, search, filter and sort of the views; the countdown texts. Pure
// functions of the tasks and a clock value: nothing here is stored.

import { hasRecurrence, isGoalTask, isOverdue } from '../../model/agenda';
import {
  DAY_MS,
  dayKeyDistance,
  localDayKeyOfTime,
  parseDayOrDateTime,
  shiftDayKey,
  splitOccurrenceId,
  toDayKey,
  type DayKey,
} from '../../model/dayKey';
import {
  isDoneOnDay,
  isMemoTask,
  isParcelTask,
  isRecurringTask,
  nextVisibleOccurrenceDay,
  occurrencesInRange,
  occurrenceTask,
  occursOnDay,
  taskAnchorDay,
  withEditableSnapshot,
  withSeriesGoalProgress,
} from '../../model/occurrences';
import { nextRecurrenceDay, recurrenceDayKey } from '../../model/recurrence';
import type { RecurrenceException, Task } from '../../model/task';
import type { TaskWorkspaceCopy } from '../copy';
import { collator, dateTimeFormat } from '../../model/intl';

export type DueKind = 'start' | 'deadline' | 'reminder';
export type DueState = 'today' | 'upcoming' | 'ongoing' | 'past' | 'overdue' | 'undated';

export interface DueTiming {
  kind: DueKind | null;
  /** the instant the timing is about */
  date: Date | null;
  /** the instant stands for a whole day */
  dateOnly: boolean;
  state: DueState;
  /** calendar days from the clock's day to the date's day, negative in the past */
  dayDifference: number | null;
  /** whole minutes to the instant (up in the future, down in the past); null for whole days */
  minutesRemaining: number | null;
}

export interface TaskListEntry {
  /** the stored task; the series itself for a repeating task */
  task: Task;
  /** the occurrence day when the entry stands for one day of a series */
  date?: DayKey;
  /** the task as it looks on that day */
  projection?: Task;
  /** the day the row is dated under */
  displayDate?: DayKey;
  timing?: DueTiming;
}

export type OpenGroupKey = 'overdue' | 'today' | 'next7Days' | 'later' | 'undated';
export const openGroupKeys: readonly OpenGroupKey[] = ['overdue', 'today', 'next7Days', 'later', 'undated'];

export interface OpenGroup {
  key: OpenGroupKey;
  entries: TaskListEntry[];
}

export interface OpenGrouping {
  groups: OpenGroup[];
  totalCount: number;
  soonCount: number;
  overdueCount: number;
}

export type OpenSort = 'deadline' | 'name' | 'createdAt';

export interface OpenGroupOptions {
  query?: string;
  sort?: OpenSort;
  locale?: string;
  categoryMatches?: (category: string) => boolean;
}

export interface TaskListGroup {
  key: string;
  label?: string;
  tone?: 'overdue' | 'done';
  datedLabel?: boolean;
  entries: TaskListEntry[];
}

export type TaskPage = 'today' | 'calendar' | 'goals' | 'history';
export type TaskListFilter = string;

/** The copy texts the group headings use. */
export type GroupCopy = Pick<
  TaskWorkspaceCopy,
  'overdueGroup' | 'completed' | 'today' | 'tomorrow' | 'yesterday' | 'noDate'
>;

const MAX_DAY = '9998-12-31';
const has = (value: unknown): value is string => typeof value === 'string' && value !== '';
const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
const maxDay = (a: DayKey, b: DayKey) => (a > b ? a : b);
const minDay = (a: DayKey, b: DayKey) => (a < b ? a : b);

// Stored date texts read once: every grouping reads the same tasks' dates again, once a minute
// and on every keystroke of a search. Times are kept, so callers always get a Date of their own.
// A day or wall-clock text means another instant in another device zone, so the kept times
// belong to the zone they were read in; the zone is checked at every public entry.
const PARSE_CACHE_LIMIT = 50_000;
interface ParsedValue {
  time: number;
  /** the local calendar day as a day count (see dayNumber) */
  day: number;
}
const parsedValues = new Map<string, ParsedValue | null>();
let zoneSignature = '';

function refreshZone(): void {
  const probes = [new Date(2001, 0, 1), new Date(2001, 6, 1), new Date(2026, 2, 15), new Date(2026, 9, 15)];
  const signature = probes.map((date) => date.getTimezoneOffset()).join(',');
  if (signature === zoneSignature) return;
  zoneSignature = signature;
  parsedValues.clear();
  lastNow = Number.NaN;
}

function readParsed(text: unknown): ParsedValue | null {
  if (typeof text !== 'string' || text === '') return null;
  let value = parsedValues.get(text);
  if (value === undefined) {
    const date = parseDayOrDateTime(text);
    value = date ? { time: date.getTime(), day: dayNumber(date) } : null;
    if (parsedValues.size >= PARSE_CACHE_LIMIT) parsedValues.clear();
    parsedValues.set(text, value);
  }
  return value;
}

function readDate(text: unknown): Date | null {
  const value = readParsed(text);
  return value === null ? null : new Date(value.time);
}

/** The day key of a day count. */
function dayKeyOfNumber(day: number): DayKey {
  return new Date(day * DAY_MS).toISOString().slice(0, 10);
}

/** An occurrence id's day, or undefined; most ids are plain, and the cheap test comes first. */
function occurrenceDayOf(id: string): DayKey | undefined {
  return id.includes('::') ? splitOccurrenceId(id).day : undefined;
}

function dayOfText(text: unknown): DayKey | undefined {
  const date = readDate(text);
  return date ? toDayKey(date) : undefined;
}

// ---------------------------------------------------------------------------
// Timing of one to-do

export function isOpenItem(task: Task): boolean {
  return (
    !has(task.archivedAt) &&
    task.isCompleted !== true &&
    !isGoalTask(task) &&
    !isParcelTask(task) &&
    !isMemoTask(task)
  );
}

function isReminder(task: Task): boolean {
  return task.taskType === 'reminder' || task.taskCategory === 'reminder';
}

function isPlainSchedule(task: Task): boolean {
  const structure = task.structure;
  if (Array.isArray(structure?.items) && structure.items.length > 0) return false;
  if (Array.isArray(task.shoppingItems) && task.shoppingItems.length > 0) return false;
  if (!blank(structure?.waitingFor) || !blank(structure?.waitingWhat)) return false;
  if (structure?.periodTarget !== undefined && structure.periodTarget !== null) return false;
  const purpose = has(task.taskCategory) ? task.taskCategory : task.taskType;
  return purpose === 'schedule';
}

function sameInstant(a: string, b: string): boolean {
  if (a === b) return true;
  const x = readDate(a);
  const y = readDate(b);
  return x !== null && y !== null && x.getTime() === y.getTime();
}

function deadlineCoincides(task: Task, deadline: string): boolean {
  return [task.scheduledEnd, task.endTime, task.scheduledStart, task.startTime].some(
    (value) => has(value) && sameInstant(value, deadline),
  );
}

const undatedTiming = (): DueTiming => ({
  kind: null,
  date: null,
  dateOnly: false,
  state: 'undated',
  dayDifference: null,
  minutesRemaining: null,
});

/** Which value times a to-do, and of which kind. */
function timingSource(task: Task): { kind: DueKind; value: string } | null {
  const start = has(task.startTime)
    ? task.startTime
    : has(task.scheduledStart)
      ? task.scheduledStart
      : undefined;
  const deadline = has(task.deadline) ? task.deadline : undefined;
  if (isReminder(task)) {
    const value = has(task.reminderAt) ? task.reminderAt : (deadline ?? start);
    if (value !== undefined) return { kind: 'reminder', value };
  } else {
    if (
      deadline !== undefined &&
      !isPlainSchedule(task) &&
      !(start !== undefined && deadlineCoincides(task, deadline))
    ) {
      return { kind: 'deadline', value: deadline };
    }
    if (start !== undefined) return { kind: 'start', value: start };
    if (deadline !== undefined) return { kind: 'deadline', value: deadline };
  }
  const day = splitOccurrenceId(task.id).day;
  return day !== undefined ? { kind: 'start', value: day } : null;
}

/** The local calendar day of a date as a count of days, so that differences never meet daylight saving. */
function dayNumber(date: Date): number {
  return Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / DAY_MS;
}

// Grouping asks the same clock value thousands of times in a row.
let lastNow = Number.NaN;
let lastNowDay = 0;
function dayNumberOfTime(now: number): number {
  if (now !== lastNow) {
    lastNow = now;
    lastNowDay = dayNumber(new Date(now));
  }
  return lastNowDay;
}

/** The timing of a to-do against a clock value (epoch milliseconds). */
export function dueTiming(task: Task, now: number): DueTiming {
  refreshZone();
  return timingOf(task, now);
}

function timingOf(task: Task, now: number): DueTiming {
  const source = timingSource(task);
  const parsed = source ? readParsed(source.value) : null;
  if (!source || !parsed || !Number.isFinite(now)) return undatedTiming();
  const { kind } = source;
  const date = new Date(parsed.time);
  const dayDifference = Math.round(parsed.day - dayNumberOfTime(now));
  const dateOnly = source.value.length === 10 || (kind === 'start' && task.calendarAllDay === true);
  const passed = dateOnly ? dayDifference < 0 : parsed.time < now;
  let state: DueState = dayDifference === 0 ? 'today' : 'upcoming';
  let ongoing = false;
  if (kind === 'start') {
    const end = readParsed(has(task.endTime) ? task.endTime : task.scheduledEnd);
    ongoing =
      end !== null &&
      end.time > parsed.time &&
      parsed.time <= now &&
      end.time > now &&
      (!dateOnly || dayDifference < 0);
  }
  if (ongoing) state = 'ongoing';
  else if (passed) state = kind === 'start' ? 'past' : 'overdue';
  let minutesRemaining: number | null = null;
  if (!dateOnly) {
    const minutes = (date.getTime() - now) / 60_000;
    minutesRemaining = minutes >= 0 ? Math.ceil(minutes) : Math.floor(minutes);
  }
  return { kind, date, dateOnly, state, dayDifference, minutesRemaining };
}

// ---------------------------------------------------------------------------
// The one occurrence of a series that a to-do list shows

interface Candidate {
  task: Task;
  timing: DueTiming;
}

function compareCandidates(a: Candidate, b: Candidate): number {
  const x = a.timing.date?.getTime();
  const y = b.timing.date?.getTime();
  if (x !== undefined && y !== undefined && x !== y) return x - y;
  if (x === undefined && y !== undefined) return 1;
  if (x !== undefined && y === undefined) return -1;
  return a.task.id < b.task.id ? -1 : a.task.id > b.task.id ? 1 : 0;
}

const RULE_ATTEMPTS = 4;
const SIMPLE_ATTEMPTS = 1;
// Days a rule may skip because they are cancelled or done, per segment; far beyond what a
// person marks by hand, and a bound on the work of one projection.
const RULE_SKIPS = 1_000;

/** The occurrence of a series that "All to-dos" shows, or null when none is open and due. */
export function nextDueOccurrence(series: Task, now: number): Task | null {
  refreshZone();
  return nextDueCandidate(series, now)?.task ?? null;
}

const hasEnd = (task: { endTime?: unknown; scheduledEnd?: unknown }) =>
  has(task.endTime) || has(task.scheduledEnd);

/** Whether any day of a series can have an end, and so be under way while today's list is read. */
function mayRunOver(series: Task): boolean {
  if (hasEnd(series)) return true;
  for (const revision of series.recurrenceState?.revisions ?? [])
    if (revision.task && hasEnd(revision.task)) return true;
  for (const exception of Object.values(series.recurrenceState?.exceptions ?? {})) {
    if (exception?.task && hasEnd(exception.task)) return true;
  }
  return false;
}

function nextDueCandidate(series: Task, now: number): Candidate | null {
  if (!Number.isFinite(now)) return null;
  const today = localDayKeyOfTime(now);
  const stored = series.recurrenceState;
  const revisions = stored?.revisions ?? [];

  // Done days never count: they become cancelled days of the working copy.
  const exceptions: Record<string, RecurrenceException> = Object.create(null) as Record<
    string,
    RecurrenceException
  >;
  for (const [day, exception] of Object.entries(stored?.exceptions ?? {})) exceptions[day] = exception;
  for (const day of Array.isArray(series.completedDates) ? series.completedDates : []) {
    if (typeof day === 'string') exceptions[day] = { cancelled: true };
  }
  const exceptionDays = Object.keys(exceptions);
  const working: Task = { ...series, recurrenceState: { exceptions, revisions } };
  const regularExceptions: Record<string, RecurrenceException> = Object.create(null) as Record<
    string,
    RecurrenceException
  >;
  for (const day of exceptionDays) regularExceptions[day] = { cancelled: true };
  const regular: Task = { ...series, recurrenceState: { exceptions: regularExceptions, revisions } };

  const accepted = new Map<string, Candidate>();
  const offer = (day: DayKey): boolean => {
    const task = occurrenceTask(working, day);
    if (!isOpenItem(task)) return false;
    const timing = timingOf(task, now);
    const dated = timing.date !== null && toDayKey(timing.date) >= today;
    if (timing.state !== 'ongoing' && !dated) return false;
    accepted.set(task.id, { task, timing });
    return true;
  };

  for (const day of Object.keys(stored?.exceptions ?? {})) {
    if (occursOnDay(working, day)) offer(day);
  }

  const sorted = [...revisions].sort((a, b) => (a.from < b.from ? -1 : a.from > b.from ? 1 : 0));
  const segments: { task: Task; from?: DayKey; next?: DayKey }[] = [{ task: series, next: sorted[0]?.from }];
  sorted.forEach((revision, index) => {
    if (revision.stopped) return;
    segments.push({
      task: withEditableSnapshot(series, revision.task),
      from: revision.from,
      next: sorted[index + 1]?.from,
    });
  });

  for (const segment of segments) {
    const task = segment.task;
    const rule = task.recurrenceRule;
    const anchor =
      taskAnchorDay(task) ??
      (has(task.recurrenceStartDate) ? dayOfText(task.recurrenceStartDate) : undefined) ??
      dayOfText(task.createdAt);
    const own = timingOf(task, now).date;
    const lead = anchor !== undefined && own !== null ? dayKeyDistance(anchor, toDayKey(own)) : 0;
    let start = shiftDayKey(today, -(Number.isFinite(lead) ? lead : 0));
    if (rule) {
      const converted = recurrenceDayKey(readDate(start) ?? now, rule);
      if (converted !== '') start = converted;
      start = shiftDayKey(start, -1);
    }
    if (segment.from !== undefined) start = maxDay(start, segment.from);
    const rangeStart = has(task.recurrenceStartDate) ? dayOfText(task.recurrenceStartDate) : undefined;
    if (rangeStart !== undefined) start = maxDay(start, rangeStart);
    if (rule) start = maxDay(start, rule.dtstart.slice(0, 10));
    else start = maxDay(start, anchor ?? today);
    let end = segment.next !== undefined ? shiftDayKey(segment.next, -1) : MAX_DAY;
    const rangeEnd = has(task.recurrenceEndDate) ? dayOfText(task.recurrenceEndDate) : undefined;
    if (rangeEnd !== undefined) end = minDay(end, rangeEnd);

    if (rule) {
      let attempts = 0;
      let skips = 0;
      let cursor = start;
      while (attempts < RULE_ATTEMPTS && skips <= RULE_SKIPS) {
        const day = nextRecurrenceDay(rule, cursor);
        if (day === null || day > end) break;
        cursor = shiftDayKey(day, 1);
        // Without exception days the rule's own day, inside this segment's bounds, is a regular day.
        if (exceptionDays.length > 0 && !occursOnDay(regular, day)) {
          skips += 1;
          continue;
        }
        attempts += 1;
        if (offer(day)) break;
      }
    } else {
      const limit = minDay(end, shiftDayKey(start, 8 * 365 + 2));
      let attempts = 0;
      for (let day = start; day <= limit && attempts < SIMPLE_ATTEMPTS; day = shiftDayKey(day, 1)) {
        if (!occursOnDay(regular, day)) continue;
        attempts += 1;
        offer(day);
      }
    }
  }

  const underWay = mayRunOver(series) ? occurrencesInRange(working, today, today) : [];
  for (const entry of underWay) {
    if (entry.occurrenceDay === undefined || accepted.has(entry.task.id)) continue;
    const timing = timingOf(entry.task, now);
    if (timing.state === 'ongoing' && isOpenItem(entry.task)) {
      accepted.set(entry.task.id, { task: entry.task, timing });
    }
  }

  let best: Candidate | null = null;
  for (const candidate of accepted.values()) {
    if (best === null || compareCandidates(candidate, best) < 0) best = candidate;
  }
  return best;
}

// ---------------------------------------------------------------------------
// "All to-dos"

/** Every open to-do with its timing, in list order; none when the clock value is not a time. */
export function allOpenEntries(tasks: readonly Task[], now: number): TaskListEntry[] {
  if (!Number.isFinite(now)) return [];
  refreshZone();
  // Only lists holding occurrence ids need the plain ids, to drop days whose series is present.
  let plainIds: Set<string> | null = null;
  if (tasks.some((task) => task.id.includes('::'))) {
    plainIds = new Set();
    for (const task of tasks) if (occurrenceDayOf(task.id) === undefined) plainIds.add(task.id);
  }
  const seen = new Set<string>();
  const entries: TaskListEntry[] = [];
  for (const task of tasks) {
    if (has(task.archivedAt) || seen.has(task.id)) continue;
    seen.add(task.id);
    const day = occurrenceDayOf(task.id);
    if (day !== undefined && plainIds?.has(splitOccurrenceId(task.id).id)) continue;
    const cached = entryCache.get(task);
    let entry: TaskListEntry | null;
    if (cached !== undefined && cached.now === now && cached.zone === zoneSignature) {
      entry = cached.entry;
    } else {
      entry = openEntryOf(task, day === undefined && isRecurringTask(task), now);
      entryCache.set(task, { now, zone: zoneSignature, entry });
    }
    if (entry !== null) entries.push(entry);
  }
  return entries;
}

// Stored tasks are never changed in place, so one task at one clock value has one entry; a
// search, a sort or a filter groups the same entries again without computing them anew.
const entryCache = new WeakMap<Task, { now: number; zone: string; entry: TaskListEntry | null }>();

function openEntryOf(task: Task, series: boolean, now: number): TaskListEntry | null {
  let projection: Task = task;
  let timing: DueTiming | undefined;
  if (series) {
    const candidate = nextDueCandidate(task, now);
    if (candidate === null) return null;
    projection = candidate.task;
    timing = candidate.timing;
  }
  if (!isOpenItem(projection)) return null;
  timing ??= timingOf(projection, now);
  return {
    task,
    projection,
    date: occurrenceDayOf(projection.id),
    displayDate:
      timing.date && timing.dayDifference !== null
        ? dayKeyOfNumber(dayNumberOfTime(now) + timing.dayDifference)
        : undefined,
    timing,
  };
}

function collatorFor(locale: string | undefined): Intl.Collator {
  return collator(locale);
}

function lowerFor(text: string, locale: string | undefined): string {
  try {
    return text.toLocaleLowerCase(locale);
  } catch {
    return text.toLowerCase();
  }
}

function openGroupOf(timing: DueTiming): OpenGroupKey {
  if (timing.state === 'past' || timing.state === 'overdue') return 'overdue';
  if (timing.state === 'undated') return 'undated';
  if (timing.state === 'ongoing' || timing.dayDifference === 0) return 'today';
  if (timing.dayDifference !== null && timing.dayDifference <= 7) return 'next7Days';
  return 'later';
}

/** The "All to-dos" view: five groups, counts taken before search and filter. */
export function groupOpenItems(
  tasks: readonly Task[],
  now: number,
  options: OpenGroupOptions = {},
): OpenGrouping {
  const entries = allOpenEntries(tasks, now);
  let soonCount = 0;
  let overdueCount = 0;
  for (const { timing } of entries) {
    if (!timing) continue;
    if (timing.state === 'overdue') overdueCount += 1;
    if (timing.state === 'ongoing') soonCount += 1;
    else if (
      timing.state !== 'overdue' &&
      timing.state !== 'past' &&
      timing.dayDifference !== null &&
      timing.dayDifference >= 0 &&
      timing.dayDifference <= 7
    ) {
      soonCount += 1;
    }
  }

  const { locale } = options;
  const query = lowerFor((options.query ?? '').trim(), locale);
  const visible = entries.filter((entry) => {
    const shown = entry.projection ?? entry.task;
    if (query !== '') {
      const haystack = lowerFor(
        [
          shown.title,
          shown.note,
          shown.category,
          typeof shown.location === 'string' ? shown.location : '',
        ].join('\n'),
        locale,
      );
      if (!haystack.includes(query)) return false;
    }
    return !options.categoryMatches || options.categoryMatches(shown.category);
  });

  const collator = collatorFor(locale);
  const byName = (a: TaskListEntry, b: TaskListEntry) => {
    const x = a.projection ?? a.task;
    const y = b.projection ?? b.task;
    return collator.compare(x.title, y.title) || (x.id < y.id ? -1 : x.id > y.id ? 1 : 0);
  };
  const createdAt = (entry: TaskListEntry) => readParsed(entry.task.createdAt)?.time ?? -Infinity;
  const sort = options.sort ?? 'deadline';
  const compare =
    sort === 'name'
      ? byName
      : sort === 'createdAt'
        ? (a: TaskListEntry, b: TaskListEntry) => createdAt(b) - createdAt(a) || byName(a, b)
        : (a: TaskListEntry, b: TaskListEntry) => {
            const x = a.timing?.date?.getTime();
            const y = b.timing?.date?.getTime();
            if (x !== undefined && y !== undefined && x !== y) return x - y;
            if (x === undefined && y !== undefined) return 1;
            if (x !== undefined && y === undefined) return -1;
            return byName(a, b);
          };

  const buckets = new Map<OpenGroupKey, TaskListEntry[]>(openGroupKeys.map((key) => [key, []]));
  for (const entry of visible) buckets.get(openGroupOf(entry.timing ?? undatedTiming()))!.push(entry);
  const groups: OpenGroup[] = [];
  for (const key of openGroupKeys) {
    const list = buckets.get(key)!;
    if (list.length > 0) groups.push({ key, entries: list.sort(compare) });
  }
  return { groups, totalCount: entries.length, soonCount, overdueCount };
}

// ---------------------------------------------------------------------------
// Countdown text

type CountdownKind = 'starts' | 'deadline' | 'reminder';

/** The locale text of a timing's countdown, its placeholders filled. */
export function countdownLabel(timing: DueTiming, lookup: (key: string) => string): string {
  if (timing.date === null || timing.kind === null || timing.state === 'undated')
    return lookup('allTodos.undated');
  if (timing.state === 'ongoing') return lookup('allTodos.ongoing');
  const n = Math.abs(timing.dayDifference ?? 0);
  if (timing.state === 'overdue') {
    if (n > 1) return fill(lookup('allTodos.overdueDays'), { days: n });
    return n === 1 ? lookup('taskRow.overdueOneDay') : lookup('allTodos.overdueToday');
  }
  if (timing.state === 'past') {
    return lookup(timing.kind === 'reminder' ? 'allTodos.pastReminder' : 'allTodos.pastStart');
  }
  const prefix: CountdownKind =
    timing.kind === 'deadline' ? 'deadline' : timing.kind === 'reminder' ? 'reminder' : 'starts';
  if (n > 1) return fill(lookup(`allTodos.${prefix}InDays`), { days: n });
  if (n === 1) return lookup(`allTodos.${prefix}Tomorrow`);
  const minutes = timing.minutesRemaining;
  if (!timing.dateOnly && minutes !== null && minutes >= 1) {
    if (minutes < 60) return fill(lookup(`allTodos.${prefix}InMinutes`), { minutes });
    return fill(lookup(`allTodos.${prefix}InHours`), { hours: Math.floor(minutes / 60) });
  }
  return lookup(`allTodos.${prefix}Today`);
}

function fill(text: string, values: Record<string, number>): string {
  return text.replace(/\{([A-Za-z]+)\}/g, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}

// ---------------------------------------------------------------------------
// Groups of the other views

function entryDay(entry: TaskListEntry): DayKey | undefined {
  return entry.displayDate ?? entry.date ?? taskAnchorDay(entry.task);
}

/** Group records of the today (filtered), upcoming and history lists. */
export function groupTaskList(
  entries: readonly TaskListEntry[],
  page: TaskPage,
  filter: TaskListFilter,
  searching: boolean,
  today: DayKey,
  locale: string,
  copy: GroupCopy,
): TaskListGroup[] {
  if (page === 'today' && filter === 'today' && !searching) {
    const overdue: TaskListEntry[] = [];
    const done: TaskListEntry[] = [];
    const open: TaskListEntry[] = [];
    for (const entry of entries) {
      if (entry.date === undefined && isOverdue(entry.task, today)) overdue.push(entry);
      else if (isDoneOnDay(entry.task, entry.date ?? entryDay(entry) ?? today)) done.push(entry);
      else open.push(entry);
    }
    const groups: TaskListGroup[] = [
      { key: 'overdue', label: copy.overdueGroup, tone: 'overdue' as const, entries: overdue },
      { key: 'done', label: copy.completed, tone: 'done' as const, entries: done },
      { key: 'today', label: copy.today, entries: open },
    ].filter((group) => group.entries.length > 0);
    if (groups.length === 1) {
      const only = groups[0];
      return [
        only.tone === 'overdue'
          ? { key: only.key, tone: only.tone, entries: only.entries }
          : { key: only.key, entries: only.entries },
      ];
    }
    return groups;
  }
  if ((page === 'today' && filter === 'upcoming' && !searching) || page === 'history') {
    const byDay = new Map<string, TaskListEntry[]>();
    for (const entry of entries) {
      const key = entryDay(entry) ?? 'none';
      const list = byDay.get(key);
      if (list) list.push(entry);
      else byDay.set(key, [entry]);
    }
    const days = [...byDay.keys()].filter((key) => key !== 'none').sort();
    if (page === 'history') days.reverse();
    const groups: TaskListGroup[] = days.map((day) => ({
      key: day,
      label: groupDayLabel(day, today, locale, copy),
      datedLabel: true,
      entries: byDay.get(day)!,
    }));
    const undated = byDay.get('none');
    if (undated)
      groups.push({ key: 'none', label: groupDayLabel(undefined, today, locale, copy), entries: undated });
    return groups;
  }
  return [{ key: 'all', entries: [...entries] }];
}

/** The heading of a day group. */
export function groupDayLabel(
  day: DayKey | undefined,
  today: DayKey,
  locale: string,
  copy: Pick<GroupCopy, 'noDate' | 'today' | 'tomorrow' | 'yesterday'>,
): string {
  if (day === undefined) return copy.noDate;
  const distance = dayKeyDistance(today, day);
  if (distance === 0) return copy.today;
  if (distance === 1) return copy.tomorrow;
  if (distance === -1) return copy.yesterday;
  const date = new Date(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)), 12);
  if (!Number.isFinite(date.getTime())) return day;
  const options: Intl.DateTimeFormatOptions = { month: 'long', day: 'numeric', weekday: 'short' };
  if (day.slice(0, 4) !== today.slice(0, 4)) options.year = 'numeric';
  return dateTimeFormat(locale, options).format(date);
}

// ---------------------------------------------------------------------------
// Small shared answers

/** The task the editor starts from for a row (a series' day is edited under the series id). */
export function editorTaskFor(task: Task, day?: DayKey): Task {
  if (!hasRecurrence(task)) return task;
  if (day !== undefined) return { ...occurrenceTask(task, day), id: task.id };
  return withSeriesGoalProgress(task);
}

/** The first occurrence day of a series on or after a day. */
export function nextOccurrenceFrom(series: Task, day: DayKey): DayKey | undefined {
  const ruled =
    series.recurrenceRule !== undefined ||
    (series.recurrenceState?.revisions ?? []).some((revision) => revision.task?.recurrenceRule !== undefined);
  if (ruled) return nextVisibleOccurrenceDay(series, day);
  const same = occurrencesInRange(series, day, day)[0]?.occurrenceDay;
  if (same !== undefined) return same;
  const reach = series.recurrenceFrequency === 'yearly' ? 1_461 : 369;
  return occurrencesInRange(series, day, shiftDayKey(day, reach))[0]?.occurrenceDay;
}

export function isUnscheduled(task: Task): boolean {
  return (
    !has(task.archivedAt) &&
    !isGoalTask(task) &&
    !isMemoTask(task) &&
    task.isCompleted !== true &&
    taskAnchorDay(task) === undefined &&
    !isRecurringTask(task)
  );
}

export function agendaSortKey(task: Task): string {
  if (has(task.reminderAt)) return task.reminderAt;
  if (has(task.scheduledStart)) return task.scheduledStart;
  if (has(task.startTime)) return task.startTime;
  if (has(task.deadline)) return task.deadline;
  return '';
}

export function defaultFilterFor(page: TaskPage): TaskListFilter {
  if (page === 'today') return 'today';
  if (page === 'goals') return 'ongoing';
  return 'all';
}
