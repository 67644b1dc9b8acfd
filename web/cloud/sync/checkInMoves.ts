// When another device moved a check-in to another time (an edited entry), the
// completion it stood for moves with it: a repeating task's day loses the
// completion that came from its check-ins and the new day gains one, and a
// one-off task completed by that check-in is completed on the new day.

import { localDayKeyOfTime, type DayKey } from '../../model/dayKey';
import { isRecurringTask, occursOnDay, taskVersionOnDay } from '../../model/occurrences';
import type { CheckInEntry, CheckIns } from '../../model/structureTypes';
import type { Task } from '../../model/task';
import { isRecord } from '../../model/util';

const COMPLETION_ENTRY_PREFIX = 'completion-check-in:';

const instant = (text: unknown) => (typeof text === 'string' ? Date.parse(text) : NaN);
const dayOf = (entry: CheckInEntry): DayKey | undefined => {
  const ms = instant(entry.at);
  return Number.isFinite(ms) ? localDayKeyOfTime(ms) : undefined;
};

function completionTimes(task: Task): Record<string, string> {
  const times = isRecord(task.structure) ? task.structure.completionTimes : undefined;
  return isRecord(times) ? ({ ...times } as Record<string, string>) : {};
}

function withCompletion(task: Task, dates: string[], times: Record<string, string>, shared?: string[]): Task {
  const structure: Record<string, unknown> = { ...(task.structure ?? {}) };
  if (Object.keys(times).length > 0) structure.completionTimes = times;
  else delete structure.completionTimes;
  const next: Task = { ...task, completedDates: dates, structure };
  if (shared !== undefined) next.sharedCompletedDates = shared;
  return next;
}

function setTime(times: Record<string, string>, day: string, value: string | undefined): void {
  if (value === undefined) delete times[day];
  else Object.defineProperty(times, day, { value, enumerable: true, writable: true, configurable: true });
}

/** Check-ins a day needs: the day's daily times (2 to 6) when check-ins are on, else one. */
function neededOn(task: Task, day: DayKey): number {
  const version = taskVersionOnDay(task, day) ?? task;
  const times = version.structure?.dailyTimes?.times;
  const count = Array.isArray(times) ? times.length : 0;
  return version.structure?.checkIns?.enabled === true && count >= 2 && count <= 6 ? count : 1;
}

interface DayCount {
  count: number;
  entries: CheckInEntry[];
  /** The `at` of the entry that reached the needed count, when the entries reached it. */
  completedAt?: string;
}

function countOn(log: CheckIns | undefined, day: DayKey, needed: number): DayCount {
  const archived = log?.archived?.days?.[day] ?? 0;
  const entries = (log?.entries ?? [])
    .filter((entry) => dayOf(entry) === day)
    .sort((a, b) => instant(a.at) - instant(b.at));
  const count = archived + entries.length;
  const index = needed - archived - 1;
  return { count, entries, completedAt: count >= needed && index >= 0 ? entries[index]?.at : undefined };
}

function cameFromCheckIns(task: Task, log: CheckIns | undefined, day: DayKey): boolean {
  if (!task.completedDates.includes(day)) return false;
  const needed = neededOn(task, day);
  const { count, entries } = countOn(log, day, needed);
  if (count < needed || entries.some((entry) => entry.independentCompletion === true)) return false;
  const stored = completionTimes(task)[day];
  return stored === undefined || entries.some((entry) => instant(entry.at) === instant(stored));
}

function moveOnSeries(
  task: Task,
  before: CheckIns | undefined,
  after: CheckIns,
  from: DayKey,
  to: DayKey,
): Task {
  let dates = [...task.completedDates];
  const times = completionTimes(task);
  const sharedAny = task.sharedDayCompletion === 'any';
  let shared = Array.isArray(task.sharedCompletedDates)
    ? [...(task.sharedCompletedDates as string[])]
    : undefined;
  for (const day of from === to ? [from] : [from, to]) {
    if (!occursOnDay(task, day)) continue;
    const needed = neededOn(task, day);
    const now = countOn(after, day, needed);
    const fromCheckIns = cameFromCheckIns(task, before, day);
    if (day === from && day !== to && fromCheckIns && now.completedAt === undefined) {
      dates = dates.filter((d) => d !== day);
      setTime(times, day, undefined);
      if (sharedAny && shared) shared = shared.filter((d) => d !== day);
    } else if (now.completedAt !== undefined && !dates.includes(day)) {
      if (day === to) {
        dates.push(day);
        setTime(times, day, now.completedAt);
      }
    } else if (now.completedAt !== undefined && fromCheckIns) {
      setTime(times, day, now.completedAt);
    }
  }
  return withCompletion(task, dates, times, sharedAny ? shared : undefined);
}

function moveOnOneOff(task: Task, moved: CheckInEntry, old: CheckInEntry, to: DayKey): Task {
  if (moved.independentCompletion === true || task.isCompleted !== true) return task;
  if (!moved.id.startsWith(COMPLETION_ENTRY_PREFIX) && moved.editedAt === undefined) return task;
  const times = completionTimes(task);
  const stored = Object.values(times).find((time) => instant(time) === instant(old.at));
  if (stored === undefined) return task;
  return withCompletion(task, [to], { [to]: moved.at });
}

/** Monday 00:00 (local) of the week of an instant, as ms. */
function weekStart(at: string): number {
  const date = new Date(instant(at));
  date.setHours(0, 0, 0, 0);
  date.setDate(date.getDate() - ((date.getDay() + 6) % 7));
  return date.getTime();
}

/**
 * The week target's completions after a moved check-in: its completion is
 * counted again at the new time while that week is short of the target, and an
 * old week that lost it counts its first uncounted check-in instead.
 */
function moveOnWeekTarget(task: Task, log: CheckIns, moved: CheckInEntry, old: CheckInEntry): Task {
  const target = task.structure?.periodTarget;
  if (
    !target ||
    target.period !== 'week' ||
    !Number.isFinite(instant(moved.at)) ||
    !Number.isFinite(instant(old.at))
  )
    return task;
  const before = target.completions ?? [];
  const completions = before.filter((completion) => completion.id !== moved.id);
  const counted = completions.length !== before.length;
  const inWeek = (week: number) => completions.filter((c) => weekStart(c.completedAt) === week).length;
  const newWeek = weekStart(moved.at);
  if (inWeek(newWeek) < target.count) completions.push({ id: moved.id, completedAt: moved.at });
  const oldWeek = weekStart(old.at);
  if (counted && oldWeek !== newWeek && inWeek(oldWeek) < target.count) {
    const countedIds = new Set(completions.map((c) => c.id));
    const stand = (log.entries ?? [])
      .filter(
        (entry) => entry.id !== moved.id && !countedIds.has(entry.id) && weekStart(entry.at) === oldWeek,
      )
      .sort((a, b) => instant(a.at) - instant(b.at))[0];
    if (stand) completions.push({ id: stand.id, completedAt: stand.at });
  }
  completions.sort((a, b) => instant(a.completedAt) - instant(b.completedAt));
  return { ...task, structure: { ...task.structure, periodTarget: { ...target, completions } } };
}

/** The task with a merged check-in log, its completions moved with every check-in another device moved. */
export function applyMergedCheckIns(task: Task, merged: CheckIns): Task {
  const before = task.structure?.checkIns;
  let next: Task = { ...task, structure: { ...(task.structure ?? {}), checkIns: merged } };
  const previous = new Map((before?.entries ?? []).map((entry) => [entry.id, entry]));
  for (const entry of merged.entries ?? []) {
    if (entry.editedAt === undefined) continue;
    const old = previous.get(entry.id);
    if (!old || old.at === entry.at) continue;
    const from = dayOf(old);
    const to = dayOf(entry);
    if (!from || !to) continue;
    next = moveOnWeekTarget(next, merged, entry, old);
    next = isRecurringTask(next)
      ? moveOnSeries(next, before, merged, from, to)
      : moveOnOneOff(next, entry, old, to);
  }
  return next;
}
