// What the attachment backup knows about one attachment: its object path in
// the bucket, its confirmation key, the quota and window rules, and the
// attachments a list of task records refers to.

export const BUCKET = 'quillora-attachments';
export const MAX_ORIGINAL_BYTES = 20_971_520;
export const DEFAULT_QUOTA_BYTES = 524_288_000;
export const OBJECT_COUNT_LIMIT = 20_000;
export const LARGE_ITEM_BYTES = 5_242_880;
export const WINDOW_CHOICES = [90, 180, 365, 730] as const;
export const MAX_CONFIRMATIONS = 2_000;
export const MAX_CONFIRMATION_KEY = 4_096;
export const MAX_FAILURES = 2_000;
export const RETRY_BACKOFF_MS = [300_000, 900_000, 3_600_000];
export const DAY_MS = 86_400_000;

export const attachmentExtensions: Record<string, string> = {
  'image/jpeg': 'jpg',
  'image/png': 'png',
  'image/heic': 'heic',
  'image/heif': 'heif',
  'image/webp': 'webp',
  'image/gif': 'gif',
  'audio/mp4': 'm4a',
  'audio/x-m4a': 'm4a',
  'audio/mpeg': 'mp3',
  'audio/aac': 'aac',
  'audio/wav': 'wav',
  'audio/x-wav': 'wav',
  'audio/webm': 'webm',
  'audio/ogg': 'ogg',
};

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const ATTACHMENT_ID = /^[A-Za-z0-9_-]{1,128}$/;
const OBJECT_PATH =
  /^([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\/([A-Za-z0-9_-]{1,128})\.(jpg|png|heic|heif|webp|gif|m4a|mp3|aac|wav|webm|ogg)$/i;
const WISH_PHOTO = /^[0-9a-f-]{36}\/wish_[A-Za-z0-9_-]{1,64}\.jpg$/i;
const DIARY_PHOTO = /^[0-9a-f-]{36}\/diary_[0-9a-f-]{36}\.jpg$/i;
const ASSISTANT_PHOTO = /^[0-9a-f-]{36}\/assistant_[0-9a-f-]{36}\.jpg$/i;

export const isUuid = (value: unknown): value is string => typeof value === 'string' && UUID.test(value);

export interface AttachmentRecord {
  id: string;
  kind: string;
  relativePath?: string;
  fileName?: string;
  mimeType: string;
  byteSize: number;
  createdAt?: string;
  [extra: string]: unknown;
}

export interface AttachmentItem {
  taskId: string;
  attachment: AttachmentRecord;
  key: string;
}

type Obj = Record<string, unknown>;
const isObj = (value: unknown): value is Obj =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** Why an attachment has no object path; "unsupported-type" is a type the bucket never backs up (a PDF). */
export type PathProblem = 'unsupported-type' | 'invalid';

export function attachmentObjectPath(userId: string, attachment: AttachmentRecord): string | PathProblem {
  if (!ATTACHMENT_ID.test(attachment.id ?? '')) return 'invalid';
  if (!Number.isSafeInteger(attachment.byteSize) || attachment.byteSize < 0) return 'invalid';
  const extension = Object.prototype.hasOwnProperty.call(attachmentExtensions, attachment.mimeType)
    ? attachmentExtensions[attachment.mimeType]
    : undefined;
  if (!extension) return 'unsupported-type';
  const image = attachment.mimeType.startsWith('image/');
  if (!((attachment.kind === 'photo' && image) || (attachment.kind === 'voice' && !image))) return 'invalid';
  return `${userId.toLowerCase()}/${attachment.id}.${extension}`;
}

/** An object path as read from the backend, its user part in lower case; null when not a task attachment's. */
export function normalizeObjectPath(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const match = OBJECT_PATH.exec(value);
  if (!match) return null;
  return `${match[1].toLowerCase()}/${match[2]}.${match[3]}`;
}

export const isWishPhotoPath = (path: string) => WISH_PHOTO.test(path);
export const isHiddenAccountPhoto = (path: string) => DIARY_PHOTO.test(path) || ASSISTANT_PHOTO.test(path);

function sortedKeys(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortedKeys);
  if (!isObj(value)) return value;
  const out: Obj = {};
  for (const key of Object.keys(value).sort()) out[key] = sortedKeys(value[key]);
  return out;
}

export function confirmationKey(
  owner: string,
  userId: string,
  generation: number,
  taskId: string,
  attachment: AttachmentRecord,
): string {
  return JSON.stringify([
    owner,
    userId.toLowerCase(),
    generation,
    taskId,
    attachment.relativePath ?? '',
    sortedKeys(attachment),
  ]);
}

function attachmentsOf(value: unknown): AttachmentRecord[] {
  if (!isObj(value) || !Array.isArray(value.attachments)) return [];
  return value.attachments.filter(
    (entry): entry is AttachmentRecord =>
      isObj(entry) && typeof entry.id === 'string' && typeof entry.mimeType === 'string',
  );
}

/** Every attachment of the records, their repetition exceptions and revisions, once per task and attachment id. */
export function taskAttachments(
  tasks: readonly unknown[],
): { taskId: string; attachment: AttachmentRecord; task: Obj }[] {
  const seen = new Set<string>();
  const out: { taskId: string; attachment: AttachmentRecord; task: Obj }[] = [];
  for (const task of tasks) {
    if (!isObj(task) || typeof task.id !== 'string') continue;
    const state = isObj(task.recurrenceState) ? task.recurrenceState : {};
    const nested = [
      ...Object.values(isObj(state.exceptions) ? state.exceptions : {}).map((entry) =>
        isObj(entry) ? entry.task : undefined,
      ),
      ...(Array.isArray(state.revisions) ? state.revisions : []).map((entry) =>
        isObj(entry) ? entry.task : undefined,
      ),
    ];
    for (const attachment of [task, ...nested].flatMap(attachmentsOf)) {
      const id = JSON.stringify([task.id, attachment.id]);
      if (seen.has(id)) continue;
      seen.add(id);
      out.push({ taskId: task.id, attachment, task });
    }
  }
  return out;
}

export interface AttachmentUsage {
  usedBytes: number;
  limitBytes: number;
  objectCount: number;
}

function usageNumber(value: unknown): number | undefined {
  if (typeof value === 'number' && Number.isSafeInteger(value) && value >= 0) return value;
  if (typeof value === 'string' && /^\d{1,15}$/.test(value)) return Number(value);
  return undefined;
}

export function parseUsage(answer: unknown): AttachmentUsage | null {
  const record = Array.isArray(answer) ? answer[0] : answer;
  if (!isObj(record)) return null;
  const pick = (a: string, b: string) => (record[a] !== undefined ? record[a] : record[b]);
  const used = usageNumber(pick('used_bytes', 'usedBytes'));
  const rawLimit = pick('limit_bytes', 'limitBytes');
  const limit = rawLimit === undefined || rawLimit === null ? DEFAULT_QUOTA_BYTES : usageNumber(rawLimit);
  const rawCount = pick('object_count', 'objectCount');
  const count = rawCount === undefined || rawCount === null ? 0 : usageNumber(rawCount);
  if (used === undefined || limit === undefined || limit <= 0 || count === undefined) return null;
  return { usedBytes: used, limitBytes: limit, objectCount: count };
}

export function isAttachmentQuotaFull(usage: AttachmentUsage, extraBytes = 0): boolean {
  return (
    usage.objectCount >= OBJECT_COUNT_LIMIT ||
    usage.usedBytes >= usage.limitBytes ||
    (extraBytes > 0 && usage.usedBytes + extraBytes > usage.limitBytes)
  );
}

export function normalizeWindow(value: unknown): number | null {
  const raw = isObj(value) ? (value.days !== undefined ? value.days : value.windowDays) : value;
  const days = typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : raw;
  return (WINDOW_CHOICES as readonly unknown[]).includes(days) ? (days as number) : null;
}

export function isOutsideSyncWindow(createdAt: unknown, windowDays: number | null, now: number): boolean {
  if (windowDays === null || typeof createdAt !== 'string') return false;
  const created = Date.parse(createdAt);
  if (!Number.isFinite(created)) return false;
  return created < now - windowDays * DAY_MS;
}

export function retryDelay(failures: number): number {
  return RETRY_BACKOFF_MS[Math.min(failures, RETRY_BACKOFF_MS.length) - 1];
}

export function formatByteSize(bytes: number): string {
  if (bytes >= 1_048_576) {
    const mb = bytes / 1_048_576;
    return mb >= 100 ? `${Math.round(mb)} MB` : `${mb.toFixed(1)} MB`;
  }
  if (bytes >= 1024) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${Math.round(bytes)} B`;
}
