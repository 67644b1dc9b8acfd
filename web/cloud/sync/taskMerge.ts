// Pulled rows merged into the local task list: tombstones first, then per row
// the newer side wins by update time (the row on a tie), while check-ins, goal-step states and
// focus sessions of both sides are joined so that neither device loses any.
//
// A join keeps the winning version's time. It changes no field a user edits, so it is no new
// version: stamped even a millisecond later, it could tie with or pass an edit another device
// made on top of that version, and the edit would lose everywhere. What a join added still
// travels: a task holding entries its row lacks is pushed at the row's own time.

import { hasCheckIns, mergeCheckIns } from '../../model/checkIns';
import { applyMergedCheckIns } from './checkInMoves';
import { mergeTaskGoalStepStates } from '../../model/goalSteps';
import type { CheckIns, TaskAttachment } from '../../model/structureTypes';
import { normalizeTask, type Task } from '../../model/task';
import { isRecord } from '../../model/util';
import { taskFromPulledRow, type TaskRow } from './taskRows';
import { millisecondStamp, taskTimeMs, timeMs } from './timestamps';

const own = (value: object, key: string) => Object.prototype.hasOwnProperty.call(value, key);

export interface MergeAdapter {
  fromRow(row: TaskRow): Task;
  adoptRemote(candidate: Task, local: Task | undefined, row: TaskRow): Task | null;
}

export interface UploadReceipt {
  /** The task's update time in ms when it was pushed. */
  local: number;
  /** The returned row's `updated_at` in ms. */
  remote: number;
}

/** Whether a task must be pushed over the remote row it was last seen with. */
export function needsTaskPush(
  remote: TaskRow | undefined,
  task: Task,
  receipt: UploadReceipt | undefined,
): boolean {
  if (!remote) return true;
  const remoteMs = timeMs(remote.updated_at);
  const localMs = taskTimeMs(task);
  if (remoteMs === localMs || (receipt && receipt.local === localMs && receipt.remote === remoteMs))
    return holdsMoreThanRow(remote, task);
  return remoteMs < localMs;
}

/**
 * Whether the task holds photos, check-ins, goal-step states or focus sessions
 * its row lacks: what a join made here added to the row's version, at its time.
 */
function holdsMoreThanRow(row: TaskRow, task: Task): boolean {
  if (Array.isArray(task.attachments) && task.attachments.length > 0) {
    const listed = Array.isArray(row.attachments) ? (row.attachments as unknown[]) : [];
    const present = new Set(listed.map((a) => (isRecord(a) ? a.id : undefined)));
    if (task.attachments.some((a) => !present.has(a.id))) return true;
  }
  if (!task.structure) return false;
  // A row without a structure took this device's check-ins whole.
  if (!isRecord(row.structure)) return hasCheckIns(task);
  const remote = taskFromPulledRow(row);
  return (
    mergedCheckIns(remote, task) !== undefined ||
    mergeTaskGoalStepStates(remote, task) !== remote ||
    withFocusHistory(remote, task, remote) !== remote
  );
}

// ---------------------------------------------------------------------------
// Check-ins, goal steps and focus sessions

function checkInsOf(task: { structure?: unknown } | undefined): Record<string, unknown> | undefined {
  const structure = task?.structure;
  return isRecord(structure) && isRecord(structure.checkIns) ? structure.checkIns : undefined;
}

function checkInKey(record: unknown): string {
  const log = isRecord(record) ? record : {};
  const list = (key: string) => (Array.isArray(log[key]) ? (log[key] as unknown[]) : []);
  const entries = list('entries')
    .map((entry) => {
      const e = isRecord(entry) ? entry : {};
      return [e.id, e.at, e.recordedAt, e.editedAt, e.independentCompletion]
        .map((v) => String(v ?? ''))
        .join('@');
    })
    .sort();
  const removed = list('removed').map(String).sort();
  const photos = list('attachments')
    .map((a) => String(isRecord(a) ? a.id : ''))
    .sort();
  return JSON.stringify([entries, removed, log.archived ?? null, photos]);
}

/** The check-ins of both copies, or undefined when the candidate keeps none to merge into. */
function mergedCheckIns(candidate: Task, other: unknown): CheckIns | undefined {
  if (!hasCheckIns(candidate)) return undefined;
  const merged = mergeCheckIns(checkInsOf(candidate), checkInsOf(other as Task));
  if (!merged || checkInKey(merged) === checkInKey(checkInsOf(candidate))) return undefined;
  return merged;
}

/** Finished focus sessions of both lists: one per start (the later end wins), by start, the last 100. */
export function mergeFocusHistory(...lists: unknown[]): { startedAt: string; endedAt: string }[] | undefined {
  const byStart = new Map<number, { startedAt: string; endedAt: string; end: number }>();
  for (const list of lists) {
    if (!Array.isArray(list)) continue;
    for (const item of list) {
      if (!isRecord(item) || typeof item.startedAt !== 'string' || typeof item.endedAt !== 'string') continue;
      const start = Date.parse(item.startedAt);
      const end = Date.parse(item.endedAt);
      if (!Number.isFinite(start) || !Number.isFinite(end) || end <= start) continue;
      const kept = byStart.get(start);
      if (!kept || end > kept.end)
        byStart.set(start, { startedAt: item.startedAt, endedAt: item.endedAt, end });
    }
  }
  const sessions = [...byStart.entries()]
    .sort((a, b) => a[0] - b[0])
    .slice(-100)
    .map(([, { startedAt, endedAt }]) => ({ startedAt, endedAt }));
  return sessions.length > 0 ? sessions : undefined;
}

function withFocusHistory(task: Task, local: Task, remote: Task): Task {
  const merged = mergeFocusHistory(local.structure?.focusHistory, remote.structure?.focusHistory);
  if (!merged || JSON.stringify(merged) === JSON.stringify(task.structure?.focusHistory)) return task;
  return { ...task, structure: { ...(task.structure ?? {}), focusHistory: merged } };
}

// ---------------------------------------------------------------------------
// Row merge

/**
 * The task list after the pulled rows: deletions remove, newer rows are
 * adopted through the adapter, and a task the user changed while the pull ran
 * (no longer the very record of `base`) keeps the local edit.
 */
export function mergeRemoteTaskRows(
  rows: readonly TaskRow[],
  local: readonly Task[],
  base: readonly Task[],
  tombstones: ReadonlySet<string>,
  adapter: MergeAdapter,
  onRowFailure: (id: string, error: unknown) => void = (_, error) => {
    throw error;
  },
): Task[] {
  const byId = new Map<string, Task>();
  for (const task of local) byId.set(task.id, task);
  const baseById = new Map<string, Task>();
  for (const task of base) baseById.set(task.id, task);

  for (const row of rows) {
    const id = row.id;
    if (typeof id !== 'string') continue;
    if ((row.deleted_at !== null && row.deleted_at !== undefined) || tombstones.has(id)) {
      byId.delete(id);
      continue;
    }
    const current = byId.get(id);
    if (baseById.has(id) && baseById.get(id) !== current) continue;
    try {
      const result = mergeRow(row, current, adapter);
      if (result) byId.set(id, result);
    } catch (error) {
      // One damaged row keeps its task as it is here; the others still merge.
      onRowFailure(id, error);
    }
  }
  for (const id of tombstones) byId.delete(id);
  return [...byId.values()];
}

/** The task a row leaves behind, or null when the adapter refuses it. */
function mergeRow(row: TaskRow, current: Task | undefined, adapter: MergeAdapter): Task | null {
  {
    const rowMs = timeMs(row.updated_at);
    const remote = adapter.fromRow(row);
    const rowStructure = isRecord(row.structure);
    let result: Task;
    // A row as new as the local copy wins too. Two devices that saw the same
    // backend time can stamp different edits with the same millisecond; if
    // each kept its own copy on a tie neither would ever push or adopt, and
    // they would differ for good. The row is what every device reads, so it
    // decides; what both sides join (check-ins, goal steps) still travels on.
    if (!current || rowMs >= taskTimeMs(current)) {
      let candidate = remote;
      if (!rowStructure && current?.structure) candidate = { ...candidate, structure: current.structure };
      if (current?.structure && candidate.structure) {
        const merged = mergedCheckIns(candidate, current);
        if (merged) candidate = applyMergedCheckIns(candidate, merged);
      }
      const adopted = adapter.adoptRemote(candidate, current, row);
      if (!adopted) return null;
      result = adopted;
    } else {
      result = current;
      if (rowStructure) {
        const merged = mergedCheckIns(current, remote);
        if (merged) result = applyMergedCheckIns(current, merged);
      }
    }
    if (current && rowStructure) {
      result = withFocusHistory(
        mergeTaskGoalStepStates(mergeTaskGoalStepStates(result, current), remote),
        current,
        remote,
      );
    }
    return result;
  }
}

/** Columns whose presence in a row (even as null) replaces the local value of these fields. */
const CARRIED_FIELDS: readonly (readonly [string, readonly string[]])[] = [
  ['deadline', ['deadline']],
  ['start_time', ['startTime']],
  ['end_time', ['endTime']],
  ['scheduled_start', ['scheduledStart']],
  ['scheduled_end', ['scheduledEnd']],
  ['reminder_at', ['reminderAt', 'weChatCloudReminderAt']],
  ['recurring_days', ['recurringDays']],
  ['template', ['template']],
  ['task_category', ['taskCategory']],
  ['recurrence_frequency', ['recurrenceFrequency']],
  ['recurrence_state', ['recurrenceState', 'recurrenceRule']],
  ['notification_lead_minutes', ['notificationLeadMinutes']],
  ['notification_notify_at_end', ['notificationNotifyAtEnd']],
  ['recurrence_start_day', ['recurrenceStartDate']],
  ['recurrence_end_day', ['recurrenceEndDate']],
  ['recurrence_start_date', ['recurrenceStartDate']],
  ['recurrence_end_date', ['recurrenceEndDate']],
  ['monthly_day', ['monthlyDay']],
  ['yearly_month', ['yearlyMonth']],
  ['yearly_day', ['yearlyDay']],
  ['location', ['location']],
  ['shopping_items', ['shoppingItems']],
  ['progress', ['progress']],
  ['archived_at', ['archivedAt']],
  ['habit_metric', ['habitMetric']],
  ['habit_duration_days', ['habitDurationDays']],
];

/** Whether an attachment of a task must survive adopting the cloud's version. */
export type AttachmentKeeper = (taskId: string, attachment: TaskAttachment) => boolean;

export interface TaskPullMerge {
  tasks: Task[];
  deleted: Record<string, string>;
}

/**
 * The account's tasks and tombstones after a pull. The cloud's version of a
 * task is laid over the local one (fields the row does not carry stay), and
 * photos made here but not yet uploaded are kept.
 */
export function mergeTaskPull(
  localTasks: readonly Task[],
  localTombstones: Readonly<Record<string, string>>,
  rows: readonly TaskRow[],
  baseTasks: readonly Task[],
  keepAttachment: AttachmentKeeper,
  now: number,
  onRowFailure?: (id: string, error: unknown) => void,
): TaskPullMerge {
  const deleted: Record<string, string> = { ...localTombstones };
  for (const row of rows) {
    if (typeof row.id !== 'string' || row.deleted_at === null || row.deleted_at === undefined) continue;
    const stamp = millisecondStamp(row.deleted_at);
    if (!stamp) continue;
    if (!own(deleted, row.id) || timeMs(stamp) > timeMs(deleted[row.id])) {
      Object.defineProperty(deleted, row.id, {
        value: stamp,
        enumerable: true,
        writable: true,
        configurable: true,
      });
    }
  }
  const adapter: MergeAdapter = {
    fromRow: taskFromPulledRow,
    adoptRemote(candidate, local, row) {
      let next = candidate;
      if (
        local &&
        own(row, 'attachments') &&
        Array.isArray(local.attachments) &&
        local.attachments.length > 0
      ) {
        const present = new Set((candidate.attachments ?? []).map((a) => a.id));
        const extra = local.attachments.filter((a) => !present.has(a.id) && keepAttachment(local.id, a));
        // At the row's time, as the other joins.
        if (extra.length > 0) next = { ...next, attachments: [...(candidate.attachments ?? []), ...extra] };
      }
      const baseTask: Record<string, unknown> = { ...(local ?? {}) };
      for (const [column, fields] of CARRIED_FIELDS) {
        if (!own(row, column)) continue;
        for (const field of fields) if (!own(next, field)) delete baseTask[field];
      }
      return normalizeTask({ ...baseTask, ...next }, now);
    },
  };
  const tombstoneIds = new Set(Object.keys(deleted));
  return {
    tasks: mergeRemoteTaskRows(rows, localTasks, baseTasks, tombstoneIds, adapter, onRowFailure),
    deleted,
  };
}
