// Deleting tasks with a one-step undo and a trash of restorable copies: the
// account-level steps as pure functions. The shell runs them inside store
// updates and awaits the attachment copies between them.

import { splitOccurrenceId, type DayKey } from '../../model/dayKey';
import { deleteTask, putTask, type EditScope } from '../../model/mutations';
import type { Task } from '../../model/task';
import { hasOwn, isRecord, setOwn } from '../../model/util';
import type { Account } from '../../model/workspace';

export const MAX_TRASH_SNAPSHOTS = 100;

export interface TrashSnapshot {
  id: string;
  title: string;
  deletedAt: string;
  task: Task;
}

export interface TrashItem {
  id: string;
  title: string;
  deletedAt: string;
}

export interface DeleteUndo {
  owner: string;
  before: Task[];
  after: Task[];
  deletedIds: string[];
  notice: string;
}

/** The account's snapshots, each a record holding a task; anything else is left out. */
export function trashSnapshotsOf(account: Account): Record<string, TrashSnapshot> {
  const stored = account.trashSnapshots;
  const out: Record<string, TrashSnapshot> = {};
  if (!isRecord(stored)) return out;
  for (const key of Object.keys(stored)) {
    const entry = stored[key];
    if (isRecord(entry) && isRecord(entry.task) && typeof entry.task.id === 'string') {
      setOwn(out, key, entry as unknown as TrashSnapshot);
    }
  }
  return out;
}

function newestSnapshots(snapshots: Record<string, TrashSnapshot>): Record<string, TrashSnapshot> {
  const kept = Object.keys(snapshots)
    .sort((a, b) => {
      const x = String(snapshots[a].deletedAt);
      const y = String(snapshots[b].deletedAt);
      return x < y ? 1 : x > y ? -1 : 0;
    })
    .slice(0, MAX_TRASH_SNAPSHOTS);
  const out: Record<string, TrashSnapshot> = {};
  for (const key of kept) setOwn(out, key, snapshots[key]);
  return out;
}

/** The owner's current tasks that the given tasks name (by base id). */
export function tasksBeforeDelete(account: Account, tasks: readonly Pick<Task, 'id'>[]): Task[] {
  const ids = new Set(tasks.map((task) => splitOccurrenceId(task.id).id));
  return account.tasks.filter((task) => ids.has(task.id));
}

/**
 * Deletes the tasks in order; for whole-task deletes each removed task leaves
 * a snapshot beside its tombstone, and the newest 100 snapshots are kept.
 */
export function deleteWithSnapshots(
  account: Account,
  tasks: readonly Task[],
  before: readonly Task[],
  now: number,
  scope: EditScope = 'all',
  day?: DayKey,
): Account {
  let next = account;
  for (const task of tasks) next = deleteTask(next, task, now, scope, day);
  if (scope === 'single' || scope === 'following') return next;
  const snapshots = trashSnapshotsOf(next);
  let added = false;
  for (const task of before) {
    if (!hasOwn(next.deleted, task.id)) continue;
    const deletedAt = next.deleted[task.id] || new Date(now).toISOString();
    setOwn(snapshots, task.id, { id: task.id, title: task.title, deletedAt, task });
    added = true;
  }
  if (!added) return next;
  return { ...next, trashSnapshots: newestSnapshots(snapshots) };
}

/**
 * The trash list for the tools page: one item per tombstone that can still be
 * restored (its snapshot holds the task). A tombstone whose snapshot was
 * dropped stays in the account, so the task never comes back by sync, but is
 * not offered: restoring it could do nothing.
 */
export function trashItems(account: Account): TrashItem[] {
  const snapshots = trashSnapshotsOf(account);
  const items: TrashItem[] = [];
  for (const id of Object.keys(account.deleted ?? {})) {
    if (!hasOwn(snapshots, id)) continue;
    items.push({ id, title: snapshots[id].title || id, deletedAt: account.deleted[id] });
  }
  return items;
}

function withoutSnapshots(account: Account, ids: readonly string[]): Account {
  const snapshots = trashSnapshotsOf(account);
  let removed = false;
  for (const id of ids) {
    if (hasOwn(snapshots, id)) {
      delete snapshots[id];
      removed = true;
    }
  }
  return removed ? { ...account, trashSnapshots: snapshots } : account;
}

/**
 * The undo's account update. A task whose id is tombstoned comes back as its
 * copy under a new id, and its trash snapshot goes (the tombstone stays), so the
 * same task cannot be restored twice; a task that was only partly deleted is
 * put back when nobody changed it since the delete.
 */
export function applyUndo(
  account: Account,
  undo: DeleteUndo,
  copies: ReadonlyMap<string, Task>,
  now: number,
): Account {
  let next = account;
  const restoredFromTrash: string[] = [];
  for (const task of undo.before) {
    const copy = copies.get(task.id);
    if (!copy) continue;
    if (hasOwn(next.deleted, task.id)) {
      next = putTask(next, copy, now);
      restoredFromTrash.push(task.id);
      continue;
    }
    const current = next.tasks.find((entry) => entry.id === task.id);
    const after = undo.after.find((entry) => entry.id === task.id);
    if (current && after && current.updatedAt === after.updatedAt) next = putTask(next, copy, now);
  }
  return withoutSnapshots(next, restoredFromTrash);
}

/**
 * The undo record once one of its tasks came back from the trash: that task leaves the record, so a
 * later Undo cannot bring it back a second time; nothing left to undo gives no record.
 */
export function undoWithoutRestored(undo: DeleteUndo, id: string): DeleteUndo | null {
  if (!undo.deletedIds.includes(id)) return undo;
  const before = undo.before.filter((task) => task.id !== id);
  if (before.length === 0) return null;
  return { ...undo, before, deletedIds: undo.deletedIds.filter((entry) => entry !== id) };
}

/** Restoring a trash item: the snapshot goes, the copy comes in, the tombstone stays. */
export function applyTrashRestore(account: Account, id: string, copy: Task, now: number): Account {
  return putTask(withoutSnapshots(account, [id]), copy, now);
}

/** Purging a trash item: both its tombstone and its snapshot go. */
export function purgeTrashItem(account: Account, id: string): Account {
  const hasTombstone = hasOwn(account.deleted, id);
  const snapshots = trashSnapshotsOf(account);
  if (!hasTombstone && !hasOwn(snapshots, id)) return account;
  const deleted: Record<string, string> = {};
  for (const key of Object.keys(account.deleted)) if (key !== id) setOwn(deleted, key, account.deleted[key]);
  const next = withoutSnapshots({ ...account, deleted }, [id]);
  return next;
}
