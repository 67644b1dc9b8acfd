import { afterAll, afterEach, describe, expect, it } from 'vitest';
import { applyTaskEdit, deleteTask } from '../../model/mutations';
import { createTask, type Task } from '../../model/task';
import type { WorkspaceDocument } from '../../model/workspace';
import { isCloudError } from '../errors';
import {
  accountOf,
  openDevice,
  passwordSession,
  registerUser,
  taskOn,
  type Device,
  type DeviceBackend,
} from '../sync/testing/devices';
import { PASSWORD, backend, clearFaults, injectFault, transport, uniqueEmail } from './harness';

const api: DeviceBackend = { origin: backend.origins[0], anonKey: backend.anonKey, transport };

const nowOf = (device: Device) => Date.now() + device.skew.ms;

async function twoDevices(label: string, skew: { a?: number; b?: number } = {}): Promise<[Device, Device]> {
  const email = uniqueEmail(label);
  await registerUser(api, email, PASSWORD);
  const a = await openDevice(api, 'A', await passwordSession(api, email, PASSWORD), { skewMs: skew.a });
  const b = await openDevice(api, 'B', await passwordSession(api, email, PASSWORD), { skewMs: skew.b });
  return [a, b];
}

function changeAccount(
  device: Device,
  change: (account: ReturnType<typeof accountOf>, now: number) => ReturnType<typeof accountOf>,
) {
  device.store.update((document) => ({
    ...document,
    accounts: {
      ...document.accounts,
      [device.owner]: change(document.accounts[device.owner], nowOf(device)),
    },
  }));
}

function put(device: Device, task: Task): void {
  changeAccount(device, (account, now) => applyTaskEdit(account, task, now));
}

function edit(device: Device, id: string, fields: Partial<Task>): void {
  const current = taskOn(device, id);
  if (!current) throw new Error(`no task ${id} on ${device.name}`);
  put(device, { ...current, ...fields });
}

function remove(device: Device, id: string): void {
  changeAccount(device, (account, now) => deleteTask(account, taskOn(device, id)!, now));
}

function newTask(device: Device, fields: Partial<Task>): Task {
  return createTask({ category: '生活', ...fields }, nowOf(device));
}

async function cycle(device: Device): Promise<void> {
  await device.client.sync(false);
}

async function failedCycle(device: Device): Promise<string> {
  try {
    await device.client.sync(false);
  } catch (error) {
    if (isCloudError(error)) return error.code;
    throw error;
  }
  throw new Error('the cycle was expected to fail');
}

/** Runs `during` when `device` is about to send its first request matching `pattern`. */
function interleave(device: Device, pattern: RegExp, during: () => Promise<void>): void {
  device.beforeSend.run = async (method, path) => {
    if (!pattern.test(`${method} ${path}`)) return;
    device.beforeSend.run = null;
    await during();
  };
}

afterEach(clearFaults);

describe('two devices on one account', () => {
  it('an edit on A appears on B, cleared fields and categories included', async () => {
    const [a, b] = await twoDevices('edit');
    const task = newTask(a, { title: 'Buy milk', deadline: '2026-05-02T18:00', location: 'Corner shop' });
    put(a, task);
    changeAccount(a, (account, now) => ({
      ...account,
      categoryMetadata: {
        version: 1,
        entries: { Garden: { updatedAt: new Date(now).toISOString(), color: '#22aa44' } },
      },
    }));
    await cycle(a);
    expect(a.client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });

    await cycle(b);
    expect(taskOn(b, task.id)).toMatchObject({
      title: 'Buy milk',
      deadline: '2026-05-02T18:00:00.000',
      location: 'Corner shop',
    });
    expect(accountOf(b).customCategories).toContain('Garden');
    expect(accountOf(b).customCategoryColors).toMatchObject({ Garden: '#22aa44' });

    const { deadline: _dropped, location: _gone, ...rest } = taskOn(a, task.id)!;
    put(a, { ...rest, title: 'Buy oat milk' } as Task);
    await cycle(a);
    await cycle(b);
    const onB = taskOn(b, task.id)!;
    expect(onB.title).toBe('Buy oat milk');
    expect(onB.deadline).toBeUndefined();
    expect(onB.location).toBeUndefined();
    expect(b.client.getSnapshot().sync).toBe('idle');
  });

  it.each([
    { clocks: 'in step', skew: {}, winner: 'B' },
    // A's clock runs an hour ahead: its earlier edit carries the later time and
    // wins, so B's later edit is lost. Last writer by `updatedAt` is the rule.
    { clocks: 'skewed', skew: { a: 3_600_000 }, winner: 'A' },
  ])(
    'a concurrent edit ends B in conflict with the rest synced, and heals next cycle ($clocks)',
    async ({ skew, winner }) => {
      const [a, b] = await twoDevices('concurrent', skew);
      // Made on B, so the row carries B's time and both edits are newer than it.
      const shared = newTask(b, { title: 'Plan trip' });
      put(b, shared);
      await cycle(b);
      await cycle(a);

      edit(a, shared.id, { title: 'Plan trip (A)' });
      await new Promise((resolve) => setTimeout(resolve, 5));
      edit(b, shared.id, { title: 'Plan trip (B)' });
      const other = newTask(b, { title: 'Only on B' });
      put(b, other);
      changeAccount(b, (account, now) => ({
        ...account,
        categoryMetadata: { version: 1, entries: { Travel: { updatedAt: new Date(now).toISOString() } } },
      }));
      interleave(b, new RegExp(`^PATCH /rest/v1/tasks\\?id=eq\\.${shared.id}`), () => cycle(a));
      expect(await failedCycle(b)).toBe('conflict');
      expect(b.client.getSnapshot()).toMatchObject({ sync: 'error', error: 'conflict' });

      await cycle(a);
      expect(taskOn(a, other.id)?.title).toBe('Only on B');
      expect(accountOf(a).customCategories).toContain('Travel');

      await cycle(b);
      expect(b.client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
      await cycle(a);
      const title = `Plan trip (${winner})`;
      expect(taskOn(a, shared.id)?.title).toBe(title);
      expect(taskOn(b, shared.id)?.title).toBe(title);
    },
  );

  it.each(['delete first, then a stale edit syncs', 'edit first, then the delete syncs'])(
    'a deletion never comes back: %s',
    async (order) => {
      const [a, b] = await twoDevices('delete');
      const task = newTask(a, { title: 'Old chore' });
      put(a, task);
      await cycle(a);
      await cycle(b);
      if (order.startsWith('delete')) {
        remove(a, task.id);
        await cycle(a);
        edit(b, task.id, { title: 'Old chore, edited later' });
        await cycle(b);
      } else {
        edit(b, task.id, { title: 'Old chore, edited first' });
        await cycle(b);
        remove(a, task.id);
        await cycle(a);
        await cycle(b);
      }
      for (let round = 0; round < 2; round += 1) {
        await cycle(a);
        await cycle(b);
      }
      // The precondition names the server's own time, whose offset "+00:00" travels encoded.
      const deletion = a.sent.find((line) => line.startsWith(`PATCH /rest/v1/tasks?id=eq.${task.id}`));
      expect(deletion).toMatch(/updated_at=eq\.[^&]*%2B00%3A00/);
      for (const device of [a, b]) {
        expect(taskOn(device, task.id)).toBeUndefined();
        expect(accountOf(device).deleted[task.id]).toBeDefined();
        expect(device.client.getSnapshot().sync).toBe('idle');
      }
    },
  );

  it('check-ins and goal steps made on both devices merge to their union', async () => {
    const [a, b] = await twoDevices('union');
    const base = newTask(a, {
      title: 'Read daily',
      structure: {
        kind: 'goal',
        goal: { target: 'Finish the book' },
        checkIns: { enabled: true, entries: [] },
        items: [
          {
            id: 'chapter-1',
            title: 'Chapter 1',
            isCompleted: false,
            source: 'input',
            completionState: {
              version: 1,
              reset: { revision: 0, operationId: 'initial', isCompleted: false },
              actors: [],
            },
          },
        ],
      },
    });
    put(a, base);
    await cycle(a);
    await cycle(b);

    const stepOf = (id: string, taskId: string) => ({
      taskId,
      revision: 1,
      operationId: id,
      isCompleted: true,
    });
    const mark = (device: Device, entry: string, actor: string, operation: string) => {
      const current = taskOn(device, base.id)!;
      const item = current.structure!.items![0];
      edit(device, base.id, {
        structure: {
          ...current.structure,
          checkIns: { enabled: true, entries: [{ id: entry, at: new Date(nowOf(device)).toISOString() }] },
          items: [
            { ...item, completionState: { ...item.completionState!, actors: [stepOf(operation, actor)] } },
          ],
        },
      });
    };
    mark(a, 'on-a', 'helper-a', '0f8fad5b-d9cb-469f-a165-70867728950e');
    mark(b, 'on-b', 'helper-b', '7c9e6679-7425-40de-944b-e07fc1f90ae7');
    await cycle(a);
    await cycle(b);
    await cycle(a);
    for (const device of [a, b]) {
      const structure = taskOn(device, base.id)!.structure!;
      expect(structure.checkIns!.entries!.map((entry) => entry.id).sort()).toEqual(['on-a', 'on-b']);
      expect(structure.items![0].completionState!.actors.map((actor) => actor.taskId)).toEqual([
        'helper-a',
        'helper-b',
      ]);
    }
  });

  describe('an all-day task keeps its day across zones and runs', () => {
    const zone = process.env.TZ;
    afterAll(() => {
      if (zone === undefined) delete process.env.TZ;
      else process.env.TZ = zone;
    });

    it('uploaded in Asia/Taipei, read and edited in America/New_York, read again in Taipei', async () => {
      process.env.TZ = 'Asia/Taipei';
      const [a, b] = await twoDevices('all-day');
      const task = newTask(a, {
        title: 'Lantern festival',
        calendarAllDay: true,
        startTime: '2026-03-01',
        endTime: '2026-03-01',
      });
      put(a, task);
      await cycle(a);

      process.env.TZ = 'America/New_York';
      expect(new Date('2026-03-01T12:00:00Z').getTimezoneOffset()).toBe(300);
      await cycle(b);
      expect(taskOn(b, task.id)).toMatchObject({ startTime: '2026-03-01', endTime: '2026-03-01' });
      edit(b, task.id, { title: 'Lantern festival (NY)' });
      await cycle(b);

      // A new run of B: the saved document, a full pull.
      const again = await openDevice(api, 'B again', b.client.core.session!, {
        document: JSON.parse(b.saved.text!) as WorkspaceDocument,
      });
      await again.client.sync(true);
      expect(taskOn(again, task.id)).toMatchObject({
        startTime: '2026-03-01',
        title: 'Lantern festival (NY)',
      });

      process.env.TZ = 'Asia/Taipei';
      await a.client.sync(true);
      expect(taskOn(a, task.id)).toMatchObject({
        startTime: '2026-03-01',
        endTime: '2026-03-01',
        title: 'Lantern festival (NY)',
      });
    });
  });

  it('switching sync off on A turns B "disabled" without touching its tasks on the server', async () => {
    const [a, b] = await twoDevices('switch');
    await cycle(a);
    await cycle(b);
    await a.client.setCloudSync(false);
    expect(a.client.getSnapshot().sync).toBe('disabled');

    put(b, newTask(b, { title: 'Stays local' }));
    const before = b.sent.length;
    await cycle(b);
    expect(b.client.getSnapshot().sync).toBe('disabled');
    expect(accountOf(b).cloudSyncEnabled).toBe(false);
    expect(b.sent.slice(before).filter((line) => line.includes('/rest/v1/tasks'))).toEqual([]);
  });

  it('a lost answer after the server applied a write does not push twice', async () => {
    const [a, b] = await twoDevices('lost-answer');
    const task = newTask(b, { title: 'Written once' });
    put(b, task);
    await injectFault(api.origin, { kind: 'drop_after', method: 'POST', path: '/rest/v1/tasks' });
    expect(await failedCycle(b)).toBe('network');

    const before = b.sent.length;
    await cycle(b);
    expect(b.client.getSnapshot().sync).toBe('idle');
    const writes = b.sent.slice(before).filter((line) => /^(POST|PATCH) \/rest\/v1\/tasks/.test(line));
    expect(writes).toEqual([]);
    await cycle(a);
    expect(taskOn(a, task.id)?.title).toBe('Written once');
  });

  it('a 401 mid-cycle ends it with auth, and the next cycle refreshes the token first', async () => {
    const [, b] = await twoDevices('expired');
    await cycle(b);
    await injectFault(api.origin, { kind: 'status', status: 401, method: 'GET', path: '/rest/v1/tasks' });
    expect(await failedCycle(b)).toBe('auth');
    expect(b.client.getSnapshot()).toMatchObject({ sync: 'error', error: 'auth' });

    const before = b.sent.length;
    put(b, newTask(b, { title: 'After the refresh' }));
    await cycle(b);
    expect(b.sent[before]).toBe('POST /auth/v1/token?grant_type=refresh_token');
    expect(b.client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
  });
});
