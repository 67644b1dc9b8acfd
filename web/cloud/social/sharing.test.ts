import { describe, expect, it } from 'vitest';
import { createTask, type Task } from '../../model/task';
import { ownerOf } from '../config';
import { USER_A, USER_B } from '../testing/fixtures';
import { json, text } from '../testing/scriptedTransport';
import { bodyOf, codeOf, route, signedInClient, userNumber } from './testing';
import type { DesktopCloudClient } from '../client';

const ME = USER_A;
const FRIEND = USER_B;
const ASSIGNMENT = userNumber(77);
const NOW = 1_800_000_000_000;

const task = (overrides: Partial<Task> = {}) =>
  createTask({ id: 'task-1', title: 'Water the plants', note: 'twice', ...overrides }, NOW - 86_400_000);

const tasksOf = (client: DesktopCloudClient) =>
  client.core.store.getSnapshot().data.accounts[ownerOf(ME)].tasks;

function withTasks(client: DesktopCloudClient, tasks: Task[]) {
  client.core.store.update((doc) => ({
    ...doc,
    accounts: { ...doc.accounts, [ownerOf(ME)]: { ...doc.accounts[ownerOf(ME)], tasks } },
  }));
}

const offer = (snapshot: Record<string, unknown>) => ({
  id: ASSIGNMENT,
  assigner_id: FRIEND,
  assignee_id: ME,
  status: 'pending',
  source_task_id: 'their-task',
  task_snapshot: snapshot,
  created_at: '2026-12-01T10:00:00+00:00',
  updated_at: '2026-12-01T10:00:00+00:00',
});

describe('sharing a task', () => {
  it('sends the cleaned snapshot with the mode and answers the row with its snapshot cleaned', async () => {
    const row = {
      ...offer({ title: 'Water the plants', collaborationMode: 'help', id: 'leaked' }),
      assigner_id: ME,
    };
    const { client, transport } = signedInClient(json(200, row));
    const answer = await client.shareTask(
      task({ structure: { alarm: { enabled: true }, memo: { enabled: true } } as Task['structure'] }),
      FRIEND,
      'help',
    );
    expect(route(transport.calls[0])).toBe('POST /rest/v1/rpc/create_task_assignment');
    const body = bodyOf(transport.calls[0]);
    expect(body.p_assignee_id).toBe(FRIEND);
    expect(body.p_source_task_id).toBe('task-1');
    const snapshot = body.p_task_snapshot as Record<string, unknown>;
    expect(snapshot).toMatchObject({ title: 'Water the plants', note: 'twice', collaborationMode: 'help' });
    expect(snapshot).not.toHaveProperty('id');
    expect(snapshot).not.toHaveProperty('createdAt');
    expect(snapshot.structure).toEqual({ memo: { enabled: true } });
    expect(answer.task_snapshot).toEqual({ title: 'Water the plants', collaborationMode: 'help' });
  });

  it.each([
    [
      'a task shared already',
      task({ assignmentId: ASSIGNMENT, sharedTaskRole: 'assigned' }),
      FRIEND,
      'together',
    ],
    ['a delegated copy', task({ sharedTaskRole: 'delegated' }), FRIEND, 'together'],
    [
      'a parcel',
      task({ structure: { parcel: { codes: ['A-1'] } } as Task['structure'] }),
      FRIEND,
      'together',
    ],
    ['an unknown mode', task(), FRIEND, 'alone'],
    ['a friend id of another shape', task(), 'friend', 'help'],
  ])('refuses %s before sending', async (_, shared, friend, mode) => {
    const { client, transport } = signedInClient();
    expect(await codeOf(client.shareTask(shared, friend, mode as never))).toBe('invalid');
    expect(transport.calls).toHaveLength(0);
  });

  it('answers format when the backend answers no row', async () => {
    const { client } = signedInClient(json(200, null));
    expect(await codeOf(client.shareTask(task(), FRIEND, 'together'))).toBe('format');
  });
});

describe('answering an offer', () => {
  it('accepting names a new id, stores the delegated copy and saves it before answering', async () => {
    const { client, transport, clock } = signedInClient((call) =>
      Response.json({ ...offer({}), status: 'accepted', accepted_task_id: bodyOf(call).p_accepted_task_id }),
    );
    const answer = await client.respondAssignment(
      offer({ title: 'Buy milk', collaborationMode: 'together', structure: { alarm: { enabled: true } } }),
      true,
    );
    const body = bodyOf(transport.calls[0]);
    expect(route(transport.calls[0])).toBe('POST /rest/v1/rpc/respond_to_task_assignment');
    expect(body).toEqual({
      p_assignment_id: ASSIGNMENT,
      p_accept: true,
      p_accepted_task_id: expect.any(String),
    });
    expect(body.p_accepted_task_id).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(answer.status).toBe('accepted');
    const copies = tasksOf(client);
    expect(copies).toHaveLength(1);
    expect(copies[0]).toMatchObject({
      id: body.p_accepted_task_id,
      title: 'Buy milk',
      isCompleted: false,
      completedDates: [],
      assignmentId: ASSIGNMENT,
      sharedTaskRole: 'delegated',
      collaborationMode: 'together',
      createdAt: new Date(clock.now()).toISOString(),
    });
    expect(copies[0].structure?.alarm).toBeUndefined();
    expect(client.core.store.isDirty()).toBe(false);
  });

  it('replaces a copy the sync already made with that id instead of adding a second', async () => {
    const { client } = signedInClient(
      json(200, { ...offer({}), status: 'accepted', accepted_task_id: 'copy-1' }),
    );
    withTasks(client, [
      task({ id: 'mine' }),
      task({ id: 'copy-1', title: 'Buy milk', assignmentId: ASSIGNMENT, sharedTaskRole: 'delegated' }),
    ]);
    await client.respondAssignment(offer({ title: 'Buy oat milk' }), true);
    const tasks = tasksOf(client);
    expect(tasks.map((t) => t.id)).toEqual(['mine', 'copy-1']);
    expect(tasks[1].title).toBe('Buy oat milk');
  });

  it('declining sends no id and stores nothing', async () => {
    const { client, transport } = signedInClient(json(200, { ...offer({}), status: 'rejected' }));
    const answer = await client.respondAssignment(offer({ title: 'Buy milk' }), false);
    expect(bodyOf(transport.calls[0])).toEqual({
      p_assignment_id: ASSIGNMENT,
      p_accept: false,
      p_accepted_task_id: null,
    });
    expect(answer.status).toBe('rejected');
    expect(tasksOf(client)).toEqual([]);
  });

  it('answers format and stores nothing when the copy would not be a valid task', async () => {
    const { client } = signedInClient(
      json(200, { ...offer({}), status: 'accepted', accepted_task_id: 'copy-1' }),
    );
    expect(await codeOf(client.respondAssignment(offer({ title: '' }), true))).toBe('format');
    expect(tasksOf(client)).toEqual([]);
  });

  it('answers format for an answer that is not a row', async () => {
    const { client } = signedInClient(json(200, [offer({})]));
    expect(await codeOf(client.respondAssignment(offer({ title: 'x' }), true))).toBe('format');
    expect(tasksOf(client)).toEqual([]);
  });

  it('stores no copy when the workspace changed owner while the answer travelled', async () => {
    const { client } = signedInClient((call) => {
      client.core.store.update((doc) => ({ ...doc, owner: 'guest' }));
      return Response.json({
        ...offer({}),
        status: 'accepted',
        accepted_task_id: bodyOf(call).p_accepted_task_id,
      });
    });
    expect(await codeOf(client.respondAssignment(offer({ title: 'Buy milk' }), true))).toBe('accountChanged');
    expect(tasksOf(client)).toEqual([]);
  });
});

describe('withdrawing, completing and nudging', () => {
  it.each([
    [
      'cancel',
      (c: DesktopCloudClient) => c.cancelAssignment(ASSIGNMENT),
      'cancel_task_assignment',
      { p_assignment_id: ASSIGNMENT },
    ],
    [
      'complete',
      (c: DesktopCloudClient) => c.completeAssignment(ASSIGNMENT, true),
      'set_task_assignment_completion',
      { p_assignment_id: ASSIGNMENT, p_completed: true },
    ],
    [
      'reopen',
      (c: DesktopCloudClient) => c.completeAssignment(ASSIGNMENT, false),
      'set_task_assignment_completion',
      { p_assignment_id: ASSIGNMENT, p_completed: false },
    ],
    [
      'nudge',
      (c: DesktopCloudClient) => c.nudgeAssignment(ASSIGNMENT),
      'send_task_nudge',
      { p_assignment_id: ASSIGNMENT },
    ],
  ])('%s calls its procedure', async (_, act, name, body) => {
    const { client, transport } = signedInClient(text(204, ''));
    await act(client);
    expect(transport.calls.map(route)).toEqual([`POST /rest/v1/rpc/${name}`]);
    expect(bodyOf(transport.calls[0])).toEqual(body);
  });

  it('fetching the shared tasks of a user id of another shape is refused before sending', async () => {
    const { client, transport } = signedInClient();
    expect(await codeOf(client.fetchAssignments('me'))).toBe('invalid');
    expect(transport.calls).toHaveLength(0);
  });
});
