// Goal progress history: the recorded changes of a goal's state.

import { isIsoInstant } from './dayKey';
import { isFiniteIn, isIntegerIn, isRecord, round2 } from './util';

/** The state of a goal at one moment; {} stands for nothing recorded yet. */
export interface GoalProgressSnapshot {
  value?: number;
  targetValue?: number;
  percent?: number;
  completedItems?: number;
  totalItems?: number;
  unit?: string;
}

export interface GoalProgressEntry {
  id: string;
  recordedAt: string;
  before: GoalProgressSnapshot;
  after: GoalProgressSnapshot;
}

export const MAX_PROGRESS_HISTORY = 300;
const MAX_GOAL_NUMBER = 1_000_000_000_000;

/** A clean copy of a snapshot, or null when any field breaks its rule. */
export function sanitizeGoalSnapshot(value: unknown): GoalProgressSnapshot | null {
  if (!isRecord(value)) return null;
  const snapshot: GoalProgressSnapshot = {};
  for (const key of ['value', 'targetValue'] as const) {
    if (value[key] === undefined) continue;
    if (!isFiniteIn(value[key], -MAX_GOAL_NUMBER, MAX_GOAL_NUMBER)) return null;
    snapshot[key] = round2(value[key]);
  }
  if (value.percent !== undefined) {
    if (!isFiniteIn(value.percent, 0, 100)) return null;
    snapshot.percent = round2(value.percent);
  }
  for (const key of ['completedItems', 'totalItems'] as const) {
    if (value[key] === undefined) continue;
    if (!isIntegerIn(value[key], 0, 1000)) return null;
    snapshot[key] = value[key];
  }
  if (
    snapshot.completedItems !== undefined &&
    snapshot.totalItems !== undefined &&
    snapshot.completedItems > snapshot.totalItems
  ) {
    return null;
  }
  if (value.unit !== undefined) {
    if (typeof value.unit !== 'string') return null;
    const unit = value.unit.trim();
    if (unit.length < 1 || unit.length > 20) return null;
    snapshot.unit = unit;
  }
  return snapshot;
}

/** A clean entry (unknown keys dropped, id trimmed), or null when invalid. */
export function sanitizeGoalProgressEntry(value: unknown): GoalProgressEntry | null {
  if (!isRecord(value) || typeof value.id !== 'string') return null;
  const id = value.id.trim();
  if (id.length === 0 || id.length > 100) return null;
  if (!isIsoInstant(value.recordedAt)) return null;
  const before = sanitizeGoalSnapshot(value.before);
  const after = sanitizeGoalSnapshot(value.after);
  if (!before || !after) return null;
  return { id, recordedAt: value.recordedAt as string, before, after };
}

export function recordedTime(entry: GoalProgressEntry): number {
  return new Date(entry.recordedAt).getTime();
}

/** Orders entries by recording time; equal times keep their order. */
export function sortByRecordedAt(entries: GoalProgressEntry[]): GoalProgressEntry[] {
  return entries
    .map((entry, index) => ({ entry, index, time: recordedTime(entry) }))
    .sort((a, b) => a.time - b.time || a.index - b.index)
    .map(({ entry }) => entry);
}

/**
 * The repaired history: valid entries only, the first of each id, sorted by time, the newest 300;
 * undefined for a value that is not a list or when nothing remains.
 */
export function sanitizeProgressHistory(list: unknown): GoalProgressEntry[] | undefined {
  if (!Array.isArray(list)) return undefined;
  const seen = new Set<string>();
  const kept: GoalProgressEntry[] = [];
  for (const value of list) {
    const entry = sanitizeGoalProgressEntry(value);
    if (!entry || seen.has(entry.id)) continue;
    seen.add(entry.id);
    kept.push(entry);
  }
  const sorted = sortByRecordedAt(kept).slice(-MAX_PROGRESS_HISTORY);
  return sorted.length > 0 ? sorted : undefined;
}

/** At most 300 valid entries with distinct ids. */
export function isValidProgressHistory(list: unknown): boolean {
  if (!Array.isArray(list) || list.length > MAX_PROGRESS_HISTORY) return false;
  const seen = new Set<string>();
  for (const value of list) {
    const entry = sanitizeGoalProgressEntry(value);
    if (!entry || seen.has(entry.id)) return false;
    seen.add(entry.id);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Shared progress of a repeating goal

interface GoalLike {
  currentValue?: number;
  progress?: number;
  progressHistory?: GoalProgressEntry[];
  recurrenceProgress?: string;
}

interface TaskWithGoals {
  structure?: { goal?: GoalLike } & Record<string, unknown>;
  recurrenceState?: {
    exceptions?: Record<string, { task?: { structure?: { goal?: GoalLike } } }>;
    revisions?: { task?: { structure?: { goal?: GoalLike } } }[];
  };
}

export interface SeriesGoalProgress {
  currentValue?: number;
  progress?: number;
  history: GoalProgressEntry[];
}

/** The task has a goal whose progress is shared by all occurrences of its series. */
export function isAggregateRepeatingGoal(task: TaskWithGoals): boolean {
  const goal = task.structure?.goal;
  return isRecord(goal) && goal.recurrenceProgress !== 'each';
}

const seriesProgressCache = new WeakMap<object, SeriesGoalProgress | undefined>();

/** The merged history of the series goal and the goals in its snapshots, with the latest state. */
export function seriesGoalProgress(series: TaskWithGoals): SeriesGoalProgress | undefined {
  if (seriesProgressCache.has(series)) return seriesProgressCache.get(series);
  let result: SeriesGoalProgress | undefined;
  if (isAggregateRepeatingGoal(series)) {
    const goals: GoalLike[] = [series.structure!.goal!];
    const state = series.recurrenceState;
    for (const revision of state?.revisions ?? []) {
      const goal = revision?.task?.structure?.goal;
      if (isRecord(goal)) goals.push(goal);
    }
    for (const day of Object.keys(state?.exceptions ?? {})) {
      const goal = state!.exceptions![day]?.task?.structure?.goal;
      if (isRecord(goal)) goals.push(goal);
    }
    const merged: GoalProgressEntry[] = [];
    const seen = new Set<string>();
    let leader = goals[0];
    let latest = -Infinity;
    for (const goal of goals) {
      for (const entry of sanitizeProgressHistory(goal.progressHistory) ?? []) {
        const time = recordedTime(entry);
        // The series goal comes first, so it keeps a tie.
        if (time > latest) {
          latest = time;
          leader = goal;
        }
        if (seen.has(entry.id)) continue;
        seen.add(entry.id);
        merged.push(entry);
      }
    }
    result = {
      currentValue: leader.currentValue,
      progress: leader.progress,
      history: sortByRecordedAt(merged).slice(-MAX_PROGRESS_HISTORY),
    };
  }
  seriesProgressCache.set(series, result);
  return result;
}

/** The task's goal with the series' shared current value, progress and history. */
export function attachSeriesGoalProgress<T extends TaskWithGoals>(task: T, series: TaskWithGoals): T {
  const goal = task.structure?.goal;
  const shared = seriesGoalProgress(series);
  if (!isRecord(goal) || !shared) return task;
  const next: GoalLike & Record<string, unknown> = { ...goal };
  for (const key of ['currentValue', 'progress'] as const) {
    if (shared[key] === undefined) delete next[key];
    else next[key] = shared[key];
  }
  if (shared.history.length > 0) next.progressHistory = shared.history;
  else delete next.progressHistory;
  return { ...task, structure: { ...task.structure, goal: next } };
}
