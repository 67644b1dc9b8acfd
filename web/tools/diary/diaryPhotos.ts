// Diary photos in the account's attachments bucket: the upload and the
// signed address a photo is shown from. Signed addresses expire after seven
// days, so a photo keeps only its storage path and is signed again each time
// its day is shown.

import { isRecord } from '../../model/util';
import type { DiaryRequester } from './diarySync';

export const ATTACHMENT_BUCKET = 'quillora-attachments';
export const SIGNED_URL_SECONDS = 604_800;
export const PHOTO_UPLOAD_TIMEOUT_MS = 120_000;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const DIARY_OBJECT =
  /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\/diary_[0-9a-f-]{36}\.jpg$/i;

/** What the diary needs of the cloud client for photos; the client's own members are used when it has them. */
export interface DiaryPhotoCloud extends DiaryRequester {
  base?(): string;
  uploadAccountAttachmentBlob?(path: string, blob: Blob, contentType: string): Promise<string>;
  signAccountAttachmentUrl?(path: string): Promise<string>;
  /** The address a photo of the backend shows by. */
  pictureUrl?(url: string): string;
}

/** "<user id>/diary_<photo id>.jpg", or undefined when either id is not a UUID. */
export function diaryPhotoPath(userId: string, photoId: string): string | undefined {
  if (!UUID.test(userId) || !UUID.test(photoId)) return undefined;
  return `${userId}/diary_${photoId}.jpg`;
}

function checkedPath(path: string): string {
  const clean = path.replace(/^\/+/, '');
  if (!DIARY_OBJECT.test(clean)) throw Object.assign(new Error('invalid'), { code: 'invalid' });
  return clean;
}

/** A signed address of a stored photo. */
export async function signDiaryPhoto(cloud: DiaryPhotoCloud, path: string): Promise<string> {
  const object = checkedPath(path);
  if (cloud.signAccountAttachmentUrl) return cloud.signAccountAttachmentUrl(object);
  const answer = await cloud.request<unknown>(`/storage/v1/object/sign/${ATTACHMENT_BUCKET}/${object}`, {
    method: 'POST',
    body: { expiresIn: SIGNED_URL_SECONDS },
  });
  const url = isRecord(answer) ? (answer.signedURL ?? answer.signedUrl) : undefined;
  if (typeof url !== 'string' || url === '') throw Object.assign(new Error('format'), { code: 'format' });
  if (url.startsWith('https://')) return url;
  return `${cloud.base?.() ?? ''}/storage/v1${url.startsWith('/') ? '' : '/'}${url}`;
}

/** Uploads a photo (replacing one at the same path) and answers a signed address. */
export async function uploadDiaryPhoto(
  cloud: DiaryPhotoCloud,
  path: string,
  blob: Blob,
  contentType: string,
): Promise<string> {
  const object = checkedPath(path);
  if (cloud.uploadAccountAttachmentBlob) return cloud.uploadAccountAttachmentBlob(object, blob, contentType);
  await cloud.request(`/storage/v1/object/${ATTACHMENT_BUCKET}/${object}`, {
    method: 'POST',
    rawBody: blob,
    headers: { 'Content-Type': contentType, 'x-upsert': 'true' },
    timeout: PHOTO_UPLOAD_TIMEOUT_MS,
  });
  return signDiaryPhoto(cloud, object);
}
