// Timestamps between the task model and the backend's rows. The model keeps
// local wall-clock texts ("2026-03-01T09:30:00.000", or a plain day for
// all-day tasks); the rows hold instants. A row timestamp without a zone is
// the server's own UTC.

import { parseDayOrDateTime, strictDayKey } from '../../model/dayKey';

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

const ROW_STAMP =
  /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}(?::?\d{2})?)?$/i;

const ZONED_SUFFIX = /(?:Z|[+-]\d{2}:\d{2})$/;

/** Milliseconds since the epoch of a row timestamp, or null when it is not one. */
export function rowInstantMs(value: unknown): number | null {
  if (typeof value !== 'string') return null;
  // The server's own form (a full date-time with a zone) is read by the platform, which is faster.
  if (value.length > 19 && value.charCodeAt(10) === 84 && ZONED_SUFFIX.test(value)) {
    const ms = Date.parse(value);
    if (!Number.isNaN(ms)) return ms;
  }
  const match = ROW_STAMP.exec(value.trim());
  if (match) {
    const [, y, mo, d, h, mi, s, fraction, zone] = match;
    const ms = fraction ? Number((fraction + '00').slice(0, 3)) : 0;
    let time = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), ms);
    if (zone && zone.toUpperCase() !== 'Z') {
      const digits = zone.slice(1).replace(':', '');
      const offset = Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2) || '0');
      time -= (zone.startsWith('-') ? -1 : 1) * offset * 60_000;
    }
    return Number.isFinite(time) ? time : null;
  }
  const local = parseDayOrDateTime(value);
  return local ? local.getTime() : null;
}

/** An update time in ms; absent or unreadable counts as 0. */
export function timeMs(value: unknown): number {
  return rowInstantMs(value) ?? 0;
}

/** A task's own time: `updatedAt`, else `createdAt`. */
export function taskTimeMs(task: { updatedAt?: unknown; createdAt?: unknown }): number {
  return timeMs(task.updatedAt ?? task.createdAt);
}

/**
 * A task date-time as a UTC instant for a row: a plain day is local midnight,
 * a date-time is read as the model reads it; text that does not parse is sent
 * as it is so the backend refuses it rather than the program guessing.
 */
export function toRowInstant(value: unknown): unknown {
  if (typeof value !== 'string') return value ?? null;
  const parsed = parseDayOrDateTime(value);
  if (parsed) return parsed.toISOString();
  const fallback = Date.parse(value);
  return Number.isNaN(fallback) ? value : new Date(fallback).toISOString();
}

function localText(date: Date): string {
  return (
    `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` +
    `T${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`
  );
}

function localDay(date: Date): string {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/**
 * A row timestamp as local wall-clock text without offset. With `dayAtMidnight`
 * a value on local midnight becomes the plain day. A plain day stays as it is;
 * text that does not parse stays unchanged.
 */
export function fromRowInstant(value: unknown, dayAtMidnight = false): unknown {
  if (typeof value !== 'string') return value;
  if (strictDayKey(value) === value) return value;
  const ms = rowInstantMs(value);
  if (ms === null) return value;
  const date = new Date(ms);
  if (
    dayAtMidnight &&
    date.getHours() === 0 &&
    date.getMinutes() === 0 &&
    date.getSeconds() === 0 &&
    date.getMilliseconds() === 0
  )
    return localDay(date);
  return localText(date);
}

/** Local day of a row's date column or timestamp, as a `DayKey`. */
export function rowLocalDay(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const day = strictDayKey(value);
  if (day) return day;
  const ms = rowInstantMs(value);
  return ms === null ? undefined : localDay(new Date(ms));
}

/** A timestamp with its fraction cut to milliseconds, as the model stores times. */
export function millisecondStamp(value: unknown): string | undefined {
  const ms = rowInstantMs(value);
  return ms === null ? undefined : new Date(ms).toISOString();
}

const FINGERPRINT_STAMP =
  /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2}:\d{2})(?:\.(\d+))?(Z|[+-]\d{2}(?::?\d{2})?)?$/i;

function fingerprintPart(value: unknown): unknown {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'string') return String(value);
  const match = FINGERPRINT_STAMP.exec(value);
  if (!match) return value;
  const [, day, clock, fraction = '', zone = 'Z'] = match;
  let offsetMinutes = 0;
  if (zone.toUpperCase() !== 'Z') {
    const digits = zone.slice(1).replace(':', '');
    offsetMinutes =
      (zone.startsWith('-') ? -1 : 1) * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2) || '0'));
  }
  const seconds = Date.parse(`${day}T${clock}Z`) / 1000 - offsetMinutes * 60;
  if (!Number.isFinite(seconds)) return value;
  return `${seconds}.${fraction.replace(/0+$/, '')}`;
}

/**
 * What a row looked like, from its times: one instant written with Z or a
 * zero offset, a space or a T, with or without trailing zeros, gives one
 * fingerprint. The backend's time of the write is part of it: a join of
 * check-ins or goal steps is written at the version's own update time.
 */
export function taskRowFingerprint(row: {
  updated_at?: unknown;
  created_at?: unknown;
  deleted_at?: unknown;
  synced_at?: unknown;
}): string {
  return JSON.stringify([
    fingerprintPart(row.updated_at),
    fingerprintPart(row.created_at),
    fingerprintPart(row.deleted_at),
    fingerprintPart(row.synced_at),
  ]);
}
