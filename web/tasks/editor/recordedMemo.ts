// The type and file name a recorded voice memo is stored under. Recorders
// differ: Chromium records WebM/Opus, WebKitGTK MP4/AAC, and some report the
// container as video or not at all. The memo must land on an allowed audio
// type whose file name says the same, so the bytes are sniffed when the
// reported type does not settle it.

import { attachmentMimeType } from '../../bridge';

const EXTENSION: Record<string, string> = {
  'audio/webm': 'webm',
  'audio/mp4': 'm4a',
  'audio/x-m4a': 'm4a',
  'audio/ogg': 'ogg',
  'audio/wav': 'wav',
  'audio/x-wav': 'wav',
  'audio/mpeg': 'mp3',
};

function normalize(type: string): string {
  const cut = type.indexOf(';');
  const bare = (cut < 0 ? type : type.slice(0, cut)).trim().toLowerCase();
  // An audio-only recording in a video container is still audio.
  if (bare === 'video/mp4') return 'audio/mp4';
  if (bare === 'video/webm') return 'audio/webm';
  if (bare === 'video/ogg') return 'audio/ogg';
  return bare;
}

/** The container told by the first bytes; '' when unknown. */
export function sniffAudioType(head: Uint8Array): string {
  const at = (i: number, text: string) => [...text].every((c, k) => head[i + k] === c.charCodeAt(0));
  if (head.length >= 4 && head[0] === 0x1a && head[1] === 0x45 && head[2] === 0xdf && head[3] === 0xa3)
    return 'audio/webm';
  if (head.length >= 8 && at(4, 'ftyp')) return 'audio/mp4';
  if (head.length >= 4 && at(0, 'OggS')) return 'audio/ogg';
  if (head.length >= 12 && at(0, 'RIFF') && at(8, 'WAVE')) return 'audio/wav';
  return '';
}

async function headOf(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.slice(0, 16).arrayBuffer());
}

/** The stored type and file name of a memo recorded at `now` (milliseconds); type '' when not storable. */
export async function recordedMemoFile(
  blob: Blob,
  recorderType: string,
  now: number,
): Promise<{ type: string; fileName: string }> {
  let type = attachmentMimeType(normalize(recorderType || blob.type), '');
  if (!type.startsWith('audio/')) type = sniffAudioType(await headOf(blob));
  const extension = EXTENSION[type];
  return extension ? { type, fileName: `voice-${now}.${extension}` } : { type: '', fileName: `voice-${now}` };
}
