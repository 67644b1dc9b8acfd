import { describe, expect, it } from 'vitest';
import type { RecurrenceRule } from '../../model/recurrenceRule';
import { createTask, type Task } from '../../model/task';
import { describeInTimeZones } from '../../testing/timeZones';
import {
  alignNewRuleAllDay,
  calendarRange,
  dayOfValue,
  defaultGoalTarget,
  fromDateTimeInput,
  newTaskDefaults,
  reconcileReminderFields,
  setAllDay,
  switchTaskType,
  toDateTimeInput,
} from './taskForms';
import {
  clockLabel,
  dayLabel,
  dueLabel,
  formatGoalNumber,
  shortDateLabel,
  timeRangeLabel,
} from './taskLabels';

const zones = ['Asia/Taipei', 'America/New_York', 'Pacific/Auckland'];
const task = (fields: Partial<Task>): Task =>
  createTask({ id: 't', title: 'Task', ...fields }, Date.UTC(2026, 0, 1));

describeInTimeZones(
  'calendar ranges and input conversions',
  () => {
    it('spans whole weeks around a month, a week or a day', () => {
      const cases: [string, 'month' | 'week' | 'day', 'monday' | 'sunday', string, string, number][] = [
        ['2026-02-14', 'month', 'monday', '2026-01-26', '2026-03-01', 35],
        ['2026-02-14', 'month', 'sunday', '2026-02-01', '2026-02-28', 28],
        ['2026-03-08', 'week', 'monday', '2026-03-02', '2026-03-08', 7],
        ['2026-03-08', 'week', 'sunday', '2026-03-08', '2026-03-14', 7],
        ['2026-11-01', 'month', 'monday', '2026-10-26', '2026-12-06', 42],
        ['2026-04-05', 'day', 'monday', '2026-04-05', '2026-04-05', 1],
      ];
      for (const [day, mode, start, first, last, count] of cases) {
        const range = calendarRange(day, mode, start);
        expect([range.first, range.last, range.days.length], `${day} ${mode} ${start}`).toEqual([
          first,
          last,
          count,
        ]);
        expect(new Set(range.days).size).toBe(count);
      }
    });

    it('converts stored values to and from input texts', () => {
      const instant = '2026-03-05T08:30:00.000Z';
      const local = new Date(instant);
      const pad = (n: number) => String(n).padStart(2, '0');
      const localText = `${local.getFullYear()}-${pad(local.getMonth() + 1)}-${pad(local.getDate())}T${pad(local.getHours())}:${pad(local.getMinutes())}`;
      const cases: [string | undefined, string][] = [
        [undefined, ''],
        ['', ''],
        ['2026-03-05', '2026-03-05T00:00'],
        ['2026-03-05T08:30:00', '2026-03-05T08:30'],
        [instant, localText],
        ['2026-03-05T08:30:00+09:00', toDateTimeInput(new Date('2026-03-04T23:30:00Z').toISOString())],
        ['2026-02-30T08:30:00Z', ''],
      ];
      for (const [value, expected] of cases) expect(toDateTimeInput(value), String(value)).toBe(expected);
      expect(fromDateTimeInput('')).toBeUndefined();
      expect(fromDateTimeInput('2026-03-05T08:30')).toBe('2026-03-05T08:30:00');
      expect(fromDateTimeInput('2026-03-05')).toBe('2026-03-05');
      expect(dayOfValue('2026-03-05T23:30:00')).toBe('2026-03-05');
      expect(dayOfValue('nonsense')).toBe('');
    });
  },
  zones,
);

describeInTimeZones(
  'the all-day switch',
  () => {
    it('times an all-day span from 09:00 with the estimate as its length', () => {
      const allDay = task({
        calendarAllDay: true,
        scheduledStart: '2026-03-05',
        startTime: '2026-03-05',
        scheduledEnd: '2026-03-07',
        endTime: '2026-03-07',
        estimatedMinutes: 25,
      });
      expect(setAllDay(allDay, false)).toMatchObject({
        calendarAllDay: false,
        scheduledStart: '2026-03-05T09:00:00',
        startTime: '2026-03-05T09:00:00',
        scheduledEnd: '2026-03-07T09:25:00',
        endTime: '2026-03-07T09:25:00',
      });
      for (const estimate of [0, -5, Number.NaN]) {
        expect(setAllDay({ ...allDay, estimatedMinutes: estimate }, false).endTime).toBe(
          '2026-03-07T10:00:00',
        );
      }
      // An end on the start day lands after the start.
      expect(setAllDay({ ...allDay, scheduledEnd: '2026-03-05', endTime: '2026-03-05' }, false).endTime).toBe(
        '2026-03-05T09:25:00',
      );
    });

    it('keeps only days when switched to all-day, and removes what does not parse', () => {
      const timed = task({
        scheduledStart: '2026-03-05T22:00:00',
        startTime: '2026-03-05T22:00:00',
        scheduledEnd: 'garbage',
        endTime: '2026-03-06T01:00:00',
      });
      const allDay = setAllDay(timed, true);
      expect(allDay).toMatchObject({
        calendarAllDay: true,
        scheduledStart: '2026-03-05',
        endTime: '2026-03-06',
      });
      expect(allDay).not.toHaveProperty('scheduledEnd');
    });

    it('converts a repeat rule along with the task and moves its clock to the new start', () => {
      const rule: RecurrenceRule = {
        version: 1,
        dtstart: '2026-03-05',
        allDay: true,
        rules: [{ frequency: 'daily', interval: 1 }],
      };
      const timed = setAllDay(
        task({ calendarAllDay: true, startTime: '2026-03-05', recurrenceRule: rule }),
        false,
      );
      expect(timed.recurrenceRule).toEqual({ version: 1, dtstart: '2026-03-05T09:00:00', rules: rule.rules });
      expect(setAllDay(timed, true).recurrenceRule).toEqual({ ...rule });
    });
  },
  zones,
);

describe('type switch, clean-up on save and new rules', () => {
  it('switches between schedule and reminder carrying the time over', () => {
    const cases: [Partial<Task>, 'schedule' | 'reminder', Partial<Task>][] = [
      [
        { startTime: '2026-03-05T09:00:00' },
        'reminder',
        { taskType: 'reminder', taskCategory: 'reminder', reminderAt: '2026-03-05T09:00:00' },
      ],
      [
        { startTime: '2026-03-05T09:00:00', reminderAt: '2026-03-04T20:00:00' },
        'reminder',
        { reminderAt: '2026-03-04T20:00:00' },
      ],
      [
        { taskType: 'reminder', reminderAt: '2026-03-05' },
        'schedule',
        { taskType: 'schedule', scheduledStart: '2026-03-05', startTime: '2026-03-05', calendarAllDay: true },
      ],
      [
        { taskType: 'reminder', reminderAt: '2026-03-05T07:00:00', calendarAllDay: false },
        'schedule',
        { startTime: '2026-03-05T07:00:00', calendarAllDay: false },
      ],
    ];
    for (const [fields, type, expected] of cases)
      expect(switchTaskType(task(fields), type)).toMatchObject(expected);
  });

  it('cleans the time fields of new and changed tasks only', () => {
    const schedule = task({
      taskCategory: 'schedule',
      startTime: '2026-03-05T09:00:00',
      scheduledStart: '2026-03-05T09:00:00',
      endTime: '2026-03-05T10:00:00',
      reminderAt: '2026-03-05T08:00:00',
      deadline: '2026-03-06T18:00:00',
    });
    expect(reconcileReminderFields(schedule, schedule, false)).toBe(schedule);

    const turned = reconcileReminderFields(
      { ...schedule, taskType: 'reminder', reminderAt: undefined },
      schedule,
      false,
    );
    expect(turned).toMatchObject({ reminderAt: '2026-03-05T09:00:00', deadline: '2026-03-06T18:00:00' });
    for (const field of ['startTime', 'scheduledStart', 'endTime', 'scheduledEnd'])
      expect(turned, field).not.toHaveProperty(field);

    const newReminder = reconcileReminderFields(
      task({ taskType: 'reminder', deadline: '2026-03-06T18:00:00' }),
      undefined,
      true,
    );
    expect(newReminder).toMatchObject({ reminderAt: '2026-03-06T18:00:00' });
    expect(newReminder).not.toHaveProperty('deadline');

    const start = {
      startTime: '2026-03-05T09:00:00',
      deadline: '2026-03-06T18:00:00',
      reminderAt: '2026-03-05T08:00:00',
    };
    expect(reconcileReminderFields(task({ ...start, taskCategory: 'list' }), undefined, true)).toMatchObject({
      deadline: start.deadline,
    });
    for (const purpose of ['schedule', 'one_time'] as const) {
      const saved = reconcileReminderFields(task({ ...start, taskCategory: purpose }), undefined, true);
      expect(saved, purpose).not.toHaveProperty('deadline');
      expect(saved, purpose).not.toHaveProperty('reminderAt');
    }
  });

  it('aligns a newly chosen rule with the task: the start clock when timed, all-day when all-day', () => {
    const rule: RecurrenceRule = {
      version: 1,
      dtstart: '2026-03-05T00:00:00',
      rules: [{ frequency: 'weekly', interval: 1 }],
    };
    const timed = alignNewRuleAllDay(
      task({ startTime: '2026-03-05T14:15:00', recurrenceRule: rule }),
      task({}),
    );
    expect(timed.recurrenceRule?.dtstart).toBe('2026-03-05T14:15:00');
    const allDay = alignNewRuleAllDay(
      task({ startTime: '2026-03-05', calendarAllDay: true, recurrenceRule: rule }),
      task({}),
    );
    expect(allDay.recurrenceRule).toMatchObject({ dtstart: '2026-03-05', allDay: true });
    const kept = task({ startTime: '2026-03-05T14:15:00', recurrenceRule: rule });
    expect(alignNewRuleAllDay(kept, kept)).toBe(kept);
  });

  it('defaults a goal outcome and a new task per page', () => {
    expect(
      defaultGoalTarget(task({ title: ' Run 10 km ', structure: { goal: { target: ' ' } } })).structure,
    ).toMatchObject({
      kind: 'goal',
      goal: { target: 'Run 10 km' },
    });
    const noTitle = task({ title: ' ', structure: { goal: { target: '' } } });
    expect(defaultGoalTarget(noTitle)).toBe(noTitle);
    const now = Date.UTC(2026, 2, 5);
    expect(newTaskDefaults('goals', undefined, now)).toMatchObject({
      structure: { goal: { target: '' } },
      notificationNotifyAtEnd: false,
    });
    expect(newTaskDefaults('calendar', '2026-03-09', now)).toMatchObject({
      startTime: '2026-03-09',
      scheduledStart: '2026-03-09',
      calendarAllDay: true,
    });
    expect(newTaskDefaults('today', '2026-03-09', now)).not.toHaveProperty('startTime');
  });
});

describeInTimeZones(
  'labels',
  () => {
    it('writes days, dates, clocks and ranges through the locale', () => {
      const meeting = task({ scheduledStart: '2026-03-05T09:00:00', scheduledEnd: '2026-03-05T10:00:00' });
      const night = task({ scheduledStart: '2026-03-05T22:00:00', scheduledEnd: '2026-03-06T01:00:00' });
      const cases: [string, string, string][] = [
        ['dayLabel', dayLabel('2026-03-05', 'en-US'), 'Mar 5'],
        ['long dayLabel', dayLabel('2026-03-05', 'en-US', true), 'Thursday, March 5'],
        ['shortDateLabel this year', shortDateLabel('2026-03-05T10:00:00', 'en-US', '2026-07-01'), 'Mar 5'],
        [
          'shortDateLabel another year',
          shortDateLabel('2025-12-31T10:00:00', 'en-US', '2026-07-01'),
          'Dec 31, 2025',
        ],
        ['24h clock', clockLabel(meeting, 'en-US', '24h'), '09:00'],
        ['12h clock', clockLabel(meeting, 'en-GB', '12h'), '9:00 am'],
        ['locale clock', clockLabel(meeting, 'en-US', undefined), '9:00 AM'],
        ['all-day has no clock', clockLabel({ ...meeting, calendarAllDay: true }, 'en-US', '24h'), ''],
        ['range in a day', timeRangeLabel(meeting, 'en-US', '24h'), '09:00 – 10:00'],
        ['range into the next day', timeRangeLabel(night, 'en-US', '24h'), '22:00 – Mar 6 01:00'],
        [
          'range of a reminder',
          timeRangeLabel(
            { ...meeting, taskType: 'reminder', reminderAt: '2026-03-05T08:00:00' },
            'en-US',
            '24h',
          ),
          '08:00',
        ],
        [
          'end before start',
          timeRangeLabel({ ...meeting, scheduledEnd: '2026-03-05T08:00:00' }, 'en-US', '24h'),
          '09:00',
        ],
      ];
      for (const [name, actual, expected] of cases)
        expect(actual.replace(/[\u2009\u202f]/g, ' '), name).toBe(expected);
    });

    it('writes the due text only for a timed deadline, with its day when another day', () => {
      const copy = { dueAt: 'Due {time}' };
      const due = task({ deadline: '2026-03-06T18:00:00' });
      expect(dueLabel(due, 'en-US', copy, '2026-03-06', '24h')).toBe('Due 18:00');
      expect(dueLabel(due, 'en-US', copy, '2026-03-05', '24h')).toBe('Due Mar 6 18:00');
      expect(dueLabel(due, 'en-US', copy, undefined, '24h')).toBe('Due 18:00');
      expect(dueLabel(task({ deadline: '2026-03-06' }), 'en-US', copy, undefined, '24h')).toBe('');
      expect(dueLabel({ ...due, calendarAllDay: true }, 'en-US', copy, undefined, '24h')).toBe('');
    });
  },
  zones,
);

it('writes goal numbers with en-US grouping and at most two decimals', () => {
  expect([1234567.891, 3.14159, 2, -0.5].map(formatGoalNumber)).toEqual([
    '1,234,567.89',
    '3.14',
    '2',
    '-0.5',
  ]);
});
