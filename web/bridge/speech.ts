// Dictation. There is no browser fallback: outside the host every call fails
// with "unavailable".

import { invokeCommand } from './commands';

export type SpeechMode = 'online' | 'offline';
export type SpeechSettingsPage = 'privacy' | 'language';

export function speechStart(locale: string, mode: SpeechMode = 'online'): Promise<number> {
  return invokeCommand<number>('speech_start', { locale, mode });
}

export function speechStop(session: number): Promise<string[]> {
  return invokeCommand<string[]>('speech_stop', { session });
}

export async function speechCancel(session: number): Promise<void> {
  await invokeCommand('speech_cancel', { session });
}

export async function openSpeechSettings(page: SpeechSettingsPage): Promise<void> {
  await invokeCommand('open_speech_settings', { page });
}
