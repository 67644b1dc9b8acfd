import { Download, X } from 'lucide-react';
import { useId } from 'react';
import { useNow } from '../store';
import { isBusy, otaPhaseText } from './otaTexts';
import { useUpdateServices } from './services';
import { updateTexts } from './texts';
import { updateBannerStatus, progressPercent } from './updateStore';
import { useUpdateState } from './useUpdateState';
import { PROGRAM_VERSION } from './versions';

export interface UpdateViewProps {
  locale: string;
  /** waits for the workspace to be saved, then opens the address in the browser */
  onDownload: (url: string) => void;
  /** saves the workspace; answers whether everything was saved */
  onBeforeInstall: () => Promise<boolean>;
}

/** The update banner of the today page. */
export function UpdateBanner({ locale, onDownload, onBeforeInstall }: UpdateViewProps) {
  const { updates } = useUpdateServices();
  const state = useUpdateState();
  const now = useNow();
  const titleId = useId();
  const texts = updateTexts(locale);
  const { status, otaReady } = updateBannerStatus(state);
  const busy = isBusy(state);

  if (status.kind === 'current') return null;
  const snoozed =
    state.snooze !== null && state.snooze.version === status.version && now < state.snooze.until;
  if (!busy && status.kind === 'available' && snoozed) return null;

  const required = status.kind === 'required';
  const title = required ? texts.requiredTitle(status.version) : texts.availableTitle(status.version);
  const guidance = otaReady
    ? (otaPhaseText(texts, state) ?? texts.inApp)
    : state.platform === 'macos'
      ? texts.macInstaller
      : texts.installer;
  const line = (required ? texts.unsupported(PROGRAM_VERSION) : '') + guidance;

  let installLabel = texts.updateNow;
  if (state.otaPhase === 'downloading') {
    const percent = progressPercent(state.otaProgress);
    installLabel = percent === null ? texts.downloadingButton : `${percent}%`;
  } else if (state.otaPhase === 'installing') installLabel = texts.installingButton;
  else if (state.otaPhase === 'error') installLabel = texts.retry;

  return (
    <aside
      className={`desktop-remote-notice desktop-update-notice${required ? ' is-warning' : ''}`}
      aria-labelledby={titleId}
    >
      <Download size={20} aria-hidden="true" />
      <div>
        <strong id={titleId}>
          <bdi>{title}</bdi>
        </strong>
        <span>
          <bdi>{line}</bdi>
        </span>
      </div>
      {otaReady ? (
        <>
          <button
            type="button"
            className="primary"
            disabled={busy}
            onClick={() => void updates.installOtaUpdate(onBeforeInstall)}
          >
            {installLabel}
          </button>
          {state.otaPhase === 'error' && (
            <button type="button" onClick={() => onDownload(status.url)}>
              {texts.downloadManually}
            </button>
          )}
        </>
      ) : (
        <button type="button" className="primary" onClick={() => onDownload(status.url)}>
          {texts.downloadUpdate}
        </button>
      )}
      {!required && !busy && (
        <button
          type="button"
          aria-label={texts.remindTomorrow}
          title={texts.remindTomorrow}
          onClick={() => updates.snoozeUpdate(status.version, now)}
        >
          <X size={18} aria-hidden="true" />
        </button>
      )}
    </aside>
  );
}
