// The capture service the editor of a new task receives, and a stand-in the
// task pages build while the shell does not hand one over: it answers the
// sign-in check from the cloud snapshot, dictates through the host or the
// page recorder, and reports AI reading as unavailable until the cloud
// client's reading and transcription are wired in.

import type { Task } from '../../model/task';
import { openSpeechSettings, type SpeechSettingsPage } from '../../shell/bridge';
import { startVoiceCapture, type Transcriber, type VoiceCaptureSession } from './voiceCapture';

export interface TaskCaptureService {
  unavailable(): string;
  errorText(error: unknown): string;
  listen(stillWanted: () => boolean): Promise<VoiceCaptureSession | null>;
  extractText(text: string, signal: AbortSignal): Promise<Task[]>;
  extractPhoto(file: File, signal: AbortSignal): Promise<Task[]>;
  openSettings?(): void | Promise<void>;
  openSpeechSettings?(page: SpeechSettingsPage): void | Promise<void>;
  /** the fields the AI reading only filled with defaults for this task */
  guessedFields?(task: Task): ReadonlySet<string>;
}

interface CloudLike {
  getSnapshot(): { user: { id: string; user_metadata?: Record<string, unknown> } | null };
}

export interface StandInCaptureOptions {
  locale: string;
  cloud?: CloudLike;
  openSettings?: () => void;
  transcribe?: Transcriber;
  extractText?: TaskCaptureService['extractText'];
  extractPhoto?: TaskCaptureService['extractPhoto'];
}

const zh = (locale: string) => locale.toLowerCase().startsWith('zh');

/** The reading failure of the stand-in: the service is not connected. */
export class CaptureUnavailableError extends Error {
  constructor() {
    super('unavailable');
    this.name = 'CaptureUnavailableError';
  }
}

const notConnected = () => Promise.reject(new CaptureUnavailableError());

export function createStandInCaptureService(options: StandInCaptureOptions): TaskCaptureService {
  const { locale } = options;
  return {
    unavailable() {
      const user = options.cloud?.getSnapshot().user ?? null;
      if (!user)
        return zh(locale)
          ? '登入後即可使用 ZorVi、語音與照片分析。'
          : 'Sign in to use ZorVi, voice and photo analysis.';
      if (user.user_metadata?.ai_consent !== true) {
        return zh(locale)
          ? '請先在帳號設定中允許 AI 資料處理。'
          : 'Allow AI data processing in account settings first.';
      }
      return '';
    },
    errorText() {
      return zh(locale)
        ? 'AI 服務暫時無法使用，請稍後再試。'
        : 'The AI service is unavailable right now. Try again later.';
    },
    listen: (stillWanted) => startVoiceCapture(locale, stillWanted, options.transcribe ?? notConnected),
    extractText: options.extractText ?? notConnected,
    extractPhoto: options.extractPhoto ?? notConnected,
    openSettings: options.openSettings,
    openSpeechSettings: (page) => openSpeechSettings(page),
  };
}
