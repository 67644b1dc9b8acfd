import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createLocalAttachments, type AttachmentHost, type LocalAttachments } from './localAttachments';
import { createTask, type Task } from './task';
import { createDefaultWorkspace } from './workspace';

interface Deferred {
  resolve: () => void;
  reject: (error: unknown) => void;
}

/** A host whose attachment files live in a map; saves and purges can be held by the test. */
function fakeHost(desktop = true) {
  const files = new Map<string, { mimeType: string; bytes: Uint8Array }>();
  const held: Deferred[] = [];
  const storage = new Map<string, string>();
  let holdSaves = false;
  const key = (o: string, t: string, i: string) => JSON.stringify([o, t, i]);
  const host: AttachmentHost = {
    isDesktop: () => desktop,
    invoke: vi.fn(async (command: string, args?: Record<string, unknown>) => {
      if (command === 'read_workspace') return storage.has('host') ? JSON.parse(storage.get('host')!) : null;
      if (command === 'write_workspace') {
        if (!args?.value) throw 'Workspace could not be written.';
        storage.set('host', JSON.stringify(args.value));
        return null;
      }
      throw `Command ${command} not found`;
    }),
    saveAttachment: vi.fn(async (o, t, i, mimeType, bytes) => {
      if (holdSaves) await new Promise<void>((resolve, reject) => held.push({ resolve, reject }));
      files.set(key(o, t, i), { mimeType, bytes });
      return { id: i, mimeType, size: bytes.length };
    }),
    readAttachment: vi.fn(async (o, t, i) => {
      const file = files.get(key(o, t, i));
      if (!file) throw new Error('Attachment is unavailable on this computer.');
      return file;
    }),
    removeAttachment: vi.fn(async (o, t, i) => {
      files.delete(key(o, t, i));
    }),
    purgeAttachmentOwner: vi.fn(async (o) => {
      for (const k of [...files.keys()]) if (JSON.parse(k)[0] === o) files.delete(k);
    }),
    forgetAttachmentBackupOwner: vi.fn(),
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
  };
  return { host, files, held, hold: (on: boolean) => (holdSaves = on) };
}

const blob = (size: number, type = 'image/png') => new Blob([new Uint8Array(size)], { type });
const tick = () => new Promise((resolve) => setTimeout(resolve, 0));
let owner = 0;
let local: LocalAttachments;
const freshOwner = () => `owner-${++owner}`;

describe('workspace file', () => {
  it('round-trips through local storage in a plain browser', async () => {
    const { host } = fakeHost(false);
    local = createLocalAttachments(host);
    expect(await local.readWorkspace()).toBeNull();
    const doc = createDefaultWorkspace('en');
    await local.writeWorkspace(doc);
    expect(host.storage?.getItem('quillora-desktop-workspace-v2')).toBe(JSON.stringify(doc));
    expect(await local.readWorkspace()).toEqual(doc);
    expect(host.invoke).not.toHaveBeenCalled();
  });

  it('goes through the host commands in the desktop and throws their sentences', async () => {
    const { host } = fakeHost(true);
    local = createLocalAttachments(host);
    const doc = createDefaultWorkspace('en');
    await local.writeWorkspace(doc);
    expect(host.invoke).toHaveBeenCalledWith('write_workspace', { value: doc });
    expect(await local.readWorkspace()).toEqual(doc);
    await expect(local.writeWorkspace(undefined as never)).rejects.toThrow('Workspace could not be written.');
  });
});

describe('saving and purging attachments', () => {
  let fake: ReturnType<typeof fakeHost>;
  beforeEach(() => {
    fake = fakeHost();
    local = createLocalAttachments(fake.host);
  });

  it('sends exactly 20 MB and refuses one byte more without reading it', async () => {
    const o = freshOwner();
    await local.saveLocalAttachment(o, 't', 'a', blob(20_971_520));
    expect(fake.host.saveAttachment).toHaveBeenCalledTimes(1);
    const large = blob(20_971_521);
    const read = vi.spyOn(large, 'arrayBuffer');
    await expect(local.saveLocalAttachment(o, 't', 'b', large)).rejects.toThrow('attachment-too-large');
    expect(read).not.toHaveBeenCalled();
  }, 30_000);

  it('makes a purge wait for saves in flight and refuses saves during it', async () => {
    const o = freshOwner();
    fake.hold(true);
    const first = local.saveLocalAttachment(o, 't', 'a', blob(3));
    const second = local.saveLocalAttachment(o, 't', 'b', blob(3));
    await tick();
    const purge = local.purgeLocalAttachmentOwner(o);
    expect(local.isAttachmentOwnerBusy(o)).toBe(true);
    await expect(local.saveLocalAttachment(o, 't', 'c', blob(3))).rejects.toThrow('attachment-owner-cleared');
    await expect(local.purgeLocalAttachmentOwner(o)).rejects.toThrow('attachment-purge-in-progress');
    await tick();
    expect(fake.host.purgeAttachmentOwner).not.toHaveBeenCalled();
    fake.held[0].resolve();
    fake.held[1].reject(new Error('Attachment could not be saved.'));
    await purge;
    await first;
    await expect(second).rejects.toThrow('Attachment could not be saved.');
    expect(fake.host.purgeAttachmentOwner).toHaveBeenCalledTimes(1);
    expect(fake.files.size).toBe(0);
    expect(local.isAttachmentOwnerBusy(o)).toBe(false);
    expect(fake.host.forgetAttachmentBackupOwner).toHaveBeenCalledWith(o);
  });

  it('stops a save whose owner was purged while its bytes were read', async () => {
    const o = freshOwner();
    const save = local.saveLocalAttachment(o, 't', 'a', blob(3));
    const purge = local.purgeLocalAttachmentOwner(o);
    await expect(save).rejects.toThrow('attachment-owner-cleared');
    await purge;
    expect(fake.host.saveAttachment).not.toHaveBeenCalled();
  });

  it('counts purges whether or not the host succeeded', async () => {
    const o = freshOwner();
    expect(local.attachmentGeneration(o)).toBe(0);
    await local.purgeLocalAttachmentOwner(o);
    vi.mocked(fake.host.purgeAttachmentOwner).mockRejectedValueOnce(new Error('Attachment storage failed.'));
    await expect(local.purgeLocalAttachmentOwner(o)).rejects.toThrow('Attachment storage failed.');
    expect(local.attachmentGeneration(o)).toBe(2);
    expect(local.isAttachmentOwnerBusy(o)).toBe(false);
  });

  it('reads a file back as a typed blob and passes the missing-file sentence through', async () => {
    const o = freshOwner();
    await local.saveLocalAttachment(o, 't', 'a', blob(4, 'audio/ogg'));
    const back = await local.readLocalAttachment(o, 't', 'a');
    expect([back.type, back.size]).toEqual(['audio/ogg', 4]);
    await expect(local.readLocalAttachment(o, 't', 'zzz')).rejects.toThrow(
      'Attachment is unavailable on this computer.',
    );
  });
});

describe('cloneTaskAttachments', () => {
  const record = (o: string, taskId: string, id: string) => ({
    id,
    kind: 'photo' as const,
    relativePath: `desktop/${o}/${taskId}/${id}`,
    fileName: `${id}.png`,
    mimeType: 'image/png',
    byteSize: 3,
    createdAt: '2025-01-01T00:00:00.000Z',
  });

  it('returns a task without attachments unchanged', async () => {
    local = createLocalAttachments(fakeHost().host);
    const target = createTask({ id: 'new', title: 'x' }, Date.now());
    expect(
      await local.cloneTaskAttachments(
        freshOwner(),
        createTask({ id: 'old', title: 'x' }, Date.now()),
        target,
      ),
    ).toBe(target);
  });

  it('copies each file once and repoints the task and its snapshots', async () => {
    const fake = fakeHost();
    local = createLocalAttachments(fake.host);
    const o = freshOwner();
    await local.saveLocalAttachment(o, 'old', 'p1', blob(3));
    const foreign = record(o, 'elsewhere', 'p9');
    const snapshot = {
      title: 'x',
      note: '',
      category: '',
      priority: 50,
      estimatedMinutes: 25,
      taskType: 'schedule' as const,
      attachments: [record(o, 'old', 'p1')],
    };
    const target: Task = createTask(
      {
        id: 'new',
        title: 'x',
        attachments: [record(o, 'old', 'p1'), foreign],
        recurrenceState: {
          exceptions: {
            '2025-01-02': { task: snapshot },
            '2025-01-03': { task: snapshot },
            '2025-01-04': { cancelled: true },
          },
          revisions: [],
        },
      },
      Date.now(),
    );
    const result = await local.cloneTaskAttachments(o, { ...target, id: 'old' }, target);
    expect(fake.host.saveAttachment).toHaveBeenCalledTimes(2);
    expect(result.attachments?.map((a) => a.relativePath)).toEqual([
      `desktop/${o}/new/p1`,
      foreign.relativePath,
    ]);
    const exceptions = result.recurrenceState!.exceptions;
    expect(exceptions['2025-01-02'].task?.attachments?.[0].relativePath).toBe(`desktop/${o}/new/p1`);
    expect(exceptions['2025-01-03'].task?.attachments?.[0].relativePath).toBe(`desktop/${o}/new/p1`);
    expect(exceptions['2025-01-04']).toEqual({ cancelled: true });
    expect(fake.files.has(JSON.stringify([o, 'new', 'p1']))).toBe(true);
  });

  it('stops when the owner is purged while copying', async () => {
    const fake = fakeHost();
    local = createLocalAttachments(fake.host);
    const o = freshOwner();
    await local.saveLocalAttachment(o, 'old', 'p1', blob(3));
    const target = createTask({ id: 'new', title: 'x', attachments: [record(o, 'old', 'p1')] }, Date.now());
    const clone = local.cloneTaskAttachments(o, { ...target, id: 'old' }, target);
    const purge = local.purgeLocalAttachmentOwner(o);
    await expect(clone).rejects.toThrow('attachment-owner-cleared');
    await purge;
  });
});
