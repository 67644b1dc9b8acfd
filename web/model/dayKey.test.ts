import { describe, expect, it } from 'vitest';
import {
  dayKeyDistance,
  dayKeyParts,
  formatDayKeyParts,
  isIsoDateTime,
  isIsoInstant,
  localDayKeyOfTime,
  occurrenceIdOf,
  parseDayOrDateTime,
  shiftDayKey,
  splitOccurrenceId,
  strictDayKey,
  toDayKey,
  trimIsoFraction,
} from './dayKey';
import { describeInTimeZones } from '../testing/timeZones';

describeInTimeZones('day keys', (zone) => {
  it('runs in the asked device zone', () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(zone);
  });

  it('reads day texts as local midnight and refuses impossible dates', () => {
    const leap = parseDayOrDateTime('2024-02-29');
    expect(leap && [leap.getFullYear(), leap.getMonth(), leap.getDate(), leap.getHours()]).toEqual([
      2024, 1, 29, 0,
    ]);
    for (const text of [
      '2025-02-29',
      '2025-02-30',
      '2025-13-01',
      '0999-01-01',
      '0050-01-01',
      '',
      '2025-1-01',
    ]) {
      expect(parseDayOrDateTime(text), text).toBeNull();
    }
  });

  it('reads date-times by hour, fraction and zone rules', () => {
    expect(parseDayOrDateTime('2025-01-01T24:00')).toBeNull();
    expect(parseDayOrDateTime('2025-01-01T29:00')).toBeNull();
    expect(parseDayOrDateTime('2025-01-01T23:59:59.123456789')).not.toBeNull();
    const colon = parseDayOrDateTime('2025-01-01T10:00+08:00');
    const plain = parseDayOrDateTime('2025-01-01T10:00+0800');
    expect(colon?.toISOString()).toBe('2025-01-01T02:00:00.000Z');
    expect(plain?.toISOString()).toBe('2025-01-01T02:00:00.000Z');
    const local = parseDayOrDateTime('2025-03-09T10:30');
    expect(local && [local.getHours(), local.getMinutes()]).toEqual([10, 30]);
  });

  it('formats local days of dates and epoch times', () => {
    const date = new Date(2025, 2, 30, 23, 59);
    expect(toDayKey(date)).toBe('2025-03-30');
    expect(localDayKeyOfTime(date.getTime())).toBe('2025-03-30');
    expect(strictDayKey(' 2025-03-30 ')).toBe('2025-03-30');
    expect(strictDayKey('2025-02-29')).toBeUndefined();
    expect(strictDayKey(20250101)).toBeUndefined();
  });

  it('shifts and measures days in whole calendar days across clock changes', () => {
    expect(shiftDayKey('2025-03-30', 1)).toBe('2025-03-31');
    expect(shiftDayKey('2025-03-09', 1)).toBe('2025-03-10');
    expect(shiftDayKey('2025-11-02', -1)).toBe('2025-11-01');
    expect(shiftDayKey('2024-12-31', 60)).toBe('2025-03-01');
    expect(dayKeyDistance('2025-03-08', '2025-03-10')).toBe(2);
    expect(dayKeyDistance('2025-10-25', '2025-10-27T10:00')).toBe(2);
    expect(dayKeyDistance('2025-03-10', '2025-03-08')).toBe(-2);
  });
});

describe('ISO instants', () => {
  it.each([
    ['2025-01-02T03:04:05Z', true],
    ['2025-01-02T03:04:05.123456+08:00', true],
    ['2025-01-02T03:04:05.1234567Z', false],
    ['2025-01-01T10:00+08:00', false],
    ['2025-01-01T10:00:00+0800', false],
    ['2025-02-30T00:00:00Z', false],
    ['2025-01-01T24:00:00Z', false],
    ['2025-01-01T10:00:00', false],
  ])('isIsoInstant(%s) is %s', (text, expected) => {
    expect(isIsoInstant(text)).toBe(expected);
  });

  it.each([
    ['2025-01-02T03:04', true],
    ['2025-01-02T03:04+08:00', true],
    ['2025-01-02T03:04:05.5Z', true],
    ['2025-01-02', false],
    ['2025-02-29T03:04', false],
    ['2025-01-02T03:60', false],
  ])('isIsoDateTime(%s) is %s', (text, expected) => {
    expect(isIsoDateTime(text)).toBe(expected);
  });

  it('cuts fractions to milliseconds and leaves everything else alone', () => {
    expect(trimIsoFraction('2025-01-02T03:04:05.123456Z')).toBe('2025-01-02T03:04:05.123Z');
    expect(trimIsoFraction('2025-01-02T03:04:05Z')).toBe('2025-01-02T03:04:05Z');
    expect(trimIsoFraction('2025-01-02')).toBe('2025-01-02');
    expect(trimIsoFraction(42)).toBe(42);
  });
});

describe('occurrence ids and day parts', () => {
  it('splits at the last separator followed by a day', () => {
    expect(occurrenceIdOf('a1b2', '2025-03-14')).toBe('a1b2::2025-03-14');
    expect(splitOccurrenceId('a::b::2025-01-02')).toEqual({ id: 'a::b', day: '2025-01-02' });
    expect(splitOccurrenceId('abc')).toEqual({ id: 'abc' });
    expect(splitOccurrenceId('abc::2025-13-45')).toEqual({ id: 'abc', day: '2025-13-45' });
    expect(splitOccurrenceId('__proto__::2025-01-02')).toEqual({ id: '__proto__', day: '2025-01-02' });
  });

  it('accepts only real days of 1900 to 2100', () => {
    expect(dayKeyParts('2024-02-29')).toEqual({ year: 2024, month: 2, day: 29 });
    expect(dayKeyParts('1900-01-01')).not.toBeNull();
    expect(dayKeyParts('2100-12-31')).not.toBeNull();
    for (const text of ['1899-12-31', '2101-01-01', '2100-02-29', '2025-04-31'])
      expect(dayKeyParts(text)).toBeNull();
    expect(formatDayKeyParts(987, 3, 4)).toBe('0987-03-04');
  });
});
