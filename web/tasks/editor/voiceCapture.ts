// Dictation for the task editor: the host's recognisers first, and when they
// cannot serve (or outside the desktop host) the page records the microphone
// itself and hands a 16 kHz mono WAV file to the caller's transcriber.

import {
  isDesktop,
  isMacPlatform,
  speechCancel,
  speechStart,
  speechStop,
  type SpeechMode,
} from '../../shell/bridge';
import type { TaskWorkspaceCopy } from '../copy';
import { displayNames } from '../../model/intl';

export type SpeechErrorCode =
  'microphone' | 'noSpeech' | 'privacy' | 'language' | 'network' | 'unavailable' | 'languageMissing';

export class SpeechError extends Error {
  readonly code: SpeechErrorCode;
  readonly language?: string;
  constructor(code: SpeechErrorCode, language?: string) {
    super(code);
    this.name = 'SpeechError';
    this.code = code;
    if (language !== undefined) this.language = language;
  }
}

/** A recording that cannot be encoded; carries the cloud client's error code "invalid". */
export class RecordingError extends Error {
  readonly code = 'invalid';
  constructor() {
    super('invalid');
    this.name = 'DesktopCloudError';
  }
}

const LANGUAGE_MISSING = 'language_missing:';
const plainCodes: readonly SpeechErrorCode[] = [
  'microphone',
  'noSpeech',
  'privacy',
  'language',
  'network',
  'unavailable',
];

export function speechErrorFromHost(error: unknown): SpeechError {
  if (typeof error === 'string') {
    if (error.startsWith(LANGUAGE_MISSING))
      return new SpeechError('languageMissing', error.slice(LANGUAGE_MISSING.length));
    if ((plainCodes as readonly string[]).includes(error)) return new SpeechError(error as SpeechErrorCode);
  }
  return new SpeechError('unavailable');
}

export const onlineSpeechFallbackCodes: readonly SpeechErrorCode[] = ['language', 'network', 'unavailable'];
export const offlineSpeechFallbackCodes: readonly SpeechErrorCode[] = ['language', 'unavailable'];
export const macSpeechFallbackCodes: readonly SpeechErrorCode[] = ['language', 'unavailable'];
export const onlineSpeechBackoffMs = 600_000;

// One value for the whole interface: Windows online dictation is skipped until then.
let onlineSpeechRetryAt = 0;

/** For tests: the back-off starts afresh. */
export function resetOnlineSpeechBackoff(): void {
  onlineSpeechRetryAt = 0;
}

export interface VoiceCaptureSession {
  finish(signal: AbortSignal): Promise<string>;
  cancel(): void;
}

export type Transcriber = (recording: Blob, signal: AbortSignal) => Promise<string>;

export interface VoiceCaptureOptions {
  /** the time source; Date.now by default */
  now?: () => number;
  /** the microphone and audio context; the platform's by default */
  media?: RecorderMedia;
}

export const WAV_RATE = 16_000;
const MAX_SECONDS = 60;

/** The recording as 16-bit mono PCM at 16 kHz, at most 60 seconds of it. */
export function encodePcm16Wav(blocks: readonly Float32Array[], rate: number): Blob {
  if (!Number.isFinite(rate) || rate < 8000) throw new RecordingError();
  const total = blocks.reduce((sum, block) => sum + block.length, 0);
  const n = Math.min(total, Math.floor(rate * MAX_SECONDS));
  const input = new Float32Array(n);
  let offset = 0;
  for (const block of blocks) {
    if (offset >= n) break;
    const part = block.subarray(0, n - offset);
    input.set(part, offset);
    offset += part.length;
  }
  const m = Math.floor((n * WAV_RATE) / rate);
  const buffer = new ArrayBuffer(44 + 2 * m);
  const view = new DataView(buffer);
  const text = (at: number, value: string) => {
    for (let i = 0; i < value.length; i += 1) view.setUint8(at + i, value.charCodeAt(i));
  };
  text(0, 'RIFF');
  view.setUint32(4, 36 + 2 * m, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, WAV_RATE, true);
  view.setUint32(28, WAV_RATE * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, 2 * m, true);
  for (let k = 0; k < m; k += 1) {
    const from = Math.floor((k * rate) / WAV_RATE);
    const to = Math.max(from + 1, Math.floor(((k + 1) * rate) / WAV_RATE));
    let sum = 0;
    for (let i = from; i < to; i += 1) sum += input[i] ?? 0;
    const mean = Math.min(1, Math.max(-1, sum / (to - from)));
    view.setInt16(44 + 2 * k, Math.trunc(mean < 0 ? mean * 32_768 : mean * 32_767), true);
  }
  return new Blob([buffer], { type: 'audio/wav' });
}

/** What the page recorder needs of the platform; tests pass their own. */
export interface RecorderMedia {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  createAudioContext(): AudioContext;
}

/** The microphone; a page whose engine offers no media devices has no microphone. */
export function platformGetUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream> {
  if (typeof navigator === 'undefined' || !navigator.mediaDevices?.getUserMedia) {
    return Promise.reject(new DOMException('No microphone is available.', 'NotFoundError'));
  }
  return navigator.mediaDevices.getUserMedia(constraints);
}

const platformMedia: RecorderMedia = {
  getUserMedia: platformGetUserMedia,
  createAudioContext: () => new AudioContext(),
};

export interface PageRecorder {
  finish(): Blob;
  cancel(): void;
}

export async function startPageRecorder(
  stillWanted: () => boolean,
  media: RecorderMedia = platformMedia,
): Promise<PageRecorder | null> {
  let stream: MediaStream | null = null;
  let context: AudioContext | null = null;
  let node: ScriptProcessorNode | null = null;
  const blocks: Float32Array[] = [];
  const release = () => {
    node?.disconnect();
    stream?.getTracks().forEach((track) => track.stop());
    if (context && context.state !== 'closed') void context.close().catch(() => undefined);
  };
  try {
    stream = await media.getUserMedia({
      audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true },
      video: false,
    });
    if (!stillWanted()) {
      release();
      return null;
    }
    context = media.createAudioContext();
    await context.resume();
    if (!stillWanted()) {
      release();
      return null;
    }
    const source = context.createMediaStreamSource(stream);
    node = context.createScriptProcessor(4096, 1, 1);
    node.onaudioprocess = (event) => {
      blocks.push(new Float32Array(event.inputBuffer.getChannelData(0)));
      event.outputBuffer.getChannelData(0).fill(0);
    };
    source.connect(node);
    node.connect(context.destination);
  } catch (error) {
    release();
    throw error;
  }
  const rate = context.sampleRate;
  return {
    finish() {
      release();
      return encodePcm16Wav(blocks, rate);
    },
    cancel: release,
  };
}

function joinPhrases(phrases: unknown, locale: string): string {
  const list = Array.isArray(phrases) ? phrases : [];
  const parts = list
    .filter((phrase): phrase is string => typeof phrase === 'string')
    .map((phrase) => phrase.trim())
    .filter((phrase) => phrase !== '');
  return parts.join(/^(zh|ja|yue)/i.test(locale) ? '' : ' ');
}

/** One dictation for a locale; null when it was abandoned before it began. */
export async function startVoiceCapture(
  locale: string,
  stillWanted: () => boolean,
  transcribe: Transcriber,
  options: VoiceCaptureOptions = {},
): Promise<VoiceCaptureSession | null> {
  const now = options.now ?? Date.now;
  if (isDesktop()) {
    const mac = isMacPlatform();
    const attempts: SpeechMode[] = mac
      ? ['online']
      : now() >= onlineSpeechRetryAt
        ? ['online', 'offline']
        : ['offline'];
    for (const mode of attempts) {
      const windowsOnline = !mac && mode === 'online';
      let session: number;
      try {
        session = await speechStart(locale, mode);
      } catch (raw) {
        if (raw === 'cancelled') return null;
        const error = speechErrorFromHost(raw);
        const fallthrough = mac
          ? macSpeechFallbackCodes
          : mode === 'online'
            ? onlineSpeechFallbackCodes
            : offlineSpeechFallbackCodes;
        if (!fallthrough.includes(error.code)) throw error;
        if (windowsOnline && error.code === 'network') onlineSpeechRetryAt = now() + onlineSpeechBackoffMs;
        if (!stillWanted()) return null;
        continue;
      }
      if (!stillWanted()) {
        await speechCancel(session).catch(() => undefined);
        return null;
      }
      return {
        async finish() {
          let phrases: unknown;
          try {
            phrases = await speechStop(session);
          } catch (raw) {
            const error = speechErrorFromHost(raw);
            if (windowsOnline && error.code === 'network')
              onlineSpeechRetryAt = now() + onlineSpeechBackoffMs;
            throw error;
          }
          const text = joinPhrases(phrases, locale);
          if (text === '') throw new SpeechError('noSpeech');
          return text;
        },
        cancel() {
          void speechCancel(session).catch(() => undefined);
        },
      };
    }
  }
  const recorder = await startPageRecorder(stillWanted, options.media);
  if (!recorder) return null;
  return {
    finish: (signal) => {
      try {
        return transcribe(recorder.finish(), signal);
      } catch (error) {
        return Promise.reject(error);
      }
    },
    cancel: () => recorder.cancel(),
  };
}

// WebKitGTK answers "OverconstrainedError" when the system has no input device at all: the recorder
// asks for no exact setting, so only a missing microphone leaves nothing to satisfy its wishes.
const MICROPHONE_ERRORS = [
  'NotAllowedError',
  'NotFoundError',
  'NotReadableError',
  'OverconstrainedError',
  'SecurityError',
];

export interface SpeechNotice {
  message: string;
  settings?: 'privacy' | 'language';
}

type NoticeCopy = Pick<
  TaskWorkspaceCopy,
  'micDenied' | 'speechPrivacy' | 'speechLanguage' | 'speechNetwork' | 'noSpeech'
>;

function languageName(tag: string, locale: string): string {
  try {
    return displayNames(locale, { type: 'language' }).of(tag) ?? tag;
  } catch {
    return tag;
  }
}

/** The text and settings link a user sees for a dictation failure; null for other errors. */
export function speechErrorNotice(error: unknown, copy: NoticeCopy, locale: string): SpeechNotice | null {
  const name =
    error instanceof Error || (typeof error === 'object' && error !== null)
      ? (error as { name?: unknown }).name
      : undefined;
  const speech = error instanceof SpeechError ? error : null;
  if (speech?.code === 'microphone' || (typeof name === 'string' && MICROPHONE_ERRORS.includes(name))) {
    return { message: copy.micDenied };
  }
  if (!speech) return null;
  switch (speech.code) {
    case 'privacy':
      return { message: copy.speechPrivacy, settings: 'privacy' };
    case 'languageMissing':
      return {
        message: copy.speechLanguage.replace('{language}', languageName(speech.language ?? '', locale)),
        settings: 'language',
      };
    case 'network':
      return { message: copy.speechNetwork };
    default:
      return { message: copy.noSpeech };
  }
}
