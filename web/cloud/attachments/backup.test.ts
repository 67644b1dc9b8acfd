import { describe, expect, it } from 'vitest';
import { cloudError } from '../errors';
import type { RequestOptions } from '../request';
import { USER_A } from '../testing/fixtures';
import {
  deleteCloudAttachments,
  setAttachmentSyncWindow,
  signAccountAttachmentUrl,
  syncAttachmentOriginals,
  type AttachmentFiles,
  type ConfirmationScope,
} from './backup';
import { formatByteSize } from './model';

const OWNER = `supabase:${USER_A}`;
const NOW = Date.UTC(2026, 5, 1);
const notFound = (what: string) =>
  cloudError('server', 404, { statusCode: '404', error: what, message: what });

function photo(id: string, fields: Record<string, unknown> = {}) {
  return {
    id,
    kind: 'photo',
    relativePath: `desktop/${OWNER}/t1/${id}`,
    fileName: `${id}.jpg`,
    mimeType: 'image/jpeg',
    byteSize: 4,
    createdAt: new Date(NOW - 86_400_000).toISOString(),
    ...fields,
  };
}

interface Harness {
  files: AttachmentFiles & { stored: Map<string, Blob>; log: string[] };
  sent: string[];
  scope: ConfirmationScope;
  generation: { value: number };
  run(tasks: unknown[], verify?: boolean, now?: number): ReturnType<typeof syncAttachmentOriginals>;
}

type Handler = (method: string, path: string, options: RequestOptions) => unknown;

function harness(handler: Handler, overrides: Partial<AttachmentFiles> = {}): Harness {
  const stored = new Map<string, Blob>();
  const log: string[] = [];
  const generation = { value: 0 };
  const files = {
    stored,
    log,
    async readLocalAttachment(_owner: string, taskId: string, id: string) {
      const blob = stored.get(`${taskId}/${id}`);
      if (!blob) throw new Error('Attachment is unavailable on this computer.');
      return blob;
    },
    async saveLocalAttachment(_owner: string, taskId: string, id: string, blob: Blob) {
      log.push(`save ${id}`);
      if (stored.has(`${taskId}/${id}`)) throw new Error('different content');
      stored.set(`${taskId}/${id}`, blob);
    },
    async deleteLocalAttachment(_owner: string, taskId: string, id: string) {
      log.push(`delete ${id}`);
      stored.delete(`${taskId}/${id}`);
    },
    attachmentGeneration: () => generation.value,
    isAttachmentOwnerBusy: () => false,
    ...overrides,
  };
  const sent: string[] = [];
  const scope: ConfirmationScope = {};
  const request = async <T>(path: string, options: RequestOptions = {}): Promise<T> => {
    const method = options.method ?? 'GET';
    sent.push(`${method} ${path}`);
    return (await handler(method, path, options)) as T;
  };
  return {
    files,
    sent,
    scope,
    generation,
    run: (tasks, verify = false, now = NOW) =>
      syncAttachmentOriginals({
        owner: OWNER,
        userId: USER_A,
        tasks,
        request,
        ensure: () => undefined,
        confirmationScope: scope,
        verify,
        files,
        now: () => now,
        storage: null,
        localTimeoutMs: 50,
        warn: () => undefined,
      }),
  };
}

const task = (...attachments: unknown[]) => [{ id: 't1', title: 'Trip', attachments }];
const jpeg = (size = 4) => new Blob([new Uint8Array(size)], { type: 'image/jpeg' });

/** A bucket holding `objects` by path; uploads land in it. */
function bucket(
  objects: Record<string, Blob> = {},
  usage: Record<string, unknown> = {},
  window: unknown = null,
): Handler {
  return (method, path, options) => {
    if (path.startsWith('/rest/v1/user_attachment_cloud_exclusions')) return [];
    if (path.startsWith('/rest/v1/account_sync_documents'))
      return window === null ? [] : [{ payload: window, deleted_at: null }];
    if (path === '/rest/v1/rpc/get_attachment_cloud_storage_usage')
      return { used_bytes: 0, limit_bytes: 524_288_000, object_count: 0, ...usage };
    const info = /^\/storage\/v1\/object\/info\/quillora-attachments\/(.+)$/.exec(path);
    if (info) {
      const blob = objects[info[1]];
      if (!blob) throw notFound('not_found');
      return { size: blob.size, content_type: blob.type };
    }
    const object = /^\/storage\/v1\/object\/quillora-attachments\/(.+)$/.exec(path);
    if (object && method === 'POST') {
      objects[object[1]] = options.rawBody as Blob;
      return { Key: object[1] };
    }
    if (object && method === 'GET') return objects[object[1]];
    throw new Error(`unexpected ${method} ${path}`);
  };
}

const path = (id: string, ext = 'jpg') => `${USER_A}/${id}.${ext}`;

describe('attachment backup pass', () => {
  it('uploads a local original once and confirms it without requests afterwards', async () => {
    const objects: Record<string, Blob> = {};
    const h = harness(bucket(objects));
    h.files.stored.set('t1/p1', jpeg());
    await expect(h.run(task(photo('p1')))).resolves.toMatchObject({ skipped: 0 });
    expect(objects[path('p1')].size).toBe(4);
    h.sent.length = 0;
    await h.run(task(photo('p1')));
    expect(h.sent).toEqual([]);
  });

  it('restores a photo only the bucket holds, replacing a mismatched local file', async () => {
    const h = harness(bucket({ [path('p1')]: jpeg() }));
    h.files.stored.set('t1/p1', jpeg(2));
    await expect(h.run(task(photo('p1')))).resolves.toMatchObject({ skipped: 0 });
    expect(h.files.log).toEqual(['delete p1', 'save p1']);
    expect(h.files.stored.get('t1/p1')?.size).toBe(4);
  });

  it('counts a type the bucket never holds (a PDF) as excluded, never as a failure', async () => {
    const h = harness(bucket());
    const pdf = photo('d1', { mimeType: 'application/pdf' });
    await expect(h.run(task(pdf))).resolves.toEqual({ skipped: 0, excluded: 1 });
    expect(h.scope.failures?.size).toBe(0);
    expect(h.sent).toEqual([]);
  });

  it.each([
    [
      'the local store refuses the type',
      { saveLocalAttachment: async () => Promise.reject(new Error('Unsupported attachment type.')) },
      jpeg(),
    ],
    ['a downloaded blob of the wrong size', {}, jpeg(3)],
  ])('treats %s during a restore as a per-item failure with back-off', async (_label, overrides, remote) => {
    const handler = bucket({ [path('p1')]: jpeg() });
    const h = harness(
      (method, p, options) =>
        method === 'GET' && p.startsWith('/storage/v1/object/quillora')
          ? remote
          : handler(method, p, options),
      overrides,
    );
    await expect(h.run(task(photo('p1')))).resolves.toMatchObject({ skipped: 1 });
    const key = [...h.scope.failures!.keys()][0];
    expect(h.scope.failures!.get(key)).toEqual({ failures: 1, retryAt: NOW + 300_000 });
    h.sent.length = 0;
    await expect(h.run(task(photo('p1')), false, NOW + 1_000)).resolves.toMatchObject({ skipped: 1 });
    expect(h.sent).toEqual([]);
    await h.run(task(photo('p1')), false, NOW + 300_000);
    expect(h.scope.failures!.get(key)).toEqual({ failures: 2, retryAt: NOW + 300_000 + 900_000 });
  });

  it.each([
    [404, 'Object not found', 'skipped'],
    [409, 'Duplicate', 'skipped'],
    [413, 'Payload too large', 'skipped'],
    [404, 'Bucket not found', 'fails'],
    [500, 'Internal', 'fails'],
  ])('an upload answered %i %s: %s', async (status, message, outcome) => {
    const handler = bucket();
    const h = harness((method, p, options) => {
      if (method === 'POST' && p.startsWith('/storage/v1/object/'))
        throw cloudError('server', status, { statusCode: String(status), error: message, message });
      return handler(method, p, options);
    });
    h.files.stored.set('t1/p1', jpeg());
    const run = h.run(task(photo('p1')));
    if (outcome === 'fails') await expect(run).rejects.toMatchObject({ status });
    else await expect(run).resolves.toMatchObject({ skipped: 1 });
  });

  it('stops the pass when the info read says the bucket is missing', async () => {
    const h = harness((method, p) => {
      if (p.includes('/object/info/')) throw notFound('Bucket not found');
      return bucket()(method, p, {});
    });
    h.files.stored.set('t1/p1', jpeg());
    await expect(h.run(task(photo('p1')))).rejects.toMatchObject({ status: 404 });
  });

  it.each([
    [19_999, false],
    [20_000, true],
  ])('with %i objects stored the quota is full: %s', async (count, full) => {
    const objects: Record<string, Blob> = {};
    const h = harness(bucket(objects, { object_count: count }));
    h.files.stored.set('t1/p1', jpeg());
    const result = await h.run(task(photo('p1')));
    expect(result.quotaExceeded === true).toBe(full);
    expect(objects[path('p1')] !== undefined).toBe(!full);
    expect(result.skipped).toBe(0);
  });

  it('pauses uploads when an upload is refused with 403 and the usage is full', async () => {
    let reads = 0;
    const handler = bucket();
    const h = harness((method, p, options) => {
      if (p === '/rest/v1/rpc/get_attachment_cloud_storage_usage') {
        reads += 1;
        return { used_bytes: reads === 1 ? 0 : 524_288_000 };
      }
      if (method === 'POST' && p.startsWith('/storage/v1/object/')) throw cloudError('server', 403);
      return handler(method, p, options);
    });
    h.files.stored.set('t1/p1', jpeg());
    h.files.stored.set('t1/p2', jpeg());
    const result = await h.run(task(photo('p1'), photo('p2')));
    expect(result).toMatchObject({ skipped: 0, quotaExceeded: true, quotaUsage: { usedBytes: 524_288_000 } });
    expect(h.sent.filter((line) => line.startsWith('POST /storage')).length).toBe(1);
  });

  it('keeps attachments older than the window local-only', async () => {
    const objects: Record<string, Blob> = {};
    const h = harness(bucket(objects, {}, { days: 180 }));
    h.files.stored.set('t1/old', jpeg());
    const old = photo('old', { createdAt: new Date(NOW - 200 * 86_400_000).toISOString() });
    await expect(h.run(task(old))).resolves.toMatchObject({ skipped: 0, excluded: 1 });
    expect(objects).toEqual({});
  });

  it('refuses an original over 20,971,520 bytes as a skipped item', async () => {
    const h = harness(bucket());
    await expect(h.run(task(photo('big', { byteSize: 21_000_000 })))).resolves.toMatchObject({ skipped: 1 });
  });

  it('stops on a local file operation slower than its limit, and on an owner purge during the pass', async () => {
    const slow = harness(bucket(), { readLocalAttachment: () => new Promise<Blob>(() => undefined) });
    await expect(slow.run(task(photo('p1')))).rejects.toThrow('Attachment storage timed out');

    const h = harness((method, p, options) => {
      if (p.includes('/object/info/')) h.generation.value += 1; // a purge starts while the request is out
      return bucket()(method, p, options);
    });
    h.files.stored.set('t1/p1', jpeg());
    await expect(h.run(task(photo('p1')))).rejects.toThrow('Attachment owner changed');
  });
});

describe('backups chosen for deletion and the sync window', () => {
  it('records exclusions for task backups before deleting, counts a missing object as deleted', async () => {
    const sent: string[] = [];
    const bodies: unknown[] = [];
    const scope: ConfirmationScope = {
      confirmed: new Set(['k']),
      failures: new Map([['k', { failures: 1, retryAt: 0 }]]),
    };
    const result = await deleteCloudAttachments(
      {
        owner: OWNER,
        userId: USER_A,
        ensure: () => undefined,
        confirmationScope: scope,
        storage: null,
        request: async <T>(p: string, options: RequestOptions = {}) => {
          sent.push(`${options.method ?? 'GET'} ${p}`);
          if (options.body) bodies.push(options.body);
          if (options.method === 'DELETE' && p.endsWith('orphan.jpg')) throw notFound('not_found');
          return (p.includes('usage') ? { used_bytes: 7 } : null) as T;
        },
      },
      [
        { objectPath: path('p1'), kind: 'task-photo', byteSize: 4 },
        { objectPath: path('orphan'), kind: 'orphan', byteSize: 3 },
        { objectPath: 'someone/else.jpg', kind: 'orphan', byteSize: 9 },
      ],
    );
    expect(sent[0]).toMatch(
      /^POST \/rest\/v1\/user_attachment_cloud_exclusions\?on_conflict=user_id,object_path$/,
    );
    expect(bodies[0]).toEqual([{ user_id: USER_A, object_path: path('p1') }]);
    expect(result).toEqual({
      deletedCount: 2,
      freedBytes: 7,
      usage: { usedBytes: 7, limitBytes: 524_288_000, objectCount: 0 },
    });
    expect(scope.confirmed?.size).toBe(0);
  });

  it('writes the window on the revision it read, and writes nothing when that read fails', async () => {
    const sent: string[] = [];
    const row = (revision: number) => ({
      user_id: USER_A,
      collection: 'preferences',
      record_key: 'attachmentCloudSyncWindow',
      payload: { days: 90 },
      revision,
      deleted_at: null,
      updated_at: '2026-01-01T00:00:00Z',
    });
    const request = async <T>(p: string, options: RequestOptions = {}) => {
      sent.push(`${options.method ?? 'GET'} ${p}`);
      return (options.method === 'PATCH' ? [{ ...row(5), payload: { days: 365 } }] : [row(4)]) as T;
    };
    await expect(setAttachmentSyncWindow(USER_A, 365, request, () => undefined)).resolves.toBe(365);
    expect(sent[1]).toMatch(/^PATCH .*record_key=eq\.attachmentCloudSyncWindow&revision=eq\.4$/);

    sent.length = 0;
    const failing = async <T>(p: string, options: RequestOptions = {}): Promise<T> => {
      sent.push(`${options.method ?? 'GET'} ${p}`);
      throw cloudError('network');
    };
    await expect(setAttachmentSyncWindow(USER_A, 90, failing, () => undefined)).rejects.toMatchObject({
      code: 'network',
    });
    expect(sent.every((line) => line.startsWith('GET '))).toBe(true);
  });

  it.each([
    [512, '512 B'],
    [3 * 1024, '3 KB'],
    [1_572_864, '1.5 MB'],
    [120 * 1_048_576, '120 MB'],
  ])('formats %i bytes as %s', (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text);
  });

  it.each([
    [
      '/object/sign/quillora-attachments/u/wish_1.jpg?token=t',
      'https://api.test/storage/v1/object/sign/quillora-attachments/u/wish_1.jpg?token=t',
    ],
    ['https://cdn.test/signed', 'https://cdn.test/signed'],
  ])('a signed address answered as %s is used as %s', async (answer, url) => {
    const request = async <T>() => ({ signedURL: answer }) as T;
    await expect(signAccountAttachmentUrl(request, 'https://api.test', '/u/wish_1.jpg')).resolves.toBe(url);
  });
});
