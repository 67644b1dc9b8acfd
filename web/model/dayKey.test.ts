import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  dayKeyDistance,
  dayKeyParts,
  formatDayKeyParts,
  isDayOrDateTime,
  isIsoDateTime,
  isIsoInstant,
  localDayKeyOfTime,
  parseDayOrDateTimeMs,
  occurrenceIdOf,
  parseDayOrDateTime,
  shiftDayKey,
  splitOccurrenceId,
  strictDayKey,
  toDayKey,
  trimIsoFraction,
} from './dayKey';
import { describeInTimeZones, testTimeZones } from '../testing/timeZones';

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

// The reader as it was written with one regular expression: the character-by-character reader
// must give the same instant (or refusal) for every text, in every zone.
const REFERENCE_FORM =
  /^(\d{4})-(\d{2})-(\d{2})(?:T([0-2]\d):([0-5]\d)(?::([0-5]\d)(?:\.\d{1,9})?)?(?:Z|[+-]\d{2}:?\d{2})?)?$/;
function referenceParse(text: string): number | null {
  const match = REFERENCE_FORM.exec(text);
  if (!match) return null;
  if (match[4] !== undefined && Number(match[4]) > 23) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const last = [
    31,
    (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28,
    31,
    30,
    31,
    30,
    31,
    31,
    30,
    31,
    30,
    31,
  ];
  if (year < 100 || month < 1 || month > 12 || day < 1 || day > last[month - 1]) return null;
  let date: Date;
  if (text.length === 10) {
    date = new Date(year, month - 1, day);
  } else {
    const colonless = text.length > 5 && text[text.length - 3] !== ':' && /[+-]\d{4}$/.test(text);
    date = new Date(colonless ? `${text.slice(0, -2)}:${text.slice(-2)}` : text);
  }
  if (!Number.isFinite(date.getTime())) return null;
  const pad = (n: number) => String(n).padStart(2, '0');
  if (
    text.length === 10 &&
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}` !== text
  )
    return null;
  return date.getTime();
}

describeInTimeZones(
  'the date reader agrees with the regular-expression reader',
  () => {
    const two = (max: number) => fc.integer({ min: 0, max }).map((n) => String(n).padStart(2, '0'));
    const text = fc
      .tuple(
        fc.constantFrom('2025', '2024', '1900', '0999', '0100', '0050', '9999', '1994', '2011', '20x5'),
        two(13),
        two(32),
        fc.option(
          fc.tuple(
            two(30),
            two(61),
            fc.option(two(61)),
            fc.option(fc.constantFrom('.1', '.12', '.123', '.1234', '.123456789', '.1234567890', '.', '.x')),
          ),
        ),
        fc.constantFrom(
          '',
          'Z',
          '+08:00',
          '-05:00',
          '+0800',
          '-0530',
          '+14:00',
          '+99:99',
          '+8:00',
          'z',
          ' ',
          'T',
        ),
      )
      .map(([y, m, d, time, zone]) => {
        let value = `${y}-${m}-${d}`;
        if (time)
          value += `T${time[0]}:${time[1]}${time[2] !== null ? `:${time[2]}` : ''}${time[2] !== null && time[3] !== null ? time[3] : ''}`;
        return value + (time || zone === ' ' || zone === 'T' ? zone : '');
      });

    it('on random texts around every form', () => {
      fc.assert(
        fc.property(text, (value) => {
          expect(parseDayOrDateTimeMs(value)).toBe(referenceParse(value));
          expect(isDayOrDateTime(value)).toBe(referenceParse(value) !== null);
        }),
        { numRuns: 3000 },
      );
    });

    it('on clock changes, skipped days, short texts and odd values', () => {
      const cases = [
        '2025-03-09T02:30:00',
        '2025-03-09T02:30',
        '2025-11-02T01:30:00',
        '2025-11-02T01:30:00.500',
        '2025-03-30T02:30:00',
        '1994-12-31',
        '1994-12-31T12:00:00',
        '2011-12-30',
        '2011-12-30T10:00:00',
        '2025-03-09',
        '2025-01-01T10:00:',
        '2025-01-01T10:00:0',
        '2025-01-01T10',
        '2025-01-01T',
        '2025-01-01T10:00:00.',
        '2025-01-01T10:00:00Z ',
        '2025-01-01T10:00:00+08',
        '2025-01-01T10:00:00+08:0',
        '+2025-01-01',
        '2025-01-01T24:00',
        '2025-01-01T23:60',
        '2025-02-29T10:00:00Z',
        '2024-02-29T10:00:00Z',
        '0100-03-01T00:00:00Z',
        '0100-03-01T00:00:00',
        '0999-12-31T23:59:59.999',
        '1000-01-01',
        '２０２５-01-01',
      ];
      for (const value of cases) {
        expect(parseDayOrDateTimeMs(value), value).toBe(referenceParse(value));
        expect(isDayOrDateTime(value), value).toBe(referenceParse(value) !== null);
      }
      for (const value of [undefined, null, 20250101, {}, '']) {
        expect(parseDayOrDateTimeMs(value)).toBeNull();
        expect(isDayOrDateTime(value)).toBe(false);
      }
    });

    it('on every day of the years around a skipped or repeated day', () => {
      // Days are read through one reused date; every day must still come back as a new date reads it.
      for (const year of [1867, 1994, 2011, 2024, 2025]) {
        for (let day = 0; day < 366; day += 1) {
          const date = new Date(Date.UTC(year, 0, 1 + day));
          const text = date.toISOString().slice(0, 10);
          expect(parseDayOrDateTimeMs(text), text).toBe(referenceParse(text));
          expect(isDayOrDateTime(text), text).toBe(referenceParse(text) !== null);
        }
      }
    });
  },
  [...testTimeZones, 'Pacific/Apia', 'America/Sao_Paulo'],
);

describe('fraction trimming agrees with the regular-expression form', () => {
  const reference = (value: string) => value.replace(/(T\d{2}:\d{2}:\d{2}\.\d{3})\d+/, '$1');
  it('on random texts made of the pieces of the form', () => {
    const piece = fc.constantFrom('T', '12', ':', '.', '1', '123', '4567', 'Z', '2025-01-02', 'x', '+08:00');
    fc.assert(
      fc.property(fc.array(piece, { maxLength: 12 }), (pieces) => {
        const value = pieces.join('');
        expect(trimIsoFraction(value)).toBe(reference(value));
      }),
      { numRuns: 3000 },
    );
    for (const value of [
      'aT12:34:56.1234 T01:02:03.45678',
      'T12:34:56.123',
      'T1:34:56.1234',
      'T12:34:56.12345678Z',
    ])
      expect(trimIsoFraction(value), value).toBe(reference(value));
  });
});
