// @vitest-environment jsdom
// The bridge in a plain browser: no host object, storage in local storage and
// IndexedDB (an in-memory IndexedDB here; the real one in the end-to-end tests).
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as bridge from './index';
import { ATTACHMENT_DB_NAME } from './browserAttachments';

const SNAPSHOT_REFUSED = 'Stored data has no valid snapshot; the original data was preserved.';

beforeEach(() => {
  delete window.__QUILLORA_HOST__;
  globalThis.indexedDB = new IDBFactory();
  localStorage.clear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

// Writes records straight into the database, as an older or damaged page might have left them.
async function putRaw(records: Array<[IDBValidKey, unknown]>): Promise<void> {
  await bridge.listAttachments('creates-the-database');
  const db = await new Promise<IDBDatabase>((resolve, reject) => {
    const open = indexedDB.open(ATTACHMENT_DB_NAME, 1);
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction('attachments', 'readwrite');
    for (const [key, value] of records) tx.objectStore('attachments').put(value, key);
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error);
  });
  db.close();
}

describe('readSnapshot in a browser', () => {
  it('answers null without a stored snapshot and the stored object otherwise', async () => {
    await expect(bridge.readSnapshot()).resolves.toBeNull();
    localStorage.setItem('quillora-desktop-v1', '{"version":1,"tasks":[]}');
    await expect(bridge.readSnapshot()).resolves.toEqual({ version: 1, tasks: [] });
  });

  it.each(['[]', 'null', '"text"', '42'])('refuses the stored value %s', async (text) => {
    localStorage.setItem('quillora-desktop-v1', text);
    await expect(bridge.readSnapshot()).rejects.toThrow(new Error(SNAPSHOT_REFUSED));
    expect(localStorage.getItem('quillora-desktop-v1')).toBe(text);
  });

  it('passes the JSON error on for text that is not JSON', async () => {
    localStorage.setItem('quillora-desktop-v1', '{tasks:');
    await expect(bridge.readSnapshot()).rejects.toThrow(SyntaxError);
  });
});

describe('attachments in a browser', () => {
  it('saves, reads, lists and removes an attachment', async () => {
    const saved = await bridge.saveAttachment('guest', 'task-1', 'photo', 'Image/PNG; q=1', [1, 2, 3]);
    expect(saved).toEqual({ id: 'photo', mimeType: 'image/png', size: 3 });
    await bridge.saveAttachment('guest', 'task-2', 'memo', 'audio/webm', [9]);

    await expect(bridge.readAttachment('guest', 'task-1', 'photo')).resolves.toEqual({
      mimeType: 'image/png',
      bytes: new Uint8Array([1, 2, 3]),
    });
    const listed = await bridge.listAttachments('guest');
    expect(listed).toHaveLength(2);
    expect(listed).toEqual(
      expect.arrayContaining([
        { taskId: 'task-1', id: 'photo', size: 3 },
        { taskId: 'task-2', id: 'memo', size: 1 },
      ]),
    );

    await bridge.removeAttachment('guest', 'task-1', 'photo');
    await bridge.removeAttachment('guest', 'task-1', 'photo');
    await expect(bridge.readAttachment('guest', 'task-1', 'photo')).rejects.toThrow(
      new Error('Attachment is unavailable on this computer.'),
    );
    await expect(bridge.listAttachments('guest')).resolves.toEqual([
      { taskId: 'task-2', id: 'memo', size: 1 },
    ]);
  });

  it('copies a file to another task, accepting the same file there and refusing another', async () => {
    await bridge.saveAttachment('guest', 'old', 'photo', 'image/png', [1, 2, 3]);
    await bridge.saveAttachment('guest', 'taken', 'photo', 'image/png', [7]);
    await expect(bridge.copyAttachment('guest', 'old', 'new', 'photo')).resolves.toEqual({
      id: 'photo',
      mimeType: 'image/png',
      size: 3,
    });
    await expect(bridge.copyAttachment('guest', 'old', 'new', 'photo')).resolves.toMatchObject({ size: 3 });
    await expect(bridge.readAttachment('guest', 'new', 'photo')).resolves.toEqual({
      mimeType: 'image/png',
      bytes: new Uint8Array([1, 2, 3]),
    });
    await expect(bridge.copyAttachment('guest', 'old', 'taken', 'photo')).rejects.toThrow(
      new Error('Attachment ID already exists.'),
    );
    await expect(bridge.copyAttachment('guest', 'never', 'new2', 'photo')).rejects.toThrow(
      new Error('Attachment is unavailable on this computer.'),
    );
    await expect(bridge.copyAttachment('guest', 'old', '..', 'photo')).rejects.toThrow(
      new Error('Invalid attachment identifier.'),
    );
    expect(await bridge.listAttachments('guest')).toHaveLength(3);
  });

  it('accepts an identical save again and refuses different content under the same ids', async () => {
    await bridge.saveAttachment('o', 't', 'a', 'audio/wav', [1, 2, 3]);
    await expect(bridge.saveAttachment('o', 't', 'a', 'audio/wav', [1, 2, 3])).resolves.toEqual({
      id: 'a',
      mimeType: 'audio/wav',
      size: 3,
    });
    for (const [type, bytes] of [
      ['audio/x-wav', [1, 2, 3]],
      ['audio/wav', [1, 2, 4]],
      ['audio/wav', [1, 2]],
      ['audio/wav', [1, 2, 3, 0]],
    ] as const) {
      await expect(bridge.saveAttachment('o', 't', 'a', type, [...bytes])).rejects.toThrow(
        new Error('Attachment ID already exists.'),
      );
    }
    await expect(bridge.readAttachment('o', 't', 'a')).resolves.toEqual({
      mimeType: 'audio/wav',
      bytes: new Uint8Array([1, 2, 3]),
    });
  });

  it('lets only one of two racing saves of different content win', async () => {
    const results = await Promise.allSettled([
      bridge.saveAttachment('o', 't', 'a', 'image/gif', [1]),
      bridge.saveAttachment('o', 't', 'a', 'image/gif', [2]),
    ]);
    expect(results.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
  });

  it('keeps owners apart and skips records it cannot read when listing and purging', async () => {
    await bridge.saveAttachment('alice', 't1', 'a1', 'application/pdf', [1, 2]);
    await bridge.saveAttachment('bob', 't1', 'b1', 'application/pdf', [3]);
    await putRaw([
      ['not json', { mimeType: 'image/png', bytes: [1] }],
      ['["alice","t2"]', { mimeType: 'image/png', bytes: [1] }],
      ['["alice",7,"x"]', { mimeType: 'image/png', bytes: [1] }],
      ['["alice","t3","no-bytes"]', { mimeType: 'image/png' }],
      [12, { mimeType: 'image/png', bytes: [1] }],
    ]);

    const listed = await bridge.listAttachments('alice');
    expect(listed).toEqual(
      expect.arrayContaining([
        { taskId: 't1', id: 'a1', size: 2 },
        { taskId: 't3', id: 'no-bytes', size: 0 },
      ]),
    );
    expect(listed).toHaveLength(2);

    await bridge.purgeAttachmentOwner('alice');
    await expect(bridge.listAttachments('alice')).resolves.toEqual([]);
    await expect(bridge.listAttachments('bob')).resolves.toEqual([{ taskId: 't1', id: 'b1', size: 1 }]);
    // Records that are not [owner, task, id] keys are left alone.
    await putRaw([]);
    const keys = await new Promise<IDBValidKey[]>((resolve) => {
      const open = indexedDB.open(ATTACHMENT_DB_NAME, 1);
      open.onsuccess = () => {
        const request = open.result.transaction('attachments').objectStore('attachments').getAllKeys();
        request.onsuccess = () => {
          open.result.close();
          resolve(request.result);
        };
      };
    });
    expect(keys).toEqual(
      expect.arrayContaining([12, 'not json', '["alice","t2"]', JSON.stringify(['bob', 't1', 'b1'])]),
    );
    expect(keys).toHaveLength(4);
  });

  it('refuses with a sentence when the browser has no IndexedDB', async () => {
    Reflect.deleteProperty(globalThis, 'indexedDB');
    await expect(bridge.listAttachments('o')).rejects.toThrow(new Error('Attachment storage unavailable.'));
  });

  it('passes the browser error of a failed open on', async () => {
    const failure = new DOMException('quota', 'QuotaExceededError');
    vi.spyOn(globalThis.indexedDB, 'open').mockImplementation(() => {
      const request = {} as IDBOpenDBRequest;
      setTimeout(() => {
        Object.defineProperty(request, 'error', { value: failure });
        request.onerror?.(new Event('error'));
      }, 0);
      return request;
    });
    await expect(bridge.readAttachment('o', 't', 'a')).rejects.toBe(failure);
  });
});

describe('host-only exports in a browser', () => {
  it('refuses the browser login and reauthorisation, and does nothing for the rest', async () => {
    await expect(bridge.startOAuthLoopback()).rejects.toThrow(
      new Error('Browser login requires the installed desktop application.'),
    );
    await expect(bridge.reauthorizeApple()).rejects.toBe('unavailable');
    await expect(bridge.cancelOAuthLoopback()).resolves.toBeUndefined();
    const stop = await bridge.onOAuthCallback(() => {});
    const stopTimeout = await bridge.onOAuthTimeout(() => {});
    expect(() => {
      stop();
      stopTimeout();
    }).not.toThrow();
    await expect(bridge.openSpeechSettings('language')).rejects.toBe('unavailable');
  });
});
