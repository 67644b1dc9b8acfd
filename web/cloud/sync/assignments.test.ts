import { describe, expect, it } from 'vitest';
import { createTask, type Task } from '../../model/task';
import type { Account } from '../../model/workspace';
import { applyTaskAssignments, type AssignmentRow } from './assignments';

const ME = '0f8fad5b-d9cb-469f-a165-70867728950e';
const FRIEND = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
const NOW = Date.parse('2026-03-05T12:00:00Z');

function account(...tasks: Task[]): Account {
  return { tasks, deleted: {}, chats: [], moodEntries: [] };
}

function task(id: string, fields: Partial<Task> = {}): Task {
  return createTask(
    {
      id,
      title: id,
      createdAt: '2026-03-01T00:00:00.000Z',
      updatedAt: '2026-03-01T00:00:00.000Z',
      ...fields,
    },
    NOW,
  );
}

const given = (fields: Partial<AssignmentRow>): AssignmentRow => ({
  id: 'share-1',
  assigner_id: ME,
  assignee_id: FRIEND,
  status: 'pending',
  task_snapshot: {},
  source_task_id: 'mine',
  updated_at: '2026-03-02T00:00:00Z',
  ...fields,
});

describe('assignments laid onto the account', () => {
  it.each<[string, Partial<AssignmentRow>, Partial<Task>]>([
    [
      'pending: marked as shared',
      {},
      {
        assignmentId: 'share-1',
        sharedTaskRole: 'assigned',
        collaborationMode: 'together',
        isCompleted: false,
      },
    ],
    [
      'completed by a helper: completed on the day it was done',
      {
        status: 'completed',
        task_snapshot: { collaborationMode: 'help' },
        completed_at: '2026-03-03T10:00:00Z',
      },
      { collaborationMode: 'help', isCompleted: true, completedDates: ['2026-03-03'] },
    ],
  ])('assigner, %s', (_, row, expected) => {
    const next = applyTaskAssignments(account(task('mine')), [given(row)], ME, NOW);
    expect(next.tasks[0]).toMatchObject(expected);
  });

  it('assigner: a rejected share takes the marks away', () => {
    const shared = task('mine', {
      assignmentId: 'share-1',
      sharedTaskRole: 'assigned',
      collaborationMode: 'help',
    });
    const next = applyTaskAssignments(account(shared), [given({ status: 'rejected' })], ME, NOW);
    expect(next.tasks[0]).not.toHaveProperty('assignmentId');
    expect(next.tasks[0]).not.toHaveProperty('sharedTaskRole');
  });

  it('assignee: a retracted share removes the copy for good', () => {
    const copy = task('copy', { assignmentId: 'share-1', sharedTaskRole: 'delegated' });
    const row = given({
      assigner_id: FRIEND,
      assignee_id: ME,
      status: 'retracted',
      accepted_task_id: 'copy',
    });
    const next = applyTaskAssignments(account(copy), [row], ME, NOW);
    expect(next.tasks).toEqual([]);
    expect(next.deleted).toEqual({ copy: new Date(NOW).toISOString() });
  });

  it('assignee: a copy newer than the row keeps its content and only gets the marks', () => {
    const copy = task('copy', { title: 'My wording', updatedAt: '2026-03-04T00:00:00.000Z' });
    const row = given({
      assigner_id: FRIEND,
      assignee_id: ME,
      status: 'accepted',
      accepted_task_id: 'copy',
      task_snapshot: { title: 'Theirs' },
    });
    const next = applyTaskAssignments(account(copy), [row], ME, NOW);
    expect(next.tasks[0]).toMatchObject({
      title: 'My wording',
      assignmentId: 'share-1',
      sharedTaskRole: 'delegated',
    });
  });

  it('rows of other users and rows that change nothing leave the very same account', () => {
    const start = account(
      task('mine', { assignmentId: 'share-1', sharedTaskRole: 'assigned', collaborationMode: 'together' }),
    );
    const stranger = given({ assigner_id: FRIEND, assignee_id: '11111111-2222-3333-4444-555555555555' });
    expect(applyTaskAssignments(start, [stranger, given({})], ME, NOW)).toBe(start);
  });
});
