import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { isValidRecurrenceRule, normalizeRecurrenceRule } from './recurrenceRule';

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
    expect(isValidRecurrenceRule(value)).toBe(false);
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
    expect(isValidRecurrenceRule(value)).toBe(true);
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

describe('the check of a rule without building it', () => {
  // Each field takes a good value most of the time and now and then a wrong type, an edge or
  // an odd value, so that every refusal is met alone and in company.
  const some = <T>(good: T[], other: unknown[]) =>
    fc.oneof(
      { arbitrary: fc.constantFrom(...good), weight: 15 },
      { arbitrary: fc.constantFrom(undefined, null, '1', 1.5, {}, [], ...other), weight: 1 },
    );
  const part = fc.record(
    {
      frequency: some(['daily', 'weekly', 'monthly', 'yearly'], ['hourly', 'Daily']),
      interval: some([1, 2, 999], [0, 1000, -1]),
      weekStart: some([undefined, 0, 6], [7, -1]),
      byMonthDay: some([undefined], [[], [1], [-31, 31], [0], [32], [1, 1, 1]]),
      byMonth: some([undefined], [[1], [12], [13], [0]]),
      byYearDay: some([undefined], [[366], [-366], [367]]),
      byWeekNo: some([undefined], [[53], [54], [-53]]),
      bySetPosition: some([undefined], [[1], [-1], [0]]),
      byWeekday: fc.oneof(
        fc.constant(undefined),
        fc.array(
          fc.record(
            { day: some([0, 3, 6], [7, -1]), ordinal: some([undefined, 1, -1, 53], [0, 54, 1.5]) },
            { requiredKeys: [] },
          ),
          { maxLength: 3 },
        ),
      ),
      until: some(
        [undefined],
        [
          '2025-04-01',
          '2025-02-28',
          '2025-03-01',
          '2025-04-01T10:00:00Z',
          '2025-03-01T09:29:59+08:00',
          '2025-03-01T01:30:00+0000',
          '2025-04-01T10:00:00',
          '2025-02-30',
        ],
      ),
      count: some([undefined], [1, 100_000, 100_001, 0]),
      chinaDays: some([undefined], ['workday', 'holiday', 'weekend']),
      extra: some([undefined], [1]),
    },
    { requiredKeys: ['frequency', 'interval'] },
  );
  const start = fc.oneof(
    {
      arbitrary: fc.constantFrom(
        { dtstart: '2025-03-01', allDay: true },
        { dtstart: '2025-03-01T09:30:00' },
        { dtstart: '2025-03-01T09:30:00', allDay: false },
      ),
      weight: 8,
    },
    {
      arbitrary: fc.record(
        {
          dtstart: fc.constantFrom(
            '2025-03-01',
            '2025-02-30',
            '0999-03-01',
            '9999-03-01',
            '2025-03-01T24:00:00',
            20250301,
          ),
          allDay: fc.constantFrom(undefined, true, false, 'yes'),
        },
        { requiredKeys: [] },
      ),
      weight: 1,
    },
  );
  const rule = fc
    .tuple(
      start,
      fc.record(
        {
          version: some([1, 2], [3, 0]),
          timeZone: some([undefined, 'Asia/Taipei', 'UTC+8'], ['', 'Mars/Olympus', 'UTC+24']),
          rules: fc.oneof(
            { arbitrary: fc.array(part, { minLength: 1, maxLength: 3 }), weight: 8 },
            {
              arbitrary: fc.constantFrom(
                [],
                'daily',
                Array.from({ length: 17 }, () => ({ frequency: 'daily', interval: 1 })),
              ),
              weight: 1,
            },
          ),
          clockAnchor: some([undefined], ['2025-03-01', '2025-03-01T09:30:00', '2025-03-01T25:00:00']),
          clockHints: some(
            [undefined],
            [
              { startTime: { value: '2025-03-01T01:30:00.000Z', wall: '2025-03-01T09:30:00' } },
              { note: { value: '2025-03-01T01:30:00.000Z', wall: '2025-03-01T09:30:00' } },
              { startTime: { value: 'soon', wall: '2025-03-01T09:30:00' } },
            ],
          ),
        },
        { requiredKeys: [] },
      ),
    )
    .map(([first, rest]) => ({ ...rest, ...first }));

  it('accepts exactly the rules the normaliser accepts', () => {
    let accepted = 0;
    fc.assert(
      fc.property(rule, (value) => {
        const expected = normalizeRecurrenceRule(value) !== undefined;
        if (expected) accepted += 1;
        expect(isValidRecurrenceRule(value)).toBe(expected);
      }),
      { numRuns: 5_000 },
    );
    // The generator must reach both answers often, or the comparison says little.
    expect(accepted).toBeGreaterThan(200);
    expect(accepted).toBeLessThan(4_800);
  });
});
