// Goal progress history: the recorded changes of a goal's state.

import { isIsoInstant, parseDayOrDateTime, strictDayKey, toDayKey, type DayKey } from './dayKey';
import { isFiniteIn, isIntegerIn, isRecord, round2 } from './util';
import { numberFormat } from './intl';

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
    exceptions?: Record<string, { task?: { structure?: { goal?: GoalLike } }; cancelled?: boolean }>;
    revisions?: { task?: { structure?: { goal?: GoalLike } }; from?: string; stopped?: boolean }[];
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

// ---------------------------------------------------------------------------
// Snapshots, records and edits

/** The parts of a structure this history reads: its goal and its checklist. */
export interface GoalStructureLike {
  goal?: unknown;
  items?: unknown;
  [key: string]: unknown;
}

export interface GoalProgressRecord {
  id: string;
  recordedAt: string;
  [key: string]: unknown;
}

export type GoalProgressEdit =
  | { kind: 'update'; entryId: string; recordedAt: string; currentValue?: number; progress?: number }
  | { kind: 'delete'; entryId: string }
  | { kind: 'restore'; entry: GoalProgressEntry };

type Goal = Record<string, unknown>;

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const clampPercent = (value: number) => Math.min(100, Math.max(0, value));

function goalOf(structure: unknown): Goal | undefined {
  return isRecord(structure) && isRecord(structure.goal) ? structure.goal : undefined;
}

/** A goal measured in values: both a target and a current value. */
function isValueGoal(goal: Goal): boolean {
  return isNumber(goal.targetValue) && isNumber(goal.currentValue);
}

function isProgressGoal(goal: Goal): boolean {
  return !isValueGoal(goal) && isNumber(goal.progress);
}

/** The earliest recorded value of a history: the `before` value, else the `after` value. */
function earliestRecordedValue(history: readonly GoalProgressEntry[]): number | undefined {
  for (const entry of sortByRecordedAt([...history])) {
    if (isNumber(entry.before.value)) return entry.before.value;
    if (isNumber(entry.after.value)) return entry.after.value;
  }
  return undefined;
}

/**
 * The start a value goal counts from: its `startValue`; otherwise 0 unless the first known value
 * lies above the target (a goal that counts down).
 */
function goalStartValue(goal: Goal, history: readonly GoalProgressEntry[], fallback?: number): number {
  if (isNumber(goal.startValue)) return goal.startValue;
  if (!isNumber(goal.targetValue)) return 0;
  const candidate =
    earliestRecordedValue(history) ?? (isNumber(fallback) ? fallback : undefined) ?? goal.currentValue;
  return isNumber(candidate) && candidate > goal.targetValue ? candidate : 0;
}

function valuePercent(value: number, target: number, start: number): number {
  if (target === start) return value === target ? 100 : 0;
  return clampPercent(Math.round((100 * (value - start)) / (target - start)));
}

function cleanUnit(unit: unknown): string | undefined {
  if (typeof unit !== 'string') return undefined;
  const trimmed = unit.trim();
  return trimmed.length >= 1 && trimmed.length <= 20 ? trimmed : undefined;
}

/** The state of a structure's goal; {} without a goal. */
export function goalSnapshot(
  structure: unknown,
  history?: readonly GoalProgressEntry[],
  fallbackCurrentValue?: number,
): GoalProgressSnapshot {
  const goal = goalOf(structure);
  if (!goal) return {};
  const snapshot: GoalProgressSnapshot = {};
  const entries = history ?? sanitizeProgressHistory(goal.progressHistory) ?? [];
  if (isValueGoal(goal)) {
    const current = goal.currentValue as number;
    const target = goal.targetValue as number;
    snapshot.value = round2(current);
    snapshot.targetValue = round2(target);
    const unit = cleanUnit(goal.unit);
    if (unit) snapshot.unit = unit;
    snapshot.percent = valuePercent(current, target, goalStartValue(goal, entries, fallbackCurrentValue));
  } else if (isNumber(goal.progress)) {
    snapshot.percent = round2(clampPercent(goal.progress));
  }
  const items = (structure as GoalStructureLike).items;
  if (Array.isArray(items) && items.length > 0) {
    const total = Math.min(items.length, 1000);
    const completed = Math.min(
      total,
      items.filter((item) => isRecord(item) && item.isCompleted === true).length,
    );
    snapshot.completedItems = completed;
    snapshot.totalItems = total;
    if (snapshot.percent === undefined) snapshot.percent = Math.round((100 * completed) / total);
  }
  return snapshot;
}

/** Equal in the five numbers and the unit. */
export function sameGoalSnapshot(a: GoalProgressSnapshot, b: GoalProgressSnapshot): boolean {
  return (
    a.value === b.value &&
    a.targetValue === b.targetValue &&
    a.percent === b.percent &&
    a.completedItems === b.completedItems &&
    a.totalItems === b.totalItems &&
    a.unit === b.unit
  );
}

/** The device-local day of a day or timestamp text; '' when it cannot be read. */
export function goalDayKey(text: string): DayKey {
  const date = parseDayOrDateTime(text) ?? new Date(text);
  return Number.isFinite(date.getTime()) ? toDayKey(date) : '';
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/**
 * The recording time of a record dated on a day: the present instant for today, later days and
 * unreadable days; noon local time with the device's offset of that day for an earlier day.
 */
export function goalRecordedAtForDay(day: string, now: Date | number): string {
  const present = new Date(now);
  if (strictDayKey(day) !== day || day >= toDayKey(present)) return present.toISOString();
  const noon = new Date(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)), 12);
  const offset = -noon.getTimezoneOffset();
  const sign = offset < 0 ? '-' : '+';
  const magnitude = Math.abs(offset);
  return `${day}T12:00:00.000${sign}${pad2(Math.floor(magnitude / 60))}:${pad2(magnitude % 60)}`;
}

/** The entry with the greatest `recordedAt`; on equal times the later one in the list. */
export function latestGoalProgressEntry(goal: unknown): GoalProgressEntry | undefined {
  if (!isRecord(goal) || !Array.isArray(goal.progressHistory)) return undefined;
  let latest: GoalProgressEntry | undefined;
  let latestTime = -Infinity;
  for (const value of goal.progressHistory) {
    const entry = sanitizeGoalProgressEntry(value);
    if (!entry) continue;
    const time = recordedTime(entry);
    if (time >= latestTime) {
      latest = entry;
      latestTime = time;
    }
  }
  return latest;
}

/** Whether an entry describes the goal's present value (value goals) or progress. */
function entryMatchesGoal(entry: GoalProgressEntry, goal: Goal): boolean {
  if (isValueGoal(goal)) return entry.after.value === round2(goal.currentValue as number);
  if (isNumber(goal.progress))
    return entry.after.value === undefined && entry.after.percent === round2(goal.progress);
  return true;
}

/** Whether the latest entry (if any) still describes the goal's present state. */
function latestMatches(goal: Goal, history: readonly GoalProgressEntry[]): boolean {
  const latest = latestGoalProgressEntry({ progressHistory: history });
  return !latest || entryMatchesGoal(latest, goal);
}

/** A record whose local day lies before the day of the goal's present state. */
export function isBackdatedRecord(goal: unknown, recordedAt: string, now: Date | number): boolean {
  if (!isRecord(goal)) return false;
  const latest = latestGoalProgressEntry(goal);
  // Without any entry there is nothing a record could land behind.
  if (!latest) return false;
  const latestDay = goalDayKey(latest.recordedAt);
  let presentDay = latestDay;
  const hasState = isValueGoal(goal) || isNumber(goal.progress);
  if (hasState && !entryMatchesGoal(latest, goal)) {
    const today = toDayKey(new Date(now));
    presentDay = today > latestDay ? today : latestDay;
  }
  const day = goalDayKey(recordedAt);
  return day !== '' && day < presentDay;
}

function withGoal<S>(structure: S, goal: Goal): S {
  return { ...(structure as object), goal } as S;
}

function setHistory(goal: Goal, history: GoalProgressEntry[]): void {
  const kept = history.slice(-MAX_PROGRESS_HISTORY);
  if (kept.length > 0) goal.progressHistory = kept;
  else delete goal.progressHistory;
}

function setOrDelete(goal: Goal, key: string, value: unknown): void {
  if (value === undefined) delete goal[key];
  else goal[key] = value;
}

/** Index after every entry recorded at or before the time. */
function insertionIndex(history: readonly GoalProgressEntry[], time: number): number {
  let index = 0;
  while (index < history.length && recordedTime(history[index]) <= time) index += 1;
  return index;
}

/**
 * A new goal's start and first history entry: a value goal starts at its current value, and
 * unless seeding is off or the goal has a history already it gets one entry from nothing to now.
 */
export function seedGoalHistory<S>(
  structure: S,
  record: GoalProgressRecord,
  options: { seedHistory?: boolean } = {},
): S {
  const source = goalOf(structure);
  if (!source) return structure;
  const goal: Goal = { ...source };
  if (isNumber(goal.targetValue) && isNumber(goal.currentValue) && !isNumber(goal.startValue)) {
    goal.startValue = goal.currentValue;
  }
  const history = sanitizeProgressHistory(goal.progressHistory);
  if (options.seedHistory !== false && !history && isIsoInstant(record.recordedAt)) {
    const next = withGoal(structure, goal);
    const after = goalSnapshot(next, []);
    // A new goal with nothing measured yet (no value, progress or steps) has nothing to record: an entry
    // from an empty state to an empty state would only read "From Not recorded to Not recorded".
    if (Object.keys(after).length === 0) return next;
    goal.progressHistory = [{ id: record.id, recordedAt: record.recordedAt, before: {}, after }];
    return next;
  }
  return withGoal(structure, goal);
}

/** Some checklist item present in both structures has a different done state. */
export function checklistCompletionChanged(previous: unknown, next: unknown): boolean {
  const before = isRecord(previous) && Array.isArray(previous.items) ? previous.items : [];
  const after = isRecord(next) && Array.isArray(next.items) ? next.items : [];
  if (before.length === 0 || after.length === 0) return false;
  const done = new Map<string, boolean>();
  for (const item of before) {
    if (isRecord(item) && typeof item.id === 'string' && !done.has(item.id))
      done.set(item.id, item.isCompleted === true);
  }
  return after.some(
    (item) =>
      isRecord(item) &&
      typeof item.id === 'string' &&
      done.has(item.id) &&
      done.get(item.id) !== (item.isCompleted === true),
  );
}

/**
 * The next structure with the change from the previous one recorded in its goal's history. The
 * history is always the previous goal's; a record dated before the present state is filed at its
 * time and never changes the present state.
 */
export function recordGoalProgress<S>(
  previous: unknown,
  next: S,
  record: GoalProgressRecord,
  now: Date | number,
): S {
  const previousGoal = goalOf(previous);
  const nextGoal = goalOf(next);
  if (!previousGoal || !nextGoal) return next;
  const history = sanitizeProgressHistory(previousGoal.progressHistory) ?? [];
  const goal: Goal = { ...nextGoal };
  const result = withGoal(next, goal);
  if (!isIsoInstant(record.recordedAt)) {
    setHistory(goal, history);
    return result;
  }
  const previousCurrent = isNumber(previousGoal.currentValue) ? previousGoal.currentValue : undefined;
  const after = goalSnapshot({ ...(next as object), goal: nextGoal }, history, previousCurrent);

  if (isBackdatedRecord(previousGoal, record.recordedAt, now)) {
    const index = insertionIndex(history, new Date(record.recordedAt).getTime());
    const before = index > 0 ? history[index - 1].after : {};
    if (!sameGoalSnapshot(before, after)) {
      const entry: GoalProgressEntry = { id: record.id, recordedAt: record.recordedAt, before, after };
      history.splice(index, 0, entry);
      if (index + 1 < history.length) history[index + 1] = { ...history[index + 1], before: after };
    }
    setOrDelete(goal, 'currentValue', previousGoal.currentValue);
    setOrDelete(goal, 'progress', previousGoal.progress);
    setHistory(goal, history);
    return result;
  }

  const valueChanged = isValueGoal(goal) && goal.currentValue !== previousGoal.currentValue;
  const progressChanged = goal.progress !== previousGoal.progress;
  if (valueChanged || progressChanged) delete goal.updatedBy;
  if (valueChanged || progressChanged || checklistCompletionChanged(previous, next)) {
    const before = goalSnapshot(previous, history);
    if (!sameGoalSnapshot(before, after)) {
      history.push({ id: record.id, recordedAt: record.recordedAt, before, after });
    }
  }
  setHistory(goal, history);
  return result;
}

/** The goal's present value or progress taken from a snapshot; true when it changed. */
function followSnapshot(goal: Goal, snapshot: GoalProgressSnapshot): boolean {
  if (isValueGoal(goal)) {
    if (snapshot.value === undefined || snapshot.value === goal.currentValue) return false;
    goal.currentValue = snapshot.value;
    return true;
  }
  if (isProgressGoal(goal)) {
    if (snapshot.percent === undefined || snapshot.percent === goal.progress) return false;
    goal.progress = snapshot.percent;
    return true;
  }
  return false;
}

/** Removes the entry at an index; the entry behind it takes its `before`. */
function removeAt(history: GoalProgressEntry[], index: number): GoalProgressEntry {
  const [removed] = history.splice(index, 1);
  if (index < history.length) history[index] = { ...history[index], before: removed.before };
  return removed;
}

/** Inserts at its time position; its `before` is the entry in front's `after`; re-chains behind. */
function insertChained(
  history: GoalProgressEntry[],
  entry: GoalProgressEntry,
  firstBefore: GoalProgressSnapshot,
): void {
  const index = insertionIndex(history, recordedTime(entry));
  const placed = { ...entry, before: index > 0 ? history[index - 1].after : firstBefore };
  history.splice(index, 0, placed);
  if (index + 1 < history.length) history[index + 1] = { ...history[index + 1], before: placed.after };
}

/** Changes one history entry (update, delete or restore); invalid requests change nothing. */
export function editGoalProgressEntry<S>(structure: S, edit: GoalProgressEdit, now: Date | number): S {
  const source = goalOf(structure);
  if (!source || !isRecord(edit)) return structure;
  const history = sanitizeProgressHistory(source.progressHistory) ?? [];
  const matched = latestMatches(source, history);
  const goal: Goal = { ...source };

  if (edit.kind === 'restore') {
    const entry = sanitizeGoalProgressEntry(edit.entry);
    if (!entry || history.some((existing) => existing.id === entry.id)) return structure;
    insertChained(history, entry, entry.before);
    setHistory(goal, history);
    const kept = goal.progressHistory as GoalProgressEntry[] | undefined;
    if (matched && kept) followSnapshot(goal, kept[kept.length - 1].after);
    return withGoal(structure, goal);
  }

  const index = history.findIndex((entry) => entry.id === edit.entryId);
  if (index < 0) return structure;
  let emptyState: GoalProgressSnapshot | undefined;

  if (edit.kind === 'delete') {
    const removed = removeAt(history, index);
    emptyState = removed.before;
  } else if (edit.kind === 'update') {
    if (!isIsoInstant(edit.recordedAt)) return structure;
    const time = new Date(edit.recordedAt).getTime();
    if (time > new Date(now).getTime() + 60_000) return structure;
    const entry = history[index];
    const after: GoalProgressSnapshot = { ...entry.after };
    if (entry.after.value !== undefined || isNumber(goal.targetValue)) {
      if (!isNumber(edit.currentValue)) return structure;
      const value = round2(edit.currentValue);
      after.value = value;
      const target = entry.after.targetValue ?? (isNumber(goal.targetValue) ? goal.targetValue : undefined);
      const startsHere =
        index === 0 &&
        entry.before.value === undefined &&
        entry.before.percent === undefined &&
        isNumber(goal.startValue) &&
        entry.after.value === goal.startValue;
      if (startsHere) goal.startValue = value;
      if (target !== undefined) {
        const start = startsHere ? value : goalStartValue(goal, history);
        after.percent = valuePercent(value, target, start);
      }
    } else if (edit.progress !== undefined) {
      if (!isNumber(edit.progress)) return structure;
      after.percent = round2(clampPercent(edit.progress));
    }
    // Without a progress (a goal measured by its steps) only the record's time changes.
    const wasFirst = index === 0;
    const oldBefore = entry.before;
    removeAt(history, index);
    insertChained(history, { ...entry, recordedAt: edit.recordedAt, after }, wasFirst ? oldBefore : {});
  } else {
    return structure;
  }

  if (matched) {
    const kept = history.slice(-MAX_PROGRESS_HISTORY);
    const target = kept.length > 0 ? kept[kept.length - 1].after : emptyState;
    if (target && followSnapshot(goal, target)) delete goal.updatedBy;
  }
  setHistory(goal, history);
  return withGoal(structure, goal);
}

/** "1,000 km", "42%", or null for a snapshot without value or percent. */
export function formatGoalProgressValue(snapshot: GoalProgressSnapshot): string | null {
  if (isNumber(snapshot.value)) {
    const text = numberFormat('en-US', { maximumFractionDigits: 2 }).format(snapshot.value);
    return snapshot.unit ? `${text} ${snapshot.unit}` : text;
  }
  if (isNumber(snapshot.percent)) return `${snapshot.percent}%`;
  return null;
}

/** The structure's goal without its present state and history. */
export function clearGoalProgress<S>(structure: S): S {
  const source = goalOf(structure);
  if (!source) return structure;
  const goal: Goal = { ...source };
  delete goal.currentValue;
  delete goal.progress;
  delete goal.progressHistory;
  return withGoal(structure, goal);
}

/** Equal current value and equal progress. */
export function sameGoalProgress(a: unknown, b: unknown): boolean {
  const left = isRecord(a) ? a : {};
  const right = isRecord(b) ? b : {};
  return left.currentValue === right.currentValue && left.progress === right.progress;
}

export interface SpreadGoalFields {
  currentValue?: number;
  progress?: number;
  history?: GoalProgressEntry[];
}

/**
 * The series goal takes the given state and history; every goal in its revisions and exception
 * snapshots takes the state and loses its own history, so the series goal alone keeps it.
 */
export function spreadGoalProgress<T extends TaskWithGoals>(series: T, fields: SpreadGoalFields): T {
  const seriesGoal = goalOf(series.structure);
  if (!seriesGoal) return series;
  const goal: Goal = { ...seriesGoal };
  setOrDelete(goal, 'currentValue', fields.currentValue);
  setOrDelete(goal, 'progress', fields.progress);
  setHistory(goal, fields.history ?? []);
  const next = { ...series, structure: { ...series.structure, goal } } as T;
  const withState = (snapshot: unknown) => {
    const inner = isRecord(snapshot) ? goalOf(snapshot.structure) : undefined;
    if (!inner) return snapshot;
    const copy: Goal = { ...inner };
    setOrDelete(copy, 'currentValue', fields.currentValue);
    setOrDelete(copy, 'progress', fields.progress);
    delete copy.progressHistory;
    const record = snapshot as Record<string, unknown>;
    return { ...record, structure: { ...(record.structure as object), goal: copy } };
  };
  const state = series.recurrenceState;
  if (isRecord(state)) {
    const exceptions: Record<string, unknown> = {};
    const source = isRecord(state.exceptions) ? state.exceptions : {};
    for (const day of Object.keys(source)) {
      const exception = source[day];
      const value =
        isRecord(exception) && exception.task !== undefined
          ? { ...exception, task: withState(exception.task) }
          : exception;
      Object.defineProperty(exceptions, day, { value, writable: true, enumerable: true, configurable: true });
    }
    const revisions = Array.isArray(state.revisions)
      ? state.revisions.map((revision) =>
          isRecord(revision) ? { ...revision, task: withState(revision.task) } : revision,
        )
      : state.revisions;
    (next as TaskWithGoals).recurrenceState = {
      ...state,
      exceptions,
      revisions,
    } as TaskWithGoals['recurrenceState'];
  }
  return next;
}
