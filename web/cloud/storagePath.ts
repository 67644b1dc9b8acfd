// Object paths in the backend's storage. The client builds every path itself:
// a known bucket, the signed-in user's own id as the first segment, and one
// object name of safe characters. Anything else is refused before a request
// is made, so no caller can reach another user's folder or climb out of its
// own with "..", "/" or an encoded separator.

import { isUserId } from './config';
import { userId, type CloudCore } from './core';
import { cloudError } from './errors';

export type StorageBucket = 'avatars' | 'quillora-attachments' | 'chat-images';

const BUCKETS: ReadonlySet<string> = new Set(['avatars', 'quillora-attachments', 'chat-images']);
/** Letters, digits, ".", "_" and "-", starting with a letter or digit; at most 200 characters. */
const OBJECT_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]{0,199}$/;

export function isObjectName(name: unknown): name is string {
  return typeof name === 'string' && OBJECT_NAME.test(name) && !name.includes('..');
}

/**
 * "bucket/user id/name" for the signed-in user; `invalid` for a bucket, id or
 * name that is not the client's own, `auth` without a signed-in owner.
 */
export function storageObjectPath(core: CloudCore, bucket: StorageBucket, id: string, name: string): string {
  const signedIn = userId(core);
  if (!BUCKETS.has(bucket) || !isUserId(id) || id !== signedIn || !isObjectName(name)) {
    throw cloudError('invalid');
  }
  return `${bucket}/${id}/${name}`;
}
