// The account section of the settings page: the profile hero (guest sign-in
// forms or the signed-in profile), the period card, privacy and linked
// sign-in methods, cloud synchronisation, account deletion and AI consent.
// It reaches the backend only through the cloud client and the workspace only
// through the store. Each card is a file of its own beside this one.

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
  isCloudError,
  type CloudSnapshot,
} from '../cloud';
import { toDayKey } from '../model/dayKey';
import type { Account } from '../model/workspace';
import { prefersReducedMotion } from '../shell/kit/useReducedMotion';
import type { WorkspaceStore } from '../shell/store';
import { carryPanelNotice, useCarriedPanelNotice } from './AccountPanelNotice';
import { PeriodCard } from './PeriodCard';
import { ServerCard, type ServerCloud } from './ServerCard';
import { copyText as t } from './periodText';
import type { AccountCloud } from './accountCloud';
import type { PanelAction } from './accountPanelRules';
import { GuestHero } from './GuestHero';
import { SignedInHero } from './SignedInHero';
import { PrivacyCard } from './PrivacyCard';
import { SyncCard } from './SyncCard';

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

/**
 * Whether the snapshot's failure is already said better on the panel: by the
 * server card (the server's certificate changed, or it does not answer) or by
 * the notice of a sign-out the user did not ask for.
 */
function saidElsewhere(snapshot: CloudSnapshot): boolean {
  if (snapshot.error === 'server') return snapshot.server !== undefined && snapshot.server.status !== 'ready';
  return snapshot.error === 'auth' && Boolean(snapshot.signedOut);
}

/** How the panel brings a part of itself into view: at once when the user asks for reduced motion. */
function scrollBehavior(): ScrollBehavior {
  return prefersReducedMotion() ? 'auto' : 'smooth';
}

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
  // The failure itself, worded when shown: in the language shown then, and dropped once it is over.
  const [error, setError] = useState<{ failure: unknown } | null>(null);
  // Counts the panel's own failed actions: each one brings the error line into view.
  const [failures, setFailures] = useState(0);
  const [deleteText, setDeleteText] = useState({ user: userKey, text: '' });
  // The owner this panel was made for: a confirmation carried across a rebuild lands on that owner's panel.
  const [panelOwner] = useState(() => store.getSnapshot().data.owner);
  useCarriedPanelNotice(cloud, panelOwner, setFeedback);
  const carryNotice = useCallback(
    (text: string) => carryPanelNotice(cloud, store.getSnapshot().data.owner, text),
    [cloud, store],
  );

  const runPanelAction: PanelAction = useCallback(async (action, successText, showError) => {
    if (busyRef.current) return false;
    busyRef.current = true;
    setBusy(true);
    setFeedback('');
    setError(null);
    try {
      await action();
      if (successText) setFeedback(successText);
      return true;
    } catch (failure) {
      if (showError) showError(failure);
      else {
        setError({ failure });
        setFailures((count) => count + 1);
      }
      return false;
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }, []);
  const serverReady = snapshot.server?.status === 'ready';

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
    hero.scrollIntoView?.({ block: 'start', behavior: scrollBehavior() });
  }, [profileFocusRequest]);

  // The error line stands at the end of the panel, far below the sign-in buttons and forms: the
  // user who just pressed one would see nothing happen unless it is brought into view.
  const errorRef = useRef<HTMLParagraphElement | null>(null);
  useEffect(() => {
    if (!failures) return;
    errorRef.current?.scrollIntoView?.({ block: 'nearest', behavior: scrollBehavior() });
  }, [failures]);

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
  // A failure that said there was no usable server is over once there is one.
  const errorLine =
    error && !(serverReady && isCloudError(error.failure, 'server'))
      ? cloudErrorText(locale, error.failure)
      : snapshot.error && !saidElsewhere(snapshot)
        ? cloudErrorText(locale, snapshot.error)
        : '';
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
    server && serverCloud ? (
      <ServerCard key="server" cloud={serverCloud} server={server} locale={locale} />
    ) : null;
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
          serverReady={serverReady}
          busy={busy}
          runPanelAction={runPanelAction}
          carryNotice={carryNotice}
          signedOut={snapshot.signedOut}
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
        <p ref={errorRef} className="cloud-error" role="alert">
          {errorLine}
        </p>
      )}
    </section>
  );
}
