// What the guest hero says after a sign-out the user did not ask for (another
// server was chosen, or the server no longer accepts the session): who was
// signed out, that their data stays on this computer under that account, and
// a button that brings them back to the sign-in form.

import type { SignedOutNotice as Notice } from '../cloud';
import { playerId, visibleEmail } from './accountText';
import { cloudServerText } from './serverText';
import styles from './SignedOutNotice.module.css';

export interface SignedOutNoticeProps {
  notice: Notice;
  locale: string;
  onSignInAgain(): void;
}

export function SignedOutNotice({ notice, locale, onSignInAgain }: SignedOutNoticeProps) {
  const account = visibleEmail(notice.email) || playerId(notice.userId);
  const why = notice.reason === 'serverChanged' ? 'signedOutServerChange' : 'signedOutRejected';
  return (
    <div className={styles.notice} role="status" data-testid="signed-out-notice">
      <p dir="auto">{cloudServerText(locale, why, { account })}</p>
      <p dir="auto">{cloudServerText(locale, 'dataStays')}</p>
      <div className="cloud-actions">
        <button type="button" className="cloud-primary" onClick={onSignInAgain}>
          {cloudServerText(locale, 'signInAgain')}
        </button>
      </div>
    </div>
  );
}
