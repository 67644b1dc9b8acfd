// The year review: completions of the account's tasks turned into a yearly
// summary (totals, active days, the longest run of days, months, categories
// and a heat map). Series count once per completed day, on the day their
// occurrence actually took place; goals and parcel tasks never count.

import {
  localDayKeyOfTime,
  parseDayOrDateTime,
  shiftDayKey,
  splitOccurrenceId,
  strictDayKey,
  daysInMonth,
  formatDayKeyParts,
  type DayKey,
} from '../../model/dayKey';
import { isParcelTask, isRecurringTask, occurrenceTask, occursOnDay } from '../../model/occurrences';
import { isReminderTask, type Task } from '../../model/task';
import { collator } from '../../model/intl';

export const MIN_REVIEW_YEAR = 1900;
export const MAX_REVIEW_YEAR = 9999;
export const INVALID_REVIEW_YEAR = 'Invalid review year';

export interface CompletionRecord {
  id: string;
  date: DayKey;
  category: string;
}

export interface YearStats {
  year: number;
  totalCompleted: number;
  daysActive: number;
  longestStreak: { days: number; start: string; end: string };
  months: { month: number; count: number }[];
  days: { date: DayKey; count: number }[];
  categories: { category: string; count: number }[];
}

/** Goals and parcel tasks are not completions of the day's work. */
export function taskCounts(task: Task): boolean {
  return !task.structure?.goal && !isParcelTask(task);
}

const localDayOf = (value: unknown): DayKey | undefined => {
  const date = parseDayOrDateTime(value);
  return date ? localDayKeyOfTime(date.getTime()) : undefined;
};

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);

/** When a completed one-off task without completed days was done, as near as its fields tell. */
export function completionTimeOf(task: Task): string | undefined {
  const candidates: unknown[] = [task.updatedAt];
  if (isReminderTask(task) && parseDayOrDateTime(task.reminderAt)) candidates.push(task.reminderAt);
  for (const value of [task.deadline, task.endTime, task.scheduledEnd, task.startTime, task.scheduledStart]) {
    if (parseDayOrDateTime(value)) {
      candidates.push(value);
      break;
    }
  }
  candidates.push(task.createdAt);
  for (const value of candidates)
    if (text(value) !== undefined && parseDayOrDateTime(value)) return value as string;
  return undefined;
}

/** The local day an occurrence took place on (a moved occurrence counts where it was moved to). */
export function reviewDayOfOccurrence(task: Task, completedDay: DayKey): DayKey {
  const order = isReminderTask(task)
    ? [task.reminderAt, task.deadline]
    : [task.startTime, task.scheduledStart, task.deadline, task.reminderAt];
  for (const value of order) {
    const day = localDayOf(value);
    if (day !== undefined) return day;
  }
  return completedDay;
}

/** One record per completed task or completed series day, unique per id and day. */
export function completionRecords(tasks: readonly Task[]): CompletionRecord[] {
  const ids = new Set(tasks.map((task) => task.id));
  const records = new Map<string, CompletionRecord>();
  const add = (record: CompletionRecord) => {
    const key = `${record.id}\u0000${record.date}`;
    records.delete(key);
    records.set(key, record);
  };
  for (const task of tasks) {
    const split = splitOccurrenceId(task.id);
    const copy = split.day !== undefined;
    if (copy && ids.has(split.id)) continue;
    if (isRecurringTask(task) && !copy) {
      for (const value of Array.isArray(task.completedDates) ? task.completedDates : []) {
        const day = localDayOf(value);
        if (day === undefined) continue;
        if (task.recurrenceState?.exceptions?.[day]?.cancelled === true) continue;
        const occurrence = occursOnDay(task, day) ? occurrenceTask(task, day) : task;
        if (!taskCounts(occurrence)) continue;
        add({
          id: `${task.id}::${day}`,
          date: occurrence === task ? day : reviewDayOfOccurrence(occurrence, day),
          category: typeof occurrence.category === 'string' ? occurrence.category : '',
        });
      }
      continue;
    }
    if (task.isCompleted !== true || !taskCounts(task)) continue;
    const dates = Array.isArray(task.completedDates) ? task.completedDates : [];
    const values = dates.length > 0 ? dates : [completionTimeOf(task)];
    for (const value of values) {
      const day = localDayOf(value);
      if (day === undefined) continue;
      add({ id: task.id, date: day, category: typeof task.category === 'string' ? task.category : '' });
    }
  }
  return [...records.values()];
}

function checkYear(year: unknown): asserts year is number {
  if (
    typeof year !== 'number' ||
    !Number.isInteger(year) ||
    year < MIN_REVIEW_YEAR ||
    year > MAX_REVIEW_YEAR
  ) {
    throw new Error(INVALID_REVIEW_YEAR);
  }
}

/** Every day of a year, 1 January first. */
export function daysOfYear(year: number): DayKey[] {
  const days: DayKey[] = [];
  for (let month = 1; month <= 12; month += 1) {
    for (let day = 1; day <= daysInMonth(year, month); day += 1)
      days.push(formatDayKeyParts(year, month, day));
  }
  return days;
}

/** The year's figures; throws "Invalid review year" outside 1900..9999. */
export function yearReview(records: readonly CompletionRecord[], year: number, locale = 'en'): YearStats {
  checkYear(year);
  const prefix = `${String(year).padStart(4, '0')}-`;
  const seen = new Set<string>();
  const perDay = new Map<DayKey, number>();
  const months = Array.from({ length: 12 }, (_, month) => ({ month, count: 0 }));
  const perCategory = new Map<string, number>();
  let total = 0;
  for (const record of records) {
    const date = strictDayKey(record.date);
    if (date === undefined || !date.startsWith(prefix)) continue;
    const key = `${record.id}\u0000${date}`;
    if (seen.has(key)) continue;
    seen.add(key);
    total += 1;
    perDay.set(date, (perDay.get(date) ?? 0) + 1);
    months[Number(date.slice(5, 7)) - 1].count += 1;
    perCategory.set(record.category, (perCategory.get(record.category) ?? 0) + 1);
  }
  const days = daysOfYear(year).map((date) => ({ date, count: perDay.get(date) ?? 0 }));
  const longestStreak = { days: 0, start: '', end: '' };
  let runStart = '';
  let run = 0;
  for (const { date, count } of days) {
    if (count === 0) {
      run = 0;
      continue;
    }
    if (run === 0) runStart = date;
    run += 1;
    if (run > longestStreak.days) Object.assign(longestStreak, { days: run, start: runStart, end: date });
  }
  const order = collator(locale);
  const categories = [...perCategory]
    .map(([category, count]) => ({ category, count }))
    .sort((a, b) => b.count - a.count || order.compare(a.category, b.category));
  return { year, totalCompleted: total, daysActive: perDay.size, longestStreak, months, days, categories };
}

/** The first year the picker offers: last year, or earlier when tasks or records reach back. */
export function earliestReviewYear(
  tasks: readonly Task[],
  records: readonly CompletionRecord[],
  currentYear: number,
): number {
  let earliest = currentYear - 1;
  const consider = (value: unknown) => {
    const date = parseDayOrDateTime(value);
    if (!date) return;
    const year = date.getFullYear();
    if (year >= MIN_REVIEW_YEAR && year < earliest) earliest = year;
  };
  for (const task of tasks) {
    if (!taskCounts(task)) continue;
    consider(task.createdAt);
    consider(task.recurrenceStartDate);
  }
  for (const record of records) consider(record.date);
  return Math.max(MIN_REVIEW_YEAR, earliest);
}

/** Consecutive days with completions ending today (or yesterday when today has none yet). */
export function currentCompletionStreak(records: readonly CompletionRecord[], today: DayKey): number {
  const dates = new Set(records.map((record) => record.date).filter((date) => date <= today));
  let day = dates.has(today) ? today : shiftDayKey(today, -1);
  let streak = 0;
  while (dates.has(day)) {
    streak += 1;
    day = shiftDayKey(day, -1);
  }
  return streak;
}

/** The heat level 0..4 of a day's count against the year's busiest day. */
export function heatLevel(count: number, maxCount: number): number {
  if (count <= 0) return 0;
  return Math.max(1, Math.min(4, Math.ceil((count / Math.max(1, maxCount)) * 4)));
}
