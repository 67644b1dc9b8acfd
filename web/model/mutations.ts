// Every change of a task: insert or edit with a scope, whole-task replacement,
// deletion with a scope and completion for a day. Each function takes an account
// and gives a new one (the given account is never changed), so an error thrown
// half-way leaves the stored document as it was.

import { parseDayOrDateTime, splitOccurrenceId, toDayKey, type DayKey } from './dayKey';
import { updateCompletionTimes } from './completionTimes';
import {
  attachSeriesGoalProgress,
  checklistCompletionChanged,
  clearGoalProgress,
  editGoalProgressEntry,
  isAggregateRepeatingGoal,
  recordGoalProgress,
  sameGoalProgress,
  sanitizeProgressHistory,
  seedGoalHistory,
  seriesGoalProgress,
  spreadGoalProgress,
  type GoalProgressEdit,
  type GoalProgressEntry,
  type SpreadGoalFields,
} from './goalProgress';
import {
  isRecurringTask,
  occurrenceTask,
  occursOnDay,
  taskAnchorDay,
  withSeriesGoalProgress,
} from './occurrences';
import { reanchorRecurrenceRule, retimeRecurrenceRule, shiftTaskToOccurrence } from './recurrence';
import type { RecurrenceRule } from './recurrenceRule';
import {
  editableSnapshotOf,
  isReminderTask,
  taskEditableFields,
  validateTask,
  type RecurrenceException,
  type RecurrenceRevision,
  type RecurrenceState,
  type Task,
  type TaskSnapshot,
} from './task';
import type { Account } from './workspace';
import { hasOwn, isRecord, modelError, randomId, setOwn } from './util';

export { checklistCompletionChanged } from './goalProgress';

export type EditScope = 'all' | 'single' | 'following';

export interface TaskEditOptions {
  /** false: a new goal gets no first history entry */
  initialProgress?: boolean;
  /** change one history entry instead of recording a change */
  goalProgressEdit?: GoalProgressEdit;
  /** the time a recorded change is filed under (a record dated on a past day) */
  progressRecordedAt?: string;
  /**
   * saved from a new task's form: an id the account already holds (a draft another computer also
   * saved) is never edited over; the caller gives the task a fresh one
   */
  newTask?: boolean;
}

export interface DayGoalHistory {
  date: DayKey;
  history?: GoalProgressEntry[];
  authoritative?: boolean;
}

type Goal = Record<string, unknown>;

const isDayKey = (day: unknown): day is DayKey =>
  typeof day === 'string' && day.length === 10 && parseDayOrDateTime(day) !== null;

const goalOf = (record: unknown): Goal | undefined =>
  isRecord(record) && isRecord(record.structure) && isRecord(record.structure.goal)
    ? record.structure.goal
    : undefined;

const isShared = (task: Task | undefined) =>
  task !== undefined &&
  task.assignmentId !== undefined &&
  task.assignmentId !== null &&
  task.assignmentId !== '';

function findTask(account: Account, id: string): { task: Task | undefined; index: number } {
  const index = account.tasks.findIndex((task) => task.id === id);
  return { task: index >= 0 ? account.tasks[index] : undefined, index };
}

// A change copies the task list with `slice` and edits the copy, without a call per task: in
// WebKit's engine that halves what a deletion costs a list of 20,000 tasks.
function withTask(account: Account, task: Task, index: number): Account {
  const tasks = account.tasks.slice();
  if (index >= 0) tasks[index] = task;
  else tasks.push(task);
  return { ...account, tasks };
}

const isTombstoned = (account: Account, id: string) =>
  isRecord(account.deleted) && hasOwn(account.deleted, id);

const emptyState = (): RecurrenceState => ({ exceptions: {}, revisions: [] });

function copyExceptions(
  exceptions: Record<string, RecurrenceException> | undefined,
  keep: (day: DayKey, exception: RecurrenceException) => boolean = () => true,
): Record<string, RecurrenceException> {
  const copy: Record<string, RecurrenceException> = {};
  for (const day of Object.keys(exceptions ?? {})) {
    const exception = exceptions![day];
    if (keep(day, exception)) setOwn(copy, day, exception);
  }
  return copy;
}

const byFrom = (a: RecurrenceRevision, b: RecurrenceRevision) =>
  a.from < b.from ? -1 : a.from > b.from ? 1 : 0;

/** The first ten characters of the first present text. */
function firstDayText(...texts: unknown[]): DayKey | undefined {
  for (const text of texts) if (typeof text === 'string' && text !== '') return text.slice(0, 10);
  return undefined;
}

/** The time a rule counts from: the reminder time of a reminder, else the start. */
function startTextOf(task: Task): string | undefined {
  const pick = (...values: (string | undefined)[]) =>
    values.find((value) => typeof value === 'string' && value !== '');
  return isReminderTask(task)
    ? pick(task.reminderAt, task.startTime, task.scheduledStart)
    : pick(task.startTime, task.scheduledStart);
}

/** A start text as a moment; a date-only start counts as that day at midnight. */
function startMoment(text: string): Date | null {
  return parseDayOrDateTime(text.length === 10 ? `${text}T00:00:00` : text);
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** Switches a rule between all-day and timed form. */
function changeRuleForm(rule: RecurrenceRule, allDay: boolean): RecurrenceRule {
  const date = rule.dtstart.slice(0, 10);
  const anchorDate = (rule.clockAnchor ?? rule.dtstart).slice(0, 10);
  const next: RecurrenceRule = { ...rule };
  delete next.clockHints;
  if (allDay) {
    next.allDay = true;
    next.dtstart = date;
    next.clockAnchor = anchorDate;
  } else {
    delete next.allDay;
    next.dtstart = `${date}T00:00:00`;
    next.clockAnchor = `${anchorDate}T00:00:00`;
  }
  return next;
}

/** The edited task's rule moved to its new start, form and (for "following") first day. */
function adjustRule(existing: Task, next: Task, scope: EditScope, day: DayKey | undefined): Task {
  const reference = day !== undefined && scope !== 'all' ? occurrenceTask(existing, day) : existing;
  const oldRule = reference.recurrenceRule ?? existing.recurrenceRule!;
  let rule = next.recurrenceRule!;
  const newStart = startTextOf(next);
  const oldStart = startTextOf(reference);
  const allDay = typeof next.calendarAllDay === 'boolean' ? next.calendarAllDay : rule.allDay === true;
  if (allDay !== (rule.allDay === true)) rule = changeRuleForm(rule, allDay);
  if (!rule.allDay && newStart !== undefined && (newStart !== oldStart || oldRule.allDay === true)) {
    const moment = startMoment(newStart);
    if (moment) rule = retimeRecurrenceRule(rule, moment);
  }
  const rulesChanged = !sameJson(rule.rules, oldRule.rules) || rule.timeZone !== oldRule.timeZone;
  if (
    scope === 'following' &&
    day !== undefined &&
    rulesChanged &&
    rule.dtstart.slice(0, 10) === oldRule.dtstart.slice(0, 10)
  ) {
    rule = reanchorRecurrenceRule(
      rule,
      rule.allDay ? day : `${day}${rule.dtstart.slice(10, 19) || 'T00:00:00'}`,
    );
  }
  let result: Task = { ...next, recurrenceRule: rule };
  if (scope === 'all' && day !== undefined)
    result = shiftTaskToOccurrence(result, oldRule.dtstart.slice(0, 10));
  return result;
}

/** The first day of a series under which its own goal history is filed. */
function seriesHistoryDay(task: Task): DayKey | undefined {
  const timed = isReminderTask(task) ? task.reminderAt : (task.startTime ?? task.scheduledStart);
  return firstDayText(
    task.recurrenceRule?.dtstart,
    task.recurrenceStartDate,
    timed,
    task.deadline,
    task.createdAt,
  );
}

function withoutGoalHistory<T>(record: T): T {
  const goal = goalOf(record);
  if (!goal || goal.progressHistory === undefined) return record;
  const copy: Goal = { ...goal };
  delete copy.progressHistory;
  const source = record as Record<string, unknown>;
  return { ...source, structure: { ...(source.structure as object), goal: copy } } as T;
}

function withGoalHistory<T>(record: T, history: GoalProgressEntry[]): T {
  const goal = goalOf(record);
  if (!goal) return record;
  const source = record as Record<string, unknown>;
  return {
    ...source,
    structure: { ...(source.structure as object), goal: { ...goal, progressHistory: history } },
  } as T;
}

/**
 * The next series with the goal history of a goal counted per occurrence kept per day, each day's
 * history in that day's exception snapshot.
 */
export function placeOccurrenceGoalHistory(
  previous: Task,
  next: Task,
  extras: readonly DayGoalHistory[] = [],
): Task {
  if (!isRecurringTask(next)) return next;
  const byDay = new Map<DayKey, GoalProgressEntry[]>();
  const claimedBy = new Map<string, DayKey>();
  const claim = (day: DayKey | undefined, history: unknown) => {
    if (day === undefined) return;
    for (const entry of sanitizeProgressHistory(history) ?? []) {
      if (claimedBy.has(entry.id)) continue;
      claimedBy.set(entry.id, day);
      const list = byDay.get(day) ?? [];
      list.push(entry);
      byDay.set(day, list);
    }
  };
  claim(seriesHistoryDay(previous), goalOf(previous)?.progressHistory);
  for (const revision of previous.recurrenceState?.revisions ?? []) {
    claim(revision.from, goalOf(revision.task)?.progressHistory);
  }
  const previousExceptions = previous.recurrenceState?.exceptions ?? {};
  for (const day of Object.keys(previousExceptions)) {
    claim(day, goalOf(previousExceptions[day]?.task)?.progressHistory);
  }
  const nextExceptions = next.recurrenceState?.exceptions ?? {};
  for (const day of Object.keys(nextExceptions))
    claim(day, goalOf(nextExceptions[day]?.task)?.progressHistory);

  for (const extra of extras) {
    if (!extra.authoritative) {
      claim(extra.date, extra.history);
      continue;
    }
    for (const [id, day] of [...claimedBy]) if (day === extra.date) claimedBy.delete(id);
    byDay.delete(extra.date);
    claim(extra.date, extra.history);
  }

  // Every goal history leaves the series; the kept ones come back in exception snapshots.
  const state = next.recurrenceState;
  let stripped: Task = withoutGoalHistory(next);
  if (state) {
    const exceptions = copyExceptions(state.exceptions);
    for (const day of Object.keys(exceptions)) {
      const exception = exceptions[day];
      if (exception.task) setOwn(exceptions, day, { ...exception, task: withoutGoalHistory(exception.task) });
    }
    const revisions = state.revisions.map((revision) => ({
      ...revision,
      task: withoutGoalHistory(revision.task),
    }));
    stripped = { ...stripped, recurrenceState: { ...state, exceptions, revisions } };
  }

  const all: { day: DayKey; entry: GoalProgressEntry; time: number }[] = [];
  for (const [day, entries] of byDay) {
    if (!occursOnDay(stripped, day) || !goalOf(occurrenceTask(stripped, day))) continue;
    for (const entry of sanitizeProgressHistory(entries) ?? []) {
      all.push({ day, entry, time: new Date(entry.recordedAt).getTime() });
    }
  }
  all.sort((a, b) => a.time - b.time || (a.day < b.day ? -1 : a.day > b.day ? 1 : 0));
  const kept = new Map<DayKey, GoalProgressEntry[]>();
  for (const { day, entry } of all.slice(-300)) {
    const list = kept.get(day) ?? [];
    list.push(entry);
    kept.set(day, list);
  }
  if (kept.size === 0) return stripped;
  const baseState = stripped.recurrenceState ?? emptyState();
  const exceptions = copyExceptions(baseState.exceptions);
  for (const [day, entries] of kept) {
    const snapshot = editableSnapshotOf(occurrenceTask(stripped, day));
    setOwn(exceptions, day, { task: withGoalHistory(snapshot, entries) });
  }
  return { ...stripped, recurrenceState: { ...baseState, exceptions } };
}

/** The series' shared progress fields for spreading, from a remembered goal or the series. */
function spreadFields(
  remembered: Goal | undefined,
  history: GoalProgressEntry[] | undefined,
  series: Task,
  next: Task,
) {
  if (remembered) {
    return {
      currentValue: remembered.currentValue as number | undefined,
      progress: remembered.progress as number | undefined,
      history: history && history.length > 0 ? history : undefined,
    } satisfies SpreadGoalFields;
  }
  const shared = seriesGoalProgress(series) ?? seriesGoalProgress(next);
  return shared
    ? { currentValue: shared.currentValue, progress: shared.progress, history: shared.history }
    : undefined;
}

/** Inserts a task, or edits one (for a repeating task: the whole series, one day or from a day on). */
export function applyTaskEdit(
  account: Account,
  task: Task,
  now: number,
  scope: EditScope = 'all',
  day?: DayKey,
  options: TaskEditOptions = {},
): Account {
  const split = splitOccurrenceId(String(task?.id ?? ''));
  const seriesId = split.id;
  const occurrenceDay = day ?? split.day;
  const { task: existing, index } = findTask(account, seriesId);

  if (!isRecord(task) || typeof task.title !== 'string') throw modelError('invalid-task');
  let next: Task = validateTask({
    ...task,
    id: seriesId,
    title: task.title.trim(),
    updatedAt: new Date(now).toISOString(),
  });
  if (isShared(existing)) throw modelError('shared-task-readonly');

  if (!existing && goalOf(next) && options.initialProgress !== false) {
    next = {
      ...next,
      structure: seedGoalHistory(next.structure, { id: randomId(), recordedAt: next.updatedAt! }),
    };
  }

  const series = existing && isRecurringTask(existing) ? existing : undefined;
  let sharedAttached = false;
  if (
    series &&
    occurrenceDay === undefined &&
    isAggregateRepeatingGoal(series) &&
    goalOf(next) &&
    sameGoalProgress(goalOf(next), goalOf(series))
  ) {
    next = attachSeriesGoalProgress(next, series);
    sharedAttached = true;
  }

  const before = series
    ? occurrenceDay !== undefined
      ? occurrenceTask(series, occurrenceDay)
      : withSeriesGoalProgress(series)
    : existing;
  const recordNeeded = !(sharedAttached && !checklistCompletionChanged(before?.structure, next.structure));
  if (before && options.goalProgressEdit) {
    next = {
      ...next,
      structure: editGoalProgressEntry(before.structure, options.goalProgressEdit, now),
    };
  } else if (before && recordNeeded) {
    const record = { id: randomId(), recordedAt: options.progressRecordedAt ?? next.updatedAt! };
    next = { ...next, structure: recordGoalProgress(before.structure, next.structure, record, now) };
  }
  if (next.structure === undefined) delete next.structure;

  const rememberedGoal = goalOf(next);
  const rememberedHistory: GoalProgressEntry[] | undefined =
    (rememberedGoal?.progressHistory as GoalProgressEntry[] | undefined) ??
    (occurrenceDay !== undefined ? [] : undefined);

  if (existing?.recurrenceRule && next.recurrenceRule)
    next = adjustRule(existing, next, scope, occurrenceDay);

  const existingRepeats = existing !== undefined && isRecurringTask(existing);
  if (existingRepeats && scope !== 'all') {
    if (!isDayKey(occurrenceDay)) throw modelError('occurrence-date-required');
    const snapshot = editableSnapshotOf(next);
    const state = existing.recurrenceState ?? emptyState();
    let recurrenceState: RecurrenceState;
    if (scope === 'single') {
      const exceptions = copyExceptions(state.exceptions);
      setOwn(exceptions, occurrenceDay, { task: snapshot });
      recurrenceState = { ...state, exceptions, revisions: [...state.revisions] };
    } else {
      const exceptions = copyExceptions(
        state.exceptions,
        (key, exception) => key < occurrenceDay || exception.cancelled === true,
      );
      const revision: RecurrenceRevision = {
        from: occurrenceDay,
        task: {
          ...snapshot,
          recurrenceStartDate: snapshot.recurrenceStartDate ?? occurrenceDay,
        } as TaskSnapshot,
      };
      const revisions = [...state.revisions.filter((r) => r.from < occurrenceDay), revision].sort(byFrom);
      recurrenceState = { ...state, exceptions, revisions };
    }
    next = { ...existing, updatedAt: next.updatedAt, recurrenceState };
  }

  if (existingRepeats && scope === 'all') {
    const compareGoals = isAggregateRepeatingGoal(existing) && isAggregateRepeatingGoal(next);
    const unchanged = taskEditableFields.every((field) => {
      if (field === 'structure' && compareGoals) {
        return sameJson(clearGoalProgress(next.structure), clearGoalProgress(existing.structure));
      }
      return sameJson(next[field], existing[field]);
    });
    const stored = existing.recurrenceState;
    if (unchanged) {
      if (stored) next.recurrenceState = stored;
      else delete next.recurrenceState;
    } else {
      const exceptions: Record<string, RecurrenceException> = {};
      for (const key of Object.keys(stored?.exceptions ?? {})) {
        if (stored!.exceptions[key]?.cancelled === true) setOwn(exceptions, key, { cancelled: true });
      }
      next.recurrenceState = { exceptions, revisions: [] };
    }
  }

  if (series) {
    next.isCompleted = series.isCompleted;
    if (isAggregateRepeatingGoal(next)) {
      const fields = spreadFields(rememberedGoal, rememberedHistory, series, next);
      if (fields) next = spreadGoalProgress(next, fields);
    } else {
      const date =
        occurrenceDay ??
        firstDayText(
          series.recurrenceRule?.dtstart,
          series.recurrenceStartDate,
          taskAnchorDay(series),
          series.createdAt,
        );
      if (date !== undefined) {
        next = placeOccurrenceGoalHistory(series, next, [
          { date, history: rememberedHistory, authoritative: occurrenceDay !== undefined },
        ]);
      }
    }
  }

  next = validateTask(next);
  if (isTombstoned(account, next.id)) throw modelError('deleted-task-id');
  return withTask(account, next, index);
}

/** Inserts or replaces a whole task (undo and restores), keeping goal histories consistent. */
export function putTask(account: Account, task: Task, now: number): Account {
  let next: Task = validateTask(task);
  if (isTombstoned(account, next.id)) throw modelError('deleted-task-id');
  const { task: stored, index } = findTask(account, next.id);
  if (isShared(stored)) throw modelError('shared-task-readonly');
  if (!stored) return withTask(account, next, index);

  const at = new Date(now).toISOString();
  const bothRepeat = isRecurringTask(stored) && isRecurringTask(next);
  if (bothRepeat && isAggregateRepeatingGoal(next)) {
    const recorded = recordGoalProgress(
      withSeriesGoalProgress(stored).structure,
      withSeriesGoalProgress(next).structure,
      { id: randomId(), recordedAt: at },
      now,
    );
    const goal = goalOf({ structure: recorded });
    next = spreadGoalProgress(
      { ...next, updatedAt: at },
      {
        currentValue: goal?.currentValue as number | undefined,
        progress: goal?.progress as number | undefined,
        history: goal?.progressHistory as GoalProgressEntry[] | undefined,
      },
    );
    return withTask(account, validateTask(next), index);
  }

  next = { ...next, updatedAt: at };
  if (isRecurringTask(stored)) {
    next = placeOccurrenceGoalHistory(stored, next);
    if (isRecurringTask(next)) {
      const extras: DayGoalHistory[] = [];
      const exceptions = copyExceptions(next.recurrenceState?.exceptions);
      for (const day of Object.keys(exceptions)) {
        const snapshot = exceptions[day].task;
        if (!goalOf(snapshot)?.progressHistory) continue;
        if (!occursOnDay(stored, day) || !occursOnDay(next, day)) continue;
        const structure = recordGoalProgress(
          occurrenceTask(stored, day).structure,
          occurrenceTask(next, day).structure,
          { id: randomId(), recordedAt: at },
          now,
        );
        setOwn(exceptions, day, { ...exceptions[day], task: { ...snapshot, structure } });
        extras.push({
          date: day,
          history: goalOf({ structure })?.progressHistory as GoalProgressEntry[] | undefined,
          authoritative: true,
        });
      }
      if (extras.length > 0) {
        next = { ...next, recurrenceState: { ...next.recurrenceState!, exceptions } };
        next = placeOccurrenceGoalHistory(stored, next, extras);
      }
    }
  } else {
    const structure = recordGoalProgress(
      stored.structure,
      next.structure,
      { id: randomId(), recordedAt: at },
      now,
    );
    if (structure !== undefined) next = { ...next, structure };
  }
  return withTask(account, validateTask(next), index);
}

/** Deletes a task, or for a repeating task one day or every day from a day on. */
export function deleteTask(
  account: Account,
  task: Task,
  now: number,
  scope: EditScope = 'all',
  day?: DayKey,
): Account {
  const split = splitOccurrenceId(String(task?.id ?? ''));
  const occurrenceDay = day ?? split.day;
  const { task: stored, index } = findTask(account, split.id);
  if (!stored) return account;
  if (isShared(stored)) throw modelError('shared-task-readonly');

  if (isRecurringTask(stored) && (scope === 'single' || scope === 'following')) {
    if (!isDayKey(occurrenceDay)) throw modelError('occurrence-date-required');
    const state = stored.recurrenceState ?? emptyState();
    let recurrenceState: RecurrenceState;
    if (scope === 'single') {
      const exceptions = copyExceptions(state.exceptions);
      setOwn(exceptions, occurrenceDay, { cancelled: true });
      recurrenceState = { ...state, exceptions, revisions: [...state.revisions] };
    } else {
      const exceptions = copyExceptions(state.exceptions, (key) => key < occurrenceDay);
      const revisions = [
        ...state.revisions.filter((revision) => revision.from < occurrenceDay),
        { from: occurrenceDay, task: editableSnapshotOf(stored), stopped: true },
      ].sort(byFrom);
      recurrenceState = { ...state, exceptions, revisions };
    }
    return withTask(account, { ...stored, updatedAt: new Date(now).toISOString(), recurrenceState }, index);
  }

  const deleted: Record<string, string> = {};
  for (const key of Object.keys(isRecord(account.deleted) ? account.deleted : {}))
    setOwn(deleted, key, account.deleted[key]);
  setOwn(deleted, stored.id, new Date(now).toISOString());
  const tasks = account.tasks.slice();
  tasks.splice(index, 1);
  return { ...account, tasks, deleted };
}

/** Marks a day done or not done (for a one-off task: the task itself). */
export function toggleTaskCompletion(
  account: Account,
  task: Task,
  now: number,
  day: DayKey = toDayKey(new Date(now)),
): Account {
  const split = splitOccurrenceId(String(task?.id ?? ''));
  const theDay = split.day ?? day;
  const { task: stored, index } = findTask(account, split.id);
  if (!stored) return account;
  if (isShared(stored)) throw modelError('shared-task-readonly');

  const dates = Array.isArray(stored.completedDates) ? stored.completedDates : [];
  let next: Task;
  if (isRecurringTask(stored)) {
    next = {
      ...stored,
      completedDates: dates.includes(theDay) ? dates.filter((d) => d !== theDay) : [...dates, theDay],
    };
  } else if (stored.isCompleted) {
    next = { ...stored, isCompleted: false, completedDates: [] };
  } else {
    next = { ...stored, isCompleted: true, completedDates: [theDay] };
  }
  const at = new Date(now);
  next = { ...updateCompletionTimes(stored, next, { at }), updatedAt: at.toISOString() };
  return withTask(account, next, index);
}
