import fc from 'fast-check';
import { RRule, Weekday } from 'rrule';
import { describe, expect, it } from 'vitest';
import { hasChinaHolidayYear, isChinaHoliday, isChinaWorkday } from './chinaHolidays';
import {
  isImpossiblePart,
  nextRecurrenceDay,
  reanchorRecurrenceRule,
  recurrenceDayKey,
  retimeRecurrenceRule,
  ruleOccurrenceDayNumbers,
  ruleOccurrenceDays,
  shiftTaskToOccurrence,
} from './recurrence';
import { normalizeRecurrenceRule, type RecurrenceRule } from './recurrenceRule';
import { createTask } from './task';
import { describeInTimeZones } from '../testing/timeZones';

const rule = (value: Record<string, unknown>): RecurrenceRule => {
  const normalized = normalizeRecurrenceRule({ version: 1, ...value });
  if (!normalized) throw new Error(`invalid test rule ${JSON.stringify(value)}`);
  return normalized;
};
const allDay = (dtstart: string, ...rules: Record<string, unknown>[]) =>
  rule({ dtstart, allDay: true, rules });

describeInTimeZones(
  'all-day rules give the same days in every zone',
  () => {
    it.each<[string, RecurrenceRule, string, string, string[]]>([
      [
        'monthly on the 31st skips short months',
        allDay('2025-01-31', { frequency: 'monthly', interval: 1, byMonthDay: [31] }),
        '2025-02-01',
        '2025-06-30',
        ['2025-03-31', '2025-05-31'],
      ],
      [
        'Mondays plus the last Friday',
        allDay('2025-01-01', {
          frequency: 'monthly',
          interval: 1,
          byWeekday: [{ day: 1 }, { day: 5, ordinal: -1 }],
        }),
        '2025-01-01',
        '2025-01-31',
        ['2025-01-06', '2025-01-13', '2025-01-20', '2025-01-27', '2025-01-31'],
      ],
      [
        'every second week from the start week',
        allDay('2025-01-01', { frequency: 'weekly', interval: 2 }),
        '2025-03-01',
        '2025-04-01',
        ['2025-03-12', '2025-03-26'],
      ],
      [
        'a day until includes its whole day',
        allDay('2025-03-29', { frequency: 'daily', interval: 1, until: '2025-03-31' }),
        '2025-03-01',
        '2025-04-30',
        ['2025-03-29', '2025-03-30', '2025-03-31'],
      ],
      [
        'set positions pick the last weekday of the month',
        allDay('2025-01-01', {
          frequency: 'monthly',
          interval: 1,
          byWeekday: [1, 2, 3, 4, 5].map((day) => ({ day })),
          bySetPosition: [-1],
        }),
        '2025-05-01',
        '2025-06-30',
        ['2025-05-30', '2025-06-30'],
      ],
      [
        'yearly on 29 February',
        allDay('2024-02-29', { frequency: 'yearly', interval: 1 }),
        '2024-01-01',
        '2029-01-01',
        ['2024-02-29', '2028-02-29'],
      ],
      [
        'an impossible yearly 30 February',
        allDay('2025-01-01', { frequency: 'yearly', interval: 1, byMonth: [2], byMonthDay: [30] }),
        '2025-01-01',
        '2030-12-31',
        [],
      ],
      [
        'China working days with make-up Sundays',
        allDay('2025-01-24', { frequency: 'daily', interval: 1, chinaDays: 'workday' }),
        '2025-01-24',
        '2025-02-09',
        ['2025-01-24', '2025-01-26', '2025-01-27', '2025-02-05', '2025-02-06', '2025-02-07', '2025-02-08'],
      ],
      [
        'China holidays only',
        allDay('2025-09-28', { frequency: 'daily', interval: 1, chinaDays: 'holiday' }),
        '2025-09-28',
        '2025-10-12',
        [
          '2025-10-01',
          '2025-10-02',
          '2025-10-03',
          '2025-10-04',
          '2025-10-05',
          '2025-10-06',
          '2025-10-07',
          '2025-10-08',
        ],
      ],
      [
        'a reversed window',
        allDay('2025-01-01', { frequency: 'daily', interval: 1 }),
        '2025-02-01',
        '2025-01-01',
        [],
      ],
      [
        'an unreadable day',
        allDay('2025-01-01', { frequency: 'daily', interval: 1 }),
        '2025-02-30',
        '2025-03-01',
        [],
      ],
    ])('%s', (_name, value, from, to, expected) => {
      expect(ruleOccurrenceDays(value, from, to)).toEqual(expected);
    });

    it('counts the same ten working days week by week as all at once', () => {
      const counted = () =>
        allDay('2025-01-20', { frequency: 'daily', interval: 1, count: 10, chinaDays: 'workday' });
      const whole = ruleOccurrenceDays(counted(), '2025-01-01', '2025-12-31');
      expect(whole).toEqual([
        '2025-01-20',
        '2025-01-21',
        '2025-01-22',
        '2025-01-23',
        '2025-01-24',
        '2025-01-26',
        '2025-01-27',
        '2025-02-05',
        '2025-02-06',
        '2025-02-07',
      ]);
      const weekly = counted();
      const pieces: string[] = [];
      for (let week = 0; week < 8; week += 1) {
        const from = new Date(Date.UTC(2025, 0, 20 + week * 7)).toISOString().slice(0, 10);
        const to = new Date(Date.UTC(2025, 0, 26 + week * 7)).toISOString().slice(0, 10);
        pieces.push(...ruleOccurrenceDays(weekly, from, to));
      }
      expect(pieces).toEqual(whole);
    });

    it('finds next days, and none past the holiday table or for impossible parts', () => {
      expect(
        nextRecurrenceDay(
          allDay('2025-01-31', { frequency: 'monthly', interval: 1, byMonthDay: [31] }),
          '2025-04-01',
        ),
      ).toBe('2025-05-31');
      expect(
        nextRecurrenceDay(
          allDay('2025-01-01', { frequency: 'daily', interval: 1, chinaDays: 'holiday' }),
          '2027-01-01',
        ),
      ).toBeNull();
      expect(
        nextRecurrenceDay(
          allDay('2025-01-01', { frequency: 'daily', interval: 1, count: 3, chinaDays: 'holiday' }),
          '2026-01-01',
        ),
      ).toBeNull();
      expect(
        nextRecurrenceDay(
          allDay('2025-01-01', { frequency: 'yearly', interval: 1, byMonth: [2], byMonthDay: [30] }),
          '2025-01-01',
        ),
      ).toBeNull();
      expect(
        nextRecurrenceDay(
          allDay('2025-01-01', {
            frequency: 'monthly',
            interval: 1,
            byWeekday: [{ day: 1 }, { day: 5, ordinal: -1 }],
          }),
          '2025-01-28',
        ),
      ).toBe('2025-01-31');
      expect(
        nextRecurrenceDay(allDay('2025-01-01', { frequency: 'daily', interval: 1, count: 2 }), '2025-01-05'),
      ).toBeNull();
    });

    it('expands a daily series begun in year 1000 for a day in year 9000', () => {
      const old = allDay('1000-01-01', { frequency: 'daily', interval: 1 });
      expect(ruleOccurrenceDays(old, '9000-06-01', '9000-06-01')).toEqual(['9000-06-01']);
      expect(nextRecurrenceDay(old, '9000-06-01')).toBe('9000-06-01');
    });
  },
  ['UTC', 'America/New_York', 'Asia/Taipei', 'Pacific/Kiritimati', 'Pacific/Pago_Pago'],
);

describe('timed rules across daylight-saving changes', () => {
  it.each<[string, string, string, string, string]>([
    ['America/New_York', '2025-03-08T02:30:00', '2025-03-08', '2025-03-10', '2025-03-09'],
    ['Europe/Berlin', '2025-03-29T02:30:00', '2025-03-29', '2025-03-31', '2025-03-30'],
    ['Pacific/Auckland', '2025-09-27T02:30:00', '2025-09-27', '2025-09-29', '2025-09-28'],
  ])('%s skips the wall time that does not exist', (timeZone, dtstart, from, to, skipped) => {
    const days = ruleOccurrenceDays(
      rule({ dtstart, timeZone, rules: [{ frequency: 'daily', interval: 1 }] }),
      from,
      to,
    );
    expect(days).toHaveLength(2);
    expect(days).not.toContain(skipped);
  });

  it('keeps the repeated hour when clocks go back', () => {
    const value = rule({
      dtstart: '2025-11-01T01:30:00',
      timeZone: 'America/New_York',
      rules: [{ frequency: 'daily', interval: 1 }],
    });
    expect(ruleOccurrenceDays(value, '2025-11-01', '2025-11-03')).toEqual([
      '2025-11-01',
      '2025-11-02',
      '2025-11-03',
    ]);
  });

  it('ends a zoned until at its instant', () => {
    const until = (text: string) =>
      rule({
        dtstart: '2025-03-01T09:00:00',
        timeZone: 'Asia/Taipei',
        rules: [{ frequency: 'daily', interval: 1, until: text }],
      });
    expect(ruleOccurrenceDays(until('2025-03-03T01:00:00Z'), '2025-03-01', '2025-03-10')).toEqual([
      '2025-03-01',
      '2025-03-02',
      '2025-03-03',
    ]);
    expect(ruleOccurrenceDays(until('2025-03-03T00:59:59Z'), '2025-03-01', '2025-03-10')).toEqual([
      '2025-03-01',
      '2025-03-02',
    ]);
  });

  it('reads days of instants in the rule zone, fixed offsets included', () => {
    const instant = '2025-03-01T20:00:00Z';
    expect(
      recurrenceDayKey(
        instant,
        rule({
          dtstart: '2025-03-01T09:00:00',
          timeZone: 'Asia/Taipei',
          rules: [{ frequency: 'daily', interval: 1 }],
        }),
      ),
    ).toBe('2025-03-02');
    expect(
      recurrenceDayKey(
        instant,
        rule({
          dtstart: '2025-03-01T09:00:00',
          timeZone: 'GMT-05:30',
          rules: [{ frequency: 'daily', interval: 1 }],
        }),
      ),
    ).toBe('2025-03-01');
  });
});

describeInTimeZones(
  'moving a task onto an occurrence',
  () => {
    it('moves across a spring-forward gap and keeps the duration of an end that would fall before the start', () => {
      const task = createTask(
        {
          id: 's',
          title: 'Night job',
          startTime: '2025-03-08T07:30:00.000Z',
          endTime: '2025-03-08T08:00:00.000Z',
          recurrenceRule: rule({
            dtstart: '2025-03-08T02:30:00',
            timeZone: 'America/New_York',
            rules: [{ frequency: 'daily', interval: 1 }],
          }),
        },
        Date.now(),
      );
      const moved = shiftTaskToOccurrence(task, '2025-03-09');
      // 02:30 does not exist that night; read with the offset before the jump it is 03:30 EDT.
      expect(moved.startTime).toBe('2025-03-09T07:30:00.000Z');
      expect(moved.endTime).toBe('2025-03-09T08:00:00.000Z');
      expect(moved.recurrenceRule?.clockAnchor).toBe('2025-03-09T02:30:00');
      const next = shiftTaskToOccurrence(moved, '2025-03-10');
      expect(next.startTime).toBe('2025-03-10T06:30:00.000Z');
      expect(next.endTime).toBe('2025-03-10T07:00:00.000Z');
    });

    it('keeps the wall time of a device-zone rule and moves day values by days', () => {
      const start = new Date(2025, 2, 28, 9, 15);
      const task = createTask(
        {
          id: 'd',
          title: 'Standup',
          startTime: start.toISOString(),
          deadline: '2025-03-29',
          recurrenceRule: rule({
            dtstart: '2025-03-28T09:15:00',
            rules: [{ frequency: 'daily', interval: 1 }],
          }),
        },
        Date.now(),
      );
      const moved = shiftTaskToOccurrence(task, '2025-04-02');
      const date = new Date(moved.startTime!);
      expect([
        date.getFullYear(),
        date.getMonth(),
        date.getDate(),
        date.getHours(),
        date.getMinutes(),
      ]).toEqual([2025, 3, 2, 9, 15]);
      expect(moved.deadline).toBe('2025-04-03');
      expect(moved.recurrenceRule?.clockHints?.startTime?.wall).toBe('2025-04-02T09:15:00');
    });

    it('re-anchors and re-times rules', () => {
      const value = rule({
        dtstart: '2025-03-01T09:00:00',
        timeZone: 'Asia/Taipei',
        clockAnchor: '2025-03-05T09:00:00',
        clockHints: {
          startTime: { value: '2025-03-05T01:00:00.000Z', wall: '2025-03-05T09:00:00' },
          endTime: { value: '2025-03-05T02:00:00.000Z', wall: '2025-03-05T10:00:00' },
        },
        rules: [{ frequency: 'daily', interval: 1 }],
      });
      expect(reanchorRecurrenceRule(value, '2025-04-01T08:00:00')).toMatchObject({
        dtstart: '2025-04-01T08:00:00',
        clockAnchor: '2025-04-01T08:00:00',
      });
      expect(reanchorRecurrenceRule(value, 'soon')).toBe(value);
      const retimed = retimeRecurrenceRule(value, '2025-03-05T03:30:00.000Z');
      expect(retimed).toMatchObject({ dtstart: '2025-03-01T11:30:00', clockAnchor: '2025-03-05T11:30:00' });
      expect(Object.keys(retimed.clockHints ?? {})).toEqual(['endTime']);
      const day = allDay('2025-03-01', { frequency: 'daily', interval: 1 });
      expect(retimeRecurrenceRule(day, '2025-03-05T03:30:00.000Z')).toBe(day);
    });
  },
  ['America/New_York', 'Asia/Taipei', 'Pacific/Kiritimati', 'Pacific/Pago_Pago'],
);

// Views that tell days by number ask a rule for its days as numbers: the same days as its texts,
// parts merged in order, wall clocks a zone skips left out, counts and ends kept.
describeInTimeZones('rule days by number', (zone) => {
  const numberOf = (day: string) =>
    Date.UTC(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10))) / 86_400_000;
  const timed = (dtstart: string, ...rules: Record<string, unknown>[]) => rule({ dtstart, rules });
  it.each<[string, RecurrenceRule]>([
    [
      'two weekly parts whose days interleave',
      timed(
        '2025-02-24T09:00:00',
        { frequency: 'weekly', interval: 1, byWeekday: [{ day: 1 }] },
        { frequency: 'weekly', interval: 2, byWeekday: [{ day: 3 }, { day: 5 }] },
      ),
    ],
    [
      'daily at 02:30, a wall clock New York skips once',
      timed('2025-03-01T02:30:00', { frequency: 'daily', interval: 1 }),
    ],
    [
      'five times every other day',
      timed('2025-03-02T23:30:00', { frequency: 'daily', interval: 2, count: 5 }),
    ],
    [
      'monthly on the 31st and the 1st',
      allDay('2025-01-31', { frequency: 'monthly', interval: 1, byMonthDay: [31, 1] }),
    ],
    [
      'in Taipei until an instant',
      rule({
        dtstart: '2025-03-01T08:00:00',
        timeZone: 'Asia/Taipei',
        rules: [{ frequency: 'daily', interval: 1, until: '2025-03-20T00:00:00Z' }],
      }),
    ],
    ['China working days', allDay('2025-01-24', { frequency: 'daily', interval: 1, chinaDays: 'workday' })],
  ])('%s', (_name, value) => {
    for (const [from, to] of [
      ['2025-02-24', '2025-04-06'],
      ['2025-03-09', '2025-03-09'],
      ['2025-04-06', '2025-02-24'],
    ]) {
      const texts = ruleOccurrenceDays(value, from, to).map(numberOf);
      expect(ruleOccurrenceDayNumbers(value, numberOf(from), numberOf(to)), `${from}..${to}`).toEqual(texts);
      // Told that the device's zone keeps one offset (as in UTC), the rule leaves its wall clocks unchecked.
      if (zone === 'UTC')
        expect(ruleOccurrenceDayNumbers(value, numberOf(from), numberOf(to), true), `${from}..${to}`).toEqual(
          texts,
        );
    }
  });

  it('merges several parts in order, each day once: the days of each part alone, together', () => {
    const parts = [
      { frequency: 'weekly', interval: 1, byWeekday: [{ day: 1 }, { day: 3 }] },
      { frequency: 'weekly', interval: 2, byWeekday: [{ day: 3 }, { day: 5 }] },
      { frequency: 'monthly', interval: 1, byMonthDay: [10] },
    ];
    const [from, to] = [numberOf('2025-02-24'), numberOf('2025-04-06')];
    const alone = parts.flatMap((part) =>
      ruleOccurrenceDayNumbers(timed('2025-02-24T09:00:00', part), from, to),
    );
    expect(ruleOccurrenceDayNumbers(timed('2025-02-24T09:00:00', ...parts), from, to)).toEqual(
      [...new Set(alone)].sort((a, b) => a - b),
    );
  });
});

describe('China day table', () => {
  it('tells working days, holidays and the years it holds', () => {
    expect(isChinaWorkday('2025-01-26')).toBe(true);
    expect(isChinaWorkday('2025-01-28')).toBe(false);
    expect(isChinaWorkday('2025-01-25')).toBe(false);
    expect(isChinaHoliday('2025-01-25')).toBe(false);
    expect(isChinaHoliday('2026-02-23')).toBe(true);
    expect(isChinaWorkday('2027-02-12')).toBe(true);
    expect([hasChinaHolidayYear(2025), hasChinaHolidayYear(2026), hasChinaHolidayYear(2027)]).toEqual([
      true,
      true,
      false,
    ]);
  });

  it('recognises impossible set positions before expanding', () => {
    expect(
      isImpossiblePart({
        frequency: 'weekly',
        interval: 1,
        byWeekday: [{ day: 1 }, { day: 3 }],
        bySetPosition: [3, -3],
      }),
    ).toBe(true);
    expect(
      isImpossiblePart({ frequency: 'monthly', interval: 1, byMonthDay: [1, 2], bySetPosition: [3] }),
    ).toBe(true);
    expect(
      isImpossiblePart({ frequency: 'monthly', interval: 1, byMonthDay: [1, 2], bySetPosition: [2] }),
    ).toBe(false);
    expect(isImpossiblePart({ frequency: 'yearly', interval: 1, byMonth: [4, 6], byMonthDay: [31] })).toBe(
      true,
    );
    const impossible = allDay('1000-01-01', {
      frequency: 'daily',
      interval: 1,
      bySetPosition: [2],
      byMonth: [1],
    });
    expect(nextRecurrenceDay(impossible, '1000-01-01')).toBeNull();
  });
});

describe('aligned expansion', () => {
  const frequencies = ['daily', 'weekly', 'monthly', 'yearly'] as const;
  const rruleFrequency = {
    daily: RRule.DAILY,
    weekly: RRule.WEEKLY,
    monthly: RRule.MONTHLY,
    yearly: RRule.YEARLY,
  };

  it('gives the days of a plain expansion from the series start', () => {
    const partArb = fc
      .record({
        frequency: fc.constantFrom(...frequencies),
        interval: fc.integer({ min: 1, max: 5 }),
        weekStart: fc.option(fc.integer({ min: 0, max: 6 }), { nil: undefined }),
        weekdays: fc.option(fc.uniqueArray(fc.integer({ min: 0, max: 6 }), { minLength: 1, maxLength: 3 }), {
          nil: undefined,
        }),
        ordinal: fc.option(fc.constantFrom(1, 2, -1), { nil: undefined }),
        monthDays: fc.option(
          fc.uniqueArray(
            fc.integer({ min: -3, max: 28 }).filter((d) => d !== 0),
            { minLength: 1, maxLength: 3 },
          ),
          { nil: undefined },
        ),
        months: fc.option(fc.uniqueArray(fc.integer({ min: 1, max: 12 }), { minLength: 1, maxLength: 3 }), {
          nil: undefined,
        }),
      })
      .map((p) => {
        const part: Record<string, unknown> = { frequency: p.frequency, interval: p.interval };
        if (p.weekStart !== undefined) part.weekStart = p.weekStart;
        const ordinals = p.ordinal !== undefined && (p.frequency === 'monthly' || p.frequency === 'yearly');
        // Mixed lists (some entries with an ordinal, some without) are left out: plain rrule gets
        // them wrong, which is why they are expanded by hand.
        if (p.weekdays)
          part.byWeekday = p.weekdays.map((day) => (ordinals ? { day, ordinal: p.ordinal } : { day }));
        if (p.monthDays && p.frequency !== 'weekly' && !p.weekdays) part.byMonthDay = p.monthDays;
        if (p.months) part.byMonth = p.months;
        return part;
      });
    const caseArb = fc.record({
      part: partArb,
      startDays: fc.integer({ min: 0, max: 365 * 30 }),
      offset: fc.integer({ min: 0, max: 365 * 12 }),
      length: fc.integer({ min: 0, max: 62 }),
    });
    fc.assert(
      fc.property(caseArb, ({ part, startDays, offset, length }) => {
        const day = (ms: number) => new Date(ms).toISOString().slice(0, 10);
        const startMs = Date.UTC(2000, 0, 1) + startDays * 86_400_000;
        const fromMs = startMs + offset * 86_400_000;
        const toMs = fromMs + length * 86_400_000;
        const value = rule({ dtstart: day(startMs), allDay: true, rules: [part] });
        const p = value.rules[0];
        const naive = new RRule(
          {
            freq: rruleFrequency[p.frequency],
            interval: p.interval,
            dtstart: new Date(startMs),
            wkst: ((p.weekStart ?? 1) + 6) % 7,
            byweekday: p.byWeekday?.map((w) => new Weekday((w.day + 6) % 7, w.ordinal)) ?? null,
            bymonthday: p.byMonthDay ?? null,
            bymonth: p.byMonth ?? null,
          },
          true,
        )
          .between(new Date(fromMs), new Date(toMs + 86_400_000 - 1000), true)
          .map((d) => day(d.getTime()));
        expect(ruleOccurrenceDays(value, day(fromMs), day(toMs))).toEqual([...new Set(naive)].sort());
      }),
      { numRuns: 200 },
    );
  }, 120_000);

  it('expands daily, weekly and plain monthly and yearly parts by arithmetic exactly as rrule does', () => {
    const caseArb = fc.record({
      frequency: fc.constantFrom('daily', 'weekly', 'monthly', 'yearly'),
      monthDays: fc.option(
        fc.uniqueArray(
          fc.integer({ min: -31, max: 31 }).filter((d) => d !== 0),
          { minLength: 1, maxLength: 4 },
        ),
        { nil: undefined },
      ),
      months: fc.option(fc.uniqueArray(fc.integer({ min: 1, max: 12 }), { minLength: 1, maxLength: 4 }), {
        nil: undefined,
      }),
      interval: fc.integer({ min: 1, max: 9 }),
      weekStart: fc.option(fc.integer({ min: 0, max: 6 }), { nil: undefined }),
      weekdays: fc.option(fc.uniqueArray(fc.integer({ min: 0, max: 6 }), { minLength: 1, maxLength: 7 }), {
        nil: undefined,
      }),
      count: fc.option(fc.integer({ min: 1, max: 40 }), { nil: undefined }),
      untilDays: fc.option(fc.integer({ min: 0, max: 400 }), { nil: undefined }),
      startDays: fc.integer({ min: -365 * 80, max: 365 * 30 }),
      timeOfDay: fc.integer({ min: 0, max: 86_399 }),
      offset: fc.integer({ min: -30, max: 1500 }),
      length: fc.integer({ min: 0, max: 70 }),
    });
    const frequencies = {
      daily: RRule.DAILY,
      weekly: RRule.WEEKLY,
      monthly: RRule.MONTHLY,
      yearly: RRule.YEARLY,
    };
    fc.assert(
      fc.property(caseArb, (c) => {
        const day = (ms: number) => new Date(ms).toISOString().slice(0, 10);
        const startMs = Date.UTC(2000, 0, 1) + c.startDays * 86_400_000 + c.timeOfDay * 1000;
        const fromMs = Date.UTC(2000, 0, 1) + (c.startDays + c.offset) * 86_400_000;
        const toMs = fromMs + c.length * 86_400_000;
        const part: Record<string, unknown> = { frequency: c.frequency, interval: c.interval };
        if (c.weekStart !== undefined) part.weekStart = c.weekStart;
        const byDate = c.frequency === 'monthly' || c.frequency === 'yearly';
        if (c.weekdays && !byDate) part.byWeekday = c.weekdays.map((d) => ({ day: d }));
        if (c.monthDays && byDate) part.byMonthDay = c.monthDays;
        if (c.months && byDate) part.byMonth = c.months;
        // A part has a count or an end, never both.
        if (c.count !== undefined) part.count = c.count;
        else if (c.untilDays !== undefined) part.until = day(startMs + c.untilDays * 86_400_000);
        // A fixed offset keeps every wall time, so rrule's days are the rule's days.
        const value = rule({
          dtstart: new Date(startMs).toISOString().slice(0, 19),
          timeZone: 'UTC+8',
          rules: [part],
        });
        const p = value.rules[0];
        const untilMs = p.until === undefined ? null : Date.parse(`${p.until}T23:59:59Z`);
        const start = new Date(startMs);
        // The defaults the rule gives a date part: the start's day, and for a yearly part without
        // days the start's month.
        const monthDays = byDate ? (p.byMonthDay ?? [start.getUTCDate()]) : null;
        const months =
          p.frequency === 'yearly' && !p.byMonth && !p.byMonthDay
            ? [start.getUTCMonth() + 1]
            : (p.byMonth ?? null);
        const naive = new RRule(
          {
            freq: frequencies[p.frequency],
            bymonthday: monthDays,
            bymonth: months,
            interval: p.interval,
            dtstart: new Date(startMs),
            wkst: ((p.weekStart ?? 1) + 6) % 7,
            byweekday: p.byWeekday?.map((w) => (w.day + 6) % 7) ?? null,
            count: p.count ?? null,
            until: untilMs === null ? null : new Date(untilMs),
          },
          true,
        )
          .between(new Date(fromMs), new Date(toMs + 86_400_000 - 1000), true)
          .map((d) => day(d.getTime()));
        expect(ruleOccurrenceDays(value, day(fromMs), day(toMs))).toEqual([...new Set(naive)].sort());
      }),
      { numRuns: 150 },
    );
  }, 120_000);
});
