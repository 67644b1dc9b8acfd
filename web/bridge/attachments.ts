// Attachment files kept on this computer: the checks made before the host is
// asked, and the plain browser's IndexedDB store in its place.

import {
  browserListOwner,
  browserPurgeOwner,
  browserReadAttachment,
  browserRemoveAttachment,
  browserSaveAttachment,
} from './browserAttachments';
import { MAX_ATTACHMENT_BYTES } from '../model/localAttachments';
import { invokeCommand } from './commands';
import { isDesktop } from './platform';

const INVALID_IDENTIFIER = 'Invalid attachment identifier.';
const UNSUPPORTED_ATTACHMENT = 'Unsupported attachment (maximum 20 MB).';

const MAX_IDENTIFIER_LENGTH = 240;

export interface AttachmentDescriptor {
  id: string;
  mimeType: string;
  size: number;
}

export interface AttachmentContent {
  mimeType: string;
  /** the file's bytes; the host's answer arrives as bytes and stays so */
  bytes: Uint8Array;
}

export interface AttachmentListEntry {
  taskId: string;
  id: string;
  size: number;
}

export const allowedAttachmentTypes: ReadonlySet<string> = new Set([
  'image/jpeg',
  'image/png',
  'image/webp',
  'image/gif',
  'image/heic',
  'image/heif',
  'audio/mpeg',
  'audio/mp4',
  'audio/x-m4a',
  'audio/wav',
  'audio/x-wav',
  'audio/webm',
  'audio/ogg',
  'application/pdf',
]);

export const attachmentExtensionTypes: ReadonlyMap<string, string> = new Map([
  ['jpg', 'image/jpeg'],
  ['jpeg', 'image/jpeg'],
  ['png', 'image/png'],
  ['webp', 'image/webp'],
  ['gif', 'image/gif'],
  ['heic', 'image/heic'],
  ['heif', 'image/heif'],
  ['mp3', 'audio/mpeg'],
  ['m4a', 'audio/x-m4a'],
  ['mp4', 'audio/mp4'],
  ['wav', 'audio/wav'],
  ['webm', 'audio/webm'],
  ['ogg', 'audio/ogg'],
  ['oga', 'audio/ogg'],
  ['opus', 'audio/ogg'],
  ['pdf', 'application/pdf'],
]);

export const PHOTO_ACCEPT =
  'image/jpeg,image/png,image/webp,image/gif,image/heic,image/heif,.jpg,.jpeg,.png,.webp,.gif,.heic,.heif';
export const AUDIO_ACCEPT =
  'audio/mpeg,audio/mp4,audio/x-m4a,audio/wav,audio/x-wav,audio/webm,audio/ogg,.mp3,.m4a,.mp4,.wav,.webm,.ogg,.oga,.opus';

/** The type without parameters, trimmed and in ASCII lower case. */
function normalizeMimeType(type: string): string {
  const cut = type.indexOf(';');
  return (cut < 0 ? type : type.slice(0, cut)).trim().toLowerCase();
}

/** The attachment type of a picked file: its own type when allowed, else by extension, else "". */
export function attachmentMimeType(type: string, fileName: string): string {
  const normalized = normalizeMimeType(type);
  if (allowedAttachmentTypes.has(normalized)) return normalized;
  const extension = /\.([A-Za-z0-9]+)$/.exec(fileName)?.[1]?.toLowerCase();
  return (extension && attachmentExtensionTypes.get(extension)) || '';
}

function validIdentifier(value: unknown): boolean {
  if (typeof value !== 'string' || value.length === 0 || value.length > MAX_IDENTIFIER_LENGTH) return false;
  if (value === '.' || value === '..') return false;
  // eslint-disable-next-line no-control-regex
  return !/[/\\\u0000-\u001f\u007f]/.test(value);
}

/** Checks the three ids and answers the browser record key, the JSON text of [ownerId, taskId, id]. */
export function validateAttachmentIds(ownerId: string, taskId: string, id: string): string {
  if (!validIdentifier(ownerId) || !validIdentifier(taskId) || !validIdentifier(id)) {
    throw new Error(INVALID_IDENTIFIER);
  }
  return JSON.stringify([ownerId, taskId, id]);
}

function validateOwner(ownerId: string): void {
  validateAttachmentIds(ownerId, 'validation', 'validation');
}

const isByteArray = (value: unknown): value is Uint8Array =>
  ArrayBuffer.isView(value) && Object.prototype.toString.call(value) === '[object Uint8Array]';

function acceptableBytes(bytes: unknown): bytes is Uint8Array | number[] {
  if (isByteArray(bytes)) return bytes.length > 0 && bytes.length <= MAX_ATTACHMENT_BYTES;
  if (!Array.isArray(bytes) || bytes.length === 0 || bytes.length > MAX_ATTACHMENT_BYTES) return false;
  for (const value of bytes) {
    if (!Number.isInteger(value) || value < 0 || value > 255) return false;
  }
  return true;
}

export async function saveAttachment(
  ownerId: string,
  taskId: string,
  id: string,
  mimeType: string,
  bytes: Uint8Array | number[],
): Promise<AttachmentDescriptor> {
  const key = validateAttachmentIds(ownerId, taskId, id);
  const type = typeof mimeType === 'string' ? normalizeMimeType(mimeType) : '';
  if (!allowedAttachmentTypes.has(type) || !acceptableBytes(bytes)) throw new Error(UNSUPPORTED_ATTACHMENT);
  if (isDesktop()) {
    return invokeCommand<AttachmentDescriptor>('save_attachment', {
      ownerId,
      taskId,
      id,
      mimeType: type,
      bytes,
    });
  }
  // The browser's store keeps lists of numbers, as it always has.
  return browserSaveAttachment(key, id, type, isByteArray(bytes) ? Array.from(bytes) : bytes);
}

export async function readAttachment(
  ownerId: string,
  taskId: string,
  id: string,
): Promise<AttachmentContent> {
  const key = validateAttachmentIds(ownerId, taskId, id);
  if (isDesktop()) return invokeCommand<AttachmentContent>('read_attachment', { ownerId, taskId, id });
  const record = await browserReadAttachment(key);
  return { mimeType: record.mimeType, bytes: Uint8Array.from(record.bytes) };
}

/**
 * Copies the file (owner, task, id) to (owner, target task, id). In the desktop host the bytes stay in
 * the host: a file of megabytes read into the page and sent back took seconds. The same checks as a
 * save apply to the target (identical content there is accepted, other content refused).
 */
export async function copyAttachment(
  ownerId: string,
  taskId: string,
  targetTaskId: string,
  id: string,
): Promise<AttachmentDescriptor> {
  const source = validateAttachmentIds(ownerId, taskId, id);
  const target = validateAttachmentIds(ownerId, targetTaskId, id);
  if (isDesktop()) {
    return invokeCommand<AttachmentDescriptor>('copy_attachment', { ownerId, taskId, targetTaskId, id });
  }
  const record = await browserReadAttachment(source);
  return browserSaveAttachment(target, id, record.mimeType, record.bytes);
}

export async function removeAttachment(ownerId: string, taskId: string, id: string): Promise<void> {
  const key = validateAttachmentIds(ownerId, taskId, id);
  if (isDesktop()) {
    await invokeCommand('remove_attachment', { ownerId, taskId, id });
    return;
  }
  await browserRemoveAttachment(key);
}

/** Removes every attachment of one owner; the host's count is not passed on. */
export async function purgeAttachmentOwner(ownerId: string): Promise<void> {
  validateOwner(ownerId);
  if (isDesktop()) {
    await invokeCommand('purge_attachments', { ownerId });
    return;
  }
  await browserPurgeOwner(ownerId);
}

export async function listAttachments(ownerId: string): Promise<AttachmentListEntry[]> {
  validateOwner(ownerId);
  if (isDesktop()) return invokeCommand<AttachmentListEntry[]>('list_attachments', { ownerId });
  return browserListOwner(ownerId);
}
