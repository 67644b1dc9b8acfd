import { describe, expect, it } from 'vitest';
import { normalizeRecurrenceRule } from './recurrenceRule';

const timed = { version: 1, dtstart: '2025-03-01T09:30:00', rules: [{ frequency: 'daily', interval: 1 }] };
const allDay = {
  version: 1,
  dtstart: '2025-03-01',
  allDay: true,
  rules: [{ frequency: 'daily', interval: 1 }],
};
const withPart = (part: Record<string, unknown>, base: Record<string, unknown> = allDay) => ({
  ...base,
  rules: [part],
});

describe('normalizeRecurrenceRule', () => {
  it('writes the fields in their order, drops unknown keys and recomputes the version', () => {
    const rule = normalizeRecurrenceRule({
      rules: [{ chinaDays: 'workday', interval: 1, frequency: 'daily', extra: 1 }],
      timeZone: 'Asia/Shanghai',
      dtstart: '2025-03-01',
      allDay: true,
      version: 1,
      junk: true,
    });
    expect(JSON.stringify(rule)).toBe(
      '{"version":2,"dtstart":"2025-03-01","timeZone":"Asia/Shanghai","allDay":true,"rules":[{"frequency":"daily","interval":1,"chinaDays":"workday"}]}',
    );
    expect(normalizeRecurrenceRule({ ...allDay, version: 2 })?.version).toBe(1);
  });

  it('deduplicates and sorts lists and weekdays', () => {
    const rule = normalizeRecurrenceRule(
      withPart({
        frequency: 'monthly',
        interval: 1,
        byMonthDay: [15, -1, 15, 1],
        byWeekday: [{ day: 5, ordinal: -1 }, { day: 1 }, { day: 5, ordinal: -1 }, { day: 5, ordinal: 2 }],
      }),
    );
    expect(rule?.rules[0]).toEqual({
      frequency: 'monthly',
      interval: 1,
      byMonthDay: [-1, 1, 15],
      byWeekday: [{ day: 1 }, { day: 5, ordinal: -1 }, { day: 5, ordinal: 2 }],
    });
  });

  it.each<[string, unknown]>([
    ['a list', []],
    ['all-day true with a timed start', { ...timed, allDay: true }],
    ['all-day false with a day start', { ...allDay, allDay: false }],
    ['a day start without all-day', { ...allDay, allDay: undefined }],
    ['30 February', { ...allDay, dtstart: '2025-02-30' }],
    ['hour 24', { ...timed, dtstart: '2025-03-01T24:00:00' }],
    ['year 999', { ...allDay, dtstart: '0999-03-01' }],
    ['year 9999', { ...allDay, dtstart: '9999-03-01' }],
    ['version 3', { ...allDay, version: 3 }],
    [
      '17 parts',
      { ...allDay, rules: Array.from({ length: 17 }, () => ({ frequency: 'daily', interval: 1 })) },
    ],
    ['interval 1000', withPart({ frequency: 'daily', interval: 1000 })],
    ['month day 0', withPart({ frequency: 'monthly', interval: 1, byMonthDay: [0] })],
    ['an empty month list', withPart({ frequency: 'yearly', interval: 1, byMonth: [] })],
    [
      '26 months',
      withPart({ frequency: 'yearly', interval: 1, byMonth: Array.from({ length: 26 }, () => 1) }),
    ],
    ['month days on a weekly part', withPart({ frequency: 'weekly', interval: 1, byMonthDay: [1] })],
    ['week numbers on a monthly part', withPart({ frequency: 'monthly', interval: 1, byWeekNo: [1] })],
    [
      'ordinal weekdays on a weekly part',
      withPart({ frequency: 'weekly', interval: 1, byWeekday: [{ day: 1, ordinal: 1 }] }),
    ],
    [
      'ordinal weekdays beside week numbers',
      withPart({ frequency: 'yearly', interval: 1, byWeekNo: [1], byWeekday: [{ day: 1, ordinal: 1 }] }),
    ],
    ['set positions alone', withPart({ frequency: 'monthly', interval: 1, bySetPosition: [1] })],
    ['count beside until', withPart({ frequency: 'daily', interval: 1, count: 3, until: '2025-04-01' })],
    ['count 100001', withPart({ frequency: 'daily', interval: 1, count: 100_001 })],
    ['China days on a weekly part', withPart({ frequency: 'weekly', interval: 1, chinaDays: 'workday' })],
    ['a zone-less until time', withPart({ frequency: 'daily', interval: 1, until: '2025-04-01T10:00:00' })],
    ['an until day before the start', withPart({ frequency: 'daily', interval: 1, until: '2025-02-28' })],
    [
      'a zoned until before a timed start',
      withPart(
        { frequency: 'daily', interval: 1, until: '2025-03-01T09:29:59+08:00' },
        { ...timed, timeZone: 'Asia/Taipei' },
      ),
    ],
    ['UTC+24', { ...allDay, timeZone: 'UTC+24' }],
    ['UTC+5:60', { ...allDay, timeZone: 'UTC+5:60' }],
    ['an empty zone', { ...allDay, timeZone: '' }],
    ['a zone of 101 characters', { ...allDay, timeZone: `Europe/${'x'.repeat(94)}` }],
    ['a zone the platform does not know', { ...allDay, timeZone: 'Mars/Olympus' }],
    ['an anchor of another length', { ...allDay, clockAnchor: '2025-03-01T00:00:00' }],
    [
      'a hint for an unknown field',
      { ...timed, clockHints: { note: { value: '2025-03-01T01:30:00.000Z', wall: '2025-03-01T09:30:00' } } },
    ],
  ])('refuses %s', (_name, value) => {
    expect(normalizeRecurrenceRule(value)).toBeUndefined();
  });

  it.each<[string, unknown]>([
    ['UTC+8', { ...allDay, timeZone: 'UTC+8' }],
    ['GMT-05:30', { ...allDay, timeZone: 'GMT-05:30' }],
    ['UTC+0800', { ...allDay, timeZone: 'UTC+0800' }],
    ['all-day false with a timed start', { ...timed, allDay: false }],
    ['a day until on the start day', withPart({ frequency: 'daily', interval: 1, until: '2025-03-01' })],
    [
      'a zoned until at the start instant',
      withPart(
        { frequency: 'daily', interval: 1, until: '2025-03-01T09:30:00+0800' },
        { ...timed, timeZone: 'Asia/Taipei' },
      ),
    ],
    [
      'set positions beside weekdays',
      withPart({ frequency: 'monthly', interval: 1, byWeekday: [{ day: 1 }], bySetPosition: [-1] }),
    ],
  ])('accepts %s', (_name, value) => {
    expect(normalizeRecurrenceRule(value)).toBeDefined();
  });

  it('drops an all-day false flag and empty clock hints', () => {
    const rule = normalizeRecurrenceRule({ ...timed, allDay: false, clockHints: {} });
    expect(rule).toEqual({
      version: 1,
      dtstart: '2025-03-01T09:30:00',
      rules: [{ frequency: 'daily', interval: 1 }],
    });
  });
});
