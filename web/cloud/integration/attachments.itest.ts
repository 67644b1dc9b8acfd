import { afterEach, describe, expect, it } from 'vitest';
import { createTask, type Task } from '../../model/task';
import type { WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { deleteCloudAttachments, type ConfirmationScope } from '../attachments/backup';
import { storageCardState } from '../attachments/card';
import { pinAttachmentTasks, runAttachmentGc, type CollectorJournalEntry } from '../attachments/collector';
import { cloudAttachmentMembers } from '../attachments/members';
import { cloudDataPasses } from '../attachments/passes';
import { fileStore, type FileStore } from '../attachments/testing/fileStore';
import { createSyncContext } from '../syncContext';
import {
  accountOf,
  openDevice,
  passwordSession,
  registerUser,
  type Device,
  type DeviceBackend,
} from '../sync/testing/devices';
import { PASSWORD, backend, clearFaults, sql, transport, uniqueEmail } from './harness';

const api: DeviceBackend = { origin: backend.origins[0], anonKey: backend.anonKey, transport };

interface FileDevice extends Device {
  files: FileStore;
}

async function open(name: string, email: string): Promise<FileDevice> {
  const files = fileStore(name);
  const holder: { device?: Device } = {};
  const device = await openDevice(api, name, await passwordSession(api, email, PASSWORD), {
    passes: cloudDataPasses(() => holder.device!.client.core, files),
  });
  holder.device = device;
  return Object.assign(device, { files });
}

async function twoDevices(label: string): Promise<[FileDevice, FileDevice]> {
  const email = uniqueEmail(label);
  await registerUser(api, email, PASSWORD);
  return [await open('A', email), await open('B', email)];
}

const cycle = (device: Device) => device.client.sync(false);
const userOf = (device: Device) => device.owner.slice('supabase:'.length);
const JPEG = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4, 5, 6]);

async function attachPhoto(device: FileDevice, title: string, id: string): Promise<Task> {
  const task = createTask({ title, category: '生活' }, Date.now());
  await device.files.saveLocalAttachment(device.owner, task.id, id, new Blob([JPEG], { type: 'image/jpeg' }));
  const withPhoto = {
    ...task,
    attachments: [
      {
        id,
        kind: 'photo' as const,
        relativePath: `desktop/${device.owner}/${task.id}/${id}`,
        fileName: `${id}.jpg`,
        mimeType: 'image/jpeg',
        byteSize: JPEG.length,
        createdAt: new Date().toISOString(),
      },
    ],
  };
  device.store.update((document) => ({
    ...document,
    accounts: {
      ...document.accounts,
      [device.owner]: {
        ...document.accounts[device.owner],
        tasks: [...document.accounts[device.owner].tasks, withPhoto],
      },
    },
  }));
  return withPhoto;
}

const objectsOf = (device: Device) =>
  sql(
    `select name from storage.objects where bucket_id = 'quillora-attachments' and owner = '${userOf(device)}' order by name`,
  )
    .split('\n')
    .filter(Boolean);

afterEach(clearFaults);

describe('attachment backup between two devices', () => {
  it('a photo attached on A is restored as a file on B', async () => {
    const [a, b] = await twoDevices('att-restore');
    const task = await attachPhoto(a, 'Receipt', 'photo1');
    await cycle(a);
    expect(a.client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
    expect(objectsOf(a)).toEqual([`${userOf(a)}/photo1.jpg`]);

    await cycle(b);
    expect(accountOf(b).tasks.find((t) => t.id === task.id)?.attachments?.[0].id).toBe('photo1');
    await cycle(b); // the task arrived in this cycle's task pass; its file follows at once or next cycle
    expect(b.files.exists(b.owner, task.id, 'photo1')).toBe(true);
    const restored = await b.files.readLocalAttachment(b.owner, task.id, 'photo1');
    expect(new Uint8Array(await restored.arrayBuffer())).toEqual(JPEG);
    expect(restored.type).toBe('image/jpeg');
  });

  it('deleting a backup on A stops B from uploading it again', async () => {
    const [a, b] = await twoDevices('att-delete');
    const task = await attachPhoto(a, 'Whiteboard', 'board');
    await cycle(a);
    await cycle(b);
    await cycle(b);
    expect(b.files.exists(b.owner, task.id, 'board')).toBe(true);

    const context = createSyncContext(a.client.core, {
      userId: userOf(a),
      epoch: a.client.core.epoch,
      cache: {},
      inCycle: false,
    });
    const result = await deleteCloudAttachments(
      {
        ...context,
        confirmationScope: a.client.core.attachmentConfirmationScope as ConfirmationScope,
        storage: null,
      },
      [{ objectPath: `${userOf(a)}/board.jpg`, kind: 'task-photo', byteSize: JPEG.length }],
    );
    expect(result).toMatchObject({ deletedCount: 1, freedBytes: JPEG.length });
    expect(objectsOf(a)).toEqual([]);

    await b.client.sync(true); // a forced cycle checks every attachment against the backend again
    await cycle(a);
    expect(objectsOf(a)).toEqual([]);
    expect(b.files.exists(b.owner, task.id, 'board')).toBe(true);
  });

  it('over quota the card shows full and uploads pause; text sync goes on', async () => {
    const [a] = await twoDevices('att-quota');
    sql(
      `insert into storage.objects (bucket_id, name, owner, size, mime_type) values ` +
        `('quillora-attachments', '${userOf(a)}/filler.jpg', '${userOf(a)}', 524288000, 'image/jpeg')`,
    );
    await attachPhoto(a, 'Too much', 'late');
    await cycle(a);
    const snapshot = a.client.getSnapshot();
    expect(snapshot).toMatchObject({ sync: 'idle', error: null, attachmentQuotaExceeded: true });
    expect(storageCardState(snapshot)).toMatchObject({ full: true, percent: 100 });
    expect(objectsOf(a)).toEqual([`${userOf(a)}/filler.jpg`]);
    expect(a.sent.some((line) => line.startsWith('POST /storage/v1/object/quillora-attachments/'))).toBe(
      false,
    );
    expect(a.sent.some((line) => line.startsWith('POST /rest/v1/tasks'))).toBe(true);
  });
});

describe('the attachment sync window', () => {
  it('is written on the revision it read, and keeps older attachments local-only on every device', async () => {
    const [a, b] = await twoDevices('att-window');
    const members = cloudAttachmentMembers(a.client);
    await expect(members.saveAttachmentSyncWindow(180)).resolves.toBe(180);
    await expect(members.saveAttachmentSyncWindow(90)).resolves.toBe(90);
    const stored = sql(
      `select revision || ' ' || payload::text from public.account_sync_documents ` +
        `where user_id = '${userOf(a)}' and record_key = 'attachmentCloudSyncWindow'`,
    );
    expect(stored).toBe('2 {"days": 90}');

    const old = await attachPhoto(b, 'Old scan', 'oldscan');
    b.store.update((document) => {
      const account = document.accounts[b.owner];
      const tasks = account.tasks.map((t) =>
        t.id === old.id
          ? {
              ...t,
              attachments: t.attachments!.map((x) => ({
                ...x,
                createdAt: new Date(Date.now() - 100 * 86_400_000).toISOString(),
              })),
            }
          : t,
      );
      return { ...document, accounts: { ...document.accounts, [b.owner]: { ...account, tasks } } };
    });
    await cycle(b);
    expect(b.client.getSnapshot()).toMatchObject({ sync: 'idle', error: null });
    expect(objectsOf(b)).toEqual([]);
    // The window document reached B's preferences verbatim, without being journalled there.
    expect(accountOf(b).cloudPreferences).toMatchObject({ attachmentCloudSyncWindow: { days: 90 } });
  });
});

describe('local attachment collector on real files', () => {
  it('removes an orphan file only after the grace period, and never while its task is pinned', async () => {
    const files = fileStore('collector');
    const owner = 'guest';
    const blob = new Blob([JPEG], { type: 'image/jpeg' });
    await files.saveLocalAttachment(owner, 'gone', 'orphan', blob);
    await files.saveLocalAttachment(owner, 'draft', 'pinned', blob);
    const document = (await import('../../model/workspace')).createDefaultWorkspace(
      'en',
    ) as WorkspaceDocument;
    const store = createWorkspaceStore(document, () => undefined);
    let journal: Record<string, CollectorJournalEntry> = {};
    const run = (now: number) =>
      runAttachmentGc(store, {
        list: (o) => files.list(o),
        remove: (o, taskId, id) => files.deleteLocalAttachment(o, taskId, id),
        journal: { read: () => journal, write: (value) => void (journal = value) },
        generation: () => files.generation.value,
        busy: () => files.busy.value,
        now: () => now,
        warn: () => undefined,
      });
    const unpin = pinAttachmentTasks([
      { id: 'draft', attachments: [{ id: 'pinned', relativePath: `desktop/${owner}/draft/pinned` }] },
    ]);
    const start = Date.now();
    try {
      await expect(run(start)).resolves.toMatchObject({ scanned: 2, orphans: 1, removed: 0 });
      await expect(run(start + 86_399_999)).resolves.toMatchObject({ removed: 0 });
      expect(files.exists(owner, 'gone', 'orphan')).toBe(true);
      await expect(run(start + 86_400_000)).resolves.toMatchObject({ removed: 1, orphans: 0 });
      expect(files.exists(owner, 'gone', 'orphan')).toBe(false);
      await run(start + 10 * 86_400_000);
      expect(files.exists(owner, 'draft', 'pinned')).toBe(true);
    } finally {
      unpin();
    }
  });
});
