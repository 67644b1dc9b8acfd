import { openSpeechSettings as hostSpeechSettings, type SpeechSettingsPage } from '../../bridge';
import { taskWorkspaceCopy } from '../../tasks/copy';
import type { ErrorLine } from './assistantPageModel';

interface ErrorAlertProps {
  error: ErrorLine;
  locale: string;
  openSpeechSettings?: (page: SpeechSettingsPage) => Promise<void>;
}

/** The page's error line, with a way to the system's speech settings a dictation error names. */
export function ErrorAlert({ error, locale, openSpeechSettings = hostSpeechSettings }: ErrorAlertProps) {
  if (!error.text) return null;
  return (
    <p role="alert" className="cloud-error">
      {error.text}
      {error.settings ? (
        <>
          {' '}
          <button
            type="button"
            onClick={() => void openSpeechSettings(error.settings!).catch(() => undefined)}
          >
            {error.settings === 'privacy'
              ? taskWorkspaceCopy(locale).openSpeechPrivacy
              : taskWorkspaceCopy(locale).openLanguageSettings}
          </button>
        </>
      ) : null}
    </p>
  );
}
