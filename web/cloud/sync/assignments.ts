// Shared tasks: the rows of `task_assignments` laid onto the account. The
// assigner's own task gets its sharing marks (and, for help requests, the
// completion); the assignee's copy is rebuilt from the shared snapshot.

import { normalizeRecurrenceRule } from '../../model/recurrenceRule';
import { createTask, normalizeTask, type Task } from '../../model/task';
import { isRecord } from '../../model/util';
import type { Account } from '../../model/workspace';
import { millisecondStamp, rowLocalDay, taskTimeMs, timeMs } from './timestamps';

export const INVALID_SHARED_SNAPSHOT = 'invalid-shared-snapshot';
const MAX_SNAPSHOT_DEPTH = 8;

const DROPPED_SNAPSHOT_FIELDS = [
  'id',
  'createdAt',
  'updatedAt',
  'isCompleted',
  'completedDates',
  'attachments',
  'calendarSync',
  'calendarAllDay',
  'archivedAt',
  'personalizedReminder',
  'personalizedDeadlineNotification',
  'personalizedReminderTitle',
  'personalizedDeadlineTitle',
  'notificationPrompt',
  'notificationGenerationPending',
  'assignmentId',
  'sharedTaskRole',
  'sharedWithName',
  'sharedWithAvatarUrl',
  'sharedWithAvatarColor',
];

function cleanSnapshot(value: unknown, depth: number): Record<string, unknown> {
  if (depth > MAX_SNAPSHOT_DEPTH) throw new Error(INVALID_SHARED_SNAPSHOT);
  if (!isRecord(value)) return {};
  const copy: Record<string, unknown> = { ...value };
  if (copy.recurrenceRule !== undefined) {
    const rule = normalizeRecurrenceRule(copy.recurrenceRule);
    if (rule) copy.recurrenceRule = rule;
    else delete copy.recurrenceRule;
  }
  for (const field of DROPPED_SNAPSHOT_FIELDS) delete copy[field];
  if (copy.collaborationMode !== 'help' && copy.collaborationMode !== 'together')
    delete copy.collaborationMode;
  if (isRecord(copy.structure)) {
    const structure = { ...copy.structure };
    delete structure.alarm;
    if (Object.keys(structure).length > 0) copy.structure = structure;
    else delete copy.structure;
  }
  const state = copy.recurrenceState;
  if (isRecord(state)) {
    const next: Record<string, unknown> = { ...state };
    if (isRecord(state.exceptions)) {
      const exceptions: Record<string, unknown> = {};
      for (const day of Object.keys(state.exceptions)) {
        const exception = state.exceptions[day];
        const cleaned =
          isRecord(exception) && exception.task !== undefined
            ? { ...exception, task: cleanSnapshot(exception.task, depth + 1) }
            : exception;
        Object.defineProperty(exceptions, day, {
          value: cleaned,
          enumerable: true,
          writable: true,
          configurable: true,
        });
      }
      next.exceptions = exceptions;
    }
    if (Array.isArray(state.revisions)) {
      next.revisions = state.revisions.map((revision: unknown) =>
        isRecord(revision) && revision.task !== undefined
          ? { ...revision, task: cleanSnapshot(revision.task, depth + 1) }
          : revision,
      );
    }
    copy.recurrenceState = next;
  }
  return copy;
}

/** A shared task's snapshot without anything personal to the sharer's copy. */
export function sanitizeSharedTaskSnapshot(snapshot: unknown): Record<string, unknown> {
  return cleanSnapshot(snapshot, 0);
}

export interface AssignmentRow {
  id: string;
  assigner_id?: string;
  assignee_id?: string;
  status?: string;
  task_snapshot?: Record<string, unknown>;
  source_task_id?: string | null;
  accepted_task_id?: string | null;
  created_at?: string;
  updated_at?: string;
  completed_at?: string | null;
  [extra: string]: unknown;
}

const iso = (ms: number) => new Date(ms).toISOString();

function hasEnabledAlarm(structure: unknown): boolean {
  return isRecord(structure) && isRecord(structure.alarm) && structure.alarm.enabled === true;
}

function sameJson(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** The account with the assignment rows applied; tasks change only when their JSON text does. */
export function applyTaskAssignments(
  account: Account,
  rows: readonly AssignmentRow[],
  userId: string,
  now: number,
): Account {
  let tasks = [...account.tasks];
  let deleted = account.deleted;
  let changed = false;
  const replace = (index: number, task: Task | null) => {
    if (!task || sameJson(task, tasks[index])) return;
    tasks[index] = task;
    changed = true;
  };

  for (const row of rows) {
    if (!isRecord(row) || typeof row.id !== 'string') continue;
    const snapshot = isRecord(row.task_snapshot) ? row.task_snapshot : {};
    const mode: 'help' | 'together' = snapshot.collaborationMode === 'help' ? 'help' : 'together';
    const status = row.status;
    if (row.assigner_id === userId) {
      let index = tasks.findIndex((task) => task.assignmentId === row.id);
      if (index < 0)
        index = tasks.findIndex(
          (task) =>
            task.id === row.source_task_id &&
            (task.assignmentId === undefined || task.assignmentId === row.id),
        );
      if (index < 0) continue;
      const task = tasks[index];
      if (status === 'rejected' || status === 'retracted' || status === 'abandoned') {
        if (task.assignmentId === row.id) {
          const next: Task = { ...task };
          delete next.assignmentId;
          delete next.sharedTaskRole;
          delete next.collaborationMode;
          replace(index, next);
        }
      } else if (status === 'pending' || status === 'accepted' || status === 'completed') {
        let next: Task = {
          ...task,
          assignmentId: row.id,
          sharedTaskRole: 'assigned',
          collaborationMode: mode,
        };
        const done = status === 'completed';
        const taskMs = taskTimeMs(task);
        if (
          status !== 'pending' &&
          task.isCompleted !== done &&
          (mode === 'help' || taskMs === 0 || timeMs(row.updated_at) > taskMs)
        ) {
          const stamp = row.completed_at ?? row.updated_at;
          const day = rowLocalDay(stamp) ?? rowLocalDay(iso(now));
          next = { ...next, isCompleted: done, completedDates: done && day ? [day] : [] };
        }
        replace(index, next);
      }
    } else if (row.assignee_id === userId) {
      let index = tasks.findIndex((task) => task.assignmentId === row.id);
      if (index < 0)
        index = tasks.findIndex(
          (task) => task.id === row.accepted_task_id && task.assignmentId === undefined,
        );
      if (status === 'retracted' || status === 'abandoned') {
        if (index >= 0 && tasks[index].assignmentId === row.id) {
          const id = tasks[index].id;
          tasks = tasks.filter((_, i) => i !== index);
          deleted = { ...deleted };
          Object.defineProperty(deleted, id, {
            value: iso(now),
            enumerable: true,
            writable: true,
            configurable: true,
          });
          changed = true;
        }
        continue;
      }
      if (status !== 'accepted' && status !== 'completed') continue;
      const found = index >= 0 ? tasks[index] : undefined;
      const target = found?.id ?? row.accepted_task_id;
      if (typeof target !== 'string' || target === '') continue;
      if (!found && Object.prototype.hasOwnProperty.call(deleted, target)) continue;
      const sharing = { assignmentId: row.id, sharedTaskRole: 'delegated' as const, collaborationMode: mode };
      if (found && taskTimeMs(found) >= timeMs(row.updated_at)) {
        replace(index, { ...found, ...sharing } as Task);
        continue;
      }
      const localAlarm = hasEnabledAlarm(found?.structure);
      const rebuilt: Record<string, unknown> = {
        ...(found ?? {}),
        ...snapshot,
        id: target,
        isCompleted: status === 'completed',
        completedDates: found?.completedDates ?? [],
        createdAt: found?.createdAt ?? row.created_at ?? iso(now),
        updatedAt: millisecondStamp(row.updated_at) ?? iso(now),
        ...sharing,
      };
      if (isRecord(snapshot.recurrenceState)) rebuilt.recurrenceState = snapshot.recurrenceState;
      const structure = isRecord(rebuilt.structure) ? { ...rebuilt.structure } : {};
      delete structure.alarm;
      if (localAlarm) structure.alarm = { enabled: true };
      if (Object.keys(structure).length > 0) rebuilt.structure = structure;
      else delete rebuilt.structure;
      const task = normalizeTask(found ? rebuilt : createTask(rebuilt as Partial<Task>, now), now);
      if (!task) continue;
      if (index >= 0) replace(index, task);
      else {
        tasks.push(task);
        changed = true;
      }
    }
  }
  return changed ? { ...account, tasks, deleted } : account;
}
