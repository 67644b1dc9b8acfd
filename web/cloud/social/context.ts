// What every social member stands on: the signed-in user, the epoch and owner
// noted before the first request and checked after each one, the checks of
// ids that come from the page, and the client's random UUIDs.

import { isRecord } from '../../model/util';
import { isUserId, ownerOf } from '../config';
import { ensure, userId, type CloudCore } from '../core';
import { cloudError } from '../errors';
import { request, rpc, type RequestOptions } from '../request';

export interface SocialScope {
  core: CloudCore;
  /** The signed-in user's id, in lower case. */
  me: string;
  owner: string;
  /** Fails with `accountChanged` once the epoch or the workspace owner moved. */
  guard(): void;
  /** One guarded request: the answer is dropped when the account changed meanwhile. */
  send<T = unknown>(path: string, options?: RequestOptions): Promise<T>;
  /** One guarded remote procedure. */
  call<T = unknown>(name: string, body: Record<string, unknown>): Promise<T>;
}

/** The signed-in user (`auth` without one) and the guard of one operation. */
export function socialScope(core: CloudCore): SocialScope {
  const id = userId(core);
  const owner = ownerOf(id);
  const epoch = core.epoch;
  const guard = () => ensure(core, epoch, owner);
  return {
    core,
    me: id.toLowerCase(),
    owner,
    guard,
    async send<T>(path: string, options?: RequestOptions) {
      guard();
      const answer = await request<T>(core, path, options);
      guard();
      return answer;
    },
    async call<T>(name: string, body: Record<string, unknown>) {
      guard();
      const answer = await rpc<T>(core, name, body);
      guard();
      return answer;
    },
  };
}

/** A user or row id from the page, in lower case; `invalid` for any other shape. */
export function checkedId(value: unknown): string {
  if (!isUserId(value)) throw cloudError('invalid');
  return value.toLowerCase();
}

/** Another user's id: `invalid` for a malformed id or the user's own. */
export function otherUser(scope: SocialScope, value: unknown): string {
  const id = checkedId(value);
  if (id === scope.me) throw cloudError('invalid');
  return id;
}

/** A version 4 UUID from the client's secure random source. */
export function randomUuid(core: CloudCore): string {
  const bytes = core.randomBytes(16);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** A list answer; anything else is `format`. */
export function listAnswer(answer: unknown): unknown[] {
  if (!Array.isArray(answer)) throw cloudError('format');
  return answer;
}

/** A list of records each carrying a text `id`; anything else is `format`. */
export function rowsAnswer<T extends { id: string }>(answer: unknown): T[] {
  const rows = listAnswer(answer);
  for (const row of rows) if (!isRecord(row) || typeof row.id !== 'string') throw cloudError('format');
  return rows as T[];
}

/**
 * The first `max` UTF-16 code units of a text, one fewer when the cut would
 * split a surrogate pair (a lone half is not valid text for the backend).
 */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const code = text.charCodeAt(max - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? max - 1 : max);
}
