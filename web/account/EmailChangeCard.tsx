// The card that asks the server to move the account to a new e-mail address.

import { useEffect, useRef, useState } from 'react';
import { cloudErrorText, type CloudUser } from '../cloud';
import { copyText as t } from './periodText';
import type { AccountCloud } from './accountCloud';
import { EMAIL_MAX, acceptableNewEmail, normalEmail } from './accountPanelRules';

export function EmailChangeCard({
  cloud,
  locale,
  user,
  busy,
}: {
  cloud: AccountCloud;
  locale: string;
  user: CloudUser;
  busy: boolean;
}) {
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState('');
  const [requested, setRequested] = useState('');
  const [working, setWorking] = useState(false);
  const workingRef = useRef(false);
  const [feedback, setFeedback] = useState('');
  const [error, setError] = useState('');
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const current = normalEmail(user.email);
  const newEmail = normalEmail(user.new_email);
  const pendingCandidate = newEmail || requested;
  const pending = pendingCandidate && pendingCandidate !== current ? pendingCandidate : '';
  const acceptable = acceptableNewEmail(typed, user.email);

  const finish = (address: string) => {
    setTyped('');
    setRequested('');
    setOpen(false);
    setFeedback(t(locale, 'emailChangeSuccess').replace('{email}', address));
  };

  const run = async (kind: 'submit' | 'check') => {
    if (workingRef.current || busy) return;
    const forUser = user.id;
    const shownBefore = current;
    const pendingBefore = pending;
    const address = normalEmail(typed);
    workingRef.current = true;
    setWorking(true);
    setFeedback('');
    setError('');
    try {
      const answer =
        kind === 'submit' ? await cloud.requestEmailChange(address) : await cloud.refreshAccountUser();
      if (!alive.current || cloud.getSnapshot().user?.id !== forUser) return;
      const answerEmail = normalEmail(answer.email);
      const stillPending = normalEmail(answer.new_email) !== '';
      const done =
        !stillPending &&
        (kind === 'submit'
          ? answerEmail === address
          : answerEmail !== shownBefore || (pendingBefore !== '' && answerEmail === pendingBefore));
      if (done) finish(answerEmail);
      else if (kind === 'submit') {
        setRequested(address);
        setTyped('');
        setOpen(false);
        setFeedback(t(locale, 'emailChangeInstructions'));
      } else setFeedback(t(locale, 'emailChangeUnchanged'));
    } catch (failure) {
      if (alive.current) setError(cloudErrorText(locale, failure));
    } finally {
      workingRef.current = false;
      if (alive.current) setWorking(false);
    }
  };

  // Coming back to the window after confirming in a mail program re-checks the address.
  const watching = open || pending !== '';
  const focusCheck = useRef(false);
  const latest = useRef({ current, user: user.id });
  useEffect(() => {
    latest.current = { current, user: user.id };
  });
  useEffect(() => {
    if (!watching) return;
    const onFocus = () => {
      if (focusCheck.current) return;
      focusCheck.current = true;
      // The client publishes the refreshed user before answering: compare with what was shown before the call.
      const before = latest.current;
      cloud
        .refreshAccountUser()
        .then(
          (answer) => {
            if (!alive.current) return;
            const address = normalEmail(answer.email);
            if (
              answer.id === before.user &&
              latest.current.user === before.user &&
              normalEmail(answer.new_email) === '' &&
              address !== before.current
            )
              finish(address);
          },
          () => undefined,
        )
        .finally(() => {
          focusCheck.current = false;
        });
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
    // finish only sets state
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [watching, cloud]);

  return (
    <div className="cloud-email-change">
      {pending && (
        <p className="cloud-email-pending">{t(locale, 'emailChangePending').replace('{email}', pending)}</p>
      )}
      {open ? (
        <form
          className="cloud-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (acceptable) void run('submit');
          }}
        >
          <p className="cloud-muted">{t(locale, 'emailChangePreserve')}</p>
          <p className="cloud-muted">{t(locale, 'emailChangeInstructions')}</p>
          <label>
            <span>{t(locale, 'emailChangeNew')}</span>
            <input
              type="email"
              required
              maxLength={EMAIL_MAX}
              value={typed}
              onChange={(event) => setTyped(event.target.value)}
            />
          </label>
          <div className="cloud-actions">
            <button type="submit" className="cloud-primary" disabled={!acceptable || working}>
              {working ? t(locale, 'working') : t(locale, 'emailChangeSubmit')}
            </button>
            <button
              type="button"
              onClick={() => {
                setOpen(false);
                setTyped('');
                setError('');
              }}
            >
              {t(locale, 'cancel')}
            </button>
          </div>
        </form>
      ) : (
        <div className="cloud-actions">
          <button type="button" onClick={() => setOpen(true)}>
            {t(locale, 'emailChange')}
          </button>
        </div>
      )}
      {watching && (
        <button type="button" className="cloud-email-check" onClick={() => void run('check')}>
          {t(locale, 'emailChangeCheck')}
        </button>
      )}
      <p className="live-idle" role="status">
        {feedback}
      </p>
      {error && (
        <p className="cloud-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
