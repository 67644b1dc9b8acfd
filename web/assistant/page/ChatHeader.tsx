import { MascotImage } from '../../shell/kit';
import { copy } from './copy';
import styles from './AssistantPage.module.css';

interface ChatHeaderProps {
  locale: string;
  callName: string;
  busy: boolean;
  signedIn: boolean;
  consent: boolean;
  onSignIn?(): void;
}

/** The chat's heading with the mascot, and what to do first when the assistant cannot answer yet. */
export function ChatHeader({ locale, callName, busy, signedIn, consent, onSignIn }: ChatHeaderProps) {
  const gate = !signedIn
    ? { line: copy(locale, 'noLogin'), button: copy(locale, 'goSignIn') }
    : !consent
      ? { line: copy(locale, 'needConsent'), button: copy(locale, 'openSettings') }
      : null;
  return (
    <>
      <div className="cloud-chat-header">
        <span className="cloud-chat-avatar">
          <MascotImage mood={busy ? 'thinking' : 'idle'} />
        </span>
        <strong>{callName}</strong>
      </div>
      {gate ? (
        <div className={styles.gate}>
          <p className="cloud-muted">{gate.line}</p>
          <button type="button" className="cloud-primary" onClick={onSignIn}>
            {gate.button}
          </button>
        </div>
      ) : null}
    </>
  );
}
