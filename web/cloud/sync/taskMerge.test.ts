import { describe, expect, it } from 'vitest';
import { createTask, type Task } from '../../model/task';
import { sanitizeSharedTaskSnapshot } from './assignments';
import { decideCloudSyncSwitch } from './preferences';
import { mergeFocusHistory, mergeTaskPull, needsTaskPush } from './taskMerge';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import { stampLocalEdit } from './editClock';
import { taskRowForUpload, type TaskRow } from './taskRows';

const T0 = Date.parse('2026-03-01T08:00:00.000Z');
const at = (minute: number) => new Date(T0 + minute * 60_000).toISOString();
const OWNER = 'supabase:0f8fad5b-d9cb-469f-a165-70867728950e';

function task(id: string, minute: number, fields: Partial<Task> = {}): Task {
  return createTask({ id, title: `local ${id}`, createdAt: at(0), updatedAt: at(minute), ...fields }, T0);
}

function row(id: string, minute: number, fields: TaskRow = {}): TaskRow {
  return {
    id,
    title: `remote ${id}`,
    created_at: at(0),
    updated_at: at(minute),
    deleted_at: null,
    ...fields,
  };
}

const keepNone = () => false;

describe('merging pulled rows', () => {
  it('a newer row wins, an older one loses, device-only fields stay', () => {
    const local = [
      task('newer-remote', 1, { assignmentId: 'a1', sharedTaskRole: 'assigned' }),
      task('newer-local', 9),
    ];
    const { tasks } = mergeTaskPull(
      local,
      {},
      [row('newer-remote', 5), row('newer-local', 5)],
      local,
      keepNone,
      T0,
    );
    expect(tasks.map((t) => t.title)).toEqual(['remote newer-remote', 'local newer-local']);
    expect(tasks[0]).toMatchObject({ assignmentId: 'a1', sharedTaskRole: 'assigned' });
    expect(tasks[1]).toBe(local[1]);
  });

  it('a remote deletion removes the task and keeps the later tombstone time', () => {
    const local = [task('gone', 1), task('kept', 1)];
    const deletedRow = row('gone', 2, { deleted_at: '2026-03-01T08:30:00.123456+00:00' });
    const { tasks, deleted } = mergeTaskPull(local, { other: at(1) }, [deletedRow], local, keepNone, T0);
    expect(tasks.map((t) => t.id)).toEqual(['kept']);
    expect(deleted).toEqual({ other: at(1), gone: '2026-03-01T08:30:00.123Z' });
    const again = mergeTaskPull([task('gone', 40)], { gone: at(45) }, [deletedRow], [], keepNone, T0);
    expect(again.deleted.gone).toBe(at(45));
    expect(again.tasks).toEqual([]);
  });

  it('a task edited while the pull ran keeps the edit', () => {
    const base = [task('busy', 1)];
    const edited = [{ ...base[0], title: 'edited meanwhile' }];
    const { tasks } = mergeTaskPull(edited, {}, [row('busy', 5)], base, keepNone, T0);
    expect(tasks[0].title).toBe('edited meanwhile');
  });

  it('check-ins of both sides are joined and the local copy keeps its time', () => {
    const checkIns = (id: string) => ({ checkIns: { enabled: true as const, entries: [{ id, at: at(1) }] } });
    const local = [task('habit', 10, { structure: checkIns('here') })];
    const { tasks } = mergeTaskPull(
      local,
      {},
      [row('habit', 5, { structure: checkIns('there') })],
      local,
      keepNone,
      T0,
    );
    expect(tasks[0].structure?.checkIns?.entries?.map((e) => e.id).sort()).toEqual(['here', 'there']);
    expect(tasks[0].updatedAt).toBe(at(10));
    expect(needsTaskPush(row('habit', 5), tasks[0], undefined)).toBe(true);
  });

  it('a row as new as an unpushed local edit wins on every device, and the local check-in still travels', () => {
    // Two devices stamped different edits with the same millisecond; the row holds the other one's.
    const checkIns = (...ids: string[]) => ({
      checkIns: { enabled: true as const, entries: ids.map((id) => ({ id, at: at(1) })) },
    });
    const local = [task('tie', 5, { title: 'title here', structure: checkIns('here') })];
    const { tasks } = mergeTaskPull(
      local,
      {},
      [row('tie', 5, { title: 'title there', structure: checkIns() })],
      local,
      keepNone,
      T0,
    );
    expect(tasks[0].title).toBe('title there');
    expect(tasks[0].structure?.checkIns?.entries?.map((e) => e.id)).toEqual(['here']);
    expect(needsTaskPush(row('tie', 5), tasks[0], undefined)).toBe(true);
    // Without anything of its own to join, the device simply takes the row and has nothing to push.
    const plain = [task('tie', 5, { title: 'title here' })];
    const adopted = mergeTaskPull(
      plain,
      {},
      [row('tie', 5, { title: 'title there' })],
      plain,
      keepNone,
      T0,
    ).tasks;
    expect(adopted[0].title).toBe('title there');
    expect(needsTaskPush(row('tie', 5), adopted[0], undefined)).toBe(false);
  });

  it('a field edit made on top of a version beats a join another device made on top of it, in either order', () => {
    // Device B adopts row R and joins its own unpushed check-in into it: a version that changes no field.
    // Device A, whose clock runs behind R, edits the title on top of R. Both are written over R; the
    // second to arrive conflicts, pulls the first and merges. A's title must survive, B's check-in too.
    const checkIns = (...ids: string[]) => ({
      kind: 'goal' as const,
      checkIns: { enabled: true as const, entries: ids.map((id) => ({ id, at: at(1) })) },
    });
    const remote = row('r', 5, { title: 'as pulled', structure: checkIns() });
    const onB = [task('r', 2, { title: 'older', structure: checkIns('b') })];
    const joinedOnB = mergeTaskPull(onB, {}, [remote], onB, keepNone, T0 + 5 * 60_000).tasks[0];
    expect(joinedOnB.title).toBe('as pulled');

    const adoptedOnA = mergeTaskPull([], {}, [remote], [], keepNone, T0).tasks[0];
    const account = { tasks: [adoptedOnA], remoteClock: at(5) } as unknown as Account;
    const before = { owner: OWNER, accounts: { [OWNER]: account } } as unknown as WorkspaceDocument;
    const slowEdit = { ...adoptedOnA, title: 'edited on A', updatedAt: at(-3) };
    const after = stampLocalEdit(before, {
      ...before,
      accounts: { [OWNER]: { ...account, tasks: [slowEdit] } },
    });
    const editedOnA = after.accounts[OWNER].tasks[0];

    const rowOf = (t: Task) => taskRowForUpload(t, 'user');
    const firstB = mergeTaskPull([editedOnA], {}, [rowOf(joinedOnB)], [editedOnA], keepNone, T0).tasks[0];
    const firstA = mergeTaskPull([joinedOnB], {}, [rowOf(editedOnA)], [joinedOnB], keepNone, T0).tasks[0];
    for (const merged of [firstB, firstA]) {
      expect(merged.title).toBe('edited on A');
      expect(merged.structure?.checkIns?.entries?.map((e) => e.id)).toEqual(['b']);
    }
    // The device that merged last holds the newest version and pushes it over the row it pulled.
    expect(needsTaskPush(rowOf(joinedOnB), firstB, undefined)).toBe(true);
    expect(needsTaskPush(rowOf(editedOnA), firstA, undefined)).toBe(true);
  });

  it('an edit on top of a version this device sent beats a join another device made on top of it', () => {
    // Device A, whose clock runs far behind, sent version X of its task (its answer may be lost, so A
    // never sees X come back). B joins its own check-in into X; A edits the title again.
    const checkIns = (...ids: string[]) => ({
      kind: 'goal' as const,
      checkIns: { enabled: true as const, entries: ids.map((id) => ({ id, at: at(1) })) },
    });
    const sentOnA = task('x', 5, { title: 'first edit on A', structure: checkIns() });
    const onB = [task('x', 2, { title: 'older', structure: checkIns('b') })];
    const joinedOnB = mergeTaskPull(onB, {}, [taskRowForUpload(sentOnA, 'user')], onB, keepNone, T0).tasks[0];

    const account = { tasks: [sentOnA], remoteClock: at(1) } as unknown as Account;
    const before = { owner: OWNER, accounts: { [OWNER]: account } } as unknown as WorkspaceDocument;
    const slowEdit = { ...sentOnA, title: 'second edit on A', updatedAt: at(-3) };
    const changed = { ...before, accounts: { [OWNER]: { ...account, tasks: [slowEdit] } } };
    const editedOnA = stampLocalEdit(before, changed).accounts[OWNER].tasks[0];

    // B's join reached the backend first: A's write conflicts, A pulls the join and merges.
    const merged = mergeTaskPull(
      [editedOnA],
      {},
      [taskRowForUpload(joinedOnB, 'user')],
      [editedOnA],
      keepNone,
      T0,
    ).tasks[0];
    expect(merged.title).toBe('second edit on A');
    expect(merged.structure?.checkIns?.entries?.map((e) => e.id)).toEqual(['b']);
  });

  it('a photo made here and not yet uploaded survives adopting the cloud version', () => {
    const photo = (id: string, path: string) => ({
      id,
      kind: 'photo' as const,
      relativePath: path,
      fileName: `${id}.jpg`,
      mimeType: 'image/jpeg',
      byteSize: 10,
      createdAt: at(0),
    });
    const mine = photo('mine', `desktop/${OWNER}/pics/mine.jpg`);
    const local = [task('pics', 1, { attachments: [mine] })];
    const remote = row('pics', 5, { attachments: [photo('theirs', 'phone/x/pics/theirs.jpg')] });
    const keep = (_: string, attachment: { id: string }) => attachment.id === 'mine';
    const { tasks } = mergeTaskPull(local, {}, [remote], local, keep, T0 + 60 * 60_000);
    expect(tasks[0].attachments?.map((a) => a.id)).toEqual(['theirs', 'mine']);
    // At the row's time like any join, however far ahead this device's clock runs.
    expect(tasks[0].updatedAt).toBe(at(5));
    expect(needsTaskPush(remote, tasks[0], undefined)).toBe(true);
  });
});

describe('needsTaskPush', () => {
  const t = task('x', 5);
  it.each([
    ['no remote row', undefined, undefined, true],
    ['remote older', row('x', 4), undefined, true],
    ['remote same time', row('x', 5), undefined, false],
    ['remote newer', row('x', 6), undefined, false],
    [
      'pushed, the server kept a later time',
      row('x', 7),
      { local: T0 + 5 * 60_000, remote: T0 + 7 * 60_000 },
      false,
    ],
    ['a receipt of another push', row('x', 4), { local: T0, remote: T0 + 4 * 60_000 }, true],
  ])('%s', (_, remote, receipt, expected) => {
    expect(needsTaskPush(remote, t, receipt)).toBe(expected);
  });

  // A join keeps the row's time: what it added goes up at that time, and only what it added.
  const checkIns = (...ids: string[]) => ({
    enabled: true as const,
    entries: ids.map((id) => ({ id, at: at(1) })),
  });
  // Helper ids are hex: the operation id is made of them.
  const steps = (...helpers: string[]) => [
    {
      id: 's1',
      title: 'Step',
      isCompleted: false,
      source: 'input' as const,
      completionState: {
        version: 1 as const,
        reset: { revision: 0, operationId: 'initial', isCompleted: false },
        actors: helpers.map((taskId) => ({
          taskId,
          revision: 1,
          operationId: taskId.padStart(32, '0'),
          isCompleted: true,
        })),
      },
    },
  ];
  const focus = (...minutes: number[]) => minutes.map((m) => ({ startedAt: at(m), endedAt: at(m + 25) }));
  const photo = (id: string) => ({
    id,
    kind: 'photo' as const,
    relativePath: `desktop/${OWNER}/x/${id}.jpg`,
    fileName: `${id}.jpg`,
    mimeType: 'image/jpeg',
    byteSize: 10,
    createdAt: at(0),
  });
  const goal = (fields: Record<string, unknown>) => ({
    kind: 'goal' as const,
    checkIns: checkIns('a'),
    goal: { target: 'steps' },
    ...fields,
  });
  const joined = task('x', 5, {
    structure: goal({ checkIns: checkIns('a', 'b'), items: steps('d1', 'd2'), focusHistory: focus(0, 60) }),
    attachments: [photo('p1'), photo('p2')],
  });
  const upload = (fields: Partial<Task>) => taskRowForUpload({ ...joined, ...fields }, 'user');
  it.each([
    ['the row holds all of it, no push', upload({}), false],
    [
      'a check-in',
      upload({ structure: goal({ items: steps('d1', 'd2'), focusHistory: focus(0, 60) }) }),
      true,
    ],
    [
      'a goal step',
      upload({
        structure: goal({ checkIns: checkIns('a', 'b'), items: steps('d1'), focusHistory: focus(0, 60) }),
      }),
      true,
    ],
    [
      'a focus session',
      upload({
        structure: goal({ checkIns: checkIns('a', 'b'), items: steps('d1', 'd2'), focusHistory: focus(0) }),
      }),
      true,
    ],
    ['a photo', upload({ attachments: [photo('p1')] }), true],
    ['check-ins, in a row without a structure', { ...upload({}), structure: null }, true],
  ])('at the row’s own time: %s', (_, remote, expected) => {
    expect(needsTaskPush(remote, joined, undefined)).toBe(expected);
    // Also when the row is the answer to this device's own push of the version.
    const receipt = { local: T0 + 5 * 60_000, remote: T0 + 5 * 60_000 };
    expect(needsTaskPush(remote, joined, receipt)).toBe(expected);
  });
});

it('focus sessions of both copies join, one per start, the later end kept', () => {
  const a = [{ startedAt: at(0), endedAt: at(25) }];
  const b = [
    { startedAt: at(0), endedAt: at(30) },
    { startedAt: at(60), endedAt: at(90) },
  ];
  expect(mergeFocusHistory(a, b)).toEqual(b);
  expect(mergeFocusHistory(undefined, [])).toBeUndefined();
});

describe('the cloud-sync switch decision', () => {
  const remote = (enabled?: boolean, stamp?: string) => ({
    ...(enabled === undefined ? {} : { cloudSyncEnabled: enabled }),
    ...(stamp === undefined ? {} : { cloudSyncUpdatedAt: stamp }),
  });
  it.each([
    [
      'never set here, nothing remote',
      { enabled: undefined, updatedAt: undefined },
      remote(),
      { kind: 'none' },
    ],
    [
      'never set here, remote on without time',
      { enabled: undefined, updatedAt: undefined },
      remote(true),
      { kind: 'adopt', enabled: true },
    ],
    [
      'never set here, remote off with time',
      { enabled: true, updatedAt: undefined },
      remote(false, at(1)),
      { kind: 'adopt', enabled: false, updatedAt: at(1) },
    ],
    [
      'remote switched later',
      { enabled: true, updatedAt: at(1) },
      remote(false, at(2)),
      { kind: 'adopt', enabled: false, updatedAt: at(2) },
    ],
    [
      'same time, different switch',
      { enabled: true, updatedAt: at(1) },
      remote(false, at(1)),
      { kind: 'adopt', enabled: false, updatedAt: at(1) },
    ],
    ['same switch, same time', { enabled: false, updatedAt: at(1) }, remote(false, at(1)), { kind: 'none' }],
    ['local switched later', { enabled: false, updatedAt: at(3) }, remote(true, at(2)), { kind: 'push' }],
    ['remote time unreadable', { enabled: false, updatedAt: at(3) }, remote(true, 'soon'), { kind: 'push' }],
  ])('%s', (_, local, payload, expected) => {
    expect(decideCloudSyncSwitch(local, payload)).toEqual(expected);
  });
});

describe('shared snapshots', () => {
  const nested = (depth: number): Record<string, unknown> =>
    depth === 0
      ? { title: 'leaf', id: 'x', structure: { alarm: { enabled: true } } }
      : {
          title: `level ${depth}`,
          recurrenceState: { exceptions: { '2026-03-01': { task: nested(depth - 1) } }, revisions: [] },
        };

  it('drops personal fields and the alarm at every level, and refuses nine levels', () => {
    const clean = sanitizeSharedTaskSnapshot({
      ...nested(8),
      assignmentId: 'a',
      collaborationMode: 'boss',
      calendarSync: {},
    });
    expect(clean).not.toHaveProperty('assignmentId');
    expect(clean).not.toHaveProperty('collaborationMode');
    expect(clean).not.toHaveProperty('calendarSync');
    expect(JSON.stringify(clean)).not.toContain('alarm');
    expect(JSON.stringify(clean)).not.toContain('"id"');
    expect(() => sanitizeSharedTaskSnapshot(nested(9))).toThrow('invalid-shared-snapshot');
    expect(sanitizeSharedTaskSnapshot('nonsense')).toEqual({});
  });
});
