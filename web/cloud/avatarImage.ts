// Preparing a profile picture: a centred square of at most 512 pixels as a
// JPEG when the web view can decode the picture, else the file as it is when
// it is small enough. The decoder is handed in so that the crop can be tested
// without a canvas.

import { cloudError } from './errors';

export const AVATAR_TYPES: ReadonlyMap<string, string> = new Map([
  ['image/jpeg', 'jpg'],
  ['image/png', 'png'],
  ['image/webp', 'webp'],
]);
export const AVATAR_MAX_INPUT_BYTES = 15_728_640;
export const AVATAR_MAX_OUTPUT_BYTES = 5_242_880;
export const AVATAR_MAX_SIDE = 512;
export const AVATAR_JPEG_QUALITY = 0.85;
export const AVATAR_LOAD_TIMEOUT_MS = 5_000;

export interface DecodedImage {
  width: number;
  height: number;
  /** Draws the square (sx, sy, side) scaled to `outSide` and encodes it as JPEG. */
  encodeSquare(sx: number, sy: number, side: number, outSide: number, quality: number): Promise<Blob | null>;
  close?(): void;
}

export interface AvatarEncoder {
  /** Decodes the picture; fails (or answers null) when it cannot. */
  decode(file: Blob): Promise<DecodedImage | null>;
}

export interface PreparedAvatar {
  blob: Blob;
  contentType: string;
  extension: string;
}

/** The web view's decoder, when it has one (createImageBitmap and a canvas). */
export function canvasAvatarEncoder(): AvatarEncoder | null {
  if (typeof createImageBitmap !== 'function' || typeof document === 'undefined') return null;
  return {
    async decode(file) {
      const bitmap = await createImageBitmap(file);
      return {
        width: bitmap.width,
        height: bitmap.height,
        encodeSquare(sx, sy, side, outSide, quality) {
          const canvas = document.createElement('canvas');
          canvas.width = outSide;
          canvas.height = outSide;
          const context = canvas.getContext('2d');
          if (!context) return Promise.resolve(null);
          context.drawImage(bitmap, sx, sy, side, side, 0, 0, outSide, outSide);
          return new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', quality));
        },
        close: () => bitmap.close(),
      };
    },
  };
}

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T | null> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      () => {
        clearTimeout(timer);
        resolve(null);
      },
    );
  });
}

async function reencode(file: Blob, encoder: AvatarEncoder): Promise<Blob | null> {
  const image = await withTimeout(encoder.decode(file), AVATAR_LOAD_TIMEOUT_MS);
  if (!image) return null;
  try {
    const { width, height } = image;
    if (!(width > 0 && height > 0)) return null;
    const side = Math.min(width, height);
    const left = Math.floor((width - side) / 2);
    const top = Math.floor((height - side) / 2);
    const out = Math.min(AVATAR_MAX_SIDE, side);
    return await image.encodeSquare(left, top, side, out, AVATAR_JPEG_QUALITY);
  } catch {
    return null;
  } finally {
    image.close?.();
  }
}

export async function prepareAvatarImage(
  file: Blob,
  encoder: AvatarEncoder | null,
): Promise<PreparedAvatar> {
  const extension = AVATAR_TYPES.get(file.type);
  if (!extension || file.size < 1 || file.size > AVATAR_MAX_INPUT_BYTES) throw cloudError('invalid');
  if (encoder) {
    const encoded = await reencode(file, encoder).catch(() => null);
    if (encoded && encoded.size > 0 && encoded.size <= AVATAR_MAX_OUTPUT_BYTES) {
      return { blob: encoded, contentType: 'image/jpeg', extension: 'jpg' };
    }
  }
  if (file.size > AVATAR_MAX_OUTPUT_BYTES) throw cloudError('invalid');
  return { blob: file, contentType: file.type, extension };
}
