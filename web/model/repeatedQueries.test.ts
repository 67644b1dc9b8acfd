// Range queries keep expansions between calls and share prepared work between the days of one
// call. These tests ask the same and nearly the same questions again and check that no answer is
// taken from another rule, another zone or an earlier state of the same records.

import fc from 'fast-check';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  occurrenceDaysInRange,
  occurrencePlacesInRange,
  occurrenceQuery,
  occurrenceTask,
  occurrencesInRange,
  occursOnDay,
} from './occurrences';
import { ruleOccurrenceDays } from './recurrence';
import { normalizeRecurrenceRule, type RecurrenceRule } from './recurrenceRule';
import { createTask, type Task } from './task';
import { describeInTimeZones, testTimeZones } from '../testing/timeZones';

const rule = (value: Record<string, unknown>): RecurrenceRule => {
  const normalized = normalizeRecurrenceRule({ version: 1, ...value });
  if (!normalized) throw new Error(`invalid test rule ${JSON.stringify(value)}`);
  return normalized;
};
const daily = { frequency: 'daily', interval: 1 };

describe('kept rule expansions', () => {
  let previousZone: string | undefined;
  beforeEach(() => {
    previousZone = process.env.TZ;
  });
  afterEach(() => {
    if (previousZone === undefined) delete process.env.TZ;
    else process.env.TZ = previousZone;
  });

  // Rules that differ from the first in one field only, asked for the same window in turn and
  // then again in reverse order, so that each second answer can come from what was kept.
  const window = ['2025-03-01', '2025-03-10'] as const;
  const cases: [string, RecurrenceRule, string[]][] = [
    [
      'every other day',
      rule({ dtstart: '2025-03-01', allDay: true, rules: [{ ...daily, interval: 2 }] }),
      ['2025-03-01', '2025-03-03', '2025-03-05', '2025-03-07', '2025-03-09'],
    ],
    [
      'every third day',
      rule({ dtstart: '2025-03-01', allDay: true, rules: [{ ...daily, interval: 3 }] }),
      ['2025-03-01', '2025-03-04', '2025-03-07', '2025-03-10'],
    ],
    [
      'every third day from a day later',
      rule({ dtstart: '2025-03-02', allDay: true, rules: [{ ...daily, interval: 3 }] }),
      ['2025-03-02', '2025-03-05', '2025-03-08'],
    ],
    [
      'three times',
      rule({ dtstart: '2025-03-02', allDay: true, rules: [{ ...daily, interval: 3, count: 3 }] }),
      ['2025-03-02', '2025-03-05', '2025-03-08'],
    ],
    [
      'twice',
      rule({ dtstart: '2025-03-02', allDay: true, rules: [{ ...daily, interval: 3, count: 2 }] }),
      ['2025-03-02', '2025-03-05'],
    ],
    [
      'until the fourth',
      rule({ dtstart: '2025-03-02', allDay: true, rules: [{ ...daily, interval: 3, until: '2025-03-04' }] }),
      ['2025-03-02'],
    ],
    [
      'at 02:30 in New York, which skips the 9th',
      rule({ dtstart: '2025-03-06T02:30:00', timeZone: 'America/New_York', rules: [daily] }),
      ['2025-03-06', '2025-03-07', '2025-03-08', '2025-03-10'],
    ],
    [
      'at 02:30 in Berlin',
      rule({ dtstart: '2025-03-06T02:30:00', timeZone: 'Europe/Berlin', rules: [daily] }),
      ['2025-03-06', '2025-03-07', '2025-03-08', '2025-03-09', '2025-03-10'],
    ],
    [
      'at 02:30 at UTC+14',
      rule({ dtstart: '2025-03-06T02:30:00', timeZone: 'UTC+14', rules: [daily] }),
      ['2025-03-06', '2025-03-07', '2025-03-08', '2025-03-09', '2025-03-10'],
    ],
  ];

  it('answers each of several nearly equal rules with its own days', () => {
    for (const [name, value, expected] of [...cases, ...[...cases].reverse(), ...cases]) {
      expect(ruleOccurrenceDays(value, ...window), name).toEqual(expected);
    }
  });

  it('expands again when a rule is edited in place or its answer is changed by the caller', () => {
    const value = rule({ dtstart: '2025-03-01', allDay: true, rules: [{ ...daily, interval: 4 }] });
    const first = ruleOccurrenceDays(value, ...window);
    expect(first).toEqual(['2025-03-01', '2025-03-05', '2025-03-09']);
    first.push('2025-03-10');
    first.reverse();
    expect(ruleOccurrenceDays(value, ...window)).toEqual(['2025-03-01', '2025-03-05', '2025-03-09']);

    value.rules[0].interval = 5;
    expect(ruleOccurrenceDays(value, ...window)).toEqual(['2025-03-01', '2025-03-06']);
    value.dtstart = '2025-03-02';
    expect(ruleOccurrenceDays(value, ...window)).toEqual(['2025-03-02', '2025-03-07']);
    value.rules.push({ frequency: 'weekly', interval: 1, byWeekday: [{ day: 1 }] });
    expect(ruleOccurrenceDays(value, ...window)).toEqual([
      '2025-03-02',
      '2025-03-03',
      '2025-03-07',
      '2025-03-10',
    ]);
  });

  it('follows the device zone for timed rules without one, and only for those', () => {
    // 02:30 does not exist in New York on 2025-03-09 (clocks move from 02:00 to 03:00).
    const device = rule({ dtstart: '2025-03-07T02:30:00', rules: [daily] });
    const zoned = rule({ dtstart: '2025-03-07T02:30:00', timeZone: 'America/New_York', rules: [daily] });
    const newYork = ['2025-03-07', '2025-03-08', '2025-03-10'];
    const everyDay = ['2025-03-07', '2025-03-08', '2025-03-09', '2025-03-10'];
    for (const zone of ['UTC', 'America/New_York', 'Asia/Taipei', 'America/New_York', 'UTC']) {
      process.env.TZ = zone;
      expect(ruleOccurrenceDays(device, ...window), zone).toEqual(
        zone === 'America/New_York' ? newYork : everyDay,
      );
      expect(ruleOccurrenceDays(zoned, ...window), zone).toEqual(newYork);
    }
  });
});

describeInTimeZones('a range query agrees with the days asked one by one', () => {
  const snapshot = {
    title: 'Changed',
    note: '',
    category: '',
    priority: 50,
    estimatedMinutes: 25,
    taskType: 'schedule' as const,
  };
  const series = (overrides: Partial<Task>): Task =>
    createTask({ id: 's', title: 'Series', createdAt: '2025-01-01T00:00:00.000Z', ...overrides }, Date.now());

  const cases: [string, () => Task][] = [
    [
      'timed zoned rule with two revisions, one stopping the series, and exceptions',
      () =>
        series({
          startTime: '2025-02-26T01:30:00.000Z',
          endTime: '2025-02-26T02:30:00.000Z',
          recurrenceRule: rule({ dtstart: '2025-02-26T09:30:00', timeZone: 'Asia/Taipei', rules: [daily] }),
          recurrenceState: {
            exceptions: {
              '2025-03-03': { cancelled: true },
              '2025-03-04': { task: { ...snapshot, startTime: '2025-03-04T06:00:00.000Z' } },
            },
            revisions: [
              {
                from: '2025-03-06',
                task: {
                  ...snapshot,
                  startTime: '2025-03-06T03:00:00.000Z',
                  recurrenceRule: rule({
                    dtstart: '2025-03-06T11:00:00',
                    timeZone: 'Asia/Taipei',
                    rules: [{ ...daily, interval: 2 }],
                  }),
                },
              },
              {
                from: '2025-03-09',
                task: {
                  ...snapshot,
                  title: 'Again',
                  startTime: '2025-03-09T05:00:00.000Z',
                  recurrenceRule: rule({
                    dtstart: '2025-03-09T13:00:00',
                    timeZone: 'Asia/Taipei',
                    rules: [daily],
                  }),
                },
              },
              { from: '2025-03-12', task: {}, stopped: true },
            ],
          },
        }),
    ],
    [
      'all-day weekly rule with a deadline two days after each start',
      () =>
        series({
          startTime: '2025-02-24',
          deadline: '2025-02-26',
          recurrenceRule: rule({
            dtstart: '2025-02-24',
            allDay: true,
            rules: [{ frequency: 'weekly', interval: 1, byWeekday: [{ day: 1 }, { day: 5 }] }],
          }),
        }),
    ],
    [
      'device-zone rule across the New York spring-forward change',
      () =>
        series({
          startTime: '2025-03-07T02:30:00',
          recurrenceRule: rule({ dtstart: '2025-03-07T02:30:00', rules: [daily] }),
        }),
    ],
  ];

  it.each(cases)('%s', (_, make) => {
    const task = make();
    const entries = occurrencesInRange(task, '2025-03-01', '2025-03-14');
    expect(entries.length).toBeGreaterThan(2);
    for (const entry of entries) {
      expect(occursOnDay(task, entry.occurrenceDay!)).toBe(true);
      expect(entry.task).toEqual(occurrenceTask(task, entry.occurrenceDay!));
    }
    // The form that builds each occurrence only when read gives the same entries, and one object per entry.
    const lazy = occurrenceDaysInRange(task, '2025-03-01', '2025-03-14');
    expect(lazy[1].task).toBe(lazy[1].task);
    expect(lazy).toEqual(entries);
    const asked = new Set(entries.map((entry) => entry.occurrenceDay));
    for (let day = 1; day <= 14; day += 1) {
      const key = `2025-03-${String(day).padStart(2, '0')}`;
      const single = occurrencesInRange(task, key, key).map((entry) => entry.occurrenceDay);
      if (single.includes(key)) expect(asked.has(key), key).toBe(true);
      expect(entries.filter((entry) => entry.visibleDays.includes(key)).map((e) => e.occurrenceDay)).toEqual(
        single,
      );
    }
  });

  it('sees an exception added to the same task and rule after a first query', () => {
    const task = cases[0][1]();
    const query = (value: Task) => occurrencesInRange(value, '2025-03-05', '2025-03-08');
    const before = query(task).map((e) => e.occurrenceDay!);
    expect(before.length).toBeGreaterThan(1);
    const cancelled = {
      ...task,
      recurrenceState: {
        ...task.recurrenceState!,
        exceptions: { ...task.recurrenceState!.exceptions, [before[0]]: { cancelled: true } },
      },
    };
    expect(query(cancelled).map((e) => e.occurrenceDay)).toEqual(before.slice(1));
    task.recurrenceState!.exceptions![before[1]] = { task: { ...snapshot, title: 'Edited' } };
    const edited = query(task).find((e) => e.occurrenceDay === before[1]);
    expect(edited?.task.title).toBe('Edited');
    expect(query(task).map((e) => e.occurrenceDay)).toEqual(before);
  });
});

// A view's query tells the days of a series without revisions or exceptions from numbers and
// shares what it learns about days between tasks; the general query writes every moved time and
// reads it back. Both must give the same entries, in the same order, with the same tasks.
describeInTimeZones(
  'a view query agrees with the general range query',
  (zone) => {
    const pad = (n: number) => String(n).padStart(2, '0');
    // Days near the changes of the test zones: New York's spring and autumn changes, the day
    // Kiritimati skipped (1994-12-31), Santiago's and Havana's changes at midnight, Lord Howe's
    // half hour, Casablanca's two changes five weeks apart, month ends (a 31st, 29 February) and
    // plain days of other years.
    const bases = [
      '2025-03-05',
      '2025-10-29',
      '1994-12-27',
      '2026-01-28',
      '2024-02-26',
      '2025-09-03',
      '2025-04-03',
      '2025-03-07',
      '2025-10-02',
      '2025-02-20',
      '2025-01-29',
    ];
    const dayText = (base: string, offset: number) => {
      const date = new Date(
        Date.UTC(Number(base.slice(0, 4)), Number(base.slice(5, 7)) - 1, Number(base.slice(8))),
      );
      date.setUTCDate(date.getUTCDate() + offset);
      return date.toISOString().slice(0, 10);
    };
    const timeArb = fc.record({
      offset: fc.integer({ min: -6, max: 6 }),
      form: fc.constantFrom('day', 'wall', 'instant', 'unreadable'),
      hour: fc.constantFrom(0, 1, 2, 3, 9, 12, 22, 23),
      minute: fc.constantFrom(0, 30),
    });
    const fieldArb = fc.option(timeArb, { nil: undefined, freq: 2 });
    const caseArb = fc.record({
      base: fc.constantFrom(...bases),
      legacy: fc.boolean(),
      frequency: fc.constantFrom('daily', 'weekly', 'monthly', 'yearly', '', 'hourly'),
      interval: fc.integer({ min: 1, max: 3 }),
      weekdays: fc.uniqueArray(fc.integer({ min: 0, max: 6 }), { maxLength: 3 }),
      monthDay: fc.option(fc.integer({ min: 1, max: 31 }), { nil: undefined }),
      allDayRule: fc.boolean(),
      ruleZone: fc.constantFrom(
        undefined,
        'America/New_York',
        'Asia/Taipei',
        'UTC+14',
        'Pacific/Kiritimati',
        'America/Santiago',
        'Australia/Lord_Howe',
      ),
      ruleHour: fc.constantFrom(0, 2, 9, 23),
      count: fc.option(fc.integer({ min: 1, max: 12 }), { nil: undefined }),
      startDate: fc.option(fc.integer({ min: -10, max: 10 }), { nil: undefined }),
      endDate: fc.option(fc.integer({ min: -5, max: 30 }), { nil: undefined }),
      fields: fc.record({
        startTime: fieldArb,
        scheduledStart: fieldArb,
        endTime: fieldArb,
        scheduledEnd: fieldArb,
        deadline: fieldArb,
        reminderAt: fieldArb,
      }),
      reminder: fc.boolean(),
      calendarAllDay: fc.boolean(),
      from: fc.integer({ min: -40, max: 20 }),
      length: fc.integer({ min: 0, max: 45 }),
    });

    const timeText = (base: string, t: { offset: number; form: string; hour: number; minute: number }) => {
      const day = dayText(base, t.offset);
      const wall = `${day}T${pad(t.hour)}:${pad(t.minute)}:00`;
      if (t.form === 'day') return day;
      if (t.form === 'wall') return wall;
      if (t.form === 'instant') return `${wall}.250Z`;
      return 'soon';
    };

    function seriesOf(c: typeof caseArb extends fc.Arbitrary<infer T> ? T : never): Task {
      const fields: Record<string, unknown> = {
        id: 'q',
        title: 'Series',
        createdAt: `${dayText(c.base, -20)}T08:00:00.000Z`,
        completedDates: [dayText(c.base, 3)],
      };
      for (const [field, value] of Object.entries(c.fields))
        if (value) fields[field] = timeText(c.base, value);
      if (c.reminder) fields.taskType = 'reminder';
      if (c.calendarAllDay) fields.calendarAllDay = true;
      if (c.startDate !== undefined) fields.recurrenceStartDate = dayText(c.base, c.startDate);
      if (c.endDate !== undefined) fields.recurrenceEndDate = dayText(c.base, c.endDate);
      if (c.legacy) {
        fields.recurrenceFrequency = c.frequency;
        fields.recurringDays = c.weekdays;
        if (c.monthDay !== undefined) fields.monthlyDay = c.monthDay;
        fields.yearlyMonth = Number(c.base.slice(5, 7));
        fields.yearlyDay = c.monthDay;
      } else {
        const frequency = ['daily', 'weekly', 'monthly'].includes(c.frequency) ? c.frequency : 'daily';
        const start = dayText(c.base, -3);
        fields.recurrenceRule = rule({
          dtstart: c.allDayRule ? start : `${start}T${pad(c.ruleHour)}:30:00`,
          ...(c.allDayRule ? { allDay: true } : c.ruleZone ? { timeZone: c.ruleZone } : {}),
          rules: [
            {
              frequency,
              interval: c.interval,
              ...(frequency === 'weekly' && c.weekdays.length > 0
                ? { byWeekday: c.weekdays.map((day) => ({ day })) }
                : {}),
              ...(c.count !== undefined ? { count: c.count } : {}),
            },
          ],
        });
      }
      return fields as unknown as Task;
    }

    it('on month ends over a year of month views, every month day and 29 February', () => {
      // Month views (six weeks) of every month from December 2023 to March 2025, across 2024's leap day.
      const months = Array.from({ length: 16 }, (_, i) => {
        const first = new Date(Date.UTC(2023, 11 + i, 1));
        first.setUTCDate(first.getUTCDate() - 6);
        const last = new Date(first);
        last.setUTCDate(last.getUTCDate() + 41);
        return [first.toISOString().slice(0, 10), last.toISOString().slice(0, 10)] as const;
      });
      const series: Task[] = [];
      for (const monthDay of [1, 28, 29, 30, 31]) {
        const base = { title: 'Month end', startTime: '2023-11-01T23:30:00', completedDates: [] };
        series.push(createTask({ ...base, recurrenceFrequency: 'monthly', monthlyDay: monthDay }, 0));
        series.push(
          createTask({ ...base, recurrenceFrequency: 'yearly', yearlyMonth: 2, yearlyDay: monthDay }, 0),
        );
        series.push(
          createTask(
            {
              ...base,
              recurrenceRule: rule({
                dtstart: '2023-11-01T23:30:00',
                rules: [{ frequency: 'monthly', interval: 1, byMonthDay: [monthDay] }],
              }),
            },
            0,
          ),
        );
      }
      series.push(
        createTask(
          {
            title: 'Ends',
            startTime: '2024-01-31',
            recurrenceFrequency: 'monthly',
            recurrenceEndDate: '2024-09-30',
          },
          0,
        ),
      );
      for (const [from, to] of months) {
        const query = occurrenceQuery();
        for (const task of series) {
          const days = (entries: { occurrenceDay?: string; visibleDays: string[] }[]) =>
            entries.map((entry) => [entry.occurrenceDay, ...entry.visibleDays]);
          const general = days(occurrencesInRange(task, from, to));
          const label = `${zone} ${from} ${JSON.stringify(task)}`;
          expect(days(occurrenceDaysInRange(task, from, to, query)), label).toEqual(general);
          const places = placed(task, from, to, query);
          expect(places ?? (offsetChangesNear(from, to) ? general : null), label).toEqual(general);
        }
      }
    });

    /** Whether the device's zone changes its offset within about two weeks of a range. */
    function offsetChangesNear(from: string, to: string): boolean {
      const start = Date.parse(`${from}T00:00:00Z`) - 16 * 86_400_000;
      const end = Date.parse(`${to}T00:00:00Z`) + 17 * 86_400_000;
      const offset = new Date(start).getTimezoneOffset();
      for (let at = start; at <= end; at += 3_600_000)
        if (new Date(at).getTimezoneOffset() !== offset) return true;
      return false;
    }

    /**
     * A task's places in a range as the general query's entries read (each occurrence's day, then
     * its days), or null where the range is not told by position (near a change of the device's
     * zone's offset, where the view lists the entries instead).
     */
    function placed(task: Task, from: string, to: string, query: ReturnType<typeof occurrenceQuery>) {
      const places = occurrencePlacesInRange(task, from, to, query);
      if (!places) return null;
      const shown: (string | undefined)[][] = [];
      for (let r = 0; r < places.runs.length; r += 3) {
        const [i, first, last] = places.runs.slice(r, r + 3);
        shown[i] ??= [places.day(i)];
        for (let at = first; at <= last; at += 1) shown[i].push(dayText(from, at));
      }
      return shown;
    }

    it('places by position over random series near daylight-saving changes and a skipped day', () => {
      let told = 0;
      let untold = 0;
      fc.assert(
        fc.property(fc.array(caseArb, { minLength: 1, maxLength: 4 }), (cases) => {
          for (const c of cases) {
            // A query of its own for each range, as a view asks one for each range it shows.
            const query = occurrenceQuery();
            const task = seriesOf(c);
            const from = dayText(c.base, c.from);
            const to = dayText(c.base, c.from + c.length);
            const general = occurrencesInRange(task, from, to);
            const label = `${zone} ${JSON.stringify(task)} ${from}..${to}`;
            const places = occurrencePlacesInRange(task, from, to, query);
            if (!places) {
              untold += 1;
              expect(offsetChangesNear(from, to), label).toBe(true);
              continue;
            }
            told += 1;
            expect(placed(task, from, to, query), label).toEqual(
              general.map((entry) => [entry.occurrenceDay, ...entry.visibleDays]),
            );
            general.forEach((entry, i) => expect(places.task(i), label).toEqual(entry.task));
          }
        }),
        { numRuns: 400 },
      );
      expect(told).toBeGreaterThan(0);
      if (zone === 'UTC') expect(untold).toBe(0);
    }, 60_000);

    it('over random series near daylight-saving changes and a skipped day', () => {
      fc.assert(
        fc.property(fc.array(caseArb, { minLength: 1, maxLength: 4 }), (cases) => {
          // One query shared by the tasks and ranges of a run, as a view shares it.
          const query = occurrenceQuery();
          for (const c of cases) {
            const task = seriesOf(c);
            const from = dayText(c.base, c.from);
            const to = dayText(c.base, c.from + c.length);
            const general = occurrencesInRange(task, from, to);
            const viewed = occurrenceDaysInRange(task, from, to, query);
            expect(viewed, `${zone} ${JSON.stringify(task)} ${from}..${to}`).toEqual(general);
          }
        }),
        { numRuns: 400 },
      );
    }, 60_000);
  },
  [...testTimeZones, 'America/Santiago', 'America/Havana', 'Australia/Lord_Howe', 'Africa/Casablanca'],
);

// Kiritimati skipped 31 December 1994 (from UTC-10 to UTC+14). A series whose last candidate is
// that day, or whose probe occurrence moves a field onto it, once let a view derive the other
// occurrences' days across the jump, and the first left the view's shared query taking every
// later stretch for steady. Each case alone, then all through one shared query.
describeInTimeZones(
  'a view query around a day the zone skipped',
  () => {
    const series = (fields: Partial<Task>): Task =>
      createTask({ id: 'q', title: 'Series', completedDates: ['1994-12-30'], ...fields }, 0);
    const cases: [string, Task, string, string][] = [
      [
        'the last of a counted series on the skipped day',
        series({
          scheduledStart: '1994-12-27',
          deadline: '1994-12-27',
          recurrenceRule: rule({
            dtstart: '1994-12-24',
            allDay: true,
            rules: [{ frequency: 'daily', interval: 1, count: 8 }],
          }),
        }),
        '1994-12-27',
        '1995-01-01',
      ],
      [
        'a day field moved onto the skipped day in the first occurrence told',
        series({
          scheduledStart: '1994-12-22',
          deadline: '1994-12-30',
          recurrenceRule: rule({
            dtstart: '1994-12-24T00:30:00',
            rules: [{ frequency: 'daily', interval: 1 }],
          }),
        }),
        '1995-01-10',
        '1995-01-10',
      ],
      [
        'a reminder on the skipped day',
        series({
          reminderAt: '1994-12-31',
          taskType: 'reminder',
          recurrenceRule: rule({
            dtstart: '1994-12-24T00:30:00',
            rules: [{ frequency: 'daily', interval: 1 }],
          }),
        }),
        '1994-12-24',
        '1994-12-25',
      ],
    ];
    it.each(cases)('%s', (_, task, from, to) => {
      expect(occurrenceDaysInRange(task, from, to, occurrenceQuery())).toEqual(
        occurrencesInRange(task, from, to),
      );
    });
    it('all through one shared query', () => {
      const query = occurrenceQuery();
      for (const [name, task, from, to] of cases)
        expect(occurrenceDaysInRange(task, from, to, query), name).toEqual(
          occurrencesInRange(task, from, to),
        );
    });
  },
  ['Pacific/Kiritimati'],
);
