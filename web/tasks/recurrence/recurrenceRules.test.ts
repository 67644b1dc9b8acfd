import { describe, expect, it } from 'vitest';
import {
  normalizeRecurrenceRule,
  type RecurrenceRule,
  type RecurrenceRulePart,
} from '../../model/recurrenceRule';
import { createTask, type Task } from '../../model/task';
import { describeInTimeZones } from '../../testing/timeZones';
import { englishCopy } from '../copy/copyTables';
import type { TaskWorkspaceCopy } from '../copy';
import {
  describeRule,
  isSimpleRule,
  ruleFromLegacyRepeat,
  setRuleAllDay,
  weekdayGroupOf,
  withRecurrenceRule,
} from './recurrenceRules';

const copy: TaskWorkspaceCopy = {
  ...englishCopy,
  weekdayNames: ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'],
};

const rule = (part: Partial<RecurrenceRulePart>, extra: Partial<RecurrenceRule> = {}): RecurrenceRule => ({
  version: 1,
  dtstart: '2026-01-05',
  allDay: true,
  rules: [{ frequency: 'monthly', interval: 1, ...part }],
  ...extra,
});

describe('which rules the editor can show', () => {
  it('accepts and refuses by the shape of the one part', () => {
    const weekdays = [1, 2, 3, 4, 5].map((day) => ({ day }));
    const cases: [string, RecurrenceRule, boolean][] = [
      ['daily', rule({ frequency: 'daily' }), true],
      ['daily with weekdays', rule({ frequency: 'daily', byWeekday: [{ day: 1 }] }), false],
      ['weekly on two days', rule({ frequency: 'weekly', byWeekday: [{ day: 1 }, { day: 3 }] }), true],
      ['monthly on the last Friday', rule({ byWeekday: [{ day: 5, ordinal: -1 }] }), true],
      ['monthly on every Monday', rule({ byWeekday: [{ day: 1 }] }), false],
      ['monthly on day -2', rule({ byMonthDay: [-2] }), false],
      ['monthly on days 1, 15 and the last', rule({ byMonthDay: [1, 15, -1] }), true],
      ['the last weekday of the month', rule({ byWeekday: weekdays, bySetPosition: [-1] }), true],
      ['the third weekday of the month', rule({ byWeekday: weekdays, bySetPosition: [3] }), true],
      ['a set position of 6', rule({ byWeekday: weekdays, bySetPosition: [6] }), false],
      [
        'a set position without a group',
        rule({ byWeekday: [{ day: 1 }, { day: 2 }], bySetPosition: [1] }),
        false,
      ],
      ['monthly with months', rule({ byMonth: [3], byMonthDay: [1] }), false],
      ['yearly on 5 March', rule({ frequency: 'yearly', byMonth: [3], byMonthDay: [5] }), true],
      [
        'yearly with weekdays and no months',
        rule({ frequency: 'yearly', byWeekday: [{ day: 1, ordinal: 1 }] }),
        false,
      ],
      ['month days with weekdays', rule({ byMonthDay: [1], byWeekday: [{ day: 1, ordinal: 1 }] }), false],
      ['year days', rule({ frequency: 'yearly', byYearDay: [100] }), false],
      ['working days', { ...rule({ frequency: 'daily', chinaDays: 'workday' }), version: 2 }, false],
      [
        'two parts',
        {
          ...rule({}),
          rules: [
            { frequency: 'daily', interval: 1 },
            { frequency: 'weekly', interval: 1 },
          ],
        },
        false,
      ],
    ];
    for (const [name, value, fits] of cases) expect(isSimpleRule(value), name).toBe(fits);
  });

  it('names the weekday groups only when the days match exactly and carry no ordinal', () => {
    expect(weekdayGroupOf({ frequency: 'monthly', interval: 1, byWeekday: [{ day: 6 }, { day: 0 }] })).toBe(
      'weekendDay',
    );
    expect(
      weekdayGroupOf({
        frequency: 'monthly',
        interval: 1,
        byWeekday: [0, 1, 2, 3, 4, 5, 6].map((day) => ({ day })),
      }),
    ).toBe('day');
    expect(
      weekdayGroupOf({ frequency: 'monthly', interval: 1, byWeekday: [{ day: 6, ordinal: 1 }, { day: 0 }] }),
    ).toBeUndefined();
  });
});

describe('rule summaries', () => {
  it('writes one line per part with labelled items', () => {
    const cases: [RecurrenceRule, string[]][] = [
      [
        rule({ byWeekday: [1, 2, 3, 4, 5].map((day) => ({ day })), bySetPosition: [-1] }),
        ['Every 1 months · Weekday pattern: Last Weekday'],
      ],
      [
        rule({ byMonthDay: [1, -1, -3], count: 4 }),
        ['Every 1 months · Dates: 1, Last day of month, Last 3 · Ends after 4 repeats'],
      ],
      [
        rule({ frequency: 'yearly', interval: 2, byMonth: [1, 3], byWeekday: [{ day: 1, ordinal: 2 }] }),
        ['Every 2 years · Jan, Mar · Weekday pattern: 2 Monday'],
      ],
      [
        rule({
          frequency: 'yearly',
          byYearDay: [1, 100],
          byWeekNo: [20],
          bySetPosition: [2],
          byWeekday: [{ day: 0 }],
        }),
        [
          'Every 1 years · Sunday · Days of year: 1, 100 · Weeks of year: 20 · Positions among matching dates: 2',
        ],
      ],
      [
        {
          version: 1,
          dtstart: '2026-01-05T09:00:00',
          timeZone: 'Asia/Tokyo',
          rules: [{ frequency: 'daily', interval: 1, until: '2026-03-31T14:59:59Z' }],
        },
        ['Every 1 days · Repeat until: Mar 31, 2026'],
      ],
    ];
    for (const [value, lines] of cases) expect(describeRule(value, copy, 'en-US')).toEqual(lines);
  });
});

describeInTimeZones(
  'rules from the older repeat fields',
  () => {
    const base = (fields: Partial<Task>) =>
      createTask({ id: 't', title: 'T', ...fields }, Date.UTC(2026, 0, 1));

    it('turns a weekly task at 09:30 into a timed rule on its weekdays and drops an end before the start', () => {
      const task = base({
        recurrenceFrequency: 'weekly',
        recurringDays: [3, 1],
        startTime: '2026-01-05T09:30:00',
        scheduledStart: '2026-01-05T09:30',
        recurrenceEndDate: '2026-01-01',
      });
      const made = ruleFromLegacyRepeat(task);
      expect(made).toEqual({
        version: 1,
        dtstart: '2026-01-05T09:30:00',
        rules: [{ frequency: 'weekly', interval: 1, byWeekday: [{ day: 1 }, { day: 3 }] }],
      });
      expect(made.allDay).toBeUndefined();
    });

    it('fills monthly and yearly days from the start and keeps an all-day start a day', () => {
      const monthly = ruleFromLegacyRepeat(
        base({ startTime: '2026-03-31', calendarAllDay: true }),
        'monthly',
      );
      expect(monthly).toMatchObject({ dtstart: '2026-03-31', allDay: true, rules: [{ byMonthDay: [31] }] });
      const yearly = ruleFromLegacyRepeat(
        base({ startTime: '2026-03-31T08:00:00', recurrenceEndDate: '2027-01-01', yearlyMonth: 4 }),
        'yearly',
      );
      expect(yearly.rules[0]).toEqual({
        frequency: 'yearly',
        interval: 1,
        byMonth: [4],
        byMonthDay: [31],
        until: '2027-01-01',
      });
      const reminder = ruleFromLegacyRepeat(
        base({ taskType: 'reminder', reminderAt: '2026-02-02T07:15:00', startTime: '2026-02-03T09:00:00' }),
        'daily',
      );
      expect(reminder.dtstart).toBe('2026-02-02T07:15:00');
    });

    it('starts at the present local time without any start', () => {
      const made = ruleFromLegacyRepeat(base({}), 'daily', new Date(2026, 4, 6, 14, 45, 10).getTime());
      expect(made.dtstart).toBe('2026-05-06T14:45:10');
      expect(normalizeRecurrenceRule(made)).toEqual(made);
    });

    it('writes a rule into a task and clears the older fields', () => {
      const made = withRecurrenceRule(
        base({
          recurrenceFrequency: 'weekly',
          recurringDays: [1],
          monthlyDay: 3,
          recurrenceEndDate: '2026-09-01',
        }),
        rule({ frequency: 'yearly', byMonth: [2], byMonthDay: [1] }),
      );
      expect(made).toMatchObject({ recurrenceFrequency: 'yearly', recurrenceStartDate: '2026-01-05' });
      for (const field of ['recurringDays', 'monthlyDay', 'recurrenceEndDate', 'yearlyMonth', 'yearlyDay']) {
        expect(made, field).not.toHaveProperty(field);
      }
    });
  },
  ['Asia/Taipei', 'America/New_York', 'Pacific/Auckland'],
);

describe('all-day switch of a rule', () => {
  it('cuts or completes dtstart and the anchor, and drops the clock hints', () => {
    const timed: RecurrenceRule = {
      version: 1,
      dtstart: '2026-01-05T09:30:00',
      clockAnchor: '2026-01-12T09:30:00',
      clockHints: { startTime: { value: '2026-01-12T01:30:00.000Z', wall: '2026-01-12T09:30:00' } },
      rules: [{ frequency: 'daily', interval: 1 }],
    };
    const allDay = setRuleAllDay(timed, true);
    expect(allDay).toEqual({
      version: 1,
      dtstart: '2026-01-05',
      clockAnchor: '2026-01-12',
      allDay: true,
      rules: timed.rules,
    });
    expect(normalizeRecurrenceRule(allDay)).toEqual(allDay);
    const back = setRuleAllDay(allDay, false);
    expect(back).toEqual({
      version: 1,
      dtstart: '2026-01-05T00:00:00',
      clockAnchor: '2026-01-12T00:00:00',
      rules: timed.rules,
    });
    expect(normalizeRecurrenceRule(back)).toEqual(back);
  });
});
