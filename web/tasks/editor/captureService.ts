// The capture service the editor of a new task receives, and a stand-in the
// task pages build while the shell does not hand one over: it answers the
// sign-in and consent checks with the cloud copy's texts, dictates through the
// host or the page recorder, and reports AI reading as unavailable until the
// cloud client's reading and transcription are wired in.

import type { Task } from '../../model/task';
import { cloudCopy, cloudErrorText } from '../../cloud';
import { openSpeechSettings, type SpeechSettingsPage } from '../../shell/bridge';
import { startVoiceCapture, type Transcriber, type VoiceCaptureSession } from './voiceCapture';
import { localizeZh } from '../../shell/i18n';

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

export interface StandInCaptureOptions {
  locale: string;
  /** true when someone other than the guest is signed in */
  signedIn(): boolean;
  /** true when the account allowed AI processing */
  aiConsent(): boolean;
  openSettings?: () => void;
  transcribe?: Transcriber;
  extractText?: TaskCaptureService['extractText'];
  extractPhoto?: TaskCaptureService['extractPhoto'];
}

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
      if (!options.signedIn()) return cloudCopy(locale, 'noLogin') ?? '';
      if (!options.aiConsent()) return cloudCopy(locale, 'needConsent') ?? '';
      return '';
    },
    errorText: (error) => cloudErrorText(locale, error),
    listen: (stillWanted) => startVoiceCapture(locale, stillWanted, options.transcribe ?? notConnected),
    extractText: options.extractText ?? notConnected,
    extractPhoto: options.extractPhoto ?? notConnected,
    openSettings: options.openSettings,
    // The shell's own sentence when the system settings page cannot be opened (always, on Linux).
    openSpeechSettings: (page) =>
      openSpeechSettings(page).catch(() => {
        throw new Error(
          locale.toLowerCase().startsWith('zh')
            ? localizeZh(locale, '無法開啟 Windows 設定。')
            : 'Could not open Windows Settings.',
        );
      }),
  };
}
