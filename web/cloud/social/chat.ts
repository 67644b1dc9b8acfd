// The one-to-one chat: pages of messages (opening the newest marks the peer's
// messages read), text messages behind a small word filter, and pictures kept
// in the chat-images bucket by object name and signed afresh when shown.

import { isRecord } from '../../model/util';
import { isUserId } from '../config';
import { userId, type CloudCore } from '../core';
import { cloudError } from '../errors';
import { withQuery } from '../query';
import { base, reachableUrl } from '../request';
import { storageObjectPath } from '../storagePath';
import { otherUser, randomUuid, rowsAnswer, socialScope, type SocialScope } from './context';
import type { ChatImageFile, MessageCursor, SocialMessage } from './types';

export const PAGE_SIZE = 50;
export const TEXT_MAX = 8_000;
export const IMAGE_MAX_BYTES = 8_388_608;
export const IMAGE_UPLOAD_TIMEOUT_MS = 120_000;
export const SIGNED_IMAGE_SECONDS = 604_800;
/** The text of a picture message: the picture's own file name stays on this computer. */
export const IMAGE_MESSAGE_TEXT = '[image]';

const IMAGE_TYPES: ReadonlyMap<string, string> = new Map([
  ['image/jpeg', 'jpeg'],
  ['image/png', 'png'],
  ['image/webp', 'webp'],
]);
const BUCKET = 'chat-images';
/** "chat-images/{owner}/{uuid}.{jpeg|png|webp}", the only object names this client makes or signs. */
const IMAGE_OBJECT =
  /^chat-images\/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.(jpeg|png|webp)$/i;

const MESSAGES = '/rest/v1/messages';
/** A timestamp as the backend writes it; nothing else goes into the paging filter. */
const ROW_TIME = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}(?:\.\d{1,9})?(?:Z|[+-]\d{2}(?::?\d{2})?)?$/i;

// Five English words matched as whole words, seven Chinese terms matched anywhere.
const ENGLISH_FILTER = /\b(kill|murder|rape|terrorist|porn)\b/i;
const CHINESE_FILTER = /去死|殺人|強姦|色情|裸照|炸彈|恐怖攻擊/;

/** Whether the fixed word filter refuses this text. */
export function isFilteredText(text: string): boolean {
  return ENGLISH_FILTER.test(text) || CHINESE_FILTER.test(text);
}

const conversation = (me: string, peer: string) =>
  `(and(sender_id.eq.${me},receiver_id.eq.${peer}),and(sender_id.eq.${peer},receiver_id.eq.${me}))`;

function cursorOf(before: MessageCursor): { createdAt: string; id: string } {
  if (
    !isRecord(before) ||
    typeof before.createdAt !== 'string' ||
    !ROW_TIME.test(before.createdAt) ||
    !isUserId(before.id)
  )
    throw cloudError('invalid');
  return { createdAt: before.createdAt, id: before.id.toLowerCase() };
}

function messageRows(answer: unknown): SocialMessage[] {
  const rows = rowsAnswer<SocialMessage>(answer);
  for (const row of rows) {
    if (typeof row.created_at !== 'string' || typeof row.sender_id !== 'string') throw cloudError('format');
  }
  return rows;
}

/**
 * Up to 50 messages, oldest first: the newest page, or the page before the
 * oldest shown message. Messages are ordered by time and then id, so a page
 * boundary between messages of one instant skips none of them.
 */
export async function messages(
  core: CloudCore,
  peerId: string,
  before?: MessageCursor,
): Promise<SocialMessage[]> {
  const scope = socialScope(core);
  const { me } = scope;
  const peer = otherUser(scope, peerId);
  const cursor = before === undefined || before === null ? null : cursorOf(before);
  const page = messageRows(
    await scope.send(
      withQuery(MESSAGES, [
        ['select', '*'],
        ['or', conversation(me, peer)],
        [
          'or',
          cursor
            ? `(created_at.lt.${cursor.createdAt},and(created_at.eq.${cursor.createdAt},id.lt.${cursor.id}))`
            : undefined,
        ],
        ['order', 'created_at.desc,id.desc'],
        ['limit', PAGE_SIZE],
      ]),
    ),
  );
  if (!cursor) {
    const unread = page.some(
      (row) =>
        row.sender_id.toLowerCase() === peer &&
        row.receiver_id?.toLowerCase() === me &&
        row.is_read === false,
    );
    if (unread) {
      await scope.send(
        withQuery(MESSAGES, [
          ['receiver_id', `eq.${me}`],
          ['sender_id', `eq.${peer}`],
          ['is_read', 'eq.false'],
        ]),
        { method: 'PATCH', body: { is_read: true } },
      );
    }
  }
  return page.reverse();
}

export async function sendMessage(core: CloudCore, peerId: string, text: string): Promise<SocialMessage[]> {
  const scope = socialScope(core);
  const peer = otherUser(scope, peerId);
  if (typeof text !== 'string' || text.trim() === '' || text.length > TEXT_MAX || isFilteredText(text))
    throw cloudError('invalid');
  return messageRows(
    await scope.send(MESSAGES, {
      method: 'POST',
      body: {
        sender_id: scope.me,
        receiver_id: peer,
        content_type: 'text',
        content: text.trim(),
        metadata: { clientMessageId: randomUuid(core) },
      },
      headers: { Prefer: 'return=representation' },
    }),
  );
}

async function signObject(scope: SocialScope, objectName: string): Promise<string> {
  const answer = await scope.send(`/storage/v1/object/sign/${BUCKET}/${objectName}`, {
    method: 'POST',
    body: { expiresIn: SIGNED_IMAGE_SECONDS },
  });
  const url = isRecord(answer) ? (answer.signedURL ?? answer.signedUrl) : undefined;
  if (typeof url !== 'string' || url === '') throw cloudError('format');
  if (url.startsWith('https://')) return url;
  return `${base(scope.core)}/storage/v1${url.startsWith('/') ? '' : '/'}${url}`;
}

export async function sendImage(
  core: CloudCore,
  peerId: string,
  file: ChatImageFile,
): Promise<SocialMessage[]> {
  const scope = socialScope(core);
  const peer = otherUser(scope, peerId);
  const subtype = file instanceof Blob ? IMAGE_TYPES.get(file.type) : undefined;
  if (!subtype || file.size < 1 || file.size > IMAGE_MAX_BYTES) throw cloudError('invalid');
  const objectName = storageObjectPath(core, BUCKET, userId(core), `${randomUuid(core)}.${subtype}`);
  await scope.send(`/storage/v1/object/${BUCKET}/${objectName}`, {
    method: 'POST',
    rawBody: file,
    headers: { 'Content-Type': file.type },
    timeout: IMAGE_UPLOAD_TIMEOUT_MS,
  });
  const attachmentUrl = await signObject(scope, objectName);
  return messageRows(
    await scope.send(MESSAGES, {
      method: 'POST',
      body: {
        sender_id: scope.me,
        receiver_id: peer,
        content_type: 'image',
        content: IMAGE_MESSAGE_TEXT,
        metadata: { clientMessageId: randomUuid(core), attachmentPath: objectName, attachmentUrl },
      },
      headers: { Prefer: 'return=representation' },
    }),
  );
}

/** Whether an address lies on the backend in use now (after moving one of a configured relay onto it). */
function onBackend(core: CloudCore, url: string): string | null {
  let origin: string;
  try {
    origin = new URL(base(core)).origin;
  } catch {
    return null;
  }
  const moved = reachableUrl(core, url);
  try {
    const parsed = new URL(moved);
    return parsed.protocol === 'https:' && parsed.origin === origin ? moved : null;
  } catch {
    return null;
  }
}

/**
 * An address to show a picture message's picture: a fresh signature of its
 * object when the message names one that belongs to its sender, else the
 * address an older message carries when it lies on the configured backend,
 * else null (no picture from anywhere else is loaded).
 */
export async function signChatImage(core: CloudCore, message: SocialMessage): Promise<string | null> {
  const scope = socialScope(core);
  if (!isRecord(message) || !isRecord(message.metadata)) return null;
  const { attachmentPath, attachmentUrl } = message.metadata;
  if (typeof attachmentPath === 'string') {
    const match = IMAGE_OBJECT.exec(attachmentPath);
    const sender = typeof message.sender_id === 'string' ? message.sender_id.toLowerCase() : '';
    if (!match || match[1].toLowerCase() !== sender) return null;
    return signObject(scope, attachmentPath);
  }
  return typeof attachmentUrl === 'string' ? onBackend(core, attachmentUrl) : null;
}
