// The task step of a sync cycle: pull, assignments, merge, flush, then push
// every changed task and every deletion under the remote `updated_at` the pull
// saw, so a row another device changed meanwhile turns into a conflict rather
// than being overwritten.

import type { TaskAttachment } from '../../model/structureTypes';
import type { Task } from '../../model/task';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import { ensure, ensureSync, userId as signedInUser, type CloudCore } from '../core';
import { cloudError, isCloudError, type DesktopCloudError } from '../errors';
import { withQuery } from '../query';
import { updateRemote } from '../remote';
import { request } from '../request';
import { applyTaskAssignments, sanitizeSharedTaskSnapshot, type AssignmentRow } from './assignments';
import { RETURN_ROWS } from './preferences';
import { sendInBatches, writeBatches, WRITE_BATCH_ROWS } from './writeBatches';
import { newestRowTime, noteRemoteClock } from './editClock';
import { readPages, type KeysetScan } from './paging';
import { pullTaskRows, type FingerprintMemo, type TaskPullBase } from './taskPull';
import { mergeTaskPull, needsTaskPush, type UploadReceipt } from './taskMerge';
import { taskRowForUpload, type TaskRow } from './taskRows';
import { taskRowFingerprint, taskTimeMs, timeMs } from './timestamps';

export interface TaskStepContext {
  userId: string;
  owner: string;
  epoch: number;
  force: boolean;
  /** The last pull's fingerprints with the times they were made of; kept by the engine between cycles. */
  memo?: TaskStepMemo | null;
}

/**
 * What one cycle's task step leaves for the next, valid while `versions` is
 * still the client's `taskVersions`: the pull's fingerprint memo, and the tasks
 * found not to need a push against the row fingerprint they were checked with
 * (the same task record against the same row gives the same answer).
 */
export interface TaskStepMemo {
  versions: Map<string, string> | null;
  memo: FingerprintMemo;
  settled: WeakMap<Task, string>;
  /** The latest version of every row seen, and where the next pull's keyed read starts. */
  base: TaskPullBase;
}

function accountOf(document: WorkspaceDocument, owner: string): Account | undefined {
  return Object.prototype.hasOwnProperty.call(document.accounts, owner)
    ? document.accounts[owner]
    : undefined;
}

const isDeleted = (row: TaskRow | undefined) =>
  row !== undefined && row.deleted_at !== null && row.deleted_at !== undefined;

/** The shared tasks the user gives or takes. */
export async function fetchAssignments(core: CloudCore, userId: string): Promise<AssignmentRow[]> {
  // Newest first, page by page on (created_at, id).
  const { rows } = await readPages<unknown>(ASSIGNMENT_PAGES, (page) =>
    request<unknown>(
      core,
      withQuery('/rest/v1/task_assignments', [
        ['select', '*'],
        ['or', `(assigner_id.eq.${userId},assignee_id.eq.${userId})`],
        ...page,
      ]),
    ),
  );
  return rows
    .filter(
      (row): row is AssignmentRow =>
        typeof row === 'object' && row !== null && typeof (row as AssignmentRow).id === 'string',
    )
    .map((row) => ({ ...row, task_snapshot: sanitizeSharedTaskSnapshot(row.task_snapshot) }));
}

const ASSIGNMENT_PAGES: KeysetScan = { columns: ['created_at', 'id'], pageSize: 500, descending: true };

/**
 * Failures that belong to one task's write: remembered, and the other tasks
 * still go. A failure of the session, the transport or the account ends the step.
 */
function isPerTaskFailure(error: unknown): boolean {
  if (!isCloudError(error)) return true;
  return !['accountChanged', 'auth', 'network', 'timeout', 'storage'].includes(error.code);
}

function asCloudError(error: unknown): DesktopCloudError {
  return isCloudError(error) ? error : cloudError('format');
}

/** Runs the task step; answers the first per-task failure, which the cycle throws at its end. */
export async function syncTasks(
  core: CloudCore,
  step: TaskStepContext,
): Promise<DesktopCloudError | undefined> {
  const { userId, owner, epoch } = step;
  const guard = () => ensureSync(core, epoch, owner);
  guard();
  const start = accountOf(core.store.getSnapshot().data, owner)!;
  const baseTasks = start.tasks;
  const known =
    step.force || !core.taskVersions || core.taskVersionOwner !== userId ? null : core.taskVersions;
  // The last pull's memo belongs to the fingerprints it left, as long as nothing replaced them.
  const previous = step.memo && step.memo.versions === core.taskVersions ? step.memo : undefined;
  const pulled = await pullTaskRows(
    userId,
    known,
    new Set(baseTasks.map((task) => task.id)),
    new Set(Object.keys(start.deleted ?? {})),
    async (path) => {
      guard();
      const answer = await request<unknown>(core, path);
      guard();
      return answer;
    },
    { memo: previous?.memo, base: previous?.base, readAt: core.now(), ensure: guard },
  );

  let assignments: AssignmentRow[] | undefined;
  try {
    assignments = await fetchAssignments(core, userId);
  } catch (error) {
    if (isCloudError(error, 'accountChanged')) throw error;
  }
  guard();

  const cloudAttachments = core.cloudAttachments as Map<string, Set<string>>;
  const keepAttachment = (taskId: string, attachment: TaskAttachment): boolean => {
    const known = cloudAttachments.get(taskId);
    if (known) return !known.has(attachment.id);
    return (
      typeof attachment.relativePath === 'string' &&
      attachment.relativePath.startsWith(`desktop/${owner}/${taskId}/`)
    );
  };
  const now = core.now();
  const changedDuringPull = new Set<string>();
  const failedRows = new Map<string, unknown>();
  // A quiet pull with no shared tasks changes nothing: the merge over every task is skipped.
  const nothingPulled = pulled.rows.length === 0 && (assignments === undefined || assignments.length === 0);
  if (!nothingPulled)
    updateRemote(core, (document) => {
      const account = accountOf(document, owner);
      if (!account) return document;
      const baseById = new Map(baseTasks.map((task) => [task.id, task]));
      const currentIds = new Set<string>();
      for (const task of account.tasks) {
        currentIds.add(task.id);
        if (baseById.has(task.id) && baseById.get(task.id) !== task) changedDuringPull.add(task.id);
      }
      for (const id of baseById.keys()) if (!currentIds.has(id)) changedDuringPull.add(id);
      failedRows.clear();
      const merged = mergeTaskPull(
        account.tasks,
        account.deleted ?? {},
        pulled.rows,
        baseTasks,
        keepAttachment,
        now,
        (id, error) => failedRows.set(id, error),
      );
      let next: Account = { ...account, tasks: merged.tasks, deleted: merged.deleted };
      if (assignments) next = applyTaskAssignments(next, assignments, userId, now);
      const seen = newestRowTime(pulled.rows, ['updated_at']);
      return noteRemoteClock(
        { ...document, accounts: { ...document.accounts, [owner]: next } },
        owner,
        seen,
        now,
      );
    });

  for (const row of pulled.rows) {
    const id = row.id as string;
    if (isDeleted(row)) cloudAttachments.delete(id);
    else if (Array.isArray(row.attachments))
      cloudAttachments.set(id, new Set(row.attachments.map((a: { id?: unknown }) => String(a?.id))));
  }
  if (!(await core.store.flush())) throw cloudError('storage');
  guard();
  const versions = pulled.fingerprints;
  for (const id of changedDuringPull) {
    const row = pulled.remote.get(id);
    if (row && !isDeleted(row)) versions.delete(id);
  }
  core.taskVersions = versions;
  core.taskVersionOwner = userId;
  const remote = pulled.remote;
  const settled = previous?.settled ?? new WeakMap<Task, string>();
  if (step.memo !== undefined)
    step.memo = { versions, memo: pulled.memo, settled, base: { remote, cursor: pulled.cursor } };

  // A row that could not be merged is downloaded and tried again next cycle.
  for (const id of failedRows.keys()) versions.delete(id);
  const pushFailure = await pushTasks(core, step, remote, changedDuringPull, settled);
  return failedRows.size > 0 ? cloudError('format') : pushFailure;
}

async function pushTasks(
  core: CloudCore,
  step: TaskStepContext,
  remote: Map<string, TaskRow>,
  changedDuringPull: ReadonlySet<string>,
  settled: WeakMap<Task, string>,
): Promise<DesktopCloudError | undefined> {
  const { userId, owner, epoch } = step;
  const guard = () => ensureSync(core, epoch, owner);
  const receipts = core.uploadReceipts as Map<string, UploadReceipt>;
  const cloudAttachments = core.cloudAttachments as Map<string, Set<string>>;
  let first: DesktopCloudError | undefined;
  const remember = (id: string, error: unknown) => {
    first ??= asCloudError(error);
    core.taskVersions?.delete(id);
  };

  // The list is read again before every request: the user may edit meanwhile.
  let indexedList: Task[] | undefined;
  let index = new Map<string, Task>();
  const currentAccount = () => {
    const account = accountOf(core.store.getSnapshot().data, owner);
    if (!account) throw cloudError('accountChanged');
    if (account.tasks !== indexedList) {
      indexedList = account.tasks;
      index = new Map(account.tasks.map((task) => [task.id, task]));
    }
    return account;
  };

  /** The task to push now under `id`, or undefined when it is gone, shared, tombstoned or in step. */
  const pending = (id: string): Task | undefined => {
    const account = currentAccount();
    const task = index.get(id);
    if (!task || task.assignmentId !== undefined || task.sharedTaskRole !== undefined) return undefined;
    const row = remote.get(id);
    if (isDeleted(row) || Object.prototype.hasOwnProperty.call(account.deleted ?? {}, id)) return undefined;
    const fingerprint = core.taskVersions?.get(id);
    if (fingerprint !== undefined && settled.get(task) === fingerprint) return undefined;
    if (!needsTaskPush(row, task, receipts.get(id))) {
      if (fingerprint !== undefined) settled.set(task, fingerprint);
      return undefined;
    }
    return task;
  };
  const stored = (task: Task, returned: TaskRow) => {
    const id = task.id;
    remote.set(id, returned);
    receipts.set(id, { local: taskTimeMs(task), remote: timeMs(returned.updated_at) });
    cloudAttachments.set(id, new Set((task.attachments ?? []).map((a) => a.id)));
    if (!changedDuringPull.has(id)) core.taskVersions?.set(id, taskRowFingerprint(returned));
  };

  // Tasks the backend has no row of go in batches: a first upload of thousands of tasks costs a
  // few requests. A row another device created meanwhile is left as it is (a conflict, merged
  // next cycle); a batch refused for one bad task is sent again task by task.
  const ids = currentAccount().tasks.map((task) => task.id);
  const fresh = ids.filter((id) => !remote.has(id) && pending(id) !== undefined);
  const single: string[] = [];
  for (const batch of writeBatches(fresh, { rows: WRITE_BATCH_ROWS, bytes: Infinity })) {
    const tasks = batch
      .map(pending)
      .filter((task): task is Task => task !== undefined && !remote.has(task.id));
    if (tasks.length === 0) continue;
    const bodies = tasks.map((task) => taskRowForUpload(task, userId, core.now()));
    guard();
    let answer: unknown;
    try {
      answer = await sendInBatches(bodies, (part) =>
        request<unknown>(core, '/rest/v1/tasks?on_conflict=user_id,id', {
          method: 'POST',
          body: part,
          headers: { Prefer: 'resolution=ignore-duplicates,return=representation' },
        }),
      );
    } catch (error) {
      guard();
      if (!isPerTaskFailure(error)) throw error;
      if (tasks.length === 1) remember(tasks[0].id, error);
      else single.push(...tasks.map((task) => task.id));
      continue;
    }
    guard();
    const returned = new Map<string, TaskRow>();
    for (const row of answer as TaskRow[]) if (typeof row?.id === 'string') returned.set(row.id, row);
    for (const task of tasks) {
      const row = returned.get(task.id);
      if (row) stored(task, row);
      else remember(task.id, cloudError('conflict'));
    }
  }

  for (const id of [...single, ...ids.filter((id) => remote.has(id))]) {
    const task = pending(id);
    if (!task) continue;
    const row = remote.get(id);
    guard();
    let answer: unknown;
    try {
      const body = taskRowForUpload(task, userId, core.now());
      answer = await request<unknown>(
        core,
        withQuery('/rest/v1/tasks', [
          ['id', `eq.${id}`],
          ['user_id', `eq.${userId}`],
          ['updated_at', row ? `eq.${String(row.updated_at)}` : undefined],
        ]),
        { method: row ? 'PATCH' : 'POST', body, headers: RETURN_ROWS },
      );
    } catch (error) {
      guard();
      if (!isPerTaskFailure(error)) throw error;
      remember(id, error);
      continue;
    }
    guard();
    if (!Array.isArray(answer) || answer.length !== 1) {
      remember(id, cloudError('conflict'));
      continue;
    }
    stored(task, answer[0] as TaskRow);
  }

  const tombstones = Object.entries(currentAccount().deleted ?? {});
  for (const [id, stamp] of tombstones) {
    const row = remote.get(id);
    if (!row || isDeleted(row)) continue;
    guard();
    let answer: unknown;
    try {
      answer = await request<unknown>(
        core,
        withQuery('/rest/v1/tasks', [
          ['id', `eq.${id}`],
          ['user_id', `eq.${userId}`],
          ['updated_at', `eq.${String(row.updated_at)}`],
        ]),
        { method: 'PATCH', body: { deleted_at: stamp, updated_at: stamp }, headers: RETURN_ROWS },
      );
    } catch (error) {
      guard();
      if (!isPerTaskFailure(error)) throw error;
      remember(id, error);
      continue;
    }
    guard();
    if (!Array.isArray(answer) || answer.length !== 1) {
      remember(id, cloudError('conflict'));
      continue;
    }
    const returned = answer[0] as TaskRow;
    remote.set(id, returned);
    core.taskVersions?.set(id, taskRowFingerprint(returned));
  }
  return first;
}

/**
 * The shared tasks of the signed-in user, applied to the current account as a
 * remote change (the friends page calls this); answers the rows.
 */
export async function assignments(core: CloudCore): Promise<AssignmentRow[]> {
  const userId = signedInUser(core);
  const owner = core.store.getSnapshot().data.owner;
  const epoch = core.epoch;
  const rows = await fetchAssignments(core, userId);
  ensure(core, epoch, owner);
  updateRemote(core, (document) => {
    const account = accountOf(document, owner);
    if (!account) return document;
    const next = applyTaskAssignments(account, rows, userId, core.now());
    return next === account ? document : { ...document, accounts: { ...document.accounts, [owner]: next } };
  });
  return rows;
}
