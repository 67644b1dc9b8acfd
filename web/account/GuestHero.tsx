// The account section's hero for a guest: sign-in, sign-up and password reset forms and the
// providers' sign-in buttons.

import { useEffect, useRef, useState } from 'react';
import { cloudErrorText, isCloudError, type SignedOutNotice as Notice } from '../cloud';
import { isDesktop } from '../bridge';
import { avatarInitials, visibleEmail } from './accountText';
import { copyText as t } from './periodText';
import { type HeroProps, NAME_MAX } from './accountPanelRules';
import { SignedOutNotice } from './SignedOutNotice';

type Mode = 'login' | 'signup' | 'reset';
export function GuestHero({
  heroRef,
  cloud,
  locale,
  ready,
  serverReady,
  busy,
  runPanelAction,
  carryNotice,
  signedOut = null,
}: HeroProps & {
  ready: boolean;
  serverReady: boolean;
  carryNotice(text: string): void;
  signedOut?: Notice | null;
}) {
  const [mode, setMode] = useState<Mode>('login');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [name, setName] = useState('');
  const [code, setCode] = useState('');
  const [codeSent, setCodeSent] = useState(false);
  const [browserSignIn, setBrowserSignIn] = useState(false);
  const [heroFeedback, setHeroFeedback] = useState('');
  // A failure shows under the control that started it: the form's button or the providers' buttons.
  // Kept as the failure and worded when shown, so it follows the language shown; a failure that said
  // there was no usable server is over once there is one.
  const [heroError, setHeroError] = useState<{ at: 'form' | 'providers'; failure: unknown } | null>(null);
  const formError = (failure: unknown) => setHeroError({ at: 'form', failure });
  const providerError = (failure: unknown) => setHeroError({ at: 'providers', failure });
  const shownError =
    heroError && !(serverReady && isCloudError(heroError.failure, 'server')) ? heroError : null;
  const desktop = isDesktop();
  // "Sign in again" fills in the signed-out account's address and puts the cursor in the password.
  const passwordField = useRef<HTMLInputElement | null>(null);
  const [signInAgain, setSignInAgain] = useState(0);
  useEffect(() => {
    if (signInAgain) passwordField.current?.focus();
  }, [signInAgain]);

  const switchMode = (next: Mode) => {
    setMode(next);
    setPassword('');
    setHeroFeedback('');
    setHeroError(null);
    if (next === 'login') setCodeSent(false);
  };

  const nameValid = mode !== 'signup' || (name.trim().length > 0 && [...name.trim()].length <= NAME_MAX);
  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    // Enter submits even while the button is disabled: a refused name never reaches the client.
    if (!nameValid) return;
    setHeroFeedback('');
    setHeroError(null);
    if (mode === 'signup') {
      const trimmed = name.trim();
      let confirmNeeded = false;
      const ok = await runPanelAction(
        async () => {
          confirmNeeded = !(await cloud.signup(email.trim(), password, trimmed));
        },
        undefined,
        formError,
      );
      if (ok && confirmNeeded) setHeroFeedback(t(locale, 'confirmationSent'));
    } else if (mode === 'reset' && codeSent) {
      // The verified code signs the user in, which replaces this hero and may rebuild the whole
      // panel for the new owner: the confirmation is carried to whichever panel that owner sees.
      const changed = t(locale, 'passwordChanged');
      const ok = await runPanelAction(
        async () => {
          await cloud.verifyPasswordReset(email.trim(), code, password);
          carryNotice(changed);
        },
        changed,
        formError,
      );
      if (ok) {
        setPassword('');
        setCode('');
        setCodeSent(false);
        setMode('login');
      }
    } else if (mode === 'reset') {
      const ok = await runPanelAction(() => cloud.resetPassword(email.trim()), undefined, formError);
      if (ok) {
        setCodeSent(true);
        setHeroFeedback(t(locale, 'resetSent'));
      }
    } else {
      const ok = await runPanelAction(() => cloud.login(email.trim(), password), undefined, formError);
      if (ok) setPassword('');
    }
  };

  const startOAuth = async (provider: 'google' | 'apple') => {
    setBrowserSignIn(true);
    setHeroError(null);
    await runPanelAction(() => cloud.oauth(provider), undefined, providerError);
    setBrowserSignIn(false);
  };

  const submitLabel = busy
    ? t(locale, 'working')
    : mode === 'signup'
      ? t(locale, 'signup')
      : mode === 'reset'
        ? codeSent
          ? t(locale, 'changePassword')
          : t(locale, 'reset')
        : t(locale, 'login');
  const otherModes = (['login', 'signup', 'reset'] as const).filter((m) => m !== mode);
  const modeLabel = { login: t(locale, 'login'), signup: t(locale, 'signup'), reset: t(locale, 'reset') };
  const showPassword = mode !== 'reset' || codeSent;

  return (
    <section
      ref={heroRef}
      tabIndex={-1}
      className="profile-card cloud-auth-layout"
      aria-label={t(locale, 'profileSection')}
    >
      <div className="profile-guest-header">
        <span className="profile-hero-avatar" aria-hidden="true">
          {avatarInitials('')}
        </span>
        <div>
          <h3>{t(locale, 'guestMode')}</h3>
          <p className="cloud-muted">{t(locale, 'guestBannerWarning')}</p>
        </div>
      </div>
      {signedOut && (
        <SignedOutNotice
          notice={signedOut}
          locale={locale}
          onSignInAgain={() => {
            switchMode('login');
            setEmail(visibleEmail(signedOut.email));
            setSignInAgain((count) => count + 1);
          }}
        />
      )}
      <div className="cloud-auth-main">
        <p className="cloud-connect-intro">{t(locale, 'connectPhone')}</p>
        <div className="cloud-provider-actions">
          {(['google', 'apple'] as const).map((provider) => (
            <button
              key={provider}
              type="button"
              disabled={busy || !ready || !desktop}
              onClick={() => void startOAuth(provider)}
            >
              {t(locale, provider)}
            </button>
          ))}
          {browserSignIn && (
            <button type="button" onClick={() => cloud.cancelOAuth()}>
              {t(locale, 'cancel')}
            </button>
          )}
        </div>
        {shownError?.at === 'providers' && (
          <p className="cloud-error" role="alert">
            {cloudErrorText(locale, shownError.failure)}
          </p>
        )}
        <p className="cloud-auth-divider">{t(locale, 'emailAlternative')}</p>
        <form className="cloud-form" onSubmit={(event) => void submit(event)}>
          {mode === 'signup' && (
            <label>
              <span>{t(locale, 'name')}</span>
              <input value={name} maxLength={NAME_MAX} onChange={(event) => setName(event.target.value)} />
            </label>
          )}
          <label>
            <span>{t(locale, 'email')}</span>
            <input
              type="email"
              required
              autoComplete="email"
              value={email}
              onChange={(event) => setEmail(event.target.value)}
            />
          </label>
          {mode === 'reset' && codeSent && (
            <label>
              <span>{t(locale, 'resetCode')}</span>
              <input
                inputMode="numeric"
                pattern="\d{6}"
                required
                value={code}
                onChange={(event) => setCode(event.target.value.replace(/\D/g, '').slice(0, 6))}
              />
            </label>
          )}
          {showPassword && (
            <label>
              <span>{mode === 'reset' ? t(locale, 'newPassword') : t(locale, 'password')}</span>
              <input
                ref={passwordField}
                type="password"
                required
                minLength={mode === 'login' ? 1 : 8}
                autoComplete={mode === 'login' ? 'current-password' : 'new-password'}
                value={password}
                onChange={(event) => setPassword(event.target.value)}
              />
            </label>
          )}
          <button type="submit" className="cloud-primary" disabled={busy || !ready || !nameValid}>
            {submitLabel}
          </button>
          {shownError?.at === 'form' && (
            <p className="cloud-error" role="alert">
              {cloudErrorText(locale, shownError.failure)}
            </p>
          )}
        </form>
        <p className="cloud-feedback live-idle" role="status">
          {heroFeedback}
        </p>
        <div className="cloud-actions">
          {otherModes.map((m) => (
            <button key={m} type="button" disabled={busy} onClick={() => switchMode(m)}>
              {modeLabel[m]}
            </button>
          ))}
        </div>
        {!desktop && (
          <>
            <p className="cloud-muted">{t(locale, 'oauthPreview')}</p>
            <p className="cloud-muted">{t(locale, 'previewAuth')}</p>
          </>
        )}
      </div>
    </section>
  );
}
