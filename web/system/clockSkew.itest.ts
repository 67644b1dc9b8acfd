import { afterEach, describe, expect, it } from 'vitest';
import { applyTaskEdit } from '../model/mutations';
import { createTask, type Task } from '../model/task';
import type { WorkspaceDocument } from '../model/workspace';
import { installStoreWatch } from '../cloud/lifecycle';
import {
  accountOf,
  openDevice,
  passwordSession,
  registerUser,
  taskOn,
  type Device,
  type DeviceBackend,
} from '../cloud/sync/testing/devices';
import { diarySyncPass, normalizeDiary, setDiaryEntry } from '../tools/diary';
import { PASSWORD, backend, clearFaults, transport, uniqueEmail } from '../cloud/integration/harness';

const api: DeviceBackend = { origin: backend.origins[0], anonKey: backend.anonKey, transport };
const MINUTES_5 = 300_000;
const nowOf = (device: Device) => Date.now() + device.skew.ms;

afterEach(clearFaults);

/** A device whose store watch runs, as after start-up: local edits pass the edit clock. */
async function device(name: string, email: string, skewMs: number, document?: WorkspaceDocument) {
  const opened = await openDevice(api, name, await passwordSession(api, email, PASSWORD), {
    skewMs,
    document,
    passes: { diary: diarySyncPass },
  });
  installStoreWatch(opened.client.core);
  return opened;
}

async function account(label: string): Promise<string> {
  const email = uniqueEmail(label);
  await registerUser(api, email, PASSWORD);
  return email;
}

function put(device: Device, task: Task): void {
  device.store.update((document) => ({
    ...document,
    accounts: {
      ...document.accounts,
      [device.owner]: applyTaskEdit(document.accounts[device.owner], task, nowOf(device)),
    },
  }));
}

function retitle(device: Device, id: string, title: string): void {
  put(device, { ...taskOn(device, id)!, title });
}

function writeDiary(device: Device, text: string): void {
  device.store.update((document) => {
    const current = document.accounts[device.owner];
    const journal = setDiaryEntry(normalizeDiary(current.diaryJournal), '2026-03-01', text, nowOf(device));
    return {
      ...document,
      accounts: { ...document.accounts, [device.owner]: { ...current, diaryJournal: journal } },
    };
  });
}

const diaryText = (device: Device) =>
  normalizeDiary(accountOf(device).diaryJournal).entries['2026-03-01']?.text;

async function cycle(device: Device): Promise<void> {
  await device.client.sync(false);
  expect(device.client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
}

describe('edits from a device whose clock is off', () => {
  it.each([
    { case: 'the later editor runs 5 minutes slow', first: 0, later: -MINUTES_5 },
    { case: 'the earlier editor runs 5 minutes fast', first: MINUTES_5, later: 0 },
  ])('the edit made after seeing the other one wins: $case', async ({ first, later }) => {
    const email = await account('skew');
    const a = await device('A', email, first);
    const b = await device('B', email, later);
    const task = createTask({ title: 'Plan trip', category: '生活' }, nowOf(a));
    put(a, task);
    writeDiary(a, 'from A');
    await cycle(a);
    await cycle(b);
    expect(taskOn(b, task.id)?.title).toBe('Plan trip');
    expect(diaryText(b)).toBe('from A');

    // B has seen A's versions; its edits come later in real time, whatever its clock says.
    retitle(b, task.id, 'Plan trip (B, later)');
    writeDiary(b, 'from B, later');
    await cycle(b);
    await cycle(a);
    await cycle(b);
    for (const device of [a, b]) {
      expect(taskOn(device, task.id)?.title).toBe('Plan trip (B, later)');
      expect(diaryText(device)).toBe('from B, later');
    }
  });

  it('a clock that jumps back during a cycle still orders the edits; the seen time survives a restart', async () => {
    const email = await account('jump');
    const a = await device('A', email, 0);
    let b = await device('B', email, 0);
    const task = createTask({ title: 'v1', category: '生活' }, nowOf(a));
    put(a, task);
    await cycle(a);
    await cycle(b);

    // While B's cycle is out, its clock is set back an hour and the user edits again.
    retitle(b, task.id, 'v2');
    b.beforeSend.run = async (method, path) => {
      if (!(method === 'PATCH' && path.startsWith('/rest/v1/tasks'))) return;
      b.beforeSend.run = null;
      b.skew.ms = -3_600_000;
      retitle(b, task.id, 'v3');
    };
    await cycle(b);
    await cycle(b);
    await cycle(a);
    expect(taskOn(a, task.id)?.title).toBe('v3');

    // A restart reads the saved document: the newest remote time it holds still places B's edits.
    await b.store.flush();
    const saved = JSON.parse(b.saved.text!) as WorkspaceDocument;
    expect(saved.accounts[b.owner].remoteClock).toEqual(expect.any(String));
    b = await device('B again', email, -3_600_000, saved);
    retitle(a, task.id, 'v4 from A');
    await cycle(a);
    await cycle(b);
    retitle(b, task.id, 'v5 from B after the restart');
    await cycle(b);
    await cycle(a);
    expect(taskOn(a, task.id)?.title).toBe('v5 from B after the restart');
  });
});
