// Wall-clock values and time zones.
//
// A wall clock is a date and time without a zone. Internally it is held as the
// number of milliseconds its fields would have on the UTC calendar ("wall
// milliseconds"), so that comparing and adding days is plain arithmetic and
// never meets a daylight-saving change. Wall clocks become instants only
// through a zone: none (the device's), a fixed offset ("UTC+8", "GMT-05:30")
// or an IANA zone name.

import { DAY_MS, daysInMonth } from './dayKey';

/** Milliseconds of the wall clock's fields on the UTC calendar. */
export type WallMs = number;

const pad2 = (n: number) => String(n).padStart(2, '0');

export function wallFromFields(
  year: number,
  month: number,
  day: number,
  hour = 0,
  minute = 0,
  second = 0,
): WallMs {
  // Date.UTC reads the years 0 to 99 as 1900 to 1999; the others it takes as they are.
  if (year >= 100) return Date.UTC(year, month - 1, day, hour, minute, second);
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, 0);
  return date.getTime();
}

/** The number written by two ASCII digits at `at`, or -1. */
function twoDigits(text: string, at: number): number {
  const high = text.charCodeAt(at) - 48;
  const low = text.charCodeAt(at + 1) - 48;
  return high >= 0 && high <= 9 && low >= 0 && low <= 9 ? high * 10 + low : -1;
}

/** Reads "YYYY-MM-DD" or "YYYY-MM-DDTHH:mm:ss"; the text must survive a round trip unchanged. */
export function parseWall(text: unknown): WallMs | null {
  // Read without regular expressions: rule expansion reads these texts for every query.
  if (typeof text !== 'string' || (text.length !== 10 && text.length !== 19)) return null;
  if (text.charCodeAt(4) !== 45 || text.charCodeAt(7) !== 45) return null;
  const century = twoDigits(text, 0);
  const yearOfCentury = twoDigits(text, 2);
  const month = twoDigits(text, 5);
  const day = twoDigits(text, 8);
  if (century < 0 || yearOfCentury < 0 || month < 1 || month > 12 || day < 1) return null;
  const year = century * 100 + yearOfCentury;
  if (day > daysInMonth(year, month)) return null;
  let hour = 0;
  let minute = 0;
  let second = 0;
  if (text.length === 19) {
    if (text.charCodeAt(10) !== 84 || text.charCodeAt(13) !== 58 || text.charCodeAt(16) !== 58) return null;
    hour = twoDigits(text, 11);
    minute = twoDigits(text, 14);
    second = twoDigits(text, 17);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return null;
  }
  return wallFromFields(year, month, day, hour, minute, second);
}

// Views write the same few hundred days again and again; the texts of days are kept.
const DAY_TEXT_LIMIT = 4_096;
const dayTexts = new Map<number, string>();

/** "YYYY-MM-DD" (day only) or "YYYY-MM-DDTHH:mm:ss". */
export function formatWall(wall: WallMs, dayOnly = false): string {
  if (dayOnly) {
    const key = Math.floor(wall / DAY_MS);
    let text = dayTexts.get(key);
    if (text === undefined) {
      text = formatWallText(wall, true);
      if (dayTexts.size >= DAY_TEXT_LIMIT) dayTexts.clear();
      dayTexts.set(key, text);
    }
    return text;
  }
  return formatWallText(wall, false);
}

function formatWallText(wall: WallMs, dayOnly: boolean): string {
  const date = new Date(wall);
  const day = `${String(date.getUTCFullYear()).padStart(4, '0')}-${pad2(date.getUTCMonth() + 1)}-${pad2(date.getUTCDate())}`;
  if (dayOnly) return day;
  return `${day}T${pad2(date.getUTCHours())}:${pad2(date.getUTCMinutes())}:${pad2(date.getUTCSeconds())}`;
}

export function wallDay(wall: WallMs): WallMs {
  return Math.floor(wall / DAY_MS) * DAY_MS;
}

export function wallTimeOfDay(wall: WallMs): number {
  return wall - wallDay(wall);
}

// ---------------------------------------------------------------------------
// Zones

export type ParsedZone =
  { kind: 'device' } | { kind: 'fixed'; offsetMs: number } | { kind: 'named'; name: string };

const FIXED_OFFSET = /^(?:UTC|GMT)([+-])(\d{1,2})(?::?(\d{2}))?$/;

function parseFixedOffset(zone: string): number | null {
  const match = FIXED_OFFSET.exec(zone);
  if (!match) return null;
  const hours = Number(match[2]);
  const minutes = Number(match[3] ?? 0);
  if (hours > 23 || minutes > 59) return null;
  return (match[1] === '-' ? -1 : 1) * (hours * 60 + minutes) * 60_000;
}

const FORMATTER_LIMIT = 16;
const formatters = new Map<string, Intl.DateTimeFormat>();

function zoneFormatter(name: string): Intl.DateTimeFormat {
  let formatter = formatters.get(name);
  if (formatter) return formatter;
  formatter = new Intl.DateTimeFormat('en-US', {
    timeZone: name,
    calendar: 'gregory',
    numberingSystem: 'latn',
    hourCycle: 'h23',
    year: 'numeric',
    month: 'numeric',
    day: 'numeric',
    hour: 'numeric',
    minute: 'numeric',
    second: 'numeric',
    era: 'short',
  });
  if (formatters.size >= FORMATTER_LIMIT) {
    const oldest = formatters.keys().next().value;
    if (oldest !== undefined) formatters.delete(oldest);
  }
  formatters.set(name, formatter);
  return formatter;
}

/** True for a zone a rule may name: a fixed offset or a zone the platform's database accepts. */
export function isValidTimeZone(zone: unknown): zone is string {
  if (typeof zone !== 'string' || zone.length === 0 || zone.length > 100) return false;
  if (FIXED_OFFSET.test(zone)) return parseFixedOffset(zone) !== null;
  try {
    zoneFormatter(zone);
    return true;
  } catch {
    return false;
  }
}

export function parseZone(zone: string | undefined): ParsedZone {
  if (zone === undefined) return { kind: 'device' };
  const offset = parseFixedOffset(zone);
  if (offset !== null) return { kind: 'fixed', offsetMs: offset };
  return { kind: 'named', name: zone };
}

/** The device's zone name, as far as the platform tells it. */
export function deviceTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? '';
  } catch {
    return '';
  }
}

function localWallOf(ms: number): WallMs {
  const date = new Date(ms);
  return wallFromFields(
    date.getFullYear(),
    date.getMonth() + 1,
    date.getDate(),
    date.getHours(),
    date.getMinutes(),
    date.getSeconds(),
  );
}

// Reading a zone's calendar fields through the platform formatter is slow, and offsets change at
// most a few times a year. Offsets are therefore kept per zone and 12-hour bucket of instants: when
// both ends of a bucket have the same offset, no change falls inside it (real zones never change
// twice within 12 hours) and every instant of the bucket uses that offset.
const OFFSET_BUCKET_MS = 12 * 3_600_000;
const BUCKET_LIMIT = 4_096;
const bucketOffsets = new Map<string, number>();

function namedWallOf(ms: number, name: string): WallMs {
  const bucket = Math.floor(ms / OFFSET_BUCKET_MS);
  const key = `${name}\u0000${bucket}`;
  let offset = bucketOffsets.get(key);
  if (offset === undefined) {
    const first = bucket * OFFSET_BUCKET_MS;
    const last = first + OFFSET_BUCKET_MS - 1000;
    const atFirst = formatterWallOf(first, name) - first;
    const atLast = formatterWallOf(last, name) - last;
    offset = atFirst === atLast ? atFirst : NaN;
    if (bucketOffsets.size >= BUCKET_LIMIT) bucketOffsets.clear();
    bucketOffsets.set(key, offset);
  }
  if (Number.isNaN(offset)) return formatterWallOf(ms, name);
  return Math.floor(ms / 1000) * 1000 + offset;
}

function formatterWallOf(ms: number, name: string): WallMs {
  const parts = zoneFormatter(name).formatToParts(new Date(ms));
  let year = 0;
  let month = 1;
  let day = 1;
  let hour = 0;
  let minute = 0;
  let second = 0;
  let bc = false;
  for (const part of parts) {
    switch (part.type) {
      case 'year':
        year = Number(part.value);
        break;
      case 'month':
        month = Number(part.value);
        break;
      case 'day':
        day = Number(part.value);
        break;
      case 'hour':
        hour = Number(part.value);
        break;
      case 'minute':
        minute = Number(part.value);
        break;
      case 'second':
        second = Number(part.value);
        break;
      case 'era':
        bc = part.value.startsWith('B');
        break;
    }
  }
  return wallFromFields(bc ? 1 - year : year, month, day, hour, minute, second);
}

/** The wall clock of an instant in a zone (whole seconds). */
export function wallOfInstant(ms: number, zone: ParsedZone): WallMs {
  switch (zone.kind) {
    case 'device':
      return localWallOf(ms);
    case 'fixed':
      return Math.floor(ms / 1000) * 1000 + zone.offsetMs;
    case 'named':
      return namedWallOf(ms, zone.name);
  }
}

const OFFSET_LIMIT = 256;
const offsetCache = new Map<string, number[]>();

function candidateOffsets(name: string, wall: WallMs): number[] {
  const dayStart = wallDay(wall);
  const key = `${name}\u0000${dayStart}`;
  const cached = offsetCache.get(key);
  if (cached) return cached;
  const noon = dayStart + DAY_MS / 2;
  const offsets: number[] = [];
  for (const hours of [0, -12, 12, -36, 36]) {
    const at = noon + hours * 3_600_000;
    const offset = namedWallOf(at, name) - Math.floor(at / 1000) * 1000;
    if (!offsets.includes(offset)) offsets.push(offset);
  }
  if (offsetCache.size >= OFFSET_LIMIT) {
    const oldest = offsetCache.keys().next().value;
    if (oldest !== undefined) offsetCache.delete(oldest);
  }
  offsetCache.set(key, offsets);
  return offsets;
}

/** The device's instant of a wall clock; a wall time in a gap is read with the offset before it. */
function deviceInstantOf(wall: WallMs): number {
  const date = new Date(wall);
  const year = date.getUTCFullYear();
  const month = date.getUTCMonth();
  const day = date.getUTCDate();
  const hour = date.getUTCHours();
  const minute = date.getUTCMinutes();
  const second = date.getUTCSeconds();
  // The local date constructor reads the years 0 to 99 as 1900 to 1999.
  if (year >= 100) return new Date(year, month, day, hour, minute, second).getTime();
  const local = new Date(2000, 0, 1);
  local.setFullYear(year, month, day);
  local.setHours(hour, minute, second, 0);
  return local.getTime();
}

/**
 * The instant of a wall clock in a zone, or null when that wall time does not exist there (a
 * daylight-saving gap) unless `shiftGap` asks for the next existing wall time; in a repeated hour
 * the earlier instant wins. Instants before `notBefore` are not accepted.
 */
export function instantFromWall(
  wall: WallMs,
  zone: ParsedZone,
  shiftGap = false,
  notBefore = -Infinity,
): number | null {
  if (!Number.isFinite(wall)) return null;
  if (zone.kind === 'device') {
    const ms = deviceInstantOf(wall);
    if (!Number.isFinite(ms)) return null;
    if (!shiftGap && localWallOf(ms) !== wall) return null;
    return ms >= notBefore ? ms : null;
  }
  if (zone.kind === 'fixed') {
    const ms = wall - zone.offsetMs;
    return ms >= notBefore ? ms : null;
  }
  const candidates = candidateOffsets(zone.name, wall)
    .map((offset) => wall - offset)
    .sort((a, b) => a - b);
  for (const ms of candidates) {
    if (ms >= notBefore && namedWallOf(ms, zone.name) === wall) return ms;
  }
  if (!shiftGap) return null;
  let best: { ms: number; wall: WallMs } | null = null;
  for (const ms of candidates) {
    if (ms < notBefore) continue;
    const seen = namedWallOf(ms, zone.name);
    if (seen <= wall) continue;
    if (!best || seen < best.wall || (seen === best.wall && ms < best.ms)) best = { ms, wall: seen };
  }
  return best ? best.ms : null;
}
