import { Download, RefreshCw } from 'lucide-react';
import { isBusy, otaPhaseText } from './otaTexts';
import { useUpdateServices } from './services';
import { updateTexts } from './texts';
import type { UpdateViewProps } from './UpdateBanner';
import { updateBannerStatus } from './updateStore';
import { useUpdateState } from './useUpdateState';

/** The update row of the settings page's about block; it ignores the snooze. */
export function UpdatePanel({ locale, onDownload, onBeforeInstall }: UpdateViewProps) {
  const { updates } = useUpdateServices();
  const state = useUpdateState();
  if (!state.platform) return null;
  const texts = updateTexts(locale);
  const { status, otaReady } = updateBannerStatus(state);
  const busy = isBusy(state);

  let line = otaPhaseText(texts, state);
  if (line === null) {
    if (state.checking) line = texts.checking;
    else if (status.kind === 'current') {
      if (state.failed) line = texts.checkFailed;
      else if (state.release !== null || state.otaUpdate !== null) line = texts.upToDate;
      else line = '';
    } else {
      line = otaReady ? texts.readyToInstall(status.version) : texts.readyToDownload(status.version);
    }
  }

  return (
    <div className="desktop-update-settings">
      <p role="status" dir="auto">
        {line}
      </p>
      {status.kind === 'current' ? (
        <button type="button" disabled={state.checking} onClick={() => void updates.checkForUpdates(true)}>
          <RefreshCw size={16} aria-hidden="true" />
          {texts.checkForUpdates}
        </button>
      ) : otaReady ? (
        <>
          <button
            type="button"
            className="primary"
            disabled={busy}
            onClick={() => void updates.installOtaUpdate(onBeforeInstall)}
          >
            <Download size={16} aria-hidden="true" />
            {state.otaPhase === 'error' ? texts.retry : texts.updateNow}
          </button>
          {state.otaPhase === 'error' && (
            <button type="button" onClick={() => onDownload(status.url)}>
              {texts.downloadManually}
            </button>
          )}
        </>
      ) : (
        <button type="button" className="primary" onClick={() => onDownload(status.url)}>
          <Download size={16} aria-hidden="true" />
          {texts.downloadUpdate}
        </button>
      )}
    </div>
  );
}
