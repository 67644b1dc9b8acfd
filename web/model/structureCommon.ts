// Small tolerant readers shared by the task structure's sanitiser and by the
// goal-step, check-in and completion-time records inside it.

import { MAX_ATTACHMENT_PATH, type TaskAttachment } from './structureTypes';
import { isRecord, round2 } from './util';

const MAX_AMOUNT = 1_000_000_000_000;

/** A string, trimmed, cut to the limit; an empty result counts as absent. */
export function trimmedText(value: unknown, limit = 500): string | undefined {
  if (typeof value !== 'string') return undefined;
  const text = value.trim().slice(0, limit);
  return text === '' ? undefined : text;
}

/** A finite number of magnitude at most 10^12, rounded to two decimals. */
export function roundedAmount(value: unknown): number | undefined {
  if (typeof value !== 'number' || !Number.isFinite(value) || Math.abs(value) > MAX_AMOUNT) return undefined;
  return round2(value);
}

/** The wanted id (trimmed, at most 100) or the fallback, made unique with -1, -2 …; recorded as used. */
export function uniqueItemId(wanted: unknown, fallback: string, used: Set<string>): string {
  const base = trimmedText(wanted, 100) ?? fallback;
  let candidate = base;
  for (let n = 1; used.has(candidate); n += 1) candidate = `${base}-${n}`;
  used.add(candidate);
  return candidate;
}

// eslint-disable-next-line no-control-regex
const LINK_CONTROL = /[\u0000-\u001f\u007f]/;

/** 1 to `limit` characters, equal to its trimmed form, without control characters. */
export function isValidLinkId(value: unknown, limit: number): value is string {
  return (
    typeof value === 'string' &&
    value.length >= 1 &&
    value.length <= limit &&
    value === value.trim() &&
    !LINK_CONTROL.test(value)
  );
}

// eslint-disable-next-line no-control-regex
const PATH_FORBIDDEN = /[\\%\u0000-\u001f\u007f-\u009f]/;

/** A usable attachment path: at least three "/"-separated segments, none empty, "." or "..". */
export function isSafeAttachmentPath(text: unknown): text is string {
  if (typeof text !== 'string' || text.length < 1 || text.length > MAX_ATTACHMENT_PATH) return false;
  if (PATH_FORBIDDEN.test(text)) return false;
  const segments = text.split('/');
  return (
    segments.length >= 3 && segments.every((segment) => segment !== '' && segment !== '.' && segment !== '..')
  );
}

/** Whether the platform reads the text as a time. */
export function readsAsTime(value: unknown): value is string {
  return typeof value === 'string' && Number.isFinite(Date.parse(value));
}

/** The attachments that can be used, rebuilt from exactly their known fields; undefined for a non-list. */
export function sanitizeTaskAttachments(value: unknown): TaskAttachment[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const result: TaskAttachment[] = [];
  for (const item of value) {
    if (!isRecord(item)) continue;
    const { id, kind, relativePath, fileName, mimeType, byteSize, createdAt } = item;
    if (typeof id !== 'string' || id === '') continue;
    if (kind !== 'photo' && kind !== 'voice') continue;
    if (!isSafeAttachmentPath(relativePath)) continue;
    if (typeof fileName !== 'string' || typeof mimeType !== 'string') continue;
    if (typeof byteSize !== 'number' || !Number.isFinite(byteSize) || byteSize < 0) continue;
    if (!readsAsTime(createdAt)) continue;
    const attachment: TaskAttachment = { id, kind, relativePath, fileName, mimeType, byteSize, createdAt };
    if (typeof item.durationMs === 'number' && Number.isFinite(item.durationMs))
      attachment.durationMs = item.durationMs;
    if (typeof item.snippet === 'string') attachment.snippet = item.snippet;
    result.push(attachment);
  }
  return result;
}
