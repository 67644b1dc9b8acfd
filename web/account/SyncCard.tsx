// The cloud synchronisation card: the switch, the last sync and a sync on demand.

import { type CloudSnapshot } from '../cloud';
import { copyText as t } from './periodText';
import { dateTimeFormat } from '../model/intl';

export function SyncCard({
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
        lastSync = dateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(when);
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
