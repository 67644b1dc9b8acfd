// Habits: tasks that carry a list of check-in stamps. Streaks, today's count
// and the seven-day strip are counted on local calendar days; the time is an
// argument.

import { localDayKeyOfTime, parseDayOrDateTime } from '../../model/dayKey';
import type { Task } from '../../model/task';
import { collator } from '../../model/intl';

const DAY_ONLY = /^\d{4}-\d{2}-\d{2}$/;

export interface HabitView {
  id: string;
  title: string;
  checkIns: string[];
  dailyTargetCount?: number;
  archived: boolean;
  deletedAt?: unknown;
  updatedAt?: string;
  task: Task;
}

export interface HabitStats {
  totalCount: number;
  todayCount: number;
  currentStreak: number;
  longestStreak: number;
  activeDays: number;
}

const textsOf = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];

/**
 * A habit has check-ins or a daily target, or was made one in the editor (purpose "habit"): without
 * the last, a habit could never get its first check-in, since this panel is where check-ins are made.
 */
export function isHabitTask(task: Task): boolean {
  const target = task.dailyTargetCount;
  return (
    task.taskCategory === 'habit' ||
    textsOf(task.checkIns).length > 0 ||
    (typeof target === 'number' && target > 0)
  );
}

/** The local day a check-in belongs to, or undefined. */
export function checkInDay(text: string): string | undefined {
  const trimmed = text.trim();
  if (DAY_ONLY.test(trimmed)) return trimmed;
  const moment = Date.parse(trimmed);
  if (Number.isFinite(moment)) return localDayKeyOfTime(moment);
  const local = parseDayOrDateTime(trimmed);
  return local ? localDayKeyOfTime(local.getTime()) : undefined;
}

export function addCheckIn(checkIns: readonly string[], time: string): string[] {
  return [...checkIns, time].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function removeCheckIn(checkIns: readonly string[], value: string): string[] {
  const index = checkIns.lastIndexOf(value);
  return index < 0 ? [...checkIns] : [...checkIns.slice(0, index), ...checkIns.slice(index + 1)];
}

function shiftDay(day: string, offset: number): string {
  const [year, month, date] = day.split('-').map(Number);
  const shifted = new Date(Date.UTC(year, month - 1, date + offset));
  return shifted.toISOString().slice(0, 10);
}

export function habitStats(checkIns: readonly string[], now: number): HabitStats {
  const counts = new Map<string, number>();
  for (const entry of checkIns) {
    const day = checkInDay(entry);
    if (day) counts.set(day, (counts.get(day) ?? 0) + 1);
  }
  const today = localDayKeyOfTime(now);
  const days = [...counts.keys()].sort();
  let longest = 0;
  let run = 0;
  days.forEach((day, index) => {
    run = index > 0 && shiftDay(days[index - 1], 1) === day ? run + 1 : 1;
    longest = Math.max(longest, run);
  });
  let current = 0;
  let cursor = counts.has(today) ? today : shiftDay(today, -1);
  while (counts.has(cursor)) {
    current += 1;
    cursor = shiftDay(cursor, -1);
  }
  return {
    totalCount: checkIns.length,
    todayCount: counts.get(today) ?? 0,
    currentStreak: current,
    longestStreak: longest,
    activeDays: counts.size,
  };
}

export const dailyTarget = (habit: Pick<HabitView, 'dailyTargetCount'>) =>
  Math.max(
    1,
    typeof habit.dailyTargetCount === 'number' && Number.isFinite(habit.dailyTargetCount)
      ? habit.dailyTargetCount
      : 1,
  );

export function habitDoneToday(
  habit: Pick<HabitView, 'checkIns' | 'dailyTargetCount'>,
  now: number,
): boolean {
  return habitStats(habit.checkIns, now).todayCount >= dailyTarget(habit);
}

export function habitWeekStrip(
  checkIns: readonly string[],
  days = 7,
  now = 0,
): Array<{ dateKey: string; count: number }> {
  const today = localDayKeyOfTime(now);
  const counts = new Map<string, number>();
  for (const entry of checkIns) {
    const day = checkInDay(entry);
    if (day) counts.set(day, (counts.get(day) ?? 0) + 1);
  }
  return Array.from({ length: days }, (_, index) => {
    const dateKey = shiftDay(today, index - days + 1);
    return { dateKey, count: counts.get(dateKey) ?? 0 };
  });
}

export function habitTotals(habits: readonly HabitView[], now: number): { total: number; doneToday: number } {
  return { total: habits.length, doneToday: habits.filter((habit) => habitDoneToday(habit, now)).length };
}

export function sortHabits(habits: readonly HabitView[], now: number, locale = 'en'): HabitView[] {
  const order = collator(locale);
  return habits
    .map((habit) => ({
      habit,
      done: habitDoneToday(habit, now),
      streak: habitStats(habit.checkIns, now).currentStreak,
    }))
    .sort(
      (a, b) =>
        Number(a.done) - Number(b.done) || b.streak - a.streak || order.compare(a.habit.title, b.habit.title),
    )
    .map((entry) => entry.habit);
}

/** Today's latest check-in in text order, the one an undo removes. */
export function latestCheckInToday(checkIns: readonly string[], now: number): string | undefined {
  const today = localDayKeyOfTime(now);
  let latest: string | undefined;
  for (const entry of checkIns)
    if (checkInDay(entry) === today && (latest === undefined || entry > latest)) latest = entry;
  return latest;
}

/** The habits among tasks that are neither deleted nor archived. */
export function habitViews(tasks: readonly Task[]): HabitView[] {
  return tasks
    .filter((task) => !task.deletedAt && !task.archivedAt && isHabitTask(task))
    .map((task) => ({
      id: task.id,
      title: task.title,
      checkIns: textsOf(task.checkIns),
      dailyTargetCount:
        typeof task.dailyTargetCount === 'number' && Number.isFinite(task.dailyTargetCount)
          ? task.dailyTargetCount
          : undefined,
      archived: Boolean(task.archivedAt),
      deletedAt: task.deletedAt,
      updatedAt: task.updatedAt,
      task,
    }));
}
