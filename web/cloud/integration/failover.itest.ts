// Three more instances over the backend's database, started by this file so
// that it may end two of them with SIGKILL while clients are in the middle of
// a sync and of an upload: the clients move on to the next instance on their
// relay list and finish, and what one instance stored another one serves.

import { chmodSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createTask, type Task } from '../../model/task';
import { cloudDataPasses } from '../attachments/passes';
import { fileStore, type FileStore } from '../attachments/testing/fileStore';
import {
  accountOf,
  openDevice,
  passwordSession,
  registerUser,
  type Device,
  type DeviceBackend,
} from '../sync/testing/devices';
import { serverBinary, startInstance, stop, waitUntilServing, type Instance } from './backendSetup';
import { PASSWORD, backend, injectFault, transport, uniqueEmail } from './harness';

let folder = '';
const instances: Instance[] = [];
let origins: string[] = [];

beforeAll(async () => {
  folder = mkdtempSync(join(tmpdir(), 'quillora-failover-'));
  chmodSync(folder, 0o711);
  const binary = serverBinary();
  const dataDirs = [0, 1, 2].map((i) => join(folder, `data-${i}`));
  for (const dataDir of dataDirs) {
    instances.push(startInstance(binary, { ...backend.instanceEnv, QUILLORA_DATA_DIR: dataDir }));
  }
  origins = await Promise.all(instances.map((instance, i) => waitUntilServing(instance, dataDirs[i], backend.ca)));
});

afterAll(async () => {
  for (const instance of instances) await stop(instance);
  if (folder !== '') rmSync(folder, { recursive: true, force: true });
});

interface FileDevice extends Device {
  files: FileStore;
}

const api = (origin: string): DeviceBackend => ({ origin, anonKey: backend.anonKey, transport });

async function open(name: string, email: string, relays: string[]): Promise<FileDevice> {
  const files = fileStore(name);
  const holder: { device?: Device } = {};
  const session = await passwordSession(api(relays[0]), email, PASSWORD);
  const device = await openDevice(api(relays[0]), name, session, {
    relays,
    passes: cloudDataPasses(() => holder.device!.client.core, files),
  });
  holder.device = device;
  return Object.assign(device, { files });
}

function addTasks(device: Device, tasks: Task[]): void {
  device.store.update((document) => {
    const account = document.accounts[device.owner];
    return { ...document, accounts: { ...document.accounts, [device.owner]: { ...account, tasks: [...account.tasks, ...tasks] } } };
  });
}

/** Cycles until one ends without an error: a cycle cut off by a dying instance fails, the next goes elsewhere. */
async function syncUntilDone(device: Device): Promise<number> {
  for (let cycles = 1; cycles <= 4; cycles += 1) {
    try {
      await device.client.sync(false);
      if (device.client.getSnapshot().error === null) return cycles;
    } catch {
      // the next cycle picks the next instance
    }
  }
  throw new Error(`${device.name} did not finish a sync: ${JSON.stringify(device.client.getSnapshot().error)}`);
}

const JPEG = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 9, 8, 7, 6, 5, 4, 3, 2, 1]);

describe('three instances, two of them killed mid-request', () => {
  it('a sync and an upload finish on the next instance, and another instance serves what was stored', async () => {
    const [p, q, r] = origins;
    const email = uniqueEmail('kill');
    await registerUser(api(p), email, PASSWORD);
    const a = await open('A', email, [p, q, r]);

    // p applies the first write of the sync, then dies before it answers.
    const tasks = Array.from({ length: 12 }, (_, i) => createTask({ title: `task ${i}`, category: '生活' }, Date.now()));
    addTasks(a, tasks);
    await injectFault(p, { kind: 'kill_after', method: 'POST', path: '/rest/v1/' });
    await syncUntilDone(a);
    await instances[0].exited;
    expect(instances[0].child.signalCode).toBe('SIGKILL');
    expect(a.sent.some((line) => line.startsWith('POST /rest/v1/'))).toBe(true);

    // q dies in the middle of storing a photo, before the row that names its bytes commits.
    const photoTask = createTask({ title: 'receipt', category: '生活' }, Date.now());
    await a.files.saveLocalAttachment(a.owner, photoTask.id, 'photo1', new Blob([JPEG], { type: 'image/jpeg' }));
    addTasks(a, [
      {
        ...photoTask,
        attachments: [
          {
            id: 'photo1',
            kind: 'photo' as const,
            relativePath: `desktop/${a.owner}/${photoTask.id}/photo1`,
            fileName: 'photo1.jpg',
            mimeType: 'image/jpeg',
            byteSize: JPEG.length,
            createdAt: new Date().toISOString(),
          },
        ],
      },
    ]);
    await injectFault(q, { kind: 'crash', point: 'storage_before_commit', path: '/storage/v1/object/' });
    await syncUntilDone(a);
    await syncUntilDone(a);
    await instances[1].exited;
    expect(instances[1].child.signalCode).toBe('SIGKILL');

    // B reads through the backend's first instance what A stored through r.
    const b = await open('B', email, [backend.origins[0]]);
    await syncUntilDone(b);
    await syncUntilDone(b);
    const ids = (device: Device) => accountOf(device).tasks.map((task) => task.id).sort();
    expect(ids(b)).toEqual([...tasks.map((task) => task.id), photoTask.id].sort());
    expect(new Set(ids(a)).size).toBe(ids(a).length);
    expect(ids(a)).toEqual(ids(b));
    expect(b.files.exists(b.owner, photoTask.id, 'photo1')).toBe(true);
    const restored = await b.files.readLocalAttachment(b.owner, photoTask.id, 'photo1');
    expect(new Uint8Array(await restored.arrayBuffer())).toEqual(JPEG);
  });
});
