import type { UpdateTexts } from './texts';
import { progressPercent, type UpdateState } from './updateStore';

/** The text of a running, finished or failed in-app install; null when idle. */
export function otaPhaseText(texts: UpdateTexts, state: UpdateState): string | null {
  switch (state.otaPhase) {
    case 'downloading': {
      const percent = progressPercent(state.otaProgress);
      return percent === null ? texts.downloading : texts.downloadingPercent(percent);
    }
    case 'installing':
      return texts.installing;
    case 'error':
      return state.otaError === 'save' ? texts.saveFailed : texts.installFailed;
    default:
      return null;
  }
}

export function isBusy(state: UpdateState): boolean {
  return state.otaPhase === 'downloading' || state.otaPhase === 'installing';
}
