// The account section of the settings page: the profile hero (guest sign-in
// forms or the signed-in profile), the period card, privacy and linked
// sign-in methods, cloud synchronisation, account deletion and AI consent.
// It reaches the backend only through the cloud client and the workspace only
// through the store.

import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import {
  cloudAttachmentMembers,
  CloudAttachmentStorageCard,
  cloudErrorText,
  type CloudSnapshot,
  type CloudUser,
} from '../cloud';
import { toDayKey } from '../model/dayKey';
import type { Account } from '../model/workspace';
import type { WorkspaceStore } from '../shell/store';
import { isDesktop } from '../shell/bridge';
import { translate } from '../shell/i18n';
import { avatarInitials, linkedProviders, playerId, visibleEmail } from './accountText';
import { carryPanelNotice, useCarriedPanelNotice } from './AccountPanelNotice';
import { PeriodCard, type Gender } from './PeriodCard';
import { ServerCard, type ServerCloud } from './ServerCard';
import { copyText as t } from './periodText';

/** The cloud client's members this page calls. */
export interface AccountCloud {
  getSnapshot(): CloudSnapshot;
  subscribe(listener: () => void): () => void;
  reachableUrl(url: string): string;
  login(email: string, password: string): Promise<void>;
  signup(email: string, password: string, displayName: string): Promise<boolean>;
  resetPassword(email: string): Promise<void>;
  verifyPasswordReset(email: string, code: string, newPassword: string): Promise<void>;
  oauth(provider: 'google' | 'apple'): Promise<void>;
  cancelOAuth(): boolean;
  logout(): Promise<void>;
  requestEmailChange(newEmail: string): Promise<CloudUser>;
  refreshAccountUser(): Promise<CloudUser>;
  updateProfile(name: string): Promise<void>;
  fetchProfileAvatar(): Promise<string | null>;
  uploadAvatar(file: Blob): Promise<string>;
  removeAvatar(): Promise<void>;
  getPresencePrivacy?(): Promise<{ supported: boolean; hidden: boolean }>;
  setPresenceHidden(hidden: boolean): Promise<boolean>;
  fetchMyGender?(): Promise<{ available: boolean; gender: Gender | null }>;
  setMyGender?(gender: Gender | null): Promise<unknown>;
  deleteAccount(): Promise<void>;
  setAIConsent(on: boolean): void;
  setCloudSync(on: boolean): Promise<void>;
  sync(force?: boolean): Promise<void>;
  /** The run-time server's members; absent where the server is fixed. */
  chooseServer?: ServerCloud['chooseServer'];
  confirmServerCertificate?: ServerCloud['confirmServerCertificate'];
  lookUpServer?: ServerCloud['lookUpServer'];
}

export interface AccountPanelProps {
  cloud: AccountCloud;
  store: WorkspaceStore;
  locale: string;
  profileFocusRequest?: number;
  hidePeriod?: boolean;
  /** the attachment storage card shown under the sync card while sync is on; the client's own by default */
  storageCard?: ReactNode;
  /** today's day, for the period card; the local calendar day by default */
  today?: string;
}

export const NAME_MAX = 30;
export const EMAIL_MAX = 254;
export const AVATAR_MAX_BYTES = 15_728_640;
export const AVATAR_TYPES = ['image/jpeg', 'image/png', 'image/webp'];
const AVATAR_URL_MAX = 2048;
const COPIED_MS = 2000;
const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

type PanelAction = (action: () => Promise<unknown>, successText?: string) => Promise<boolean>;

/** An https picture address of at most 2,048 characters, else null. */
export function usableAvatarUrl(url: unknown): string | null {
  if (typeof url !== 'string' || url.length === 0 || url.length > AVATAR_URL_MAX) return null;
  try {
    return new URL(url).protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

export function isAcceptableAvatar(file: { type: string; size: number }): boolean {
  return AVATAR_TYPES.includes(file.type) && file.size > 0 && file.size <= AVATAR_MAX_BYTES;
}

const normalEmail = (value: unknown) => (typeof value === 'string' ? value.trim().toLowerCase() : '');

/** Whether a typed address may be requested as the new address of a user currently at `current`. */
export function acceptableNewEmail(typed: string, current: unknown): boolean {
  const address = normalEmail(typed);
  return address.length <= EMAIL_MAX && EMAIL_SHAPE.test(address) && address !== normalEmail(current);
}

const metaText = (user: CloudUser, key: string) => {
  const value = user.user_metadata?.[key];
  return typeof value === 'string' ? value : '';
};

export function AccountPanel({
  cloud,
  store,
  locale,
  profileFocusRequest = 0,
  hidePeriod = false,
  storageCard,
  today,
}: AccountPanelProps) {
  const snapshot = useSyncExternalStore(cloud.subscribe, cloud.getSnapshot);
  const workspace = useSyncExternalStore(store.subscribe, store.getSnapshot).data;
  const account: Account | undefined = workspace.accounts[workspace.owner];
  const user = snapshot.user;
  const userKey = user?.id ?? 'guest';

  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [feedback, setFeedback] = useState('');
  const [error, setError] = useState('');
  const [deleteText, setDeleteText] = useState({ user: userKey, text: '' });
  // The owner this panel was made for: a confirmation carried across a rebuild lands on that owner's panel.
  const [panelOwner] = useState(() => store.getSnapshot().data.owner);
  useCarriedPanelNotice(cloud, panelOwner, setFeedback);
  const carryNotice = useCallback(
    (text: string) => carryPanelNotice(cloud, store.getSnapshot().data.owner, text),
    [cloud, store],
  );

  const runPanelAction: PanelAction = useCallback(
    async (action, successText) => {
      if (busyRef.current) return false;
      busyRef.current = true;
      setBusy(true);
      setFeedback('');
      setError('');
      try {
        await action();
        if (successText) setFeedback(successText);
        return true;
      } catch (failure) {
        setError(cloudErrorText(locale, failure));
        return false;
      } finally {
        busyRef.current = false;
        setBusy(false);
      }
    },
    [locale],
  );

  const updateCurrentAccount = useCallback(
    (change: (current: Account) => Account) =>
      store.update((doc) => {
        const current = doc.accounts[doc.owner];
        if (!current) return doc;
        const next = change(current);
        return next === current ? doc : { ...doc, accounts: { ...doc.accounts, [doc.owner]: next } };
      }),
    [store],
  );

  // Focus request from the window (the sidebar's account entry).
  const heroRef = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (!profileFocusRequest) return;
    const hero = heroRef.current;
    if (!hero) return;
    hero.focus({ preventScroll: true });
    const reduced =
      typeof window.matchMedia === 'function' &&
      window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    hero.scrollIntoView?.({ block: 'start', behavior: reduced ? 'auto' : 'smooth' });
  }, [profileFocusRequest]);

  // The attachment operations exist on the real client (which carries its core), not on stand-ins.
  const attachmentMembers = useMemo(
    () =>
      'core' in cloud
        ? cloudAttachmentMembers(cloud as unknown as Parameters<typeof cloudAttachmentMembers>[0])
        : null,
    [cloud],
  );
  const syncOn = account?.cloudSyncEnabled !== false;
  const typedDelete = deleteText.user === userKey ? deleteText.text : '';
  const errorLine = error || (snapshot.error ? cloudErrorText(locale, snapshot.error) : '');
  // The server card comes first while there is no usable server: nothing else here works without one.
  const server = snapshot.server;
  const serverCloud: ServerCloud | null =
    cloud.chooseServer && cloud.confirmServerCertificate && cloud.lookUpServer
      ? {
          chooseServer: (typed) => cloud.chooseServer!(typed),
          confirmServerCertificate: (fingerprint) => cloud.confirmServerCertificate!(fingerprint),
          lookUpServer: () => cloud.lookUpServer!(),
        }
      : null;
  const serverCard =
    server && serverCloud ? <ServerCard key="server" cloud={serverCloud} server={server} locale={locale} /> : null;
  const serverFirst = server !== undefined && server.status !== 'ready';

  return (
    <section className="cloud-panel" aria-labelledby="account-panel-heading">
      <h2 className="page-heading" id="account-panel-heading">
        {t(locale, 'account')}
      </h2>

      {serverCard && serverFirst && serverCard}

      {user ? (
        <SignedInHero
          key={`hero-${userKey}`}
          heroRef={heroRef}
          cloud={cloud}
          locale={locale}
          user={user}
          snapshot={snapshot}
          busy={busy}
          runPanelAction={runPanelAction}
        />
      ) : (
        <GuestHero
          key={`hero-${userKey}`}
          heroRef={heroRef}
          cloud={cloud}
          locale={locale}
          ready={snapshot.ready}
          busy={busy}
          runPanelAction={runPanelAction}
          carryNotice={carryNotice}
        />
      )}

      {serverCard && !serverFirst && serverCard}

      {!hidePeriod && (
        <PeriodCard
          key={`period-${userKey}`}
          account={account}
          user={user}
          locale={locale}
          today={today ?? toDayKey(new Date())}
          onUpdateAccount={updateCurrentAccount}
          onSyncGender={cloud.setMyGender ? (gender) => cloud.setMyGender!(gender) : undefined}
          onFetchGender={cloud.fetchMyGender ? () => cloud.fetchMyGender!() : undefined}
        />
      )}

      {user && (
        <PrivacyCard key={`privacy-${userKey}`} cloud={cloud} locale={locale} user={user} busy={busy} />
      )}

      {user && (
        <section className="profile-card cloud-sync-card" aria-labelledby="cloud-sync-heading">
          <SyncCard
            locale={locale}
            snapshot={snapshot}
            syncOn={syncOn}
            busy={busy}
            onSwitch={(on) => void runPanelAction(() => cloud.setCloudSync(on))}
            onSync={() => void runPanelAction(() => cloud.sync())}
          />
        </section>
      )}
      {user && syncOn && (storageCard || attachmentMembers) && (
        // The storage card brings no frame of its own: it sits in one like the cards around it.
        <div className="profile-card">
          {storageCard ?? (
            <CloudAttachmentStorageCard cloud={attachmentMembers!} snapshot={snapshot} locale={locale} />
          )}
        </div>
      )}

      {user && (
        <details className="profile-card">
          <summary>{t(locale, 'deleteAccount')}</summary>
          <p className="cloud-muted">{t(locale, 'deleteHint')}</p>
          <label className="cloud-form">
            <span>{t(locale, 'typeDelete')}</span>
            <input
              autoComplete="off"
              value={typedDelete}
              onChange={(event) => setDeleteText({ user: userKey, text: event.target.value })}
            />
          </label>
          <button
            type="button"
            className="cloud-danger"
            disabled={typedDelete !== 'DELETE' || busy}
            onClick={() => void runPanelAction(() => cloud.deleteAccount())}
          >
            {t(locale, 'deleteAccount')}
          </button>
        </details>
      )}

      <div className="cloud-consent">
        <label className="cloud-switch">
          <input
            type="checkbox"
            role="switch"
            checked={account?.aiConsent === true}
            onChange={(event) => cloud.setAIConsent(event.target.checked)}
          />
          <span>{t(locale, 'consent')}</span>
        </label>
        <p className="cloud-muted">{t(locale, 'consentSummary')}</p>
        <details className="cloud-consent-details">
          <summary>{t(locale, 'consentDetails')}</summary>
          <p style={{ whiteSpace: 'pre-line' }}>{t(locale, 'consentHint')}</p>
        </details>
      </div>

      <div role="status">{feedback && <p className="cloud-feedback">{feedback}</p>}</div>
      {errorLine && (
        <p className="cloud-error" role="alert">
          {errorLine}
        </p>
      )}
    </section>
  );
}

// --- guest -------------------------------------------------------------------------------------

type Mode = 'login' | 'signup' | 'reset';

interface HeroProps {
  heroRef: React.RefObject<HTMLElement | null>;
  cloud: AccountCloud;
  locale: string;
  busy: boolean;
  runPanelAction: PanelAction;
}

function GuestHero({
  heroRef,
  cloud,
  locale,
  ready,
  busy,
  runPanelAction,
  carryNotice,
}: HeroProps & { ready: boolean; carryNotice(text: string): void }) {
  const [mode, setMode] = useState<Mode>('login');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [name, setName] = useState('');
  const [code, setCode] = useState('');
  const [codeSent, setCodeSent] = useState(false);
  const [browserSignIn, setBrowserSignIn] = useState(false);
  const [heroFeedback, setHeroFeedback] = useState('');
  const desktop = isDesktop();

  const switchMode = (next: Mode) => {
    setMode(next);
    setPassword('');
    setHeroFeedback('');
    if (next === 'login') setCodeSent(false);
  };

  const nameValid = mode !== 'signup' || (name.trim().length > 0 && [...name.trim()].length <= NAME_MAX);
  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    // Enter submits even while the button is disabled: a refused name never reaches the client.
    if (!nameValid) return;
    setHeroFeedback('');
    if (mode === 'signup') {
      const trimmed = name.trim();
      let confirmNeeded = false;
      const ok = await runPanelAction(async () => {
        confirmNeeded = !(await cloud.signup(email.trim(), password, trimmed));
      });
      if (ok && confirmNeeded) setHeroFeedback(t(locale, 'confirmationSent'));
    } else if (mode === 'reset' && codeSent) {
      // The verified code signs the user in, which replaces this hero and may rebuild the whole
      // panel for the new owner: the confirmation is carried to whichever panel that owner sees.
      const changed = t(locale, 'passwordChanged');
      const ok = await runPanelAction(async () => {
        await cloud.verifyPasswordReset(email.trim(), code, password);
        carryNotice(changed);
      }, changed);
      if (ok) {
        setPassword('');
        setCode('');
        setCodeSent(false);
        setMode('login');
      }
    } else if (mode === 'reset') {
      const ok = await runPanelAction(() => cloud.resetPassword(email.trim()));
      if (ok) {
        setCodeSent(true);
        setHeroFeedback(t(locale, 'resetSent'));
      }
    } else {
      const ok = await runPanelAction(() => cloud.login(email.trim(), password));
      if (ok) setPassword('');
    }
  };

  const startOAuth = async (provider: 'google' | 'apple') => {
    setBrowserSignIn(true);
    await runPanelAction(() => cloud.oauth(provider));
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
        </form>
        {heroFeedback && (
          <p className="cloud-feedback" role="status">
            {heroFeedback}
          </p>
        )}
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

// --- signed in ---------------------------------------------------------------------------------

function SignedInHero({
  heroRef,
  cloud,
  locale,
  user,
  snapshot,
  busy,
  runPanelAction,
}: HeroProps & { user: CloudUser; snapshot: CloudSnapshot }) {
  const displayName = metaText(user, 'display_name') || metaText(user, 'full_name');
  const emailShown = visibleEmail(user.email);
  const id = playerId(user.id);
  const initials = avatarInitials([displayName, emailShown, id].find((v) => v.trim() !== '') ?? '');

  const [editedName, setEditedName] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [copyError, setCopyError] = useState('');
  const [uploading, setUploading] = useState(false);
  const [avatarFeedback, setAvatarFeedback] = useState('');
  const [avatarError, setAvatarError] = useState('');
  const [failedAvatar, setFailedAvatar] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // The avatar address, once per user, when the snapshot has not determined it.
  const avatarAsked = useRef(false);
  useEffect(() => {
    if (avatarAsked.current || snapshot.avatarUrl !== null) return;
    avatarAsked.current = true;
    cloud.fetchProfileAvatar().catch(() => undefined);
  }, [cloud, snapshot.avatarUrl]);

  const usable = usableAvatarUrl(snapshot.avatarUrl);
  const picture = usable ? cloud.reachableUrl(usable) : null;
  const showPicture = picture !== null && picture !== failedAvatar;

  const stillHere = (forUser: string) => alive.current && cloud.getSnapshot().user?.id === forUser;

  const avatarAction = async (action: () => Promise<unknown>, success: string) => {
    if (uploading || busy) return;
    const forUser = user.id;
    setUploading(true);
    setAvatarFeedback('');
    setAvatarError('');
    try {
      await action();
      if (!stillHere(forUser)) return;
      setFailedAvatar(null);
      setAvatarFeedback(success);
    } catch (failure) {
      if (!stillHere(forUser)) return;
      const code = (failure as { code?: unknown })?.code;
      setAvatarError(code === 'invalid' ? t(locale, 'avatarInvalid') : cloudErrorText(locale, failure));
    } finally {
      if (alive.current) setUploading(false);
    }
  };

  const pickedFile = (file: File | undefined) => {
    if (fileInput.current) fileInput.current.value = '';
    if (!file) return;
    if (!isAcceptableAvatar(file)) {
      setAvatarFeedback('');
      setAvatarError(t(locale, 'avatarInvalid'));
      return;
    }
    void avatarAction(() => cloud.uploadAvatar(file), t(locale, 'avatarUpdated'));
  };

  const copyId = async () => {
    const forUser = user.id;
    setCopyError('');
    try {
      if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
      await navigator.clipboard.writeText(id);
    } catch {
      if (alive.current) setCopyError(t(locale, 'copyFailed'));
      return;
    }
    if (!alive.current) return;
    setCopied(true);
    setTimeout(() => {
      if (stillHere(forUser)) setCopied(false);
    }, COPIED_MS);
  };

  const nameShown = editedName ?? displayName;
  const nameValid = nameShown.trim().length > 0 && [...nameShown.trim()].length <= NAME_MAX;
  const saveName = async (event: React.FormEvent) => {
    event.preventDefault();
    if (!nameValid) return;
    const ok = await runPanelAction(() => cloud.updateProfile(nameShown.trim()), t(locale, 'nameSaved'));
    if (ok && alive.current) setEditedName(null);
  };

  const avatarDisabled = busy || uploading;

  return (
    <section ref={heroRef} tabIndex={-1} className="profile-card" aria-label={t(locale, 'profileSection')}>
      <div className="profile-hero-identity">
        <button
          type="button"
          className="profile-hero-avatar-btn"
          aria-label={t(locale, 'changeAvatar')}
          disabled={avatarDisabled}
          onClick={() => fileInput.current?.click()}
        >
          {showPicture ? (
            <img
              className="profile-hero-avatar-img"
              src={picture}
              alt=""
              onError={() => setFailedAvatar(picture)}
            />
          ) : (
            <span className="profile-hero-avatar" data-testid="avatar-initials">
              {initials}
            </span>
          )}
        </button>
        <div className="profile-hero-meta">
          <h3>{displayName || emailShown || id}</h3>
          <div className="profile-hero-badges">
            <span>{emailShown || t(locale, 'noVisibleEmail')}</span>
          </div>
          <div className="profile-id-row">
            <span>{t(locale, 'playerIdLabel')}: </span>
            <span className="profile-player-id">{id}</span>
            <button
              type="button"
              className="profile-copy-btn"
              aria-label={copied ? t(locale, 'copiedBadge') : t(locale, 'copyPlayerId')}
              onClick={() => void copyId()}
            >
              {copied ? t(locale, 'copiedBadge') : t(locale, 'copy')}
            </button>
            <span className="cloud-muted" role="status" aria-live="polite">
              {copied ? t(locale, 'copiedBadge') : ''}
            </span>
          </div>
          {copyError && (
            <p className="cloud-error" role="alert">
              {copyError}
            </p>
          )}
        </div>
      </div>
      <div className="profile-avatar-actions">
        <input
          ref={fileInput}
          type="file"
          accept={AVATAR_TYPES.join(',')}
          hidden
          data-testid="avatar-file"
          onChange={(event) => pickedFile(event.target.files?.[0])}
        />
        <button type="button" disabled={avatarDisabled} onClick={() => fileInput.current?.click()}>
          {uploading ? t(locale, 'avatarUploading') : t(locale, 'changeAvatar')}
        </button>
        {snapshot.avatarUrl && (
          <button
            type="button"
            disabled={avatarDisabled}
            onClick={() => void avatarAction(() => cloud.removeAvatar(), t(locale, 'avatarRemoved'))}
          >
            {t(locale, 'removeAvatar')}
          </button>
        )}
        {avatarFeedback && <span role="status">{avatarFeedback}</span>}
        {avatarError && (
          <span className="cloud-error" role="alert">
            {avatarError}
          </span>
        )}
      </div>
      <div className="cloud-actions">
        <button type="button" onClick={() => void runPanelAction(() => cloud.logout())}>
          {t(locale, 'logout')}
        </button>
      </div>
      <EmailChangeCard key={user.id} cloud={cloud} locale={locale} user={user} busy={busy} />
      <form className="cloud-inline-form" onSubmit={(event) => void saveName(event)}>
        <label>
          <span>{t(locale, 'name')}</span>
          <input
            required
            maxLength={NAME_MAX}
            value={nameShown}
            onChange={(event) => setEditedName(event.target.value)}
          />
        </label>
        <button type="submit" disabled={busy || !nameValid}>
          {t(locale, 'profile')}
        </button>
      </form>
    </section>
  );
}

function EmailChangeCard({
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
      {feedback && <p role="status">{feedback}</p>}
      {error && (
        <p className="cloud-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

// --- privacy -----------------------------------------------------------------------------------

type PresenceState = 'loading' | 'unsupported' | 'normal' | 'error';

function PrivacyCard({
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
  const [state, setState] = useState<PresenceState>(cloud.getPresencePrivacy ? 'loading' : 'unsupported');
  const [hidden, setHidden] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [reload, setReload] = useState(0);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (!cloud.getPresencePrivacy) return;
    let live = true;
    cloud.getPresencePrivacy().then(
      (answer) => {
        if (!live) return;
        if (answer.supported) {
          setHidden(answer.hidden === true);
          setState('normal');
        } else setState('unsupported');
      },
      () => {
        if (live) setState('error');
      },
    );
    return () => {
      live = false;
    };
  }, [cloud, reload]);

  const toggle = async (value: boolean) => {
    const previous = hidden;
    setHidden(value);
    setSaving(true);
    setError('');
    try {
      const stored = await cloud.setPresenceHidden(value);
      if (alive.current) setHidden(stored === true);
    } catch (failure) {
      if (!alive.current) return;
      setHidden(previous);
      setError(cloudErrorText(locale, failure));
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  return (
    <section className="profile-card privacy-linked-section" aria-labelledby="privacy-heading">
      <h3 className="profile-card-heading" id="privacy-heading">
        {t(locale, 'privacyAndLinked')}
      </h3>
      <div className="privacy-presence-block">
        {state === 'loading' && <p className="privacy-presence-loading">{t(locale, 'presenceLoading')}</p>}
        {state === 'error' && (
          <p className="privacy-presence-error">
            {t(locale, 'presenceLoadFailed')}{' '}
            <button
              type="button"
              onClick={() => {
                setState('loading');
                setReload((n) => n + 1);
              }}
            >
              {t(locale, 'retry')}
            </button>
          </p>
        )}
        {state === 'normal' && (
          <label className="cloud-switch">
            <input
              type="checkbox"
              role="switch"
              checked={hidden}
              disabled={saving || busy}
              onChange={(event) => void toggle(event.target.checked)}
            />
            <span>
              {translate(locale, 'friendSharing.hideOnlineTitle', 'Hide online status from friends')}
              <small className="cloud-muted">
                {' '}
                {translate(
                  locale,
                  'friendSharing.hideOnlineDesc',
                  'Appear offline in friend lists and shared tasks.',
                )}
              </small>
            </span>
          </label>
        )}
        {error && (
          <p className="cloud-error" role="alert">
            {error}
          </p>
        )}
      </div>
      <div className="privacy-linked-header">
        <h4>{t(locale, 'linkedAccountsTitle')}</h4>
      </div>
      <ul className="privacy-linked-grid" style={{ listStyle: 'none', padding: 0, margin: 0 }}>
        {linkedProviders(user, locale).map((provider) => (
          <li
            key={provider.id}
            data-provider={provider.id}
            className={`provider-pill${provider.linked || provider.current ? ' is-linked' : ''}`}
          >
            <span>{provider.label}</span>
            <span>
              {provider.current
                ? t(locale, 'statusCurrent')
                : provider.linked
                  ? t(locale, 'statusLinked')
                  : t(locale, 'statusUnlinked')}
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

// --- sync --------------------------------------------------------------------------------------

function SyncCard({
  locale,
  snapshot,
  syncOn,
  busy,
  onSwitch,
  onSync,
}: {
  locale: string;
  snapshot: CloudSnapshot;
  syncOn: boolean;
  busy: boolean;
  onSwitch(on: boolean): void;
  onSync(): void;
}) {
  const status =
    snapshot.sync === 'syncing'
      ? t(locale, 'syncing')
      : snapshot.sync === 'error'
        ? t(locale, 'syncFailed')
        : syncOn && snapshot.lastSync
          ? t(locale, 'syncReady')
          : syncOn
            ? t(locale, 'syncPending')
            : t(locale, 'syncDisabled');
  const icon = snapshot.sync === 'syncing' ? '⟳' : snapshot.sync === 'error' || !syncOn ? '⚠' : '✓';
  let lastSync = '';
  if (snapshot.lastSync) {
    const when = new Date(snapshot.lastSync);
    if (!Number.isNaN(when.getTime())) {
      try {
        lastSync = new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(when);
      } catch {
        lastSync = when.toLocaleString();
      }
    }
  }
  return (
    <>
      <h3 className="cloud-sync-heading" id="cloud-sync-heading">
        {t(locale, 'cloudSync')}
      </h3>
      <p className="cloud-sync-status" role="status">
        <span aria-hidden="true">{icon}</span> {status}
      </p>
      <label className="cloud-switch">
        <input
          type="checkbox"
          role="switch"
          checked={syncOn}
          disabled={busy}
          onChange={(event) => onSwitch(event.target.checked)}
        />
        <span>{t(locale, 'enableSync')}</span>
      </label>
      {/* The line keeps its place before the first sync: the account's first cycle ends while the
          user is on this page, and a line appearing then would push the AI consent switch below
          away from under the pointer, losing the click aimed at it. */}
      <p className="cloud-muted" aria-hidden={lastSync ? undefined : true}>
        {lastSync ? `${t(locale, 'synced')}: ${lastSync}` : '\u00a0'}
      </p>
      <button
        type="button"
        className="cloud-primary"
        disabled={busy || snapshot.sync === 'syncing' || !syncOn}
        onClick={onSync}
      >
        {snapshot.sync === 'error' ? t(locale, 'retrySync') : t(locale, 'sync')}
      </button>
    </>
  );
}
