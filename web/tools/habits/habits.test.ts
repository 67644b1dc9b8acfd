import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../../testing/timeZones';
import { buildTask } from '../../testing/workspaceBuilders';
import {
  addCheckIn,
  habitStats,
  habitViews,
  habitWeekStrip,
  isHabitTask,
  latestCheckInToday,
  removeCheckIn,
  sortHabits,
} from './habits';

const at = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime();
const iso = (y: number, m: number, d: number, h = 12) => new Date(at(y, m, d, h)).toISOString();

describeInTimeZones('habit statistics', () => {
  // 2024-03-11 is a Monday.
  const monToWed = () => [iso(2024, 3, 11), iso(2024, 3, 12, 8), iso(2024, 3, 13, 23)];
  it.each([
    ['Wednesday', 13, 3, 3, 1],
    ['Thursday before checking in', 14, 3, 3, 0],
    ['Friday', 15, 0, 3, 0],
  ])('Mon-Wed check-ins asked on %s', (_day, date, current, longest, today) => {
    expect(habitStats(monToWed(), at(2024, 3, date, 9))).toMatchObject({
      currentStreak: current,
      longestStreak: longest,
      todayCount: today,
      activeDays: 3,
    });
  });

  it('a plain day counts for that day, an unparseable text only in the total', () => {
    const stats = habitStats(['2024-03-13', 'garbage', iso(2024, 3, 13, 7)], at(2024, 3, 13));
    expect(stats).toEqual({
      totalCount: 3,
      todayCount: 2,
      currentStreak: 1,
      longestStreak: 1,
      activeDays: 1,
    });
  });

  it("the week strip runs oldest first to today; undo takes only today's latest", () => {
    const list = addCheckIn([iso(2024, 3, 12), iso(2024, 3, 13, 8)], iso(2024, 3, 13, 10));
    expect(habitWeekStrip(list, 3, at(2024, 3, 13)).map((entry) => entry.count)).toEqual([0, 1, 2]);
    expect(habitWeekStrip(list, 3, at(2024, 3, 13))[2].dateKey).toBe('2024-03-13');
    const latest = latestCheckInToday(list, at(2024, 3, 13))!;
    expect(latest).toBe(iso(2024, 3, 13, 10));
    expect(removeCheckIn(list, latest)).toEqual([iso(2024, 3, 12), iso(2024, 3, 13, 8)]);
    expect(latestCheckInToday(list, at(2024, 3, 14))).toBeUndefined();
    expect(removeCheckIn(['a', 'b', 'a'], 'a')).toEqual(['a', 'b']);
  });
});

describe('habit order', () => {
  it('a target of 3 with two check-ins today is not done and sorts first; then streak, then title', () => {
    const now = at(2024, 3, 13);
    const tasks = [
      buildTask({ id: 'done', title: 'A done', checkIns: [iso(2024, 3, 13)] }),
      buildTask({
        id: 'partial',
        title: 'Z partial',
        dailyTargetCount: 3,
        checkIns: [iso(2024, 3, 13, 8), iso(2024, 3, 13, 9)],
      }),
      buildTask({ id: 'b', title: 'b idle', checkIns: [iso(2024, 3, 1)] }),
      buildTask({ id: 'a', title: 'a idle', dailyTargetCount: 1 }),
      buildTask({ id: 'plain', title: 'Not a habit' }),
      buildTask({ id: 'gone', title: 'Gone', checkIns: ['2024-03-13'], deletedAt: '2024-03-13' }),
    ];
    expect(sortHabits(habitViews(tasks), now).map((habit) => habit.id)).toEqual([
      'partial',
      'a',
      'b',
      'done',
    ]);
  });
});

describe('isHabitTask', () => {
  it.each([
    ['the purpose "habit" alone', { taskCategory: 'habit' as const }, true],
    ['a check-in', { checkIns: ['2024-03-13'] }, true],
    ['a daily target', { dailyTargetCount: 2 }, true],
    ['a zero target and no check-ins', { dailyTargetCount: 0, checkIns: [] }, false],
    ['another purpose', { taskCategory: 'recurring' as const }, false],
  ])('%s → %s', (_label, fields, expected) => {
    expect(isHabitTask(buildTask({ title: 'T', ...fields }))).toBe(expected);
  });
});
