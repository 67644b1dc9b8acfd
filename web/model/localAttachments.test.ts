import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createLocalAttachments,
  deltaFromRead,
  type AttachmentHost,
  type LocalAttachments,
} from './localAttachments';
import { createTask, type Task } from './task';
import { createDefaultWorkspace, type WorkspaceDocument } from './workspace';
import { workspaceJsonWriter } from './workspaceJson';
import { FakeHost } from '../testing/fakeHost';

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
    copyAttachment: vi.fn(async (o, t, target, i) => {
      if (holdSaves) await new Promise<void>((resolve, reject) => held.push({ resolve, reject }));
      const file = files.get(key(o, t, i));
      if (!file) throw new Error('Attachment is unavailable on this computer.');
      files.set(key(o, target, i), file);
      return { id: i, mimeType: file.mimeType, size: file.bytes.length };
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

describe('workspace saves that send what changed', () => {
  const withTasks = (count: number): WorkspaceDocument => {
    const doc = createDefaultWorkspace('en');
    doc.accounts.guest.tasks = Array.from({ length: count }, (_, i) =>
      createTask({ id: `t${i}`, title: `Task ${i} — 買牛奶 😀`, createdAt: '2025-01-01T00:00:00.000Z' }, 0),
    );
    return doc;
  };
  const retitled = (doc: WorkspaceDocument, index: number, title: string): WorkspaceDocument => {
    const tasks = doc.accounts.guest.tasks.slice();
    tasks[index] = { ...tasks[index], title };
    return { ...doc, accounts: { ...doc.accounts, guest: { ...doc.accounts.guest, tasks } } };
  };
  /** The page's workspace saving over the fake host's channel, which keeps texts and rebuilds deltas as the host does. */
  function saving() {
    const channel = new FakeHost();
    const stored: unknown[] = [];
    channel.answer('write_workspace', (args) => void stored.push(args.value));
    const invoke = vi.fn((command: string, args?: Record<string, unknown>) => channel.invoke(command, args));
    const host = { isDesktop: () => true, invoke } as unknown as AttachmentHost;
    const attachments = createLocalAttachments(host);
    const json = workspaceJsonWriter();
    let doc = withTasks(40);
    const save = async (change?: (doc: WorkspaceDocument) => WorkspaceDocument) => {
      if (change) doc = change(doc);
      await attachments.writeWorkspaceText(json(doc));
      return doc;
    };
    /** What each save sent: whole, or a delta (with how many new bytes). */
    const sent = () =>
      invoke.mock.calls.map(([, args]) => {
        const delta = (args as { delta?: { base?: string } }).delta;
        return delta?.base === undefined ? 'whole' : 'delta';
      });
    return { channel, host, invoke, stored, save, sent };
  }

  it('sends the first save whole, then only what changed, and the host stores the whole document', async () => {
    const { channel, invoke, stored, save, sent } = saving();
    const docs = [await save()];
    for (let round = 0; round < 4; round += 1)
      docs.push(await save((d) => retitled(d, round * 7, `Round ${round} ✓`)));
    expect(sent()).toEqual(['whole', 'delta', 'delta', 'delta', 'delta']);
    expect(channel.deltas).toBe(4);
    expect(stored).toEqual(docs.map((d) => JSON.parse(JSON.stringify(d))));
    // Only the changed task's bytes (and the texts around the copied runs) cross the channel.
    const last = invoke.mock.calls.at(-1)![1] as { value: Uint8Array };
    expect(last.value.length).toBeLessThan(800);
  });

  it('sends the whole text at once when the host does not keep the text the delta is from, and the user sees nothing', async () => {
    const { channel, stored, save, sent } = saving();
    await save();
    await save((d) => retitled(d, 1, 'one'));
    // Another page saved in between; then the host started again and keeps nothing.
    channel.keptText = { save: 'another-page', bytes: new TextEncoder().encode('{"version":2}') };
    const second = await save((d) => retitled(d, 2, 'two'));
    channel.keptText = null;
    const third = await save((d) => retitled(d, 3, 'three'));
    await save((d) => retitled(d, 4, 'four'));
    expect(sent()).toEqual(['whole', 'delta', 'delta', 'whole', 'delta', 'whole', 'delta']);
    expect(stored.slice(2, 4)).toEqual([second, third].map((d) => JSON.parse(JSON.stringify(d))));
  });

  it("throws the host's sentence for a text it refuses, and sends the next save whole", async () => {
    const { channel, save, sent } = saving();
    await save();
    channel.fail('write_workspace', 'Workspace is too large.');
    await expect(save((d) => retitled(d, 1, 'too big'))).rejects.toThrow('Workspace is too large.');
    // Refused as a delta, and not sent again whole: the sentence is the text's, not the delta's.
    expect(sent()).toEqual(['whole', 'delta']);
    channel.answer('write_workspace', () => null);
    await save((d) => retitled(d, 2, 'fine'));
    await save((d) => retitled(d, 3, 'fine again'));
    expect(sent()).toEqual(['whole', 'delta', 'whole', 'delta']);
  });

  it('sends a text given as a string whole, without naming it for deltas', async () => {
    const { host } = saving();
    const attachments = createLocalAttachments(host);
    await attachments.writeWorkspaceText('{"version":2}');
    expect(host.invoke).toHaveBeenLastCalledWith('write_workspace', {
      value: new TextEncoder().encode('{"version":2}'),
    });
  });
});

describe('the first save after the read at start', () => {
  const encoder = new TextEncoder();
  const withTasks = (count: number): WorkspaceDocument => {
    const doc = createDefaultWorkspace('en');
    doc.accounts.guest.tasks = Array.from({ length: count }, (_, i) =>
      createTask({ id: `t${i}`, title: `Task ${i} — 買牛奶 😀`, createdAt: '2025-01-01T00:00:00.000Z' }, 0),
    );
    return doc;
  };
  /** A page that reads the stored document, then saves through its writer over the fake host's channel. */
  async function started(stored: WorkspaceDocument) {
    const channel = new FakeHost();
    channel.answer('read_workspace', () => stored);
    channel.answer('write_workspace', () => null);
    const invoke = vi.fn((command: string, args?: Record<string, unknown>) => channel.invoke(command, args));
    const attachments = createLocalAttachments({
      isDesktop: () => true,
      invoke,
    } as unknown as AttachmentHost);
    const read = (await attachments.readWorkspace()) as WorkspaceDocument;
    const json = workspaceJsonWriter();
    /** Saves the document; answers the writer's bytes, which the host must have rebuilt exactly. */
    const save = async (doc: WorkspaceDocument) => {
      const answer = json(doc);
      const bytes = answer.slice();
      await attachments.writeWorkspaceText(answer);
      return bytes;
    };
    const sent = () =>
      invoke.mock.calls
        .filter(([command]) => command === 'write_workspace')
        .map(([, args]) =>
          (args as { delta?: { base?: string } }).delta?.base === undefined ? 'whole' : 'delta',
        );
    /** The writer's text of a document ahead of the first save, as boot writes the document as read. */
    const prime = (doc: WorkspaceDocument) => attachments.primeWorkspaceText(json(doc));
    return { channel, invoke, read, save, sent, prime };
  }

  const random = (seed: number) => () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };

  it('sends only what changed since the read, and the host rebuilds exactly the text a whole save sends', async () => {
    for (let seed = 1; seed <= 40; seed += 1) {
      const next = random(seed);
      const { channel, read, save, sent, invoke } = await started(withTasks(30));
      const tasks = read.accounts.guest.tasks.slice();
      const at = Math.floor(next() * tasks.length);
      const edit = Math.floor(next() * 5);
      if (edit === 0) tasks[at] = { ...tasks[at], title: `${tasks[at].title} ✎ ${seed}` };
      else if (edit === 1) tasks.splice(at, 0, createTask({ id: `new-${seed}`, title: 'Put in 🐧' }, 0));
      else if (edit === 2) tasks.splice(at, 1);
      else if (edit === 3) tasks.push(tasks.shift()!);
      // edit 4: nothing changed at all
      const doc = { ...read, accounts: { ...read.accounts, guest: { ...read.accounts.guest, tasks } } };
      const bytes = await save(doc);
      expect(channel.keptText?.bytes, `seed ${seed}`).toEqual(bytes);
      // A task moved from the front to the end leaves little in common at either end: sent whole.
      if (edit !== 3) {
        expect(invoke.mock.calls.at(-1)![1]).toMatchObject({
          delta: { base: expect.stringMatching(/^read-/) },
        });
        expect((invoke.mock.calls.at(-1)![1] as { value: Uint8Array }).value.length).toBeLessThan(600);
      }
      // The save after it is a delta of the writer's own.
      const later = await save({ ...doc, settings: { ...doc.settings, locale: 'ja' } });
      expect(channel.keptText?.bytes).toEqual(later);
      expect(sent()).toEqual([edit === 3 ? 'whole' : 'delta', 'delta']);
    }
  });

  it('sends the first save as a delta of its own once the writer wrote the document as read ahead of it', async () => {
    const { channel, invoke, read, save, sent, prime } = await started(withTasks(30));
    expect(prime(read)).toBe(true);
    // A task moved from the front to the end leaves little in common with the read at either end;
    // the writer's own delta copies every record.
    const tasks = read.accounts.guest.tasks.slice();
    tasks.push(tasks.shift()!);
    const bytes = await save({
      ...read,
      accounts: { ...read.accounts, guest: { ...read.accounts.guest, tasks } },
    });
    expect(channel.keptText?.bytes).toEqual(bytes);
    expect(sent()).toEqual(['delta']);
    const args = invoke.mock.calls.at(-1)![1] as { value: Uint8Array; delta: { base: string } };
    expect(args.delta.base).toMatch(/^read-/);
    // The moved task is written again; the other 29 are copied.
    expect(args.value.length).toBeLessThan(bytes.length / 10);
  });

  it('takes ahead of the first save only the text the host answered the read with', async () => {
    const { read, save, sent, prime } = await started(withTasks(30));
    expect(prime({ ...read, settings: { ...read.settings, locale: 'de' } })).toBe(false);
    // The first save is compared with the read, as without the text ahead.
    const tasks = read.accounts.guest.tasks.slice();
    tasks[3] = { ...tasks[3], title: 'Renamed' };
    await save({ ...read, accounts: { ...read.accounts, guest: { ...read.accounts.guest, tasks } } });
    expect(sent()).toEqual(['delta']);
    // A page that read nothing has nothing to stand for.
    const unread = createLocalAttachments({
      isDesktop: () => true,
      invoke: vi.fn(),
    } as unknown as AttachmentHost);
    expect(unread.primeWorkspaceText(workspaceJsonWriter()(read))).toBe(false);
  });

  it('sends the first save whole when the host no longer keeps the read, and never compares with the read again', async () => {
    // Another page read or saved in between: the host keeps another text.
    const { channel, read, save, sent } = await started(withTasks(20));
    channel.keptText = { save: 'another-page', bytes: encoder.encode('{"version":2}') };
    const doc = { ...read, settings: { ...read.settings, locale: 'de' } };
    expect(channel.keptText.bytes).not.toEqual(await save(doc));
    expect(sent()).toEqual(['delta', 'whole']);
    // The next save is a delta of the writer's own, from the whole text the host now keeps.
    const bytes = await save({ ...doc, settings: { ...doc.settings, locale: 'fr' } });
    expect(sent()).toEqual(['delta', 'whole', 'delta']);
    expect(channel.keptText?.bytes).toEqual(bytes);
  });

  it('reads as before, and sends the first save whole, when the read came back as a value', async () => {
    const stored = withTasks(3);
    const invoke = vi.fn(async (command: string, _args?: Record<string, unknown>) =>
      command === 'read_workspace' ? stored : null,
    );
    const attachments = createLocalAttachments({
      isDesktop: () => true,
      invoke,
    } as unknown as AttachmentHost);
    expect(await attachments.readWorkspace()).toBe(stored);
    await attachments.writeWorkspaceText(workspaceJsonWriter()(stored));
    expect(invoke.mock.calls.at(-1)![1]).toEqual({
      value: expect.any(Uint8Array),
      delta: { save: expect.any(String) },
    });
  });

  it('finds the common beginning and end of the text and the read', () => {
    const text = (value: string) => encoder.encode(value);
    const cases: Array<[string, string, number[] | undefined, string]> = [
      ['abcdefgh', 'abcdefgh', [0, 0, 8, 0], ''],
      ['abcXYZgh', 'abcdefgh', [0, 0, 3, 3, 6, 2, 0], 'XYZ'],
      ['abcdefgh!', 'abcdefgh', [0, 0, 8, 1], '!'],
      ['!abcdefgh', 'abcdefgh', [1, 0, 8, 0], '!'],
      ['abcgh', 'abcdefgh', [0, 0, 3, 0, 6, 2, 0], ''],
      // Repeated bytes: the end is not counted twice where the beginning already took it.
      ['aaaa', 'aaaaaa', [0, 0, 4, 0], ''],
      ['aaaaaa', 'aaaa', [0, 0, 4, 2], 'aa'],
      ['X', 'abcdefgh', undefined, ''],
      ['XbcdefgY', 'abcdefgh', undefined, ''],
      ['abc', '', undefined, ''],
    ];
    for (const [now, read, runs, fresh] of cases) {
      const delta = deltaFromRead(text(now), 'r', text(read));
      expect(delta?.runs, `${now} from ${read}`).toEqual(runs);
      if (delta) {
        expect(new TextDecoder().decode(delta.fresh)).toBe(fresh);
        expect(delta.base).toBe('r');
      }
    }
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
    // Copied where the files are kept, never read into the page and saved back.
    expect(fake.host.copyAttachment).toHaveBeenCalledTimes(1);
    expect(fake.host.copyAttachment).toHaveBeenCalledWith(o, 'old', 'new', 'p1');
    expect(fake.host.readAttachment).not.toHaveBeenCalled();
    expect(fake.host.saveAttachment).toHaveBeenCalledTimes(1);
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

  it('makes a purge wait for a copy in flight, and refuses a copy while a purge runs', async () => {
    const fake = fakeHost();
    local = createLocalAttachments(fake.host);
    const o = freshOwner();
    await local.saveLocalAttachment(o, 'old', 'p1', blob(3));
    const target = createTask({ id: 'new', title: 'x', attachments: [record(o, 'old', 'p1')] }, Date.now());
    fake.hold(true);
    const clone = local.cloneTaskAttachments(o, { ...target, id: 'old' }, target);
    await tick();
    const purge = local.purgeLocalAttachmentOwner(o);
    const during = expect(
      local.cloneTaskAttachments(o, { ...target, id: 'old' }, { ...target, id: 'other' }),
    ).rejects.toThrow('attachment-owner-cleared');
    await tick();
    expect(fake.host.purgeAttachmentOwner).not.toHaveBeenCalled();
    fake.held[0].resolve();
    await expect(clone).rejects.toThrow('attachment-owner-cleared');
    await during;
    await purge;
    // The copy landed before the purge, which then removed it with the rest: nothing is left behind.
    expect(fake.host.copyAttachment).toHaveBeenCalledTimes(1);
    expect(fake.files.size).toBe(0);
  });

  it("passes the host's sentence on when a file cannot be copied", async () => {
    const fake = fakeHost();
    local = createLocalAttachments(fake.host);
    const o = freshOwner();
    const target = createTask({ id: 'new', title: 'x', attachments: [record(o, 'old', 'gone')] }, Date.now());
    await expect(local.cloneTaskAttachments(o, { ...target, id: 'old' }, target)).rejects.toThrow(
      'Attachment is unavailable on this computer.',
    );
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
