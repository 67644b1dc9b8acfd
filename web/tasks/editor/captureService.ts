// The capture service the editor of a new task receives, and a stand-in the
// task pages build while the shell does not hand one over: it answers the
// sign-in and consent checks with the cloud copy's texts, dictates through the
// host or the page recorder, and reports AI reading as unavailable until the
// cloud client's reading and transcription are wired in.

import type { Task } from '../../model/task';
import { cloudCopy, cloudErrorText } from '../../cloud';
import { isLinuxPlatform, openSpeechSettings, type SpeechSettingsPage } from '../../bridge';
import { startVoiceCapture, type Transcriber, type VoiceCaptureSession } from './voiceCapture';
import { localizeZh } from '../../i18n';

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
        const chinese = locale.toLowerCase().startsWith('zh');
        // Linux has no such settings page: the host recognizes offline, then falls back to the server.
        throw new Error(
          isLinuxPlatform()
            ? chinese
              ? localizeZh(
                  locale,
                  'Linux 沒有系統語音設定頁；Quillora 在這台電腦上離線辨識，無法辨識時才經 Quillora 伺服器轉成文字。',
                )
              : 'Linux has no system speech settings page. Quillora recognizes speech offline on this computer and uses the Quillora server only when that fails.'
            : chinese
              ? localizeZh(locale, '無法開啟 Windows 設定。')
              : 'Could not open Windows Settings.',
        );
      }),
  };
}
