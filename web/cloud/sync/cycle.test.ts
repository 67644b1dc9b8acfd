import { describe, expect, it } from 'vitest';
import { createTask, type Task } from '../../model/task';
import type { WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { ownerOf } from '../config';
import { createCloudCore, publish, type CloudCore } from '../core';
import { isCloudError } from '../errors';
import { BACKEND, USER_A, USER_B, sessionFor, signedInDocument, testConfig } from '../testing/fixtures';
import { manualClock } from '../testing/scriptedTransport';
import { createSyncEngine, syncHooks, type SyncEngine, type SyncPasses } from './engine';
import { echoRow, routedTransport, type RoutedTransport } from './testing/routedTransport';

const OWNER = ownerOf(USER_A);
const T0 = Date.parse('2026-03-01T08:00:00.000Z');

interface Setup {
  core: CloudCore;
  engine: SyncEngine;
  net: RoutedTransport;
}

function setup(
  tasks: Task[] = [],
  options: { deleted?: Record<string, string>; passes?: Partial<SyncPasses> } = {},
): Setup {
  const document = signedInDocument(USER_A);
  const start: WorkspaceDocument = {
    ...document,
    accounts: {
      ...document.accounts,
      [OWNER]: { ...document.accounts[OWNER], tasks, deleted: options.deleted ?? {} },
    },
  };
  const store = createWorkspaceStore(start, () => undefined);
  const net = routedTransport(BACKEND);
  const clock = manualClock(T0 + 60_000);
  const engine = createSyncEngine({ window: null, document: null, passes: options.passes });
  const core = createCloudCore(store, {
    fetch: net.fetch,
    config: testConfig,
    now: clock.now,
    timers: clock.timers,
    hooks: syncHooks(engine),
  });
  core.session = sessionFor(USER_A);
  publish(core, { user: core.session.user });
  net.route({ method: 'POST', path: /^\/rest\/v1\/user_preferences\?/, answer: echoRow });
  return { core, engine, net };
}

function task(id: string, title: string, minute = 0): Task {
  const at = new Date(T0 + minute * 60_000).toISOString();
  return createTask({ id, title, createdAt: at, updatedAt: at }, T0);
}

function tasksOf(core: CloudCore): Task[] {
  return core.store.getSnapshot().data.accounts[OWNER].tasks;
}

async function failure(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (error) {
    return isCloudError(error) ? error.code : `foreign: ${String(error)}`;
  }
  return 'none';
}

const writesOf = (net: RoutedTransport) => net.calls.filter((call) => call.method !== 'GET');

describe('task push', () => {
  it('pushes every task even when some writes fail on their own; the first failure ends the cycle', async () => {
    const ids = ['zero-rows', 'bad-422', 'dup-409', 'down-500', 'fine'];
    const { core, engine, net } = setup(ids.map((id, i) => task(id, `Task ${id}`, i)));
    const answers: Record<string, { status: number; body?: unknown }> = {
      'zero-rows': { status: 201, body: [] },
      'bad-422': { status: 422, body: { message: 'bad row' } },
      'dup-409': { status: 409, body: { code: '23505', message: 'duplicate' } },
      'down-500': { status: 500, body: { message: 'oops' } },
    };
    net.route({
      method: 'POST',
      path: /^\/rest\/v1\/tasks\?/,
      // One bad task refuses the whole batch: the batch goes again task by task.
      answer: (call) =>
        Array.isArray(call.body)
          ? { status: 422, body: { message: 'bad row' } }
          : (answers[(call.body as { id: string }).id] ?? echoRow(call)),
    });
    expect(await failure(engine.syncing ?? core.hooks.sync(core, false))).toBe('conflict');
    const posts = net.find('POST', /^\/rest\/v1\/tasks\?/);
    expect(posts[0].body).toHaveLength(ids.length);
    expect(posts.slice(1).map((call) => (call.body as { id: string }).id)).toEqual(ids);
    expect(core.state).toMatchObject({ sync: 'error', error: 'conflict' });
    // Every other pass still ran: the categories were written.
    expect(net.find('POST', /^\/rest\/v1\/user_preferences/).length).toBeGreaterThan(0);
    // The failed tasks are read in full again next time; the one that went is known.
    expect(core.taskVersions?.has('fine')).toBe(true);
    expect(core.taskVersions?.has('zero-rows')).toBe(false);
  });

  it('ends the cycle at once when the transport fails', async () => {
    const { core, net } = setup([task('a', 'A'), task('b', 'B', 1)]);
    net.route({
      method: 'POST',
      path: /^\/rest\/v1\/tasks\?/,
      answer: () => Promise.reject(new TypeError('Failed to fetch')),
    });
    expect(await failure(core.hooks.sync(core, false))).toBe('network');
    expect(net.find('POST', /^\/rest\/v1\/tasks\?/)).toHaveLength(1);
  });

  it('encodes ids with reserved characters and the precondition time, deletions included', async () => {
    const ids = ['a&user_id=eq.x', 'b,c', 'call(1)', '100%', 'plus+sign', '__proto__'];
    const remote = ids.map((id) => ({
      id,
      user_id: USER_A,
      updated_at: '2026-03-01T08:00:00+00:00',
      created_at: '2026-03-01T08:00:00+00:00',
      deleted_at: null,
      synced_at: '2026-03-01T08:00:00.5+00:00',
    }));
    const local = ids.slice(0, 5).map((id) => task(id, `Edited ${id}`, 5));
    const { core, net } = setup(local, {
      deleted: JSON.parse('{"__proto__": "2026-03-01T08:10:00.000Z"}') as Record<string, string>,
    });
    net.route({
      method: 'GET',
      path: /^\/rest\/v1\/tasks\?/,
      answer: () => ({ status: 200, body: remote }),
      times: 1,
    });
    net.route({ method: 'PATCH', path: /^\/rest\/v1\/tasks\?/, answer: echoRow });
    await core.hooks.sync(core, false);
    const patches = net.find('PATCH', /^\/rest\/v1\/tasks\?/);
    expect(patches.map((call) => new URLSearchParams(call.path.split('?')[1]).get('id'))).toEqual(
      [...ids.slice(0, 5), '__proto__'].map((id) => `eq.${id}`),
    );
    for (const call of patches) {
      expect(call.path).toContain('updated_at=eq.2026-03-01T08%3A00%3A00%2B00%3A00');
      expect(call.path).not.toContain('+');
    }
    expect(patches.at(-1)!.body).toEqual({
      deleted_at: '2026-03-01T08:10:00.000Z',
      updated_at: '2026-03-01T08:10:00.000Z',
    });
    expect(core.state.sync).toBe('idle');
  });

  it('never writes shared tasks, and adopts the assignee copy from the assignment rows', async () => {
    const delegated = {
      ...task('shared-copy', 'From a friend'),
      assignmentId: 'x1',
      sharedTaskRole: 'delegated' as const,
    };
    const { core, net } = setup([delegated]);
    net.route({
      method: 'GET',
      path: /^\/rest\/v1\/task_assignments\?/,
      answer: () => ({
        status: 200,
        body: [
          {
            id: 'x2',
            assigner_id: USER_B,
            assignee_id: USER_A,
            status: 'accepted',
            accepted_task_id: 'accepted-copy',
            task_snapshot: {
              title: 'Walk the dog',
              assignmentId: 'forged',
              structure: { alarm: { enabled: true } },
            },
            created_at: '2026-03-01T09:00:00Z',
            updated_at: '2026-03-01T10:00:00.123456Z',
          },
        ],
      }),
    });
    await core.hooks.sync(core, false);
    expect(net.find('POST', /^\/rest\/v1\/tasks/)).toEqual([]);
    const copy = tasksOf(core).find((t) => t.id === 'accepted-copy');
    expect(copy).toMatchObject({
      title: 'Walk the dog',
      assignmentId: 'x2',
      sharedTaskRole: 'delegated',
      collaborationMode: 'together',
      updatedAt: '2026-03-01T10:00:00.123Z',
    });
    expect(copy?.structure).toBeUndefined();
  });
});

describe('pulled rows', () => {
  it('keeps local fields a row lacks, and the local structure when the row has none', async () => {
    const local = {
      ...task('t1', 'Local', 0),
      location: 'Desk',
      structure: { memo: { enabled: true as const } },
    };
    const { core, net } = setup([local]);
    net.route({
      method: 'GET',
      path: /select=%2A/,
      times: 1,
      answer: () => ({
        status: 200,
        body: [
          {
            id: 't1',
            title: 'Remote',
            structure: null,
            updated_at: '2026-03-01T09:00:00Z',
            created_at: '2026-03-01T08:00:00Z',
            deleted_at: null,
            synced_at: '2026-03-01T09:00:00.5Z',
          },
        ],
      }),
    });
    await core.hooks.sync(core, true);
    expect(tasksOf(core)[0]).toMatchObject({
      title: 'Remote',
      location: 'Desk',
      structure: { memo: { enabled: true } },
    });
  });

  it('a join goes up at the row’s own time, and a rewrite of the row at that time is merged', async () => {
    const checkIns = (...ids: string[]) => ({
      kind: 'goal' as const,
      checkIns: {
        enabled: true as const,
        entries: ids.map((id) => ({ id, at: '2026-03-01T08:01:00.000Z' })),
      },
    });
    const { core, net } = setup([{ ...task('habit', 'Habit', 5), structure: checkIns('here') }]);
    const row = (ids: string[], syncedAt: string) => ({
      id: 'habit',
      user_id: USER_A,
      title: 'Habit there',
      structure: checkIns(...ids),
      updated_at: '2026-03-01T08:05:00+00:00',
      created_at: '2026-03-01T08:00:00+00:00',
      deleted_at: null,
      synced_at: syncedAt,
    });
    const entries = () =>
      tasksOf(core)[0]
        .structure?.checkIns?.entries?.map((entry) => entry.id)
        .sort();
    net.route({ method: 'PATCH', path: /^\/rest\/v1\/tasks\?/, answer: echoRow });
    // Another device's edit at the very millisecond of this one: the row wins, this check-in joins in.
    net.route({
      method: 'GET',
      path: /^\/rest\/v1\/tasks\?/,
      times: 1,
      answer: () => ({ status: 200, body: [row(['there'], '2026-03-01T08:05:00.5+00:00')] }),
    });
    await core.hooks.sync(core, false);
    const patches = net.find('PATCH', /^\/rest\/v1\/tasks\?/);
    expect(patches).toHaveLength(1);
    expect(patches[0].path).toContain('updated_at=eq.2026-03-01T08%3A05%3A00%2B00%3A00');
    const body = patches[0].body as {
      title: string;
      updated_at: string;
      structure: ReturnType<typeof checkIns>;
    };
    expect(body.title).toBe('Habit there');
    expect(Date.parse(body.updated_at)).toBe(T0 + 5 * 60_000);
    expect(body.structure.checkIns.entries.map((entry) => entry.id).sort()).toEqual(['here', 'there']);

    // A third device joins its own check-in into that version, at the same time.
    net.route({
      method: 'GET',
      path: /^\/rest\/v1\/tasks\?/,
      times: 1,
      answer: () => ({ status: 200, body: [row(['here', 'there', 'third'], '2026-03-01T08:07:00+00:00')] }),
    });
    await core.hooks.sync(core, false);
    expect(entries()).toEqual(['here', 'there', 'third']);
    expect(net.find('PATCH', /^\/rest\/v1\/tasks\?/)).toHaveLength(1);
  });

  it('a row that cannot be merged keeps its local task and never blocks the other rows', async () => {
    const step = (prefix: string) => ({
      kind: 'goal' as const,
      goal: { target: 'Many helpers' },
      items: [
        {
          id: 's1',
          title: 'Step',
          isCompleted: true,
          source: 'input' as const,
          completionState: {
            version: 1 as const,
            reset: { revision: 0, operationId: 'initial', isCompleted: false },
            actors: Array.from({ length: 200 }, (_, i) => ({
              taskId: `${prefix}${i}`,
              revision: 1,
              operationId: 'initial',
              isCompleted: true,
            })),
          },
        },
      ],
    });
    const crowded = { ...task('crowded', 'Crowded here'), structure: step('here-') };
    const { core, net } = setup([crowded, task('plain', 'Plain here')]);
    const later = '2026-03-01T09:00:00Z';
    const rows = [
      {
        id: 'crowded',
        title: 'Crowded there',
        structure: step('there-'),
        updated_at: later,
        created_at: later,
        deleted_at: null,
        synced_at: later,
      },
      {
        id: 'plain',
        title: 'Plain there',
        updated_at: later,
        created_at: later,
        deleted_at: null,
        synced_at: later,
      },
    ];
    net.route({ method: 'GET', path: /select=%2A/, answer: () => ({ status: 200, body: rows }) });
    expect(await failure(core.hooks.sync(core, true))).toBe('format');
    expect(tasksOf(core).map((t) => t.title)).toEqual(['Crowded here', 'Plain there']);
    expect(core.taskVersions?.has('crowded')).toBe(false);
    expect(core.taskVersions?.has('plain')).toBe(true);
  });

  it('fails the cycle without merging when a row to download again has vanished, or paging stalls', async () => {
    const row = (id: string, synced = '2026-03-01T09:00:00.000001+00:00') => ({
      id,
      user_id: USER_A,
      title: `Remote ${id}`,
      updated_at: '2026-03-01T07:00:00Z',
      created_at: '2026-03-01T07:00:00Z',
      deleted_at: null,
      synced_at: synced,
    });
    const { core, net } = setup([task('keep', 'Keep')]);
    net.route({
      method: 'GET',
      path: /select=%2A&order=/,
      times: 1,
      answer: () => ({ status: 200, body: [row('gone')] }),
    });
    net.route({ method: 'POST', path: /^\/rest\/v1\/tasks\?/, answer: echoRow });
    await core.hooks.sync(core, false);
    expect(
      tasksOf(core)
        .map((t) => t.id)
        .sort(),
    ).toEqual(['gone', 'keep']);
    // A conflict dropped the row's fingerprint: the next cycle downloads it by id, and it is gone.
    core.taskVersions!.delete('gone');
    const before = net.calls.length;
    net.route({ method: 'GET', path: /id=in\./, times: 1, answer: () => ({ status: 200, body: [] }) });
    await expect(core.hooks.sync(core, false)).rejects.toThrow(
      'Task content changed during download; retry synchronization',
    );
    expect(core.state).toMatchObject({ sync: 'error', error: 'network' });
    expect(
      tasksOf(core)
        .map((t) => t.id)
        .sort(),
    ).toEqual(['gone', 'keep']);
    expect(
      writesOf({ ...net, calls: net.calls.slice(before) }).filter((c) => c.path.startsWith('/rest/v1/tasks')),
    ).toEqual([]);

    const page = Array.from({ length: 500 }, () => row('same'));
    net.route({ method: 'GET', path: /select=%2A&/, answer: () => ({ status: 200, body: page }) });
    await expect(core.hooks.sync(core, true)).rejects.toThrow('Task version pagination did not advance');
  });
});

describe('what ends a cycle', () => {
  it('switching sync off mid-cycle ends it quietly as "disabled"', async () => {
    const { core, net } = setup([task('a', 'A')]);
    net.route({
      method: 'POST',
      path: /^\/rest\/v1\/tasks\?/,
      answer: (call) => {
        core.store.update((doc) => ({
          ...doc,
          accounts: { ...doc.accounts, [OWNER]: { ...doc.accounts[OWNER], cloudSyncEnabled: false } },
        }));
        return echoRow(call);
      },
    });
    await core.hooks.sync(core, false);
    expect(core.state.sync).toBe('disabled');
    expect(net.find('POST', /^\/rest\/v1\/user_preferences/)).toEqual([]);
  });

  it('a 404 table pauses its pass for that cycle only; the next cycle that finds the table runs it', async () => {
    const { core, engine, net } = setup();
    let diaryRuns = 0;
    engine.passes.diary = async (context) => {
      diaryRuns += 1;
      await context.request('/rest/v1/diary_entries?select=day');
    };
    // A gateway answers 404 during a deploy, then the table is back.
    net.route({
      method: 'GET',
      path: /^\/rest\/v1\/diary_entries/,
      answer: () => ({ status: 404, body: { message: 'no such table' } }),
      times: 1,
    });
    await core.hooks.sync(core, false);
    expect([core.state.sync, engine.diaryTableMissing]).toEqual(['idle', true]);
    await core.hooks.sync(core, false);
    expect([core.state.sync, engine.diaryTableMissing, diaryRuns]).toEqual(['idle', false, 2]);
    expect(net.find('GET', /^\/rest\/v1\/diary_entries/)).toHaveLength(2);
  });

  it.each([
    ['assistant', 'assistantDocuments', 'server', { status: 500, body: { message: 'oops' } }],
    ['diary', 'diary', 'conflict', { status: 409, body: { message: 'duplicate' } }],
    ['expenses', 'expenses', 'format', 'ledger damaged'],
  ] as const)(
    'a failing %s pass fails the cycle by name after every later pass ran, keeping the last sync time',
    async (name, pass, code, answer) => {
      const { core, engine, net } = setup();
      const ran: string[] = [];
      let failing = false;
      // The assistant documents found in use are synced on every cycle.
      engine.passes[pass] = async (context: { request(path: string): Promise<unknown> }) => {
        ran.push(pass);
        if (!failing) return { active: true } as never;
        if (typeof answer === 'string') throw new Error(answer);
        await context.request('/rest/v1/failing_table');
      };
      const expenses = engine.passes.expenses;
      if (pass !== 'expenses')
        engine.passes.expenses = async (context) => {
          ran.push('expenses');
          await expenses(context);
        };
      net.route({ method: 'GET', path: /^\/rest\/v1\/failing_table/, answer: () => answer as never });
      await core.hooks.sync(core, false);
      const lastSync = core.state.lastSync;
      expect(lastSync).not.toBeNull();

      failing = true;
      expect(await failure(core.hooks.sync(core, true))).toBe(code);
      expect(core.state).toMatchObject({ sync: 'error', error: code, failedPass: name, lastSync });
      expect(ran.at(-1)).toBe('expenses');

      // The next cycle that gets through clears the failure and moves the time on.
      failing = false;
      await core.hooks.sync(core, true);
      expect(core.state).toMatchObject({ sync: 'idle', error: null, failedPass: null });
    },
  );

  it('a category failure is reported after every later pass ran', async () => {
    let attachmentsRan = false;
    const { core, net } = setup([], {
      passes: {
        attachmentOriginals: async () => {
          attachmentsRan = true;
          return { quotaExceeded: true };
        },
      },
    });
    net.route({
      method: 'GET',
      path: /^\/rest\/v1\/user_preferences\?user_id/,
      answer: () => ({ status: 200, body: { not: 'a list' } }),
    });
    expect(await failure(core.hooks.sync(core, false))).toBe('format');
    expect(attachmentsRan).toBe(true);
  });
});
