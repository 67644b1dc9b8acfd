// The attachment backup pass of a sync cycle: every photo and voice memo of
// the account's tasks is confirmed against the bucket, uploaded when the
// bucket lacks it, or restored to this computer when only the bucket has it.
// Per-item failures wait out a back-off; everything else stops the pass.

import { DesktopCloudError, cloudError, isCloudError } from '../errors';
import type { RequestOptions } from '../request';
import { readCurrentDocument, writeAccountDocument } from '../documents/remote';
import { AccountBackupConflict } from '../documents/errors';
import {
  attachmentObjectPath,
  BUCKET,
  confirmationKey,
  DEFAULT_QUOTA_BYTES,
  isAttachmentQuotaFull,
  isHiddenAccountPhoto,
  isOutsideSyncWindow,
  isUuid,
  isWishPhotoPath,
  LARGE_ITEM_BYTES,
  MAX_CONFIRMATION_KEY,
  MAX_CONFIRMATIONS,
  MAX_FAILURES,
  MAX_ORIGINAL_BYTES,
  normalizeObjectPath,
  normalizeWindow,
  parseUsage,
  retryDelay,
  taskAttachments,
  type AttachmentItem,
  type AttachmentUsage,
} from './model';

export const LOCAL_FILE_TIMEOUT_MS = 10_000;
export const TOKEN_STORAGE_KEY = 'quillora-desktop-attachment-cloud-v1';
const MAX_TOKENS = 2_000;
const MAX_TOKEN_OWNERS = 8;
const WINDOW_KEY = 'attachmentCloudSyncWindow';

export class AttachmentBackupError extends Error {
  override readonly name = 'AttachmentBackupError';
  readonly code = 'storage' as const;
  constructor(
    message: string,
    readonly perItem = false,
  ) {
    super(message);
  }
}

export type Request = <T = unknown>(path: string, options?: RequestOptions) => Promise<T>;

/** The local attachment store as the pass uses it. */
export interface AttachmentFiles {
  readLocalAttachment(owner: string, taskId: string, id: string): Promise<Blob>;
  saveLocalAttachment(owner: string, taskId: string, id: string, blob: Blob): Promise<void>;
  deleteLocalAttachment(owner: string, taskId: string, id: string): Promise<void>;
  attachmentGeneration(owner: string): number;
  isAttachmentOwnerBusy(owner: string): boolean;
}

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

/** Confirmations of one epoch: replaced on every sign-in, sign-out and owner switch. */
export interface ConfirmationScope {
  confirmed?: Set<string>;
  failures?: Map<string, { failures: number; retryAt: number }>;
  tokens?: Set<string>;
  tokensFor?: string;
}

export interface AttachmentPassContext {
  owner: string;
  userId: string;
  tasks: readonly unknown[];
  request: Request;
  ensure(): void;
  confirmationScope: ConfirmationScope;
  verify: boolean;
  files: AttachmentFiles;
  now?: () => number;
  storage?: KeyValueStorage | null;
  /** Races a local file operation against its limit; a test may shorten it. */
  localTimeoutMs?: number;
  warn?: (message: string) => void;
}

export interface AttachmentPassResult {
  skipped: number;
  excluded?: number;
  quotaExceeded?: true;
  quotaUsage?: AttachmentUsage;
}

const objectUrl = (path: string) => `/storage/v1/object/${BUCKET}/${path}`;
const infoUrl = (path: string) => `/storage/v1/object/info/${BUCKET}/${path}`;

function defaultStorage(): KeyValueStorage | null {
  try {
    return (globalThis as { localStorage?: KeyValueStorage }).localStorage ?? null;
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------
// Tokens

async function sha256Hex(text: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

export const fileToken = (key: string, size: number, type: string) =>
  sha256Hex(JSON.stringify([key, size, type]));

interface TokenRecord {
  version: 1;
  owners: Record<string, string[]>;
}

function readTokenRecord(storage: KeyValueStorage | null): TokenRecord {
  try {
    const parsed = JSON.parse(storage?.getItem(TOKEN_STORAGE_KEY) ?? 'null') as unknown;
    if (
      typeof parsed === 'object' &&
      parsed !== null &&
      (parsed as TokenRecord).version === 1 &&
      typeof (parsed as TokenRecord).owners === 'object' &&
      (parsed as TokenRecord).owners !== null
    )
      return parsed as TokenRecord;
  } catch {
    // An unreadable record counts as empty.
  }
  return { version: 1, owners: {} };
}

function loadTokens(storage: KeyValueStorage | null, owner: string): Set<string> {
  const list = readTokenRecord(storage).owners[owner];
  return new Set(
    Array.isArray(list)
      ? list.filter((token) => typeof token === 'string' && /^[0-9a-f]{64}$/.test(token))
      : [],
  );
}

export function persistTokens(
  storage: KeyValueStorage | null,
  owner: string,
  tokens: Set<string> | null,
): void {
  if (!storage) return;
  const record = readTokenRecord(storage);
  const owners: Record<string, string[]> = {};
  const others = Object.keys(record.owners).filter((name) => name !== owner);
  const keep = tokens ? MAX_TOKEN_OWNERS - 1 : MAX_TOKEN_OWNERS;
  for (const name of others.slice(Math.max(0, others.length - keep))) owners[name] = record.owners[name];
  if (tokens) owners[owner] = [...tokens].slice(-MAX_TOKENS);
  try {
    storage.setItem(TOKEN_STORAGE_KEY, JSON.stringify({ version: 1, owners }));
  } catch {
    // Tokens only save requests; a full storage costs a check next run.
  }
}

// ---------------------------------------------------------------------------
// Reads that count a failure as nothing

async function readUsage(request: Request, timeout = 10_000): Promise<AttachmentUsage | null> {
  try {
    return parseUsage(
      await request('/rest/v1/rpc/get_attachment_cloud_storage_usage', { method: 'POST', body: {}, timeout }),
    );
  } catch (error) {
    if (isCloudError(error, 'accountChanged')) throw error;
    return null;
  }
}

async function readWindow(request: Request, userId: string, timeout = 10_000): Promise<number | null> {
  try {
    const rows = await request<unknown>(
      `/rest/v1/account_sync_documents?user_id=eq.${userId}&collection=eq.preferences&record_key=eq.${WINDOW_KEY}` +
        '&select=payload,deleted_at&limit=1',
      { timeout },
    );
    const row = Array.isArray(rows) ? (rows[0] as Record<string, unknown> | undefined) : undefined;
    if (!row || row.deleted_at) return null;
    return normalizeWindow(row.payload);
  } catch (error) {
    if (isCloudError(error, 'accountChanged')) throw error;
    return null;
  }
}

async function readExclusions(request: Request): Promise<Set<string>> {
  try {
    const rows = await request<unknown>('/rest/v1/user_attachment_cloud_exclusions?select=object_path', {
      timeout: 10_000,
    });
    const paths = new Set<string>();
    for (const row of Array.isArray(rows) ? rows : []) {
      const path = normalizeObjectPath((row as Record<string, unknown>)?.object_path);
      if (path) paths.add(path);
    }
    return paths;
  } catch (error) {
    if (isCloudError(error, 'accountChanged')) throw error;
    return new Set();
  }
}

const notFound = (error: unknown) =>
  isCloudError(error) &&
  error.status === 404 &&
  !/bucket/i.test(`${error.storage?.error ?? ''} ${error.storage?.message ?? ''}`);

const PER_ITEM_STATUS = new Set([400, 404, 409, 413, 415, 422]);

function isPerItemFailure(error: unknown): boolean {
  if (error instanceof AttachmentBackupError) return error.perItem;
  // A missing bucket is the account's problem, not this attachment's.
  if (isCloudError(error) && error.status === 404 && !notFound(error)) return false;
  return isCloudError(error) && PER_ITEM_STATUS.has(error.status);
}

// ---------------------------------------------------------------------------
// The pass

export async function syncAttachmentOriginals(context: AttachmentPassContext): Promise<AttachmentPassResult> {
  const { owner, userId, request, files, confirmationScope: scope } = context;
  const now = context.now ?? Date.now;
  const storage = context.storage === undefined ? defaultStorage() : context.storage;
  const warn = context.warn ?? ((message: string) => console.warn(message));
  const localLimit = context.localTimeoutMs ?? LOCAL_FILE_TIMEOUT_MS;
  if (!isUuid(userId)) throw new AttachmentBackupError('Unsupported account');
  const user = userId.toLowerCase();
  const generation = files.attachmentGeneration(owner);
  let stopped = false;
  const guard = () => {
    context.ensure();
    if (stopped || files.isAttachmentOwnerBusy(owner) || files.attachmentGeneration(owner) !== generation)
      throw new AttachmentBackupError('Attachment owner changed');
  };
  const local = async <T>(operation: () => Promise<T>): Promise<T> => {
    guard();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new AttachmentBackupError('Attachment storage timed out')), localLimit);
    });
    try {
      return await Promise.race([operation(), limit]);
    } finally {
      clearTimeout(timer);
      guard();
    }
  };
  const remote = async <T>(operation: () => Promise<T>): Promise<T> => {
    guard();
    const answer = await operation();
    guard();
    return answer;
  };

  // 1. The items and the scope.
  const items: AttachmentItem[] = taskAttachments(context.tasks).map(({ taskId, attachment }) => ({
    taskId,
    attachment,
    key: confirmationKey(owner, user, generation, taskId, attachment),
  }));
  const live = new Set(items.map((item) => item.key));
  scope.confirmed ??= new Set();
  scope.failures ??= new Map();
  for (const key of [...scope.confirmed]) if (!live.has(key)) scope.confirmed.delete(key);
  for (const key of [...scope.failures.keys()]) if (!live.has(key)) scope.failures.delete(key);
  const tokensFor = JSON.stringify([owner, generation]);
  if (!scope.tokens || scope.tokensFor !== tokensFor) {
    scope.tokens = loadTokens(storage, owner);
    scope.tokensFor = tokensFor;
  }
  const tokens = scope.tokens;
  let tokensAdded = false;

  let skipped = 0;
  let excluded = 0;
  let quotaExceeded = false;
  let usage: AttachmentUsage | null = null;
  let windowDays: number | null = null;
  let limitsRead = false;
  let exclusions: Set<string> | null = null;

  const confirm = (key: string) => {
    scope.failures!.delete(key);
    if (key.length <= MAX_CONFIRMATION_KEY && scope.confirmed!.size < MAX_CONFIRMATIONS)
      scope.confirmed!.add(key);
  };
  const recordFailure = (key: string) => {
    skipped += 1;
    const failures = scope.failures!;
    if (key.length > MAX_CONFIRMATION_KEY || (!failures.has(key) && failures.size >= MAX_FAILURES)) return;
    const count = (failures.get(key)?.failures ?? 0) + 1;
    failures.set(key, { failures: count, retryAt: now() + retryDelay(count) });
  };
  const addToken = async (key: string, size: number, type: string) => {
    tokens.add(await fileToken(key, size, type));
    tokensAdded = true;
  };

  try {
    for (const item of items) {
      const { key, attachment, taskId } = item;
      if (!context.verify) {
        if (scope.confirmed.has(key)) continue;
        const failure = scope.failures.get(key);
        if (failure && failure.retryAt > now()) {
          skipped += 1;
          continue;
        }
      }
      scope.confirmed.delete(key);
      try {
        const path = attachmentObjectPath(user, attachment);
        if (path === 'unsupported-type') {
          // The bucket never holds this type: counting it as a failure would retry it forever.
          excluded += 1;
          confirm(key);
          continue;
        }
        if (path === 'invalid' || attachment.byteSize > MAX_ORIGINAL_BYTES)
          throw new AttachmentBackupError('Unsupported attachment original', true);
        let file: Blob | null = null;
        try {
          file = await local(() => files.readLocalAttachment(owner, taskId, attachment.id));
        } catch (error) {
          if (error instanceof AttachmentBackupError) throw error;
          if (isCloudError(error, 'accountChanged')) throw error;
          file = null;
        }
        if (!context.verify && file && tokens.has(await fileToken(key, file.size, file.type))) {
          confirm(key);
          continue;
        }
        exclusions ??= await remote(() => readExclusions(request));
        if (exclusions.has(path)) {
          excluded += 1;
          confirm(key);
          continue;
        }
        let info: Record<string, unknown> | null = null;
        try {
          info = await remote(() => request<Record<string, unknown>>(infoUrl(path), { timeout: 10_000 }));
        } catch (error) {
          if (!notFound(error)) throw error;
        }
        if (info) {
          const size = info.size;
          const type = info.content_type ?? info.contentType;
          if (
            typeof size !== 'number' ||
            !Number.isSafeInteger(size) ||
            size <= 0 ||
            size > MAX_ORIGINAL_BYTES ||
            (attachment.byteSize > 0 && size !== attachment.byteSize) ||
            type !== attachment.mimeType
          )
            throw new AttachmentBackupError('Attachment cloud content differs', true);
          if (file && file.size === size && file.type === attachment.mimeType) {
            await addToken(key, size, attachment.mimeType);
            confirm(key);
            continue;
          }
          await restore(item, path, size, file !== null);
          await addToken(key, size, attachment.mimeType);
          confirm(key);
          continue;
        }
        if (
          !file ||
          file.size <= 0 ||
          file.size > MAX_ORIGINAL_BYTES ||
          (attachment.byteSize > 0 && file.size !== attachment.byteSize) ||
          file.type !== attachment.mimeType
        )
          throw new AttachmentBackupError('Attachment original is unavailable', true);
        if (!limitsRead) {
          limitsRead = true;
          [windowDays, usage] = await remote(() =>
            Promise.all([readWindow(request, user), readUsage(request)]),
          );
        }
        if (isOutsideSyncWindow(attachment.createdAt, windowDays, now())) {
          excluded += 1;
          confirm(key);
          continue;
        }
        if (quotaExceeded || (usage && isAttachmentQuotaFull(usage, file.size))) {
          quotaExceeded = true;
          continue;
        }
        try {
          await remote(() =>
            request(objectUrl(path), {
              method: 'POST',
              rawBody: file!,
              headers: { 'Content-Type': attachment.mimeType, 'x-upsert': 'false', 'cache-control': '0' },
              timeout: 60_000,
            }),
          );
        } catch (error) {
          if (!(isCloudError(error) && error.status === 403)) throw error;
          const fresh = await remote(() => readUsage(request));
          if (fresh) usage = fresh;
          if (fresh && isAttachmentQuotaFull(fresh, file.size)) {
            quotaExceeded = true;
            continue;
          }
          throw error;
        }
        const after = await remote(() =>
          request<Record<string, unknown>>(infoUrl(path), { timeout: 10_000 }),
        );
        if (after?.size !== file.size || (after.content_type ?? after.contentType) !== attachment.mimeType)
          throw new AttachmentBackupError('Attachment upload could not be confirmed', true);
        if (usage)
          usage = { ...usage, usedBytes: usage.usedBytes + file.size, objectCount: usage.objectCount + 1 };
        await addToken(key, file.size, attachment.mimeType);
        confirm(key);
      } catch (error) {
        if (!isPerItemFailure(error)) throw error;
        recordFailure(key);
      }
    }
  } finally {
    stopped = true;
    if (
      tokensAdded &&
      !files.isAttachmentOwnerBusy(owner) &&
      files.attachmentGeneration(owner) === generation
    )
      persistTokens(storage, owner, tokens);
  }
  if (skipped > 0)
    warn(`Quillora: ${skipped} attachment original(s) could not be backed up or restored this pass.`);
  const result: AttachmentPassResult = { skipped };
  if (excluded > 0) result.excluded = excluded;
  if (quotaExceeded) result.quotaExceeded = true;
  if (usage) result.quotaUsage = usage;
  return result;

  async function restore(
    item: AttachmentItem,
    path: string,
    size: number,
    localExists: boolean,
  ): Promise<void> {
    const { attachment, taskId } = item;
    const blob = await remote(() => request<Blob>(objectUrl(path), { binary: true, timeout: 60_000 }));
    if (
      !(blob instanceof Blob) ||
      blob.size !== size ||
      (blob.type !== '' && blob.type !== attachment.mimeType)
    )
      throw new AttachmentBackupError('Attachment download incomplete', true);
    const typed = blob.type === '' ? new Blob([blob], { type: attachment.mimeType }) : blob;
    // The local store accepts the same id again only with identical content: a differing file goes first.
    const perItem = async (operation: () => Promise<unknown>) => {
      try {
        await local(operation);
      } catch (error) {
        if (error instanceof AttachmentBackupError || isCloudError(error, 'accountChanged')) throw error;
        throw new AttachmentBackupError('Attachment restore could not be confirmed', true);
      }
    };
    if (localExists) await perItem(() => files.deleteLocalAttachment(owner, taskId, attachment.id));
    await perItem(() => files.saveLocalAttachment(owner, taskId, attachment.id, typed));
    let check: Blob | null = null;
    await perItem(async () => {
      check = await files.readLocalAttachment(owner, taskId, attachment.id);
    });
    const readBack = check as Blob | null;
    if (!readBack || readBack.size !== size || readBack.type !== attachment.mimeType)
      throw new AttachmentBackupError('Attachment restore could not be confirmed', true);
  }
}

// ---------------------------------------------------------------------------
// Inventory, deletion and the window

export type CloudAttachmentKind = 'task-photo' | 'task-voice' | 'wishlist-photo' | 'orphan';

export interface CloudAttachmentItem {
  objectPath: string;
  fileName: string;
  byteSize: number;
  mimeType: string | null;
  createdAt: string | null;
  kind: CloudAttachmentKind;
  ownerTitle: string | null;
  taskCompleted: boolean;
  isLarge: boolean;
  hasLocalOriginal: boolean;
}

export interface AttachmentInventory {
  usage: AttachmentUsage;
  syncWindowDays: number | null;
  orphans: CloudAttachmentItem[];
  activeItems: CloudAttachmentItem[];
  items: CloudAttachmentItem[];
}

export interface InventoryContext {
  owner: string;
  userId: string;
  tasks: readonly unknown[];
  request: Request;
  ensure(): void;
  files?: Pick<AttachmentFiles, 'readLocalAttachment'>;
}

interface ListedObject {
  path: string;
  byteSize: number;
  mimeType: string | null;
  createdAt: string | null;
}

function listedObjects(answer: unknown): ListedObject[] {
  const out = new Map<string, ListedObject>();
  for (const row of Array.isArray(answer) ? answer : []) {
    if (typeof row !== 'object' || row === null) continue;
    const r = row as Record<string, unknown>;
    const raw = r.object_path ?? r.objectPath ?? r.name;
    if (typeof raw !== 'string') continue;
    const path = normalizeObjectPath(raw) ?? (isWishPhotoPath(raw) || isHiddenAccountPhoto(raw) ? raw : null);
    if (!path || out.has(path)) continue;
    const size = Number(r.byte_size ?? r.byteSize ?? 0);
    const mime = r.mime_type ?? r.mimeType;
    const created = r.created_at ?? r.createdAt;
    out.set(path, {
      path,
      byteSize: Number.isFinite(size) && size >= 0 ? size : 0,
      mimeType: typeof mime === 'string' ? mime : null,
      createdAt: typeof created === 'string' ? created : null,
    });
  }
  return [...out.values()];
}

export async function attachmentCloudInventory(context: InventoryContext): Promise<AttachmentInventory> {
  const { userId, request } = context;
  if (!isUuid(userId)) throw new AttachmentBackupError('Unsupported account');
  const user = userId.toLowerCase();
  const [usageAnswer, listAnswer, windowDays] = await Promise.all([
    readUsage(request, 15_000),
    request<unknown>('/rest/v1/rpc/list_attachment_cloud_objects', {
      method: 'POST',
      body: {},
      timeout: 20_000,
    }),
    readWindow(request, user),
  ]);
  context.ensure();
  const objects = listedObjects(listAnswer).filter((object) => !isHiddenAccountPhoto(object.path));
  const usage = usageAnswer ?? {
    usedBytes: objects.reduce((sum, object) => sum + object.byteSize, 0),
    limitBytes: DEFAULT_QUOTA_BYTES,
    objectCount: objects.length,
  };
  const byPath = new Map<
    string,
    {
      taskId: string;
      attachment: ReturnType<typeof taskAttachments>[number]['attachment'];
      task: Record<string, unknown>;
    }
  >();
  for (const entry of taskAttachments(context.tasks)) {
    const path = attachmentObjectPath(user, entry.attachment);
    if (path !== 'invalid' && path !== 'unsupported-type' && !byPath.has(path)) byPath.set(path, entry);
  }
  const items: CloudAttachmentItem[] = [];
  for (const object of objects) {
    const match = byPath.get(object.path);
    let hasLocal = false;
    if (match && context.files) {
      try {
        const blob = await context.files.readLocalAttachment(
          context.owner,
          match.taskId,
          match.attachment.id,
        );
        hasLocal = blob.size > 0;
      } catch {
        hasLocal = false;
      }
      context.ensure();
    }
    const title = match && typeof match.task.title === 'string' ? match.task.title.trim() : null;
    items.push({
      objectPath: object.path,
      fileName:
        (match?.attachment.fileName as string | undefined) ||
        object.path.slice(object.path.lastIndexOf('/') + 1),
      byteSize: object.byteSize,
      mimeType: object.mimeType,
      createdAt: object.createdAt,
      kind: match
        ? match.attachment.kind === 'voice'
          ? 'task-voice'
          : 'task-photo'
        : isWishPhotoPath(object.path)
          ? 'wishlist-photo'
          : 'orphan',
      ownerTitle: title || null,
      taskCompleted: match
        ? match.task.isCompleted === true || typeof match.task.archivedAt === 'string'
        : false,
      isLarge: object.byteSize >= LARGE_ITEM_BYTES,
      hasLocalOriginal: hasLocal,
    });
  }
  return {
    usage,
    syncWindowDays: windowDays,
    orphans: items.filter((item) => item.kind === 'orphan'),
    activeItems: items.filter((item) => item.kind !== 'orphan'),
    items,
  };
}

export interface DeletionContext {
  owner: string;
  userId: string;
  request: Request;
  ensure(): void;
  confirmationScope: ConfirmationScope;
  storage?: KeyValueStorage | null;
}

export async function deleteCloudAttachments(
  context: DeletionContext,
  items: readonly Pick<CloudAttachmentItem, 'objectPath' | 'kind' | 'byteSize'>[],
): Promise<{ deletedCount: number; freedBytes: number; usage: AttachmentUsage }> {
  const { userId, request } = context;
  if (!isUuid(userId)) throw new AttachmentBackupError('Unsupported account');
  const user = userId.toLowerCase();
  const chosen = new Map<string, { kind: string; byteSize: number }>();
  for (const item of items) {
    const path =
      normalizeObjectPath(item.objectPath) ?? (isWishPhotoPath(item.objectPath) ? item.objectPath : null);
    if (path && path.startsWith(`${user}/`) && !chosen.has(path)) chosen.set(path, item);
  }
  const kept = [...chosen].filter(([, item]) => item.kind !== 'orphan').map(([path]) => path);
  if (kept.length > 0) {
    context.ensure();
    // Recorded first, so that no device uploads these again once they are gone.
    await request('/rest/v1/user_attachment_cloud_exclusions?on_conflict=user_id,object_path', {
      method: 'POST',
      body: kept.map((path) => ({ user_id: user, object_path: path })),
      headers: { 'Content-Type': 'application/json', Prefer: 'resolution=ignore-duplicates,return=minimal' },
      timeout: 15_000,
    });
    context.ensure();
  }
  let deletedCount = 0;
  let freedBytes = 0;
  for (const [path, item] of chosen) {
    context.ensure();
    try {
      await request(objectUrl(path), { method: 'DELETE', timeout: 15_000 });
    } catch (error) {
      if (!notFound(error)) throw error;
    }
    context.ensure();
    deletedCount += 1;
    freedBytes += Number.isFinite(item.byteSize) ? item.byteSize : 0;
  }
  persistTokens(context.storage === undefined ? defaultStorage() : context.storage, context.owner, null);
  context.confirmationScope.confirmed = new Set();
  context.confirmationScope.failures = new Map();
  context.confirmationScope.tokens = new Set();
  delete context.confirmationScope.tokensFor;
  const usage = (await readUsage(request, 15_000)) ?? {
    usedBytes: 0,
    limitBytes: DEFAULT_QUOTA_BYTES,
    objectCount: 0,
  };
  context.ensure();
  return { deletedCount, freedBytes, usage };
}

/**
 * Stores the account's window as the "attachmentCloudSyncWindow" preference
 * document, under the same revision guard as every account document: a
 * failed read must never write revision 1 over a later one.
 */
export async function setAttachmentSyncWindow(
  userId: string,
  days: unknown,
  request: Request,
  ensure: () => void,
): Promise<number | null> {
  if (!isUuid(userId)) throw new AttachmentBackupError('Unsupported account');
  const windowDays = normalizeWindow(days);
  const payload = { days: windowDays };
  let current = await readCurrentDocument(request, userId, 'preferences', WINDOW_KEY, ensure);
  for (let attempt = 1; ; attempt += 1) {
    try {
      await writeAccountDocument(
        request,
        userId,
        'preferences',
        WINDOW_KEY,
        payload,
        current?.revision ?? 0,
        ensure,
      );
      return windowDays;
    } catch (error) {
      if (!(error instanceof AccountBackupConflict) || attempt >= 3) throw error;
      current = error.current;
    }
  }
}

// ---------------------------------------------------------------------------
// Account photos

export async function signAccountAttachmentUrl(
  request: Request,
  origin: string,
  path: string,
): Promise<string> {
  const clean = path.replace(/^\/+/, '');
  const answer = await request<Record<string, unknown>>(`/storage/v1/object/sign/${BUCKET}/${clean}`, {
    method: 'POST',
    body: { expiresIn: 604_800 },
  });
  const url = answer?.signedURL ?? answer?.signedUrl;
  if (typeof url !== 'string' || url === '') throw cloudError('format');
  return url.startsWith('https://') ? url : `${origin}/storage/v1${url.startsWith('/') ? '' : '/'}${url}`;
}

export async function uploadAccountAttachmentBlob(
  request: Request,
  origin: string,
  path: string,
  blob: Blob,
  contentType: string,
): Promise<string> {
  const clean = path.replace(/^\/+/, '');
  await request(objectUrl(clean), {
    method: 'POST',
    rawBody: blob,
    headers: { 'Content-Type': contentType, 'x-upsert': 'true' },
    timeout: 120_000,
  });
  return signAccountAttachmentUrl(request, origin, clean);
}

export function isAttachmentStorageFailure(
  error: unknown,
): error is AttachmentBackupError | DesktopCloudError {
  return error instanceof AttachmentBackupError;
}
