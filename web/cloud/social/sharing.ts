// Shared tasks from the friends page: offering a task to a friend, answering
// an offer (accepting makes the delegated copy in the workspace), withdrawing,
// completing and nudging. Which status shows how in both task lists is the
// sync's `applyTaskAssignments`.

import { isParcelTask } from '../../model/occurrences';
import { createTask, normalizeTask, type Task } from '../../model/task';
import { isRecord } from '../../model/util';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import type { CloudCore } from '../core';
import { cloudError } from '../errors';
import { sanitizeSharedTaskSnapshot, type AssignmentRow } from '../sync/assignments';
import { checkedId, randomUuid, socialScope } from './context';
import type { ShareMode } from './types';

function assignmentAnswer(answer: unknown): AssignmentRow {
  if (!isRecord(answer) || typeof answer.id !== 'string') throw cloudError('format');
  return { ...answer, id: answer.id, task_snapshot: sanitizeSharedTaskSnapshot(answer.task_snapshot) };
}

function snapshotOf(value: unknown): Record<string, unknown> {
  try {
    return sanitizeSharedTaskSnapshot(value);
  } catch {
    throw cloudError('invalid');
  }
}

export async function shareTask(
  core: CloudCore,
  task: Task,
  friendId: string,
  mode: ShareMode,
): Promise<AssignmentRow> {
  const scope = socialScope(core);
  const friend = checkedId(friendId);
  if (
    !isRecord(task) ||
    typeof task.id !== 'string' ||
    task.assignmentId != null ||
    task.sharedTaskRole != null ||
    isParcelTask(task) ||
    (mode !== 'together' && mode !== 'help')
  )
    throw cloudError('invalid');
  const snapshot = snapshotOf({ ...task, collaborationMode: mode });
  return assignmentAnswer(
    await scope.call('create_task_assignment', {
      p_assignee_id: friend,
      p_source_task_id: task.id,
      p_task_snapshot: snapshot,
    }),
  );
}

function withTask(document: WorkspaceDocument, owner: string, task: Task): WorkspaceDocument {
  if (!Object.prototype.hasOwnProperty.call(document.accounts, owner)) return document;
  const account: Account = document.accounts[owner];
  // The sync may have made this copy already: replace it, never keep two tasks with one id.
  const index = account.tasks.findIndex((existing) => existing.id === task.id);
  const tasks =
    index < 0
      ? [...account.tasks, task]
      : account.tasks.map((existing, i) => (i === index ? task : existing));
  return { ...document, accounts: { ...document.accounts, [owner]: { ...account, tasks } } };
}

/**
 * Answers an offer. Accepting names a new id for the copy, and the copy (the
 * offer's snapshot as a delegated task) is stored and saved before this answers.
 */
export async function respondAssignment(
  core: CloudCore,
  row: AssignmentRow,
  accept: boolean,
): Promise<AssignmentRow> {
  const scope = socialScope(core);
  if (!isRecord(row) || typeof row.id !== 'string' || row.id === '') throw cloudError('invalid');
  const chosen = randomUuid(core);
  const snapshot = accept === true ? snapshotOf(row.task_snapshot) : {};
  const answer = assignmentAnswer(
    await scope.call('respond_to_task_assignment', {
      p_assignment_id: row.id,
      p_accept: accept === true,
      p_accepted_task_id: accept === true ? chosen : null,
    }),
  );
  if (accept !== true) return answer;

  const now = core.now();
  const at = new Date(now).toISOString();
  const id =
    typeof answer.accepted_task_id === 'string' && answer.accepted_task_id !== ''
      ? answer.accepted_task_id
      : chosen;
  const task = normalizeTask(
    createTask(
      {
        ...(snapshot as Partial<Task>),
        id,
        createdAt: at,
        updatedAt: at,
        isCompleted: false,
        completedDates: [],
        assignmentId: answer.id,
        sharedTaskRole: 'delegated',
      },
      now,
    ),
    now,
  );
  if (!task) throw cloudError('format');
  scope.guard();
  core.store.update((document) => withTask(document, scope.owner, task));
  const saved = await core.store.flush();
  scope.guard();
  if (!saved) throw cloudError('storage');
  return answer;
}

export async function cancelAssignment(core: CloudCore, assignmentId: string): Promise<unknown> {
  return socialScope(core).call('cancel_task_assignment', { p_assignment_id: assignmentId });
}

export async function completeAssignment(
  core: CloudCore,
  assignmentId: string,
  completed: boolean,
): Promise<unknown> {
  return socialScope(core).call('set_task_assignment_completion', {
    p_assignment_id: assignmentId,
    p_completed: completed === true,
  });
}

export async function nudgeAssignment(core: CloudCore, assignmentId: string): Promise<unknown> {
  return socialScope(core).call('send_task_nudge', { p_assignment_id: assignmentId });
}
