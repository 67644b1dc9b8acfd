// Wish photos: checked by their first bytes before upload, stored in the
// account's attachments bucket by object path and signed each time they are
// shown (signed addresses expire after seven days). Addresses that arrive with
// synced data are loaded only from the backend's own origins.

export const MAX_WISH_PHOTO_BYTES = 10_485_760;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const WISH_OBJECT =
  /^([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\/wish_[0-9a-f-]{36}\.jpg$/i;

export type PhotoKind = 'image/jpeg' | 'image/png' | 'image/webp';

/** The image type the first bytes show, or undefined for anything else. */
export function sniffImageType(bytes: Uint8Array): PhotoKind | undefined {
  const starts = (...values: number[]) => values.every((value, index) => bytes[index] === value);
  if (bytes.length >= 3 && starts(0xff, 0xd8, 0xff)) return 'image/jpeg';
  if (bytes.length >= 8 && starts(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) return 'image/png';
  const ascii = (from: number, text: string) =>
    [...text].every((char, index) => bytes[from + index] === char.charCodeAt(0));
  if (bytes.length >= 12 && ascii(0, 'RIFF') && ascii(8, 'WEBP')) return 'image/webp';
  return undefined;
}

/** The photo's type when both its declared type and its first bytes are JPEG, PNG or WebP and it fits. */
export async function checkWishPhoto(file: Blob): Promise<PhotoKind | undefined> {
  if (!['image/jpeg', 'image/png', 'image/webp'].includes(file.type)) return undefined;
  if (file.size < 1 || file.size > MAX_WISH_PHOTO_BYTES) return undefined;
  const head = new Uint8Array(await file.slice(0, 16).arrayBuffer());
  return sniffImageType(head);
}

/** "<user id>/wish_<photo id>.jpg", or undefined when either id is not a UUID. */
export function wishPhotoPath(userId: string, photoId: string): string | undefined {
  if (!UUID.test(userId) || !UUID.test(photoId)) return undefined;
  return `${userId}/wish_${photoId}.jpg`;
}

/** Whether a stored path is a wish photo of this user (others' paths are never signed). */
export function isOwnWishPhotoPath(path: unknown, userId: string | null): path is string {
  if (typeof path !== 'string' || !userId) return false;
  const match = WISH_OBJECT.exec(path.replace(/^\/+/, ''));
  return match !== null && match[1].toLowerCase() === userId.toLowerCase();
}

/** A synced address is shown only when it is https on one of the backend's origins. */
export function isTrustedPhotoAddress(
  address: unknown,
  backendOrigins: readonly string[],
): address is string {
  if (typeof address !== 'string') return false;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol !== 'https:') return false;
  return backendOrigins.some((origin) => {
    try {
      return new URL(origin).origin === url.origin;
    } catch {
      return false;
    }
  });
}
