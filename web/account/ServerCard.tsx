// The server setting of the account page: the address of the cloud server,
// what the program found there, and the certificate confirmation. A server
// whose certificate no authority vouches for shows its SHA-256 fingerprint to
// compare with the one the server printed at its start; only after the user
// says they match is exactly that certificate trusted. A changed certificate
// is refused until the user reviews it here. While no server is found the
// client looks again on its own, and the card says when it found one.

import { useState } from 'react';
import { DesktopCloudError, ServerAddressError, cloudErrorText, type ServerState } from '../cloud';
import { cloudServerText, serverText } from './serverText';
import styles from './ServerCard.module.css';

/** The cloud client's server members. */
export interface ServerCloud {
  chooseServer(typed: string): Promise<ServerState>;
  confirmServerCertificate(fingerprint: string): Promise<ServerState>;
  lookUpServer(): Promise<void>;
}

export interface ServerCardProps {
  cloud: ServerCloud;
  server: ServerState;
  locale: string;
}

/**
 * The fingerprint exactly as the server prints it, allowed to wrap only after
 * every fourth pair, so the eye can compare it group by group.
 */
function Fingerprint({ value, testId }: { value: string; testId?: string }) {
  const pairs = value.split(':');
  const groups: string[] = [];
  for (let i = 0; i < pairs.length; i += 4) groups.push(pairs.slice(i, i + 4).join(':'));
  return (
    <p className={styles.fingerprint} data-testid={testId}>
      {groups.map((group, index) => (
        <span key={index} className={styles.group}>
          {group}
          {index < groups.length - 1 && ':'}
        </span>
      ))}
    </p>
  );
}

/** What an action of the card failed with, in the locale shown now. */
function problemText(locale: string, failure: unknown): string {
  if (failure instanceof ServerAddressError) return serverText(locale, failure.problem);
  if (failure instanceof DesktopCloudError) return cloudErrorText(locale, failure);
  if (failure instanceof Error && failure.message) return failure.message;
  return String(failure);
}

export function ServerCard({ cloud, server, locale }: ServerCardProps) {
  // The address field follows the server the client found until the user edits it.
  const [edited, setEdited] = useState<string | null>(null);
  const typed = edited ?? server.url ?? '';
  const [working, setWorking] = useState(false);
  const [problem, setProblem] = useState<{ failure: unknown } | null>(null);
  // A server the client found on its own replaces what the user typed and what went wrong before.
  const [found, setFound] = useState(server.found);
  if (found !== server.found) {
    setFound(server.found);
    if (server.found) {
      setEdited(null);
      setProblem(null);
    }
  }
  // The changed certificate the user asked to review; another change needs another look.
  const [reviewed, setReviewed] = useState<string | null>(null);
  const reviewing = server.status === 'changed' && reviewed !== null && reviewed === server.fingerprint;
  const text = (key: Parameters<typeof serverText>[1], values?: Record<string, string>) =>
    serverText(locale, key, values);

  const run = async (action: () => Promise<unknown>) => {
    if (working) return;
    setWorking(true);
    setProblem(null);
    try {
      await action();
      setEdited(null);
    } catch (failure) {
      setProblem({ failure });
    } finally {
      setWorking(false);
    }
  };

  const url = server.url ?? '';
  const missing = server.status === 'unreachable' || server.status === 'none';
  const status = (() => {
    if (working || server.status === 'resolving') return text('checking');
    switch (server.status) {
      case 'ready':
        return text(server.source === 'local' ? 'readyLocal' : 'ready', {
          url,
          version: server.version ?? '',
        });
      case 'none':
        return text('none');
      case 'unreachable':
        if (!server.url) return text('none');
        return cloudServerText(locale, server.problem === 'foreign' ? 'foreign' : 'silent', { url });
      default:
        return '';
    }
  })();
  const fingerprint = server.fingerprint ?? '';
  const confirmButton = (
    <button
      type="button"
      className="cloud-primary"
      disabled={working || fingerprint === ''}
      onClick={() => void run(() => cloud.confirmServerCertificate(fingerprint))}
    >
      {text('confirm')}
    </button>
  );

  return (
    <section className="profile-card" aria-labelledby="server-card-heading" data-testid="server-card">
      <div className="profile-card-heading">
        <h3 id="server-card-heading">{text('heading')}</h3>
      </div>
      <form
        className="cloud-inline-form"
        onSubmit={(event) => {
          event.preventDefault();
          void run(() => cloud.chooseServer(typed));
        }}
      >
        <label className="cloud-form">
          <span>{text('address')}</span>
          <input
            type="url"
            inputMode="url"
            spellCheck={false}
            autoComplete="off"
            placeholder="https://127.0.0.1:8443"
            dir="auto"
            value={typed}
            onChange={(event) => setEdited(event.target.value)}
          />
        </label>
        <div className="cloud-actions">
          <button type="submit" className="cloud-primary" disabled={working || typed.trim() === ''}>
            {text('connect')}
          </button>
          {missing && (
            <button type="button" disabled={working} onClick={() => void run(() => cloud.lookUpServer())}>
              {text('checkAgain')}
            </button>
          )}
        </div>
      </form>
      <p dir="auto" className="cloud-muted">
        {text('addressHint')}
      </p>

      <div role="status" aria-live="polite">
        {server.found && server.url && !working && (
          <p dir="auto" className={styles.found}>
            {cloudServerText(locale, 'found', { url: server.url })}
          </p>
        )}
        {status && (
          <p dir="auto" className={styles.status}>
            {status}
          </p>
        )}
      </div>
      {missing && (
        <p dir="auto" className="cloud-muted">
          {cloudServerText(locale, 'lookingAgain')}
        </p>
      )}

      {server.status === 'unconfirmed' && !working && (
        <>
          <p dir="auto" className={styles.status}>
            {text('unconfirmed', { url })}
          </p>
          <p dir="auto" className={styles.fingerprintLabel}>
            {text('fingerprint')}
          </p>
          <Fingerprint value={fingerprint} testId="server-fingerprint" />
          <div className="cloud-actions">{confirmButton}</div>
        </>
      )}

      {server.status === 'changed' && !working && (
        <>
          <p dir="auto" className={styles.warning} role="alert">
            {text('changed', { url })}
          </p>
          {reviewing ? (
            <>
              <p dir="auto" className={styles.fingerprintLabel}>
                {text('newFingerprint')}
              </p>
              <Fingerprint value={fingerprint} testId="server-fingerprint" />
              {server.confirmed && (
                <>
                  <p dir="auto" className={styles.fingerprintLabel}>
                    {text('oldFingerprint')}
                  </p>
                  <Fingerprint value={server.confirmed} />
                </>
              )}
              <div className="cloud-actions">{confirmButton}</div>
            </>
          ) : (
            <div className="cloud-actions">
              <button type="button" onClick={() => setReviewed(server.fingerprint)}>
                {text('review')}
              </button>
            </div>
          )}
        </>
      )}

      {server.status === 'ready' && server.confirmed && (
        <p dir="auto" className="cloud-muted">
          {text('confirmedPin', { fingerprint: server.confirmed })}
        </p>
      )}
      <p dir="auto" className="cloud-muted">
        {text('signOutNote')}
      </p>
      {problem && (
        <p dir="auto" className="cloud-error" role="alert">
          {problemText(locale, problem.failure)}
        </p>
      )}
    </section>
  );
}
