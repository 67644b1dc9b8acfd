// Turns the events of an iCalendar file into new schedule tasks. Only what a task holds exactly
// is imported: one-off events, plain daily, weekly, monthly and yearly series with cancelled or
// changed occurrences, and the alarms a task can express. Everything else is refused event by
// event with a reason, so a file can be imported in part; nothing is guessed. Time-zone
// definitions in the file are only checked against the platform's zone database.

import {
  createTask,
  editableSnapshotOf,
  validateTask,
  type RecurrenceException,
  type Task,
} from '../../model/task';
import {
  addDays,
  checkZone,
  countImportWork,
  createImportContext,
  DAY_MS,
  dayWall,
  daysBetween,
  formatClock,
  formatDay,
  offsetChangeInstant,
  readDateValue,
  sameDatabaseZone,
  startEvent,
  wallFields,
  wallFromFields,
  zoneInstant,
  zoneOffset,
  zoneWallClock,
  type CalendarDateValue,
  type CalendarImportContext,
  type CalendarImportOptions,
  type Wall,
} from './calendarContext';
import {
  calendarError,
  CalendarImportError,
  isCalendarImportError,
  type CalendarImportCode,
} from './calendarError';
import {
  properties,
  readCalendarText,
  readDuration,
  readTextValue,
  singleProperty,
  type CalendarComponent,
  type CalendarProperty,
} from './calendarText';

export type { CalendarImportOptions } from './calendarContext';

export interface CalendarImportIssue {
  uid?: string;
  title?: string;
  code: CalendarImportCode;
  reason: string;
}

export interface CalendarImportResult {
  tasks: Task[];
  skipped: CalendarImportIssue[];
  adjusted: CalendarImportIssue[];
}

const MAX_EVENTS = 2000;
const MAX_UID = 1000;
const MAX_EVENT_MINUTES = 10_080;
const MAX_COUNT = 10_000;
const MAX_EXDATES = 4000;
const MAX_LEAD_MINUTES = 10_080;

const eventError = (detail: string) => calendarError('invalid-event', detail);
const recurrenceError = (detail: string) => calendarError('unsupported-recurrence', detail);
const zoneError = (detail: string) => calendarError('unsupported-timezone', detail);

type Frequency = 'daily' | 'weekly' | 'monthly' | 'yearly';

/** What the occurs-on-day test needs of a series. */
interface SeriesDays {
  frequency: Frequency;
  first: string;
  last?: string;
  weekdays?: number[];
  monthDay?: number;
  month?: number;
}

interface Kept {
  uid: string;
  title: string;
  task: Task;
  start: CalendarDateValue;
  series?: SeriesDays;
  years: Set<number>;
  zones: Set<string>;
  notes: string[];
  changedDays: Set<string>;
}

const WEEKDAYS = ['SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

function weekdayOf(day: string): number {
  return new Date(dayWall(day)).getUTCDay();
}

function occursOn(series: SeriesDays, day: string): boolean {
  if (day < series.first || (series.last !== undefined && day > series.last)) return false;
  const month = Number(day.slice(5, 7));
  const date = Number(day.slice(8, 10));
  switch (series.frequency) {
    case 'daily':
      return true;
    case 'weekly':
      return series.weekdays!.includes(weekdayOf(day));
    case 'monthly':
      return date === series.monthDay;
    case 'yearly':
      return month === series.month && date === series.monthDay;
  }
}

const clockOf = (value: CalendarDateValue) => value.value.slice(11);

/** The title of a component for an issue entry, when it can be read. */
function readableText(component: CalendarComponent, name: string, trim: boolean): string | undefined {
  try {
    const property = singleProperty(component, name);
    if (!property) return undefined;
    const text = readTextValue(property);
    const result = trim ? text.trim() : text;
    return result === '' ? undefined : result;
  } catch {
    return undefined;
  }
}

function issueOf(error: CalendarImportError, uid?: string, title?: string): CalendarImportIssue {
  return {
    ...(uid ? { uid } : {}),
    ...(title ? { title } : {}),
    code: error.code,
    reason: error.detail || error.code,
  };
}

/** Runs one step that may fail for one event; fatal errors and faults pass through. */
function attempt<T>(step: () => T): { value: T } | { error: CalendarImportError } {
  try {
    return { value: step() };
  } catch (error) {
    if (isCalendarImportError(error) && !error.fatal) return { error };
    throw error;
  }
}

// ---------------------------------------------------------------------------
// Event to task

interface EventTimes {
  start: CalendarDateValue;
  /** date-only: the exclusive end day; date-time: the end's clock time in the target zone */
  endValue?: string;
  endEpoch?: number;
}

function readTimes(event: CalendarComponent, context: CalendarImportContext): EventTimes {
  const startProperty = singleProperty(event, 'DTSTART');
  if (!startProperty) throw eventError('Event has no DTSTART.');
  const start = readDateValue(startProperty, context);
  const endProperty = singleProperty(event, 'DTEND');
  const durationProperty = singleProperty(event, 'DURATION');
  if (endProperty && durationProperty) throw eventError('DTEND and DURATION cannot both be present.');
  if (endProperty) {
    const end = readDateValue(endProperty, context);
    if (end.dateOnly !== start.dateOnly || end.epoch <= start.epoch) {
      throw eventError('Event end must follow its start and have the same value type.');
    }
    return { start, endValue: end.value, endEpoch: end.epoch };
  }
  if (durationProperty) {
    const duration = readDuration(durationProperty.value);
    if (start.dateOnly) {
      if (duration.hasTime) throw eventError('All-day duration must use days or weeks.');
      if (duration.days <= 0) throw eventError('Event duration must be positive.');
      const end = addDays(start.day, duration.days);
      return { start, endValue: end, endEpoch: dayWall(end) };
    }
    const s = start.source;
    const wall = wallFromFields(s.year, s.month, s.day, s.hour, s.minute, s.second) + duration.days * DAY_MS;
    const zone = start.zone ?? context.targetZone;
    const instant = (zone === 'UTC' ? wall : zoneInstant(context, wall, zone)) + duration.seconds * 1000;
    if (instant <= start.epoch) throw eventError('Event duration must be positive.');
    const local = zoneWallClock(context, instant, context.targetZone);
    if (!(new Date(local).getUTCFullYear() <= 9999)) {
      throw calendarError('too-large', 'Date range exceeds the supported calendar.');
    }
    return { start, endValue: formatClock(local), endEpoch: instant };
  }
  return { start };
}

interface EventTask {
  task: Task;
  start: CalendarDateValue;
}

function eventToTask(event: CalendarComponent, context: CalendarImportContext, series?: Kept): EventTask {
  const { start, endValue, endEpoch } = readTimes(event, context);
  const summary = singleProperty(event, 'SUMMARY');
  const title = summary ? readTextValue(summary).trim() : (series?.title ?? '');
  if (title === '') throw eventError('Event has no title.');
  let minutes = 0;
  if (!start.dateOnly && endEpoch !== undefined) minutes = Math.round((endEpoch - start.epoch) / 60_000);
  if (minutes > MAX_EVENT_MINUTES) throw calendarError('too-large', 'Timed event exceeds seven days.');

  const description = singleProperty(event, 'DESCRIPTION');
  const location = readTextValue(singleProperty(event, 'LOCATION'));
  let end: string;
  if (start.dateOnly) end = endValue !== undefined ? addDays(endValue, -1) : start.day;
  else end = endValue ?? start.value;

  const base: Partial<Task> = series ? { ...series.task } : {};
  const fields: Partial<Task> = {
    ...base,
    id: series ? series.task.id : context.nextId(),
    title,
    note: description ? readTextValue(description) : (series?.task.note ?? ''),
    location: location !== '' ? location : series?.task.location,
    createdAt: context.now,
    updatedAt: context.now,
    taskType: 'schedule',
    taskCategory: series ? series.task.taskCategory : 'schedule',
    scheduledStart: start.value,
    startTime: start.value,
    scheduledEnd: end,
    endTime: end,
    calendarAllDay: start.dateOnly,
    estimatedMinutes: minutes,
    isCompleted: false,
    completedDates: [],
    notificationNotifyAtEnd: series?.task.notificationNotifyAtEnd ?? false,
  };
  if (fields.location === undefined) delete fields.location;
  const task = createTask(fields, Date.parse(context.now));
  if (series) {
    delete task.recurrenceState;
    const reminder = series.task.reminderAt;
    if (series.start.dateOnly && start.dateOnly && reminder !== undefined) {
      const moved = dayWall(reminder.slice(0, 10)) + daysBetween(series.start.day, start.day) * DAY_MS;
      task.reminderAt = `${formatDay(moved)}${reminder.slice(10)}`;
    } else {
      delete task.reminderAt;
    }
  }
  const status = singleProperty(event, 'STATUS');
  if (!series && status?.value.toUpperCase() === 'CANCELLED') {
    throw eventError('Cancelled standalone event is not a new task.');
  }
  readAlarms(
    event,
    context,
    task,
    start,
    endEpoch,
    series !== undefined || singleProperty(event, 'RRULE') !== undefined,
  );
  try {
    validateTask(task);
  } catch {
    throw eventError('Event cannot be represented by a Quillora task.');
  }
  return { task, start };
}

// ---------------------------------------------------------------------------
// Alarms

function readAlarms(
  event: CalendarComponent,
  context: CalendarImportContext,
  task: Task,
  start: CalendarDateValue,
  endEpoch: number | undefined,
  isSeries: boolean,
): void {
  if (event.children.some((child) => child.name !== 'VALARM'))
    throw eventError('Unsupported event component.');
  let reminderSet = false;
  let endAlarm = false;
  for (const alarm of event.children) {
    try {
      const usable = readAlarm(alarm, context, task, start, endEpoch, isSeries, reminderSet, endAlarm);
      if (usable === 'reminder') reminderSet = true;
      if (usable === 'end') endAlarm = true;
      if (singleProperty(alarm, 'REPEAT') || singleProperty(alarm, 'DURATION')) {
        note(context, 'Alarm repetitions are not imported.');
      }
    } catch (error) {
      if (!isCalendarImportError(error) || error.fatal) throw error;
      note(context, error.detail || error.code);
    }
  }
}

function note(context: CalendarImportContext, text: string): void {
  if (!context.eventNotes.includes(text)) context.eventNotes.push(text);
}

function readAlarm(
  alarm: CalendarComponent,
  context: CalendarImportContext,
  task: Task,
  start: CalendarDateValue,
  endEpoch: number | undefined,
  isSeries: boolean,
  reminderSet: boolean,
  endAlarm: boolean,
): 'reminder' | 'end' {
  const action = singleProperty(alarm, 'ACTION')?.value.toUpperCase();
  if (action !== 'DISPLAY' && action !== 'AUDIO')
    throw eventError('Email and other non-display alarms are not imported.');
  const trigger = singleProperty(alarm, 'TRIGGER');
  const kind = trigger?.params.get('VALUE')?.toUpperCase();
  if (
    !trigger ||
    alarm.children.length > 0 ||
    (kind !== undefined && kind !== 'DURATION' && kind !== 'DATE-TIME')
  ) {
    throw eventError('Unsupported calendar alarm.');
  }
  const relatedParam = trigger.params.get('RELATED')?.toUpperCase();
  const related = relatedParam ?? 'START';

  if (kind === 'DATE-TIME') {
    if (isSeries || reminderSet || relatedParam !== undefined || !/^\d{8}T\d{6}Z$/.test(trigger.value)) {
      throw eventError('Only one absolute UTC alarm on a single event is imported.');
    }
    const at = readDateValue(trigger, context);
    task.reminderAt = at.value;
    if (!start.dateOnly) task.notificationLeadMinutes = 0;
    return 'reminder';
  }

  const duration = readDuration(trigger.value, true);
  const sign = duration.negative ? -1 : 1;
  if (start.dateOnly) {
    const offset = sign * (duration.days * 86_400 + duration.seconds);
    if (reminderSet || related !== 'START' || offset % 60 !== 0 || offset < -604_800 || offset >= 86_400) {
      throw eventError('Only the first all-day reminder within seven days before the day is imported.');
    }
    task.reminderAt = formatClock(dayWall(start.day) + offset * 1000);
    return 'reminder';
  }
  const zero = duration.days === 0 && duration.seconds === 0;
  if (zero && related === 'END') {
    if (endAlarm || endEpoch === undefined || endEpoch === start.epoch)
      throw eventError('Unsupported end alarm.');
    task.notificationNotifyAtEnd = true;
    return 'end';
  }
  if (related !== 'START' || reminderSet)
    throw eventError('Only the first reminder before the start is imported.');
  if (duration.seconds % 60 !== 0 || (!duration.negative && !zero)) {
    throw eventError('Alarm requires a whole-minute lead time.');
  }
  let lead = duration.seconds / 60;
  if (duration.days > 0) {
    const zone = start.zone ?? context.targetZone;
    if (isSeries) {
      keepsOneOffset(context, zone, start.source.year);
      lead += duration.days * 1440;
    } else {
      const s = start.source;
      const earlier =
        wallFromFields(s.year, s.month, s.day, s.hour, s.minute, s.second) - duration.days * DAY_MS;
      const instant = zone === 'UTC' ? earlier : zoneInstant(context, earlier, zone);
      lead += Math.round((start.epoch - instant) / 60_000);
    }
  }
  if (lead > MAX_LEAD_MINUTES) throw eventError('Reminders more than seven days ahead are not imported.');
  task.notificationLeadMinutes = lead;
  return 'reminder';
}

/** A day-based lead on a series is only exact while the zone keeps one offset. */
function keepsOneOffset(context: CalendarImportContext, zone: string, year: number): void {
  const reference = zoneOffset(context, Date.UTC(year, 0, 1, 12), zone);
  for (let y = year; y <= Math.min(year + 10, 9999); y += 1) {
    for (let month = 0; month < 12; month += 1) {
      for (const date of [1, 15]) {
        countImportWork(context);
        if (zoneOffset(context, Date.UTC(y, month, date, 12), zone) !== reference) {
          throw eventError('A day-based reminder on a series across daylight saving is not imported.');
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Repetition

function parseRuleParts(text: string, invalidText: string, error: (detail: string) => CalendarImportError) {
  const parts = new Map<string, string>();
  for (const piece of text.toUpperCase().split(';')) {
    const equals = piece.indexOf('=');
    const name = piece.slice(0, equals);
    const value = piece.slice(equals + 1);
    if (equals <= 0 || value === '' || value.includes('=') || parts.has(name)) throw error(invalidText);
    parts.set(name, value);
  }
  return parts;
}

function boundedInteger(value: string | undefined, max: number): number | undefined {
  if (value === undefined) return undefined;
  if (!/^[1-9]\d*$/.test(value) || Number(value) > max) throw recurrenceError('Unsupported recurrence day.');
  return Number(value);
}

function applyRepetition(event: CalendarComponent, context: CalendarImportContext, kept: Kept): void {
  if (properties(event, 'RDATE').length > 0 || properties(event, 'EXRULE').length > 0) {
    throw recurrenceError('RDATE/EXRULE cannot be represented by Quillora.');
  }
  const rruleProperty = singleProperty(event, 'RRULE');
  const exdates = properties(event, 'EXDATE');
  if (!rruleProperty) {
    if (exdates.length > 0) throw recurrenceError('EXDATE needs a recurring master.');
    return;
  }
  const parts = parseRuleParts(rruleProperty.value, 'Invalid recurrence rule.', recurrenceError);
  const allowed = ['FREQ', 'INTERVAL', 'UNTIL', 'COUNT', 'BYDAY', 'BYMONTHDAY', 'BYMONTH', 'WKST'];
  const wkst = parts.get('WKST');
  if (
    [...parts.keys()].some((name) => !allowed.includes(name)) ||
    (parts.has('INTERVAL') && parts.get('INTERVAL') !== '1') ||
    (parts.has('COUNT') && parts.has('UNTIL')) ||
    (wkst !== undefined && !WEEKDAYS.includes(wkst))
  ) {
    throw recurrenceError('This recurrence cannot be represented exactly.');
  }
  const frequency = parts.get('FREQ')?.toLowerCase();
  if (frequency !== 'daily' && frequency !== 'weekly' && frequency !== 'monthly' && frequency !== 'yearly') {
    throw recurrenceError('Unsupported recurrence frequency.');
  }
  const { task, start } = kept;
  task.recurrenceFrequency = frequency;
  task.recurrenceStartDate = start.day;
  task.taskCategory = 'recurring';
  const monthDay = boundedInteger(parts.get('BYMONTHDAY'), 31);
  const month = boundedInteger(parts.get('BYMONTH'), 12);
  const count = boundedInteger(parts.get('COUNT'), MAX_COUNT);
  const byDay = parts.get('BYDAY');
  const series: SeriesDays = { frequency, first: start.day };
  const startDate = Number(start.day.slice(8, 10));
  const startMonth = Number(start.day.slice(5, 7));
  switch (frequency) {
    case 'weekly': {
      if (month !== undefined || monthDay !== undefined)
        throw recurrenceError('Weekly month filters are unsupported.');
      const codes = byDay === undefined ? [WEEKDAYS[weekdayOf(start.day)]] : byDay.split(',');
      const days = codes.map((code) => WEEKDAYS.indexOf(code));
      if (days.some((day) => day < 0) || new Set(days).size !== days.length) {
        throw recurrenceError('Ordinal or repeated weekdays are unsupported.');
      }
      task.recurringDays = days;
      series.weekdays = days;
      break;
    }
    case 'monthly':
      if (byDay !== undefined || month !== undefined)
        throw recurrenceError('Monthly weekday/month filters are unsupported.');
      task.monthlyDay = monthDay ?? startDate;
      series.monthDay = task.monthlyDay;
      break;
    case 'yearly':
      if (byDay !== undefined) throw recurrenceError('Yearly weekday filters are unsupported.');
      task.yearlyMonth = month ?? startMonth;
      task.yearlyDay = monthDay ?? startDate;
      series.month = task.yearlyMonth;
      series.monthDay = task.yearlyDay;
      break;
    case 'daily':
      if (byDay !== undefined || month !== undefined || monthDay !== undefined) {
        throw recurrenceError('Daily filtered rules are unsupported.');
      }
      break;
  }
  if (!occursOn(series, start.day)) throw recurrenceError('DTSTART does not match its recurrence rule.');

  const untilText = parts.get('UNTIL');
  if (untilText !== undefined) {
    const until = readDateValue({ name: 'UNTIL', params: new Map(), value: untilText }, context);
    if (until.dateOnly !== start.dateOnly || (start.zone !== undefined && until.zone !== 'UTC')) {
      throw recurrenceError('UNTIL uses an incompatible date type.');
    }
    let last = until.day;
    if (!start.dateOnly && clockOf(until) < clockOf(start)) last = addDays(last, -1);
    if (last < start.day) throw recurrenceError('UNTIL precedes DTSTART.');
    series.last = last;
  } else if (count !== undefined) {
    let found = 0;
    let day = start.day;
    for (;;) {
      countImportWork(context);
      if (occursOn(series, day)) found += 1;
      if (found === count) break;
      day = addDays(day, 1);
    }
    series.last = day;
  }
  if (series.last !== undefined) task.recurrenceEndDate = series.last;

  const nowYear = Number(context.now.slice(0, 4));
  const startYear = Number(start.day.slice(0, 4));
  const endYear = series.last !== undefined ? Number(series.last.slice(0, 4)) : 9999;
  const lastYear = Math.min(endYear, Math.max(startYear, nowYear) + 10, 9999);
  const firstYear = Math.max(startYear, Math.min(nowYear - 1, lastYear - 10));

  if (!start.dateOnly) {
    if (
      start.zone !== undefined &&
      !keepsSameClock(context, start.zone, context.targetZone, firstYear, lastYear)
    ) {
      throw zoneError('Recurring events in another time zone cannot preserve their clock time in Quillora.');
    }
    checkGaps(context, series, task, start, firstYear, lastYear);
  }

  const exceptions: Record<string, RecurrenceException> = {};
  let items = 0;
  for (const property of exdates) {
    for (const item of property.value.split(',')) {
      items += 1;
      if (items > MAX_EXDATES)
        throw calendarError('too-large', 'Too many recurrence exceptions in one event.');
      const value = readDateValue({ name: 'EXDATE', params: property.params, value: item }, context);
      if (
        value.dateOnly !== start.dateOnly ||
        !occursOn(series, value.day) ||
        (!start.dateOnly && clockOf(value) !== clockOf(start))
      ) {
        throw recurrenceError('EXDATE does not identify an original occurrence.');
      }
      setDay(exceptions, value.day, { cancelled: true });
    }
  }
  task.recurrenceState = { exceptions, revisions: [] };
  kept.series = series;
  context.eventYears = new Set();
  for (let year = firstYear; year <= lastYear; year += 1) context.eventYears.add(year);
}

function setDay<T>(target: Record<string, T>, day: string, value: T): void {
  Object.defineProperty(target, day, { value, writable: true, enumerable: true, configurable: true });
}

/** Whether a zone keeps the target zone's clock over the window: same offsets, same change instants. */
function keepsSameClock(
  context: CalendarImportContext,
  zone: string,
  target: string,
  firstYear: number,
  lastYear: number,
): boolean {
  if (sameDatabaseZone(context, zone, target)) return true;
  const key = `${zone}\u0000${target}\u0000${firstYear}\u0000${lastYear}`;
  const cached = context.sameClock.get(key);
  if (cached !== undefined) return cached;
  let result = true;
  const from = Date.UTC(firstYear - 1, 11, 31);
  const to = Date.UTC(lastYear + 1, 0, 2);
  let previousA = zoneOffset(context, from, zone);
  let previousB = zoneOffset(context, from, target);
  if (previousA !== previousB) result = false;
  for (let t = from + DAY_MS; result && t <= to; t += DAY_MS) {
    countImportWork(context);
    const a = zoneOffset(context, t, zone);
    const b = zoneOffset(context, t, target);
    if (a !== b) result = false;
    else if (a !== previousA || b !== previousB) {
      const changeA = a !== previousA ? offsetChangeInstant(context, zone, t - DAY_MS, t) : NaN;
      const changeB = b !== previousB ? offsetChangeInstant(context, target, t - DAY_MS, t) : NaN;
      if (changeA !== changeB) result = false;
    }
    previousA = a;
    previousB = b;
  }
  context.sameClock.set(key, result);
  return result;
}

/** The clock-time intervals that do not exist in a zone around one year. */
function gapsOf(context: CalendarImportContext, zone: string, year: number): [Wall, Wall][] {
  const key = `${zone}\u0000${year}`;
  const cached = context.gaps.get(key);
  if (cached) return cached;
  const resolved = checkZone(context, zone);
  const gaps: [Wall, Wall][] = [];
  if (resolved !== 'UTC' && !resolved.startsWith('Etc/')) {
    const from = Date.UTC(year - 1, 11, 31);
    const to = Date.UTC(year + 1, 0, 2);
    let previous = zoneOffset(context, from, zone);
    for (let t = from + DAY_MS; t <= to; t += DAY_MS) {
      countImportWork(context);
      const offset = zoneOffset(context, t, zone);
      if (offset > previous) {
        const instant = offsetChangeInstant(context, zone, t - DAY_MS, t);
        gaps.push([instant + previous, instant + offset]);
      }
      previous = offset;
    }
  }
  context.gaps.set(key, gaps);
  return gaps;
}

function checkGaps(
  context: CalendarImportContext,
  series: SeriesDays,
  task: Task,
  start: CalendarDateValue,
  firstYear: number,
  lastYear: number,
): void {
  const startClock = dayWall(start.value.slice(0, 10));
  const startTime = wallOf(start.value) - startClock;
  const endText = task.scheduledEnd ?? start.value;
  const span = daysBetween(start.day, endText.slice(0, 10));
  const endTime = wallOf(endText) - dayWall(endText.slice(0, 10));
  for (let year = firstYear; year <= lastYear; year += 1) {
    for (const [from, to] of gapsOf(context, context.targetZone, year)) {
      for (let day = Math.floor(from / DAY_MS) * DAY_MS; day < to; day += DAY_MS) {
        const dayText = formatDay(day);
        const startsInGap = occursOn(series, dayText) && day + startTime >= from && day + startTime < to;
        const endsInGap =
          day + endTime >= from && day + endTime < to && occursOn(series, formatDay(day - span * DAY_MS));
        if (startsInGap || endsInGap) {
          throw zoneError('A recurring start or end falls in a nonexistent daylight-saving time.');
        }
      }
    }
  }
}

function wallOf(clock: string): Wall {
  const f = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}):(\d{2}))?$/.exec(clock);
  if (!f) return NaN;
  return wallFromFields(
    Number(f[1]),
    Number(f[2]),
    Number(f[3]),
    Number(f[4] ?? 0),
    Number(f[5] ?? 0),
    Number(f[6] ?? 0),
  );
}

// ---------------------------------------------------------------------------
// Changed occurrences

function applyOverride(event: CalendarComponent, context: CalendarImportContext, kept: Kept): void {
  const recurrenceId = singleProperty(event, 'RECURRENCE-ID')!;
  if (
    !kept.series ||
    recurrenceId.params.has('RANGE') ||
    ['RRULE', 'RDATE', 'EXDATE', 'EXRULE'].some((name) => properties(event, name).length > 0)
  ) {
    throw recurrenceError('Unsupported recurrence override.');
  }
  const original = readDateValue(recurrenceId, context);
  if (
    kept.changedDays.has(original.day) ||
    original.dateOnly !== kept.start.dateOnly ||
    !occursOn(kept.series, original.day) ||
    (!original.dateOnly && clockOf(original) !== clockOf(kept.start))
  ) {
    throw recurrenceError('Override does not identify one original occurrence.');
  }
  kept.changedDays.add(original.day);
  const exceptions = kept.task.recurrenceState!.exceptions;
  if (singleProperty(event, 'STATUS')?.value.toUpperCase() === 'CANCELLED') {
    setDay(exceptions, original.day, { cancelled: true });
    return;
  }
  const { task } = eventToTask(event, context, kept);
  setDay(exceptions, original.day, { task: editableSnapshotOf(task) });
}

// ---------------------------------------------------------------------------
// Time-zone definitions

const OFFSET = /^([+-])(\d{2})(\d{2})(\d{2})?$/;

function readOffset(property: CalendarProperty | undefined): number {
  const match = property ? OFFSET.exec(property.value) : null;
  if (!match || Number(match[2]) > 23 || Number(match[3]) > 59 || Number(match[4] ?? 0) > 59) {
    throw zoneError('Invalid VTIMEZONE offset.');
  }
  const seconds = Number(match[2]) * 3600 + Number(match[3]) * 60 + Number(match[4] ?? 0);
  return (match[1] === '-' ? -seconds : seconds) * 1000;
}

interface Onset {
  /** UTC instant */
  at: number;
  to: number;
}

function observanceOnsets(
  observance: CalendarComponent,
  context: CalendarImportContext,
  year: number,
): { onsets: Onset[]; from: number; to: number } {
  if (observance.name !== 'STANDARD' && observance.name !== 'DAYLIGHT')
    throw zoneError('Unsupported VTIMEZONE component.');
  const from = readOffset(singleProperty(observance, 'TZOFFSETFROM'));
  const to = readOffset(singleProperty(observance, 'TZOFFSETTO'));
  const dtstart = singleProperty(observance, 'DTSTART');
  const match = dtstart ? /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})$/.exec(dtstart.value) : null;
  if (!dtstart || !match || dtstart.params.has('TZID') || dtstart.params.has('VALUE')) {
    throw zoneError('Invalid VTIMEZONE observation.');
  }
  const [y, mo, d, h, mi, s] = match.slice(1).map(Number);
  const startWall = wallFromFields(y, mo, d, h, mi, s);
  const f = wallFields(startWall);
  if (f.year !== y || f.month !== mo || f.day !== d || h > 23 || mi > 59 || s > 59) {
    throw zoneError('Invalid VTIMEZONE observation.');
  }
  if (
    observance.children.length > 0 ||
    ['RDATE', 'EXDATE', 'EXRULE'].some((name) => properties(observance, name).length > 0)
  ) {
    throw zoneError('Custom timezone recurrence is unsupported.');
  }
  const onsets: Onset[] = [{ at: startWall - from, to }];
  const rrule = singleProperty(observance, 'RRULE');
  if (rrule) {
    const parts = parseRuleParts(rrule.value, 'Invalid observance rule.', zoneError);
    const allowed = ['FREQ', 'INTERVAL', 'BYMONTH', 'BYMONTHDAY', 'BYDAY', 'UNTIL'];
    if (
      parts.get('FREQ') !== 'YEARLY' ||
      (parts.has('INTERVAL') && parts.get('INTERVAL') !== '1') ||
      [...parts.keys()].some((name) => !allowed.includes(name))
    ) {
      throw zoneError('Unsupported observance rule.');
    }
    const monthText = parts.get('BYMONTH');
    if (
      monthText !== undefined &&
      (!/^\d{1,2}$/.test(monthText) || Number(monthText) < 1 || Number(monthText) > 12)
    ) {
      throw zoneError('Unsupported observance month.');
    }
    const month = monthText !== undefined ? Number(monthText) : mo;
    const byDay = parts.get('BYDAY');
    const dayMatch = byDay !== undefined ? /^([+-]?[1-5])?(SU|MO|TU|WE|TH|FR|SA)$/.exec(byDay) : null;
    if (byDay !== undefined && !dayMatch) throw zoneError('Unsupported observance weekday.');
    const ordinal = dayMatch?.[1] !== undefined ? Number(dayMatch[1]) : undefined;
    const weekday = dayMatch ? WEEKDAYS.indexOf(dayMatch[2]) : undefined;
    const monthDaysText = parts.get('BYMONTHDAY');
    let monthDays: number[] | undefined;
    if (monthDaysText !== undefined) {
      monthDays = monthDaysText
        .split(',')
        .map((piece) => (/^[+-]?\d{1,2}$/.test(piece) ? Number(piece) : NaN));
      if (
        ordinal !== undefined ||
        monthDays.some((n) => !Number.isInteger(n) || n === 0 || Math.abs(n) > 31)
      ) {
        throw zoneError('Unsupported observance day.');
      }
    }
    const untilText = parts.get('UNTIL');
    let until = Infinity;
    if (untilText !== undefined) {
      const u = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(untilText);
      if (!u) throw zoneError('Observance UNTIL must use UTC.');
      until = wallFromFields(...(u.slice(1).map(Number) as [number, number, number, number, number, number]));
    }
    for (const onsetYear of [year - 1, year]) {
      if (onsetYear < y) continue;
      countImportWork(context);
      const length = new Date(Date.UTC(onsetYear, month, 0)).getUTCDate();
      let days: number[] = [];
      for (let day = 1; day <= length; day += 1) days.push(day);
      if (monthDays)
        days = days.filter((day) => monthDays!.some((n) => (n > 0 ? n === day : length + n + 1 === day)));
      else if (weekday === undefined) days = [d];
      if (weekday !== undefined) {
        days = days.filter((day) => new Date(Date.UTC(onsetYear, month - 1, day)).getUTCDay() === weekday);
        if (ordinal !== undefined) {
          const chosen = ordinal > 0 ? days[ordinal - 1] : days[days.length + ordinal];
          days = chosen !== undefined ? [chosen] : [];
        }
      }
      for (const day of days) {
        if (day > length) continue;
        const wall = wallFromFields(onsetYear, month, day, h, mi, s);
        const at = wall - from;
        if (wall >= startWall && at <= until) onsets.push({ at, to });
      }
    }
  }
  return { onsets, from, to };
}

function checkZoneDefinition(
  definition: CalendarComponent,
  context: CalendarImportContext,
  year: number,
): void {
  const tzid = singleProperty(definition, 'TZID');
  if (!tzid) throw zoneError('VTIMEZONE has no TZID.');
  const zone = tzid.value;
  checkZone(context, zone);
  if (definition.children.length === 0) throw zoneError('VTIMEZONE has no observances.');
  const all: Onset[] = [];
  for (const observance of definition.children) {
    countImportWork(context);
    const { onsets, from, to } = observanceOnsets(observance, context, year);
    for (const onset of onsets) {
      all.push(onset);
      if (new Date(onset.at).getUTCFullYear() !== year) continue;
      const offsetAt = zoneOffset(context, onset.at, zone);
      if (offsetAt !== to || (from !== to && zoneOffset(context, onset.at - 1000, zone) !== from)) {
        throw zoneError('VTIMEZONE differs from the system IANA time zone.');
      }
    }
  }
  for (let month = 0; month < 12; month += 1) {
    countImportWork(context);
    const moment = Date.UTC(year, month, 15, 12);
    let latest: Onset | undefined;
    for (const onset of all) if (onset.at <= moment && (!latest || onset.at > latest.at)) latest = onset;
    if (!latest || latest.to !== zoneOffset(context, moment, zone)) {
      throw zoneError('VTIMEZONE does not match IANA over the imported date range.');
    }
  }
}

// ---------------------------------------------------------------------------
// The whole import

/** The tasks of a calendar file, with the events skipped and adjusted; throws when nothing is left. */
export function importCalendarIcs(text: string, options: CalendarImportOptions): CalendarImportResult {
  const context = createImportContext(options);
  const calendar = readCalendarText(text);
  const events = calendar.children.filter((child) => child.name === 'VEVENT');
  if (events.length > MAX_EVENTS) {
    throw calendarError('too-large', `Calendar contains more than ${MAX_EVENTS} events.`, true);
  }
  const skipped: CalendarImportIssue[] = [];
  for (const component of calendar.children) {
    if (component.name === 'VEVENT' || component.name === 'VTIMEZONE') continue;
    skipped.push(
      issueOf(
        eventError(`${component.name} is not an event.`),
        readableText(component, 'UID', false),
        readableText(component, 'SUMMARY', true),
      ),
    );
  }

  const kept: Kept[] = [];
  const keptByUid = new Map<string, Kept>();
  const usedUids = new Set<string>();
  const failedUids = new Set<string>();
  const overrides: { event: CalendarComponent; uid: string }[] = [];
  for (const event of events) {
    startEvent(context, true);
    let uid: string | undefined;
    const outcome = attempt(() => {
      uid = readTextValue(singleProperty(event, 'UID'));
      if (uid.length < 1 || uid.length > MAX_UID) throw eventError('Event needs a valid UID.');
      if (singleProperty(event, 'RECURRENCE-ID')) return null;
      if (usedUids.has(uid)) throw eventError('Duplicate event UID.');
      usedUids.add(uid);
      const { task, start } = eventToTask(event, context);
      const entry: Kept = {
        uid,
        title: task.title,
        task,
        start,
        years: context.eventYears,
        zones: context.eventZones,
        notes: context.eventNotes,
        changedDays: new Set(),
      };
      applyRepetition(event, context, entry);
      entry.years = context.eventYears;
      return entry;
    });
    if ('error' in outcome) {
      if (uid !== undefined && uid !== '') {
        usedUids.add(uid);
        failedUids.add(uid);
      }
      skipped.push(issueOf(outcome.error, uid, readableText(event, 'SUMMARY', true)));
    } else if (outcome.value === null) {
      overrides.push({ event, uid: uid! });
    } else {
      kept.push(outcome.value);
      keptByUid.set(outcome.value.uid, outcome.value);
    }
  }

  const removed = new Set<Kept>();
  for (const { event, uid } of overrides) {
    const series = keptByUid.get(uid);
    if (!series || removed.has(series)) {
      if (!failedUids.has(uid)) {
        skipped.push(
          issueOf(
            recurrenceError('A changed occurrence has no series in this file.'),
            uid,
            readableText(event, 'SUMMARY', true),
          ),
        );
      }
      continue;
    }
    startEvent(context, false);
    context.eventYears = series.years;
    context.eventZones = series.zones;
    context.eventNotes = series.notes;
    const outcome = attempt(() => applyOverride(event, context, series));
    if ('error' in outcome) {
      removed.add(series);
      failedUids.add(uid);
      skipped.push(issueOf(outcome.error, series.uid, series.title));
    }
  }

  checkZoneDefinitions(calendar, context, kept, removed, skipped);

  const tasks: Task[] = [];
  const adjusted: CalendarImportIssue[] = [];
  for (const entry of kept) {
    if (removed.has(entry)) continue;
    try {
      validateTask(entry.task);
    } catch {
      skipped.push(
        issueOf(eventError('Event cannot be represented by a Quillora task.'), entry.uid, entry.title),
      );
      continue;
    }
    tasks.push(entry.task);
    if (entry.notes.length > 0) {
      adjusted.push({
        uid: entry.uid,
        title: entry.title,
        code: 'invalid-event',
        reason: entry.notes.join(' '),
      });
    }
  }
  if (tasks.length === 0) {
    const first = skipped[0];
    if (first) throw new CalendarImportError(first.code, first.reason);
    throw calendarError('empty-calendar', 'Calendar has no events.');
  }
  if (new Set(tasks.map((task) => task.id)).size !== tasks.length) {
    throw calendarError('invalid-event', 'Generated task IDs must be unique.', true);
  }
  return { tasks, skipped, adjusted };
}

function checkZoneDefinitions(
  calendar: CalendarComponent,
  context: CalendarImportContext,
  kept: Kept[],
  removed: Set<Kept>,
  skipped: CalendarImportIssue[],
): void {
  const definitions = new Map<string, CalendarComponent | null>();
  for (const component of calendar.children) {
    if (component.name !== 'VTIMEZONE') continue;
    let tzid: string | undefined;
    try {
      tzid = singleProperty(component, 'TZID')?.value;
    } catch {
      continue;
    }
    if (tzid === undefined) continue;
    definitions.set(tzid, definitions.has(tzid) ? null : component);
  }
  if (definitions.size === 0) return;
  const verdicts = new Map<string, CalendarImportError | null>();
  for (const entry of kept) {
    if (removed.has(entry)) continue;
    startEvent(context, false);
    const outcome = attempt(() => {
      for (const zone of entry.zones) {
        if (!definitions.has(zone)) continue;
        const definition = definitions.get(zone);
        if (!definition) throw zoneError('Repeated VTIMEZONE identifier.');
        for (const year of [...entry.years].sort((a, b) => a - b)) {
          const key = `${zone}\u0000${year}`;
          let verdict = verdicts.get(key);
          if (verdict === undefined) {
            const checked = attempt(() => checkZoneDefinition(definition, context, year));
            verdict = 'error' in checked ? checked.error : null;
            verdicts.set(key, verdict);
          }
          if (verdict) throw verdict;
        }
      }
    });
    if ('error' in outcome) {
      removed.add(entry);
      skipped.push(issueOf(outcome.error, entry.uid, entry.title));
    }
  }
}
