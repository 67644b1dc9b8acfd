import { describe, expect, it } from 'vitest';
import { buildTask } from '../../testing/workspaceBuilders';
import { describeInTimeZones } from '../../testing/timeZones';
import {
  completionRecords,
  currentCompletionStreak,
  earliestReviewYear,
  heatLevel,
  yearReview,
} from './yearReview';

/** A seeded account: a daily series, a moved occurrence, one-off tasks, a goal, a parcel and a copy. */
function seededTasks() {
  return [
    buildTask({
      id: 'run',
      title: 'Run',
      category: '健康',
      recurrenceFrequency: 'daily',
      recurrenceStartDate: '2026-03-01',
      startTime: '2026-03-01T07:00',
      completedDates: ['2026-03-01', '2026-03-02', '2026-03-03', '2026-03-04', '2026-03-05', '2026-03-07'],
    }),
    // An occurrence copy of the series: counted once, through the series.
    buildTask({ id: 'run::2026-03-01', title: 'Run', isCompleted: true, completedDates: ['2026-03-01'] }),
    buildTask({
      id: 'weekly',
      title: 'Review',
      category: '工作',
      recurrenceFrequency: 'weekly',
      recurringDays: [0],
      recurrenceStartDate: '2026-05-03',
      startTime: '2026-05-03T09:00',
      recurrenceState: {
        exceptions: {
          '2026-05-10': { task: { title: 'Review', category: '工作', startTime: '2026-05-12T09:00' } },
          '2026-05-17': { cancelled: true },
        },
        revisions: [],
      },
      completedDates: ['2026-05-10', '2026-05-17'],
    }),
    buildTask({
      id: 'once',
      title: 'Tax',
      category: '',
      isCompleted: true,
      updatedAt: '2026-04-15T12:00:00',
    }),
    buildTask({
      id: 'done-days',
      title: 'Paint',
      category: '生活',
      isCompleted: true,
      completedDates: ['2026-12-31'],
    }),
    buildTask({ id: 'open', title: 'Open', isCompleted: false, updatedAt: '2026-04-15T12:00:00' }),
    buildTask({
      id: 'goal',
      title: 'Goal',
      isCompleted: true,
      completedDates: ['2026-03-06'],
      structure: { goal: { target: 'x' } },
    } as never),
    buildTask({
      id: 'parcel',
      title: 'Parcel',
      isCompleted: true,
      completedDates: ['2026-03-06'],
      structure: { parcel: { codes: ['1-2-3'] } },
    } as never),
    buildTask({
      id: 'last-year',
      title: 'Old',
      isCompleted: true,
      completedDates: ['2025-12-31'],
      createdAt: '2019-05-01T00:00:00.000Z',
    }),
  ];
}

describeInTimeZones('year review', () => {
  it('gives the figures of a seeded account', () => {
    const records = completionRecords(seededTasks());
    const stats = yearReview(records, 2026, 'en');
    expect(stats.totalCompleted).toBe(9);
    expect(stats.daysActive).toBe(9);
    expect(stats.longestStreak).toEqual({ days: 5, start: '2026-03-01', end: '2026-03-05' });
    expect(stats.months.map((m) => m.count)).toEqual([0, 0, 6, 1, 1, 0, 0, 0, 0, 0, 0, 1]);
    expect(stats.days).toHaveLength(365);
    expect(stats.days.filter((d) => d.count > 0).map((d) => d.date)).toEqual([
      '2026-03-01',
      '2026-03-02',
      '2026-03-03',
      '2026-03-04',
      '2026-03-05',
      '2026-03-07',
      '2026-04-15',
      '2026-05-12',
      '2026-12-31',
    ]);
    expect(stats.categories).toEqual([
      { category: '健康', count: 6 },
      { category: '', count: 1 },
      { category: '工作', count: 1 },
      { category: '生活', count: 1 },
    ]);
    expect(records.find((r) => r.id === 'weekly::2026-05-10')?.date).toBe('2026-05-12');
    expect(yearReview(records, 2025).totalCompleted).toBe(1);
    expect(yearReview(records, 2024)).toMatchObject({
      totalCompleted: 0,
      daysActive: 0,
      longestStreak: { days: 0, start: '', end: '' },
    });
  });

  it('keeps the picker between 1900 and last year at the latest, reaching back to the oldest task', () => {
    const tasks = seededTasks();
    const records = completionRecords(tasks);
    expect(earliestReviewYear(tasks, records, 2026)).toBe(2019);
    expect(earliestReviewYear([], [], 2026)).toBe(2025);
    expect(earliestReviewYear([buildTask({ createdAt: '1850-01-01T00:00:00.000Z' })], [], 2026)).toBe(2025);
    expect(earliestReviewYear([buildTask({ createdAt: '1900-06-01T12:00:00.000Z' })], [], 1900)).toBe(1900);
  });

  it('counts the current streak from today, or from yesterday when today has nothing yet', () => {
    const records = completionRecords(seededTasks());
    expect(currentCompletionStreak(records, '2026-03-05')).toBe(5);
    expect(currentCompletionStreak(records, '2026-03-06')).toBe(5);
    expect(currentCompletionStreak(records, '2026-03-08')).toBe(1);
    expect(currentCompletionStreak(records, '2026-03-09')).toBe(0);
  });
});

describe('year review limits', () => {
  it.each([1899, 10000, 2026.5, Number.NaN])('refuses the year %s', (year) => {
    expect(() => yearReview([], year)).toThrow('Invalid review year');
  });

  it('accepts 1900 and 9999, a leap year has 366 days', () => {
    expect(yearReview([], 1900).days).toHaveLength(365);
    expect(yearReview([], 9999).days.at(-1)?.date).toBe('9999-12-31');
    expect(yearReview([], 2028).days).toHaveLength(366);
  });

  it.each([
    [0, 10, 0],
    [1, 10, 1],
    [3, 10, 2],
    [10, 10, 4],
    [1, 0, 4],
  ])('a day with %s of at most %s completions has level %s', (count, max, level) => {
    expect(heatLevel(count, max)).toBe(level);
  });
});
