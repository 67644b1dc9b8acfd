// The working state of one calendar import: the target zone, the time of the import, the id
// source, the zone caches and the work counters; and the readers that need it (date values,
// clock times of zones).

import { calendarError } from './calendarError';
import type { CalendarProperty } from './calendarText';
import { windowsZones } from './windowsZones';

export const DAY_MS = 86_400_000;
const MAX_ZONES = 32;
const MAX_IMPORT_WORK = 1_000_000;
const MAX_EVENT_WORK = 200_000;

/** A clock time without zone, held as the milliseconds its fields would have on the UTC calendar. */
export type Wall = number;

export interface CalendarImportOptions {
  /** the zone tasks are written in; the platform's current zone when absent */
  timeZone?: string;
  /** the time of the import (ISO text, milliseconds or a date): creation time of the tasks */
  now: string | number | Date;
  /** a fresh task id per call; a random UUID when absent */
  id?: () => string;
}

interface ZoneEntry {
  formatter: Intl.DateTimeFormat;
  /** the database zone the name resolved to */
  resolved: string;
}

export interface CalendarImportContext {
  targetZone: string;
  now: string;
  nextId: () => string;
  /** zone name as written → formatter */
  zones: Map<string, ZoneEntry>;
  /** zone and year → nonexistent clock-time intervals */
  gaps: Map<string, [Wall, Wall][]>;
  /** zones and window → whether they keep the same clock */
  sameClock: Map<string, boolean>;
  work: number;
  eventWork: number;
  eventYears: Set<number>;
  eventZones: Set<string>;
  eventNotes: string[];
}

export function createImportContext(options: CalendarImportOptions): CalendarImportContext {
  const now = new Date(options.now);
  if (!Number.isFinite(now.getTime())) throw new TypeError('The time of a calendar import is not valid.');
  let targetZone = options.timeZone;
  if (targetZone === undefined) {
    try {
      targetZone = Intl.DateTimeFormat().resolvedOptions().timeZone ?? '';
    } catch {
      targetZone = '';
    }
  }
  const context: CalendarImportContext = {
    targetZone,
    now: now.toISOString(),
    nextId: options.id ?? (() => globalThis.crypto.randomUUID()),
    zones: new Map(),
    gaps: new Map(),
    sameClock: new Map(),
    work: 0,
    eventWork: 0,
    eventYears: new Set(),
    eventZones: new Set(),
    eventNotes: [],
  };
  try {
    zoneEntry(context, targetZone);
  } catch {
    throw calendarError('unsupported-timezone', "This computer's time zone is unknown.", true);
  }
  return context;
}

/** Starts the counters and sets of one event (or one changed occurrence, which keeps the sets). */
export function startEvent(context: CalendarImportContext, fresh: boolean): void {
  context.eventWork = 0;
  if (fresh) {
    context.eventYears = new Set();
    context.eventZones = new Set();
    context.eventNotes = [];
  }
}

export function countImportWork(context: CalendarImportContext): void {
  context.work += 1;
  context.eventWork += 1;
  if (context.work > MAX_IMPORT_WORK) {
    throw calendarError('too-large', 'Calendar needs more work than the import limit.', true);
  }
  if (context.eventWork > MAX_EVENT_WORK) {
    throw calendarError('too-large', 'Recurrence expansion exceeds the import limit.');
  }
}

// ---------------------------------------------------------------------------
// Zones

function zoneEntry(context: CalendarImportContext, name: string): ZoneEntry {
  const cached = context.zones.get(name);
  if (cached) return cached;
  if (context.zones.size >= MAX_ZONES) throw calendarError('too-large', 'Too many time zones.');
  let formatter: Intl.DateTimeFormat;
  try {
    formatter = new Intl.DateTimeFormat('en-US', {
      timeZone: windowsZones.get(name) ?? name,
      calendar: 'gregory',
      numberingSystem: 'latn',
      hourCycle: 'h23',
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      hour: '2-digit',
      minute: '2-digit',
      second: '2-digit',
    });
  } catch {
    throw calendarError('unsupported-timezone', `Unknown time zone ${name}.`);
  }
  const entry = { formatter, resolved: formatter.resolvedOptions().timeZone };
  context.zones.set(name, entry);
  return entry;
}

/** Makes sure the platform knows a zone name (counting it among the import's zones). */
export function checkZone(context: CalendarImportContext, name: string): string {
  return zoneEntry(context, name).resolved;
}

export function wallFromFields(
  year: number,
  month: number,
  day: number,
  hour = 0,
  minute = 0,
  second = 0,
): Wall {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, 0);
  return date.getTime();
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

export interface WallFields {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

export function wallFields(wall: Wall): WallFields {
  const date = new Date(wall);
  return {
    year: date.getUTCFullYear(),
    month: date.getUTCMonth() + 1,
    day: date.getUTCDate(),
    hour: date.getUTCHours(),
    minute: date.getUTCMinutes(),
    second: date.getUTCSeconds(),
  };
}

/** "YYYY-MM-DD" of a clock time. */
export function formatDay(wall: Wall): string {
  const f = wallFields(wall);
  return `${pad(f.year, 4)}-${pad(f.month)}-${pad(f.day)}`;
}

/** "YYYY-MM-DDTHH:MM:SS" of a clock time. */
export function formatClock(wall: Wall): string {
  const f = wallFields(wall);
  return `${formatDay(wall)}T${pad(f.hour)}:${pad(f.minute)}:${pad(f.second)}`;
}

/** The clock time of an instant in a zone, in whole seconds. */
export function zoneWallClock(context: CalendarImportContext, instant: number, zone: string): Wall {
  const parts = zoneEntry(context, zone).formatter.formatToParts(new Date(instant));
  const field = (type: string) => Number(parts.find((part) => part.type === type)?.value ?? NaN);
  return wallFromFields(
    field('year'),
    field('month'),
    field('day'),
    field('hour'),
    field('minute'),
    field('second'),
  );
}

/** The zone's offset from UTC at an instant, in milliseconds. */
export function zoneOffset(context: CalendarImportContext, instant: number, zone: string): number {
  const whole = Math.floor(instant / 1000) * 1000;
  return zoneWallClock(context, whole, zone) - whole;
}

/** The instant of a clock time in a zone; on a repeated hour the first pass. */
export function zoneInstant(context: CalendarImportContext, wall: Wall, zone: string): number {
  const offsets = new Set<number>();
  for (const shift of [-36, 0, 36]) offsets.add(zoneOffset(context, wall + shift * 3_600_000, zone));
  let best: number | null = null;
  for (const offset of offsets) {
    const candidate = wall - offset;
    if (zoneWallClock(context, candidate, zone) !== wall) continue;
    if (best === null || candidate < best) best = candidate;
  }
  if (best === null) throw calendarError('invalid-event', 'A calendar time does not exist in its time zone.');
  return best;
}

/** Whether two zone names resolve to one database zone. */
export function sameDatabaseZone(context: CalendarImportContext, a: string, b: string): boolean {
  return zoneEntry(context, a).resolved === zoneEntry(context, b).resolved;
}

/** The first instant in (low, high] whose offset differs from the offset at `low`, to one second. */
export function offsetChangeInstant(
  context: CalendarImportContext,
  zone: string,
  low: number,
  high: number,
): number {
  const before = zoneOffset(context, low, zone);
  let lo = low;
  let hi = high;
  while (hi - lo > 1000) {
    const mid = lo + Math.floor((hi - lo) / 2000) * 1000;
    if (zoneOffset(context, mid, zone) === before) lo = mid;
    else hi = mid;
  }
  return hi;
}

// ---------------------------------------------------------------------------
// Days

const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

export function dayWall(day: string): Wall {
  const match = DAY_TEXT.exec(day);
  if (!match) return NaN;
  return wallFromFields(Number(match[1]), Number(match[2]), Number(match[3]));
}

/** A day moved by whole days on the calendar; outside the years 1000 to 9999 the import refuses. */
export function addDays(day: string, days: number): string {
  const wall = dayWall(day) + days * DAY_MS;
  const year = Number.isFinite(wall) ? new Date(wall).getUTCFullYear() : NaN;
  if (!(year >= 1000 && year <= 9999)) {
    throw calendarError('too-large', 'Date range exceeds the supported calendar.');
  }
  return formatDay(wall);
}

export function daysBetween(from: string, to: string): number {
  return Math.round((dayWall(to) - dayWall(from)) / DAY_MS);
}

// ---------------------------------------------------------------------------
// Date values

export interface CalendarDateValue {
  /** "YYYY-MM-DD", or the clock time in the target zone "YYYY-MM-DDTHH:MM:SS" */
  value: string;
  day: string;
  /** the instant; midnight UTC for a day */
  epoch: number;
  dateOnly: boolean;
  /** the TZID, "UTC", or none for a day or a floating time */
  zone?: string;
  source: WallFields;
}

const DATE_ONLY = /^(\d{4})(\d{2})(\d{2})$/;
const DATE_TIME = /^(\d{4})(\d{2})(\d{2})[Tt](\d{2})(\d{2})(\d{2})([Zz]?)$/;

function isRealDate(f: WallFields): boolean {
  if (f.year < 1000 || f.year > 9999 || f.hour > 23 || f.minute > 59 || f.second > 59) return false;
  const back = wallFields(wallFromFields(f.year, f.month, f.day, f.hour, f.minute, f.second));
  return (
    back.year === f.year && back.month === f.month && back.day === f.day && f.month >= 1 && f.month <= 12
  );
}

/** A date property's value: its day or its clock time in the target zone. */
export function readDateValue(property: CalendarProperty, context: CalendarImportContext): CalendarDateValue {
  countImportWork(context);
  const kind = property.params.get('VALUE')?.toUpperCase();
  if (kind !== undefined && kind !== 'DATE' && kind !== 'DATE-TIME') {
    throw calendarError('invalid-event', 'Unsupported date value.');
  }
  const text = property.value;
  const dateOnly = kind === 'DATE' || (kind === undefined && /^\d{8}$/.test(text));
  const match = (dateOnly ? DATE_ONLY : DATE_TIME).exec(text);
  if (!match) throw calendarError('invalid-event', `Invalid ${property.name}.`);
  const source: WallFields = {
    year: Number(match[1]),
    month: Number(match[2]),
    day: Number(match[3]),
    hour: Number(match[4] ?? 0),
    minute: Number(match[5] ?? 0),
    second: Number(match[6] ?? 0),
  };
  if (!isRealDate(source)) throw calendarError('invalid-event', 'Invalid calendar date.');
  context.eventYears.add(source.year);
  const utc = !dateOnly && match[7] !== '';
  const tzid = property.params.get('TZID');
  if (tzid !== undefined && (dateOnly || utc)) {
    throw calendarError('invalid-event', 'TZID is invalid for this date value.');
  }
  if (tzid !== undefined) context.eventZones.add(tzid);
  const wall = wallFromFields(
    source.year,
    source.month,
    source.day,
    source.hour,
    source.minute,
    source.second,
  );
  if (dateOnly) {
    const day = formatDay(wall);
    return { value: day, day, epoch: wall, dateOnly, source };
  }
  const zone = utc ? 'UTC' : tzid;
  const epoch = utc ? wall : zoneInstant(context, wall, tzid ?? context.targetZone);
  const local = zoneWallClock(context, epoch, context.targetZone);
  checkYear(local);
  return { value: formatClock(local), day: formatDay(local), epoch, dateOnly, zone, source };
}

/** A clock time converted into the target zone must stay within the supported years. */
export function checkYear(wall: Wall): void {
  const year = Number.isFinite(wall) ? new Date(wall).getUTCFullYear() : NaN;
  if (!(year >= 1000 && year <= 9999)) {
    throw calendarError('invalid-event', 'Date range exceeds the supported calendar.');
  }
}
