// When each done day of a task (or a done one-off task) was completed.

import { isIsoInstant, splitOccurrenceId, strictDayKey, toDayKey, type DayKey } from './dayKey';
import { isRecord } from './util';

export const MAX_COMPLETION_TIMES = 400;
const DAY_FORM = /^\d{4}-\d{2}-\d{2}$/;

/** Exact real days mapped to valid instants, in UTC ISO form, sorted, the latest 400; or nothing. */
export function sanitizeCompletionTimes(value: unknown): Record<DayKey, string> | undefined {
  if (!isRecord(value)) return undefined;
  const entries: [DayKey, string][] = [];
  for (const key of Object.keys(value)) {
    const time = value[key];
    if (strictDayKey(key) !== key || !isIsoInstant(time)) continue;
    entries.push([key, new Date(time as string).toISOString()]);
  }
  if (entries.length === 0) return undefined;
  entries.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  const result: Record<DayKey, string> = {};
  for (const [day, time] of entries.slice(-MAX_COMPLETION_TIMES)) result[day] = time;
  return result;
}

interface CompletionTask {
  id?: unknown;
  isCompleted?: unknown;
  completedDates?: unknown;
  structure?: unknown;
  [key: string]: unknown;
}

function timesOf(task: CompletionTask | undefined): Record<string, unknown> {
  if (!task || !isRecord(task.structure) || !isRecord(task.structure.completionTimes)) return {};
  return task.structure.completionTimes;
}

const ownTime = (times: Record<string, unknown>, day: string) =>
  Object.prototype.hasOwnProperty.call(times, day) ? times[day] : undefined;

function sameMap(a: Record<string, string> | undefined, b: unknown): boolean {
  if (a === undefined) return b === undefined;
  if (!isRecord(b)) return false;
  const keysA = Object.keys(a);
  const keysB = Object.keys(b);
  return (
    keysA.length === keysB.length && keysA.every((key, index) => keysB[index] === key && b[key] === a[key])
  );
}

/**
 * The next version of a task with the completion times of its done days: days done before keep
 * their time, a day newly done gets the present time when it is the present day.
 */
export function updateCompletionTimes<T extends CompletionTask>(
  previous: CompletionTask | undefined,
  next: T,
  options: { at: Date | number | string },
): T {
  const at = new Date(options.at);
  const justCompleted = previous !== undefined && previous.isCompleted !== true && next.isCompleted === true;
  const doneBefore = new Set<string>(
    !justCompleted && previous && Array.isArray(previous.completedDates)
      ? previous.completedDates.filter((day): day is string => typeof day === 'string')
      : [],
  );
  const atCounts =
    previous !== undefined && Number.isFinite(at.getTime()) && (next.isCompleted !== true || justCompleted);
  const dayOfAt = atCounts ? toDayKey(at) : undefined;
  const previousTimes = timesOf(previous);
  const nextTimes = timesOf(next);
  const map: Record<string, unknown> = {};
  const seen = new Set<string>();
  for (const day of Array.isArray(next.completedDates) ? next.completedDates : []) {
    if (typeof day !== 'string' || !DAY_FORM.test(day) || seen.has(day)) continue;
    seen.add(day);
    let time: unknown;
    if (doneBefore.has(day)) {
      time = ownTime(previousTimes, day);
    } else {
      const own = ownTime(nextTimes, day);
      if (own !== undefined && own !== ownTime(previousTimes, day)) time = own;
      else if (day === dayOfAt) time = at.toISOString();
    }
    if (time !== undefined)
      Object.defineProperty(map, day, { value: time, enumerable: true, writable: true, configurable: true });
  }
  const times = sanitizeCompletionTimes(map);
  const current = isRecord(next.structure) ? next.structure.completionTimes : undefined;
  if (sameMap(times, current)) return next;
  const structure: Record<string, unknown> = isRecord(next.structure) ? { ...next.structure } : {};
  if (times) structure.completionTimes = times;
  else delete structure.completionTimes;
  const result: T = { ...next };
  if (Object.keys(structure).length > 0) result.structure = structure;
  else delete result.structure;
  return result;
}

/** The completion time of a completed task: of its occurrence's day, else of its latest done day. */
export function completionTimeOf(task: CompletionTask): string | undefined {
  if (task.isCompleted !== true) return undefined;
  let day = typeof task.id === 'string' ? splitOccurrenceId(task.id).day : undefined;
  if (day === undefined && Array.isArray(task.completedDates)) {
    for (const value of task.completedDates) {
      if (typeof value === 'string' && DAY_FORM.test(value) && (day === undefined || value > day))
        day = value;
    }
  }
  if (day === undefined) return undefined;
  const time = ownTime(timesOf(task), day);
  return isIsoInstant(time) ? (time as string) : undefined;
}
