// Small JPEG pictures of chat photos, kept inside the chat message.

export interface Thumbnail {
  thumbnail: string;
  width: number;
  height: number;
}

const PREFIX = 'data:image/jpeg;base64,';
const LIMIT = 60_000;
// A 1 × 1 white JPEG: stored when no real picture fits, and never shown.
export const PLACEHOLDER_THUMBNAIL =
  'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOCwkJDRENDg8QEBEQCgwSExIQEw8QEBD/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AKp//2Q==';

export const PHOTO_TYPES = ['image/jpeg', 'image/png', 'image/webp'];
export const MAX_PHOTO_BYTES = 8 * 1024 * 1024;
export const MAX_CAPTION = 1000;

/** Whether a picked photo (and its caption) may be sent. */
export function photoAcceptable(file: { size: number; type: string }, caption: string): boolean {
  return (
    file.size > 0 &&
    file.size <= MAX_PHOTO_BYTES &&
    PHOTO_TYPES.includes(file.type) &&
    caption.trim().length <= MAX_CAPTION
  );
}

/** The picture of a photo: at most 360 pixels on its longer side, as a small JPEG, or the placeholder. */
export async function makeThumbnail(file: Blob): Promise<Thumbnail> {
  const placeholder = { thumbnail: PLACEHOLDER_THUMBNAIL, width: 1, height: 1 };
  let bitmap: ImageBitmap | null = null;
  try {
    bitmap = await createImageBitmap(file);
    const scale = Math.min(1, 360 / Math.max(bitmap.width, bitmap.height));
    const width = Math.max(1, Math.round(bitmap.width * scale));
    const height = Math.max(1, Math.round(bitmap.height * scale));
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) return placeholder;
    context.fillStyle = '#fff';
    context.fillRect(0, 0, width, height);
    context.drawImage(bitmap, 0, 0, width, height);
    for (const quality of [0.65, 0.4]) {
      const url = canvas.toDataURL('image/jpeg', quality);
      if (url.startsWith(PREFIX) && url.length <= LIMIT) return { thumbnail: url, width, height };
    }
    return placeholder;
  } catch {
    return placeholder;
  } finally {
    bitmap?.close();
  }
}

/** The picture to show for a stored message, when it carries a real JPEG one. */
export function messageThumbnail(message: { image?: unknown; [key: string]: unknown }): string | null {
  const image = message.image;
  if (image === null || typeof image !== 'object') return null;
  const thumbnail = (image as { thumbnail?: unknown }).thumbnail;
  return typeof thumbnail === 'string' &&
    thumbnail.length <= LIMIT &&
    thumbnail.startsWith(PREFIX) &&
    thumbnail !== PLACEHOLDER_THUMBNAIL
    ? thumbnail
    : null;
}
