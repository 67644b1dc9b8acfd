import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../../testing';
import {
  addDays,
  checkZone,
  countImportWork,
  createImportContext,
  readDateValue,
  startEvent,
  wallFromFields,
  zoneInstant,
  zoneWallClock,
  formatClock,
} from './calendarContext';
import { CalendarImportError } from './calendarError';
import type { CalendarProperty } from './calendarText';

const NOW = '2024-06-01T00:00:00.000Z';

function failure(run: () => unknown) {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(CalendarImportError);
    const { code, detail, fatal } = error as CalendarImportError;
    return { code, detail, fatal };
  }
  throw new Error('expected a failure');
}

const prop = (name: string, value: string, params: Record<string, string> = {}): CalendarProperty => ({
  name,
  params: new Map(Object.entries(params)),
  value,
});

describe('date values', () => {
  const read = (zone: string, value: string, params: Record<string, string> = {}) =>
    readDateValue(prop('DTSTART', value, params), createImportContext({ timeZone: zone, now: NOW }));

  it('converts a Windows zone name to the target zone', () => {
    const value = read('Asia/Taipei', '20240501T090000', { TZID: 'Tokyo Standard Time' });
    expect(value).toMatchObject({
      value: '2024-05-01T08:00:00',
      day: '2024-05-01',
      dateOnly: false,
      zone: 'Tokyo Standard Time',
      epoch: Date.parse('2024-05-01T00:00:00Z'),
      source: { year: 2024, month: 5, day: 1, hour: 9, minute: 0, second: 0 },
    });
  });

  it.each([
    // value, params, target zone, expected clock in the target zone, zone
    ['20240501', {}, 'Asia/Taipei', '2024-05-01', undefined],
    ['20240501', { VALUE: 'date' }, 'Asia/Taipei', '2024-05-01', undefined],
    ['20240501T013000Z', {}, 'Asia/Taipei', '2024-05-01T09:30:00', 'UTC'],
    ['20240501t013000z', { VALUE: 'DATE-TIME' }, 'Asia/Taipei', '2024-05-01T09:30:00', 'UTC'],
    ['20240501T090000', {}, 'America/New_York', '2024-05-01T09:00:00', undefined],
    ['20241231T230000Z', {}, 'Pacific/Kiritimati', '2025-01-01T13:00:00', 'UTC'],
    ['20240501T090000', { TZID: 'Europe/Berlin' }, 'UTC', '2024-05-01T07:00:00', 'Europe/Berlin'],
    [
      '20240110T090000',
      { TZID: 'W. Europe Standard Time' },
      'UTC',
      '2024-01-10T08:00:00',
      'W. Europe Standard Time',
    ],
    ['20240501T090000', { TZID: 'UTC-08' }, 'UTC', '2024-05-01T17:00:00', 'UTC-08'],
    ['20240501T090000', { TZID: 'UTC+13' }, 'UTC', '2024-04-30T20:00:00', 'UTC+13'],
  ])('reads %s %o in %s', (value, params, zone, expected, valueZone) => {
    const result = read(zone, value, params);
    expect(result.value).toBe(expected);
    expect(result.day).toBe(expected.slice(0, 10));
    expect(result.zone).toBe(valueZone);
    expect(result.dateOnly).toBe(expected.length === 10);
  });

  it('refuses a floating time skipped by the clock and takes the first pass of a repeated one', () => {
    expect(failure(() => read('America/New_York', '20240310T023000'))).toEqual({
      code: 'invalid-event',
      detail: 'A calendar time does not exist in its time zone.',
      fatal: false,
    });
    const repeated = read('America/New_York', '20241103T013000');
    expect(repeated.value).toBe('2024-11-03T01:30:00');
    expect(new Date(repeated.epoch).toISOString()).toBe('2024-11-03T05:30:00.000Z');
  });

  it.each([
    ['20240230', {}, 'Invalid calendar date.'],
    ['20240501T240000', {}, 'Invalid calendar date.'],
    ['20240501T126000', {}, 'Invalid calendar date.'],
    ['20241301', {}, 'Invalid calendar date.'],
    ['09990101', {}, 'Invalid calendar date.'],
    ['2024-05-01', {}, 'Invalid DTSTART.'],
    ['20240501T0900', {}, 'Invalid DTSTART.'],
    ['20240501T090000', { VALUE: 'DATE' }, 'Invalid DTSTART.'],
    ['20240501', { VALUE: 'DATE-TIME' }, 'Invalid DTSTART.'],
    ['20240501', { VALUE: 'PERIOD' }, 'Unsupported date value.'],
    ['20240501', { TZID: 'Asia/Tokyo' }, 'TZID is invalid for this date value.'],
    ['20240501T090000Z', { TZID: 'Asia/Tokyo' }, 'TZID is invalid for this date value.'],
  ])('refuses %s %o', (value, params, detail) => {
    expect(failure(() => read('UTC', value, params))).toEqual({
      code: 'invalid-event',
      detail,
      fatal: false,
    });
  });

  it('names an unknown zone and allows 32 distinct zone names', () => {
    expect(failure(() => read('UTC', '20240501T090000', { TZID: 'Mars/Olympus' }))).toEqual({
      code: 'unsupported-timezone',
      detail: 'Unknown time zone Mars/Olympus.',
      fatal: false,
    });
    const context = createImportContext({ timeZone: 'UTC', now: NOW });
    // The target zone is the first name; 31 more fit.
    const names = Intl.supportedValuesOf('timeZone')
      .filter((name) => name.startsWith('America/'))
      .slice(0, 31);
    for (const name of names) checkZone(context, name);
    checkZone(context, names[0]);
    expect(failure(() => checkZone(context, 'Asia/Tokyo'))).toEqual({
      code: 'too-large',
      detail: 'Too many time zones.',
      fatal: false,
    });
  });

  it('keeps the years and zones an event touched', () => {
    const context = createImportContext({ timeZone: 'UTC', now: NOW });
    readDateValue(prop('DTSTART', '20240501T090000', { TZID: 'Asia/Tokyo' }), context);
    readDateValue(prop('EXDATE', '20260501'), context);
    expect([...context.eventYears]).toEqual([2024, 2026]);
    expect([...context.eventZones]).toEqual(['Asia/Tokyo']);
    startEvent(context, true);
    expect(context.eventYears.size + context.eventZones.size + context.eventWork).toBe(0);
  });
});

describe('the import context', () => {
  it('fails at once, fatally, for an unknown computer zone', () => {
    expect(failure(() => createImportContext({ timeZone: 'Mars/Olympus', now: NOW }))).toEqual({
      code: 'unsupported-timezone',
      detail: "This computer's time zone is unknown.",
      fatal: true,
    });
  });

  it('stops one event past 200,000 units and the import past 1,000,000', () => {
    const context = createImportContext({ timeZone: 'UTC', now: NOW });
    for (let i = 0; i < 200_000; i += 1) countImportWork(context);
    expect(failure(() => countImportWork(context))).toEqual({
      code: 'too-large',
      detail: 'Recurrence expansion exceeds the import limit.',
      fatal: false,
    });
    for (const units of [200_000, 200_000, 200_000, 199_999]) {
      startEvent(context, true);
      for (let i = 0; i < units; i += 1) countImportWork(context);
    }
    expect(context.work).toBe(1_000_000);
    startEvent(context, true);
    expect(failure(() => countImportWork(context))).toEqual({
      code: 'too-large',
      detail: 'Calendar needs more work than the import limit.',
      fatal: true,
    });
  });

  it('keeps day arithmetic inside the years 1000 to 9999', () => {
    expect(addDays('2024-02-28', 2)).toBe('2024-03-01');
    expect(addDays('9999-12-30', 1)).toBe('9999-12-31');
    expect(failure(() => addDays('9999-12-31', 1))).toEqual({
      code: 'too-large',
      detail: 'Date range exceeds the supported calendar.',
      fatal: false,
    });
    expect(failure(() => addDays('1000-01-01', -1)).code).toBe('too-large');
  });
});

describeInTimeZones('the computer zone as target', (zone) => {
  it('is the default target and round-trips clock times that exist', () => {
    const context = createImportContext({ now: NOW });
    expect(context.targetZone).toBe(zone);
    for (const [y, mo, d, h] of [
      [2024, 3, 10, 12],
      [2024, 11, 3, 12],
      [1999, 12, 31, 23],
      [2038, 1, 19, 3],
    ]) {
      const wall = wallFromFields(y, mo, d, h);
      const instant = zoneInstant(context, wall, zone);
      expect(formatClock(zoneWallClock(context, instant, zone))).toBe(formatClock(wall));
      expect(new Date(instant).getHours()).toBe(h);
    }
    const floating = readDateValue(prop('DTSTART', '20240501T090000'), context);
    expect(new Date(floating.epoch).getHours()).toBe(9);
    expect(floating.value).toBe('2024-05-01T09:00:00');
  });
});
