import { expect, it } from 'vitest';
import { todayAgenda, todayCounts, isOverdue, taskTimeLabel, agendaItemKey } from './agenda';
import {
  daysUntilGoalDue,
  exclusiveEndDate,
  goalPercent,
  isRecurringTask,
  nextVisibleOccurrenceDay,
  occurrencesInRange,
  occursOnDay,
  occurrenceTask,
  visibleDaysInRange,
} from './occurrences';
import { createTask, type Task } from './task';
import { describeInTimeZones } from '../testing/timeZones';

const task = (overrides: Partial<Task>): Task =>
  createTask({ id: 't', title: 'Task', createdAt: '2025-01-01T00:00:00.000Z', ...overrides }, Date.now());
const snapshot = {
  title: 'Moved',
  note: '',
  category: '',
  priority: 50,
  estimatedMinutes: 25,
  taskType: 'schedule' as const,
};
const days = (t: Task, from: string, to: string) =>
  occurrencesInRange(t, from, to).map((e) => e.occurrenceDay ?? e.visibleDays[0]);

describeInTimeZones(
  'occurrences',
  () => {
    it('follows the legacy repeat fields', () => {
      expect(
        days(
          task({ recurrenceFrequency: 'weekly', recurringDays: [], startTime: '2025-01-01' }),
          '2025-01-01',
          '2025-01-31',
        ),
      ).toEqual([]);
      expect(
        days(
          task({ recurrenceFrequency: 'monthly', monthlyDay: 31, startTime: '2025-01-31' }),
          '2025-04-01',
          '2025-05-31',
        ),
      ).toEqual(['2025-05-31']);
      expect(
        days(
          task({ recurrenceFrequency: 'yearly', yearlyMonth: 2, yearlyDay: 29, startTime: '2024-02-29' }),
          '2024-01-01',
          '2028-12-31',
        ),
      ).toEqual(['2024-02-29', '2028-02-29']);
      expect(isRecurringTask(task({ recurrenceFrequency: '' }))).toBe(false);
    });

    it('applies exceptions, cancellations and stopped revisions', () => {
      const series = task({
        recurrenceFrequency: 'daily',
        startTime: '2025-03-01T09:00',
        recurrenceStartDate: '2025-03-01',
        recurrenceState: {
          exceptions: {
            '2025-02-27': { task: { ...snapshot, startTime: '2025-02-27T10:00' } },
            '2025-03-02': { cancelled: true },
            '2025-03-06': { task: snapshot },
          },
          revisions: [{ from: '2025-03-05', task: {}, stopped: true }],
        },
      });
      expect(days(series, '2025-02-25', '2025-03-10')).toEqual([
        '2025-02-27',
        '2025-03-01',
        '2025-03-03',
        '2025-03-04',
      ]);
      expect(occurrenceTask(series, '2025-02-27')).toMatchObject({ id: 't::2025-02-27', title: 'Moved' });
      expect(occursOnDay(series, '2025-03-06')).toBe(false);
    });

    it('shows spans over the days they cover', () => {
      const night = task({ startTime: '2025-03-01T22:00', endTime: '2025-03-02T02:00' });
      expect(visibleDaysInRange(night, '2025-02-01', '2025-04-01')).toEqual(['2025-03-01', '2025-03-02']);
      const midnight = task({ startTime: '2025-03-01T22:00', endTime: '2025-03-02T00:00' });
      expect(visibleDaysInRange(midnight, '2025-02-01', '2025-04-01')).toEqual(['2025-03-01']);
      const allDay = task({ startTime: '2025-03-01', endTime: '2025-03-03' });
      expect(visibleDaysInRange(allDay, '2025-02-01', '2025-04-01')).toEqual([
        '2025-03-01',
        '2025-03-02',
        '2025-03-03',
      ]);
      const end = exclusiveEndDate(allDay, new Date(2025, 2, 1));
      expect([end.getDate(), end.getHours()]).toEqual([4, 0]);
      const reminder = task({ taskType: 'reminder', reminderAt: '2025-03-01T08:00', deadline: '2025-03-05' });
      expect(visibleDaysInRange(reminder, '2025-02-01', '2025-04-01')).toEqual(['2025-03-01']);
      const schedule = task({ startTime: '2025-03-01T08:00', deadline: '2025-03-05' });
      expect(visibleDaysInRange(schedule, '2025-02-01', '2025-04-01')).toEqual(['2025-03-01', '2025-03-05']);
      expect(occurrencesInRange(task({}), '2025-01-01', '2025-12-31')).toEqual([]);
    });

    it('shows undated repeating tasks on each day and writes moved times as local wall clocks', () => {
      expect(
        days(
          task({ recurrenceFrequency: 'daily', createdAt: '2025-03-01T12:00:00.000Z' }),
          '2025-03-05',
          '2025-03-06',
        ),
      ).toEqual(['2025-03-05', '2025-03-06']);
      const zoned = task({
        recurrenceFrequency: 'daily',
        startTime: '2025-03-01T09:00:00+08:00',
        recurrenceStartDate: '2025-03-01',
      });
      const [entry] = occurrencesInRange(zoned, '2025-03-10', '2025-03-10');
      const original = new Date('2025-03-01T09:00:00+08:00');
      expect(entry.task.startTime).toMatch(/^2025-03-\d\dT\d\d:\d\d:\d\d$/);
      expect(entry.task.startTime!.slice(11)).toBe(`${String(original.getHours()).padStart(2, '0')}:00:00`);
    });

    it('finds the next visible occurrence', () => {
      const weekly = task({ recurrenceFrequency: 'weekly', recurringDays: [1], startTime: '2025-03-03' });
      expect(nextVisibleOccurrenceDay(weekly, '2025-03-04')).toBe('2025-03-10');
      const ruled = task({
        startTime: '2025-03-03',
        recurrenceRule: {
          version: 1,
          dtstart: '2025-03-03',
          allDay: true,
          rules: [{ frequency: 'monthly', interval: 1, byMonthDay: [31] }],
        },
      });
      expect(nextVisibleOccurrenceDay(ruled, '2025-04-01')).toBe('2025-05-31');
      expect(nextVisibleOccurrenceDay(task({ startTime: '2025-03-03' }), '2025-03-01')).toBeUndefined();
    });

    it('computes goal figures', () => {
      const goal = (g: Record<string, unknown>) => task({ structure: { goal: { target: 'Weight', ...g } } });
      expect(goalPercent(goal({ startValue: 80, targetValue: 60, currentValue: 70 }))).toBe(50);
      expect(goalPercent(goal({ startValue: 60, targetValue: 60, currentValue: 60 }))).toBe(100);
      expect(goalPercent(goal({ targetValue: 90, currentValue: 75 }))).toBe(83);
      expect(goalPercent(goal({ targetValue: 70, currentValue: 75 }))).toBe(0);
      expect(goalPercent(task({}))).toBeNull();
      expect(
        daysUntilGoalDue(task({ recurrenceFrequency: 'daily', deadline: '2025-03-10' }), '2025-03-01'),
      ).toBeNull();
      expect(daysUntilGoalDue(task({ deadline: '2025-03-10' }), '2025-03-12')).toBe(-2);
    });
  },
  ['UTC', 'America/New_York', 'Asia/Taipei', 'Pacific/Kiritimati', 'Pacific/Pago_Pago'],
);

describeInTimeZones('agenda', () => {
  it('counts and orders the day', () => {
    const a = task({ id: 'a', startTime: '2025-03-05T09:00' });
    const b = task({ id: 'b', startTime: '2025-03-05T10:00' });
    const c = task({ id: 'c', startTime: '2025-03-05T11:00' });
    const overdue = task({ id: 'late', startTime: '2025-03-04T22:00', endTime: '2025-03-05T00:00' });
    const doneYesterday = task({
      id: 'y',
      isCompleted: true,
      completedDates: ['2025-03-04'],
      startTime: '2025-03-04',
    });
    const doneToday = task({
      id: 'd',
      isCompleted: true,
      completedDates: ['2025-03-05'],
      startTime: '2025-03-01',
    });
    const notGoal = task({ id: 'g', startTime: '2025-03-05', structure: { goal: { target: '   ' } } });
    const series = task({
      id: 's',
      recurrenceFrequency: 'daily',
      startTime: '2020-01-01T08:00',
      completedDates: ['2025-03-05'],
    });
    const tasks = [a, b, c, overdue, doneYesterday, doneToday, notGoal, series];
    expect(isOverdue(overdue, '2025-03-05')).toBe(true);
    expect(isOverdue(series, '2025-03-05')).toBe(false);
    expect(todayCounts(tasks, '2025-03-05')).toEqual({ left: 5, done: 2 });
    const ordered = todayAgenda(tasks, '2025-03-05', ['b', 'a']);
    expect(ordered.pending.map(agendaItemKey).slice(0, 3)).toEqual(['b', 'a', 'late']);
    expect(ordered.done.map(agendaItemKey).sort()).toEqual(['d', 's::2025-03-05']);
    expect(todayAgenda(tasks, '2025-03-05').pending.map(agendaItemKey)[0]).toBe('late');
    expect(taskTimeLabel(task({ startTime: '2025-03-05T09:05', calendarAllDay: true }), 'en')).toBe('');
    expect(taskTimeLabel(task({ startTime: '2025-03-05T09:05' }), 'en')).toBe('9:05 AM');
  });
});

describeInTimeZones('clock labels', () => {
  it('read like a formatter made in the device zone, for every locale and stored form', () => {
    const fresh = (locale: string, text: string) => {
      const options = { hour: 'numeric', minute: '2-digit' } as const;
      let format: Intl.DateTimeFormat;
      try {
        format = new Intl.DateTimeFormat(locale, options);
      } catch {
        format = new Intl.DateTimeFormat('en', options);
      }
      return format.format(new Date(text.length === 16 ? `${text}:00` : text));
    };
    const times = [
      '2025-03-05T09:05',
      '2025-03-05T23:59:59',
      '2025-03-09T12:30:00.000Z',
      '2025-11-02T05:30:00.000Z',
      '2025-06-30T16:00:00+08:00',
    ];
    for (const locale of ['en', 'zh-TW', 'ar-EG', 'de', 'not a locale'])
      for (const startTime of times)
        expect(taskTimeLabel(task({ startTime }), locale), `${locale} ${startTime}`).toBe(
          fresh(locale, startTime),
        );
  });

  it('follow a change of the device zone after a first label', () => {
    const instant = task({ startTime: '2025-03-09T12:30:00.000Z' });
    const previous = process.env.TZ;
    try {
      process.env.TZ = 'UTC';
      expect(taskTimeLabel(instant, 'en-GB')).toBe('12:30');
      process.env.TZ = 'Asia/Taipei';
      expect(taskTimeLabel(instant, 'en-GB')).toBe('20:30');
    } finally {
      if (previous === undefined) delete process.env.TZ;
      else process.env.TZ = previous;
    }
  });
});
