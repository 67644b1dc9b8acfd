// The account page's attachment storage card: how much of the quota is used,
// and a panel to choose the sync window and remove cloud backups (leftovers,
// backups older than the window, or any chosen ones). Local originals are
// never touched here.

import { useEffect, useMemo, useRef, useState } from 'react';
import type { CloudSnapshot } from '../types';
import type { AttachmentInventory, CloudAttachmentItem } from './backup';
import { storageCardState } from './card';
import { cardText, type CardCopyKey } from './cardCopy';
import type { AttachmentMembers } from './members';
import { formatByteSize, isOutsideSyncWindow, WINDOW_CHOICES } from './model';

type Filter = 'all' | 'orphan' | 'completed' | 'large' | 'cloud-only';
type Sort = 'size' | 'date';

export interface CloudAttachmentStorageCardProps {
  cloud: Pick<
    AttachmentMembers,
    'fetchCloudAttachmentInventory' | 'deleteCloudAttachmentBackups' | 'saveAttachmentSyncWindow'
  >;
  snapshot: Pick<CloudSnapshot, 'attachmentQuotaExceeded' | 'attachmentQuotaUsage'>;
  locale: string;
  /** Asks the user; without one a deletion goes ahead. */
  confirm?: ((text: string) => boolean) | null;
  now?: () => number;
}

const kindKey: Record<CloudAttachmentItem['kind'], CardCopyKey> = {
  orphan: 'kindOrphan',
  'wishlist-photo': 'kindWishlist',
  'task-voice': 'kindVoice',
  'task-photo': 'kindPhoto',
};

const sizeOf = (items: readonly CloudAttachmentItem[]) => items.reduce((sum, item) => sum + item.byteSize, 0);
const cloudOnly = (item: CloudAttachmentItem) => !item.hasLocalOriginal && item.kind !== 'orphan';
const month = (text: string | null) => {
  const time = text ? Date.parse(text) : NaN;
  if (!Number.isFinite(time)) return '';
  const date = new Date(time);
  return `${date.getFullYear()}/${String(date.getMonth() + 1).padStart(2, '0')}`;
};

export function CloudAttachmentStorageCard({
  cloud,
  snapshot,
  locale,
  confirm,
  now = Date.now,
}: CloudAttachmentStorageCardProps) {
  const t = (key: CardCopyKey, ...values: (string | number)[]) => cardText(locale, key, ...values);
  const [open, setOpen] = useState(snapshot.attachmentQuotaExceeded === true);
  const [inventory, setInventory] = useState<AttachmentInventory | null>(null);
  const [loading, setLoading] = useState(open);
  const [deleting, setDeleting] = useState(false);
  const [savingWindow, setSavingWindow] = useState(false);
  const [error, setError] = useState('');
  const [result, setResult] = useState('');
  const [sort, setSort] = useState<Sort>('size');
  const [filter, setFilter] = useState<Filter>('all');
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const loads = useRef(0);
  const mounted = useRef(true);

  // The fetch alone, so the first load from the mount effect sets no state before it answers.
  const fetchInventory = () => {
    const ticket = ++loads.current;
    cloud
      .fetchCloudAttachmentInventory()
      .then((next) => {
        if (ticket === loads.current && mounted.current) setInventory(next);
      })
      .catch(() => {
        if (ticket === loads.current && mounted.current) setError(t('loadFailed'));
      })
      .finally(() => {
        if (ticket === loads.current && mounted.current) setLoading(false);
      });
  };
  const load = () => {
    setLoading(true);
    setError('');
    fetchInventory();
  };

  useEffect(() => {
    mounted.current = true;
    // A card that starts open (the quota is full) loads at once; later loads come from the buttons.
    if (open) fetchInventory();
    return () => {
      mounted.current = false;
      loads.current += 1;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const state = storageCardState(snapshot, inventory?.usage);
  const items = useMemo(() => inventory?.items ?? [], [inventory]);
  const windowDays = inventory?.syncWindowDays ?? null;
  const expired = (inventory?.activeItems ?? []).filter(
    (item) => item.hasLocalOriginal && isOutsideSyncWindow(item.createdAt, windowDays, now()),
  );
  const shown = useMemo(() => {
    const kept = items.filter((item) =>
      filter === 'all'
        ? true
        : filter === 'orphan'
          ? item.kind === 'orphan'
          : filter === 'completed'
            ? item.taskCompleted
            : filter === 'large'
              ? item.isLarge
              : cloudOnly(item),
    );
    const bySort = (a: CloudAttachmentItem, b: CloudAttachmentItem) =>
      sort === 'size'
        ? b.byteSize - a.byteSize
        : (Date.parse(b.createdAt ?? '') || 0) - (Date.parse(a.createdAt ?? '') || 0) ||
          b.byteSize - a.byteSize;
    return [...kept].sort(
      (a, b) =>
        (filter === 'all' ? Number(b.kind === 'orphan') - Number(a.kind === 'orphan') : 0) || bySort(a, b),
    );
  }, [items, filter, sort]);
  const chosen = items.filter((item) => selected.has(item.objectPath));
  const safe = shown.filter((item) => item.hasLocalOriginal || item.kind === 'orphan');
  const allSafeSelected = safe.length > 0 && safe.every((item) => selected.has(item.objectPath));

  const remove = async (list: CloudAttachmentItem[]) => {
    if (list.length === 0 || deleting) return;
    const size = formatByteSize(sizeOf(list));
    const risky = list.filter(cloudOnly).length;
    const question =
      risky > 0 ? t('confirmCloudOnly', list.length, size, risky) : t('confirmBody', list.length, size);
    const ask =
      confirm === undefined ? (globalThis as { confirm?: (text: string) => boolean }).confirm : confirm;
    if (ask && !ask(question)) return;
    setDeleting(true);
    setError('');
    try {
      const outcome = await cloud.deleteCloudAttachmentBackups(list);
      if (!mounted.current) return;
      setResult(t('deletedResult', outcome.deletedCount, formatByteSize(outcome.freedBytes)));
      setSelected(new Set());
      load();
    } catch {
      if (mounted.current) setError(t('loadFailed'));
    } finally {
      if (mounted.current) setDeleting(false);
    }
  };

  const chooseWindow = async (days: number | null) => {
    if (savingWindow || days === windowDays) return;
    setSavingWindow(true);
    try {
      await cloud.saveAttachmentSyncWindow(days);
      if (mounted.current) load();
    } catch {
      if (mounted.current) setError(t('loadFailed'));
    } finally {
      if (mounted.current) setSavingWindow(false);
    }
  };

  const windowLabels: [number | null, CardCopyKey][] = [
    [null, 'windowAll'],
    ...WINDOW_CHOICES.map((days) => [days, `window${days}d` as CardCopyKey] as [number, CardCopyKey]),
  ];
  const filters: [Filter, CardCopyKey][] = [
    ['all', 'filterAll'],
    ['orphan', 'kindOrphan'],
    ['completed', 'filterCompleted'],
    ['large', 'filterLarge'],
    ['cloud-only', 'filterCloudOnly'],
  ];

  return (
    <section className="cloud-attachment-card" aria-label={t('title')}>
      <header>
        <h3>{t('title')}</h3>
        {state.full && (
          <span className="badge" style={{ background: '#dc2626', color: '#fff' }}>
            {t('fullBadge')}
          </span>
        )}
      </header>
      <p>
        <bdi>
          {formatByteSize(state.usage.usedBytes)} / {formatByteSize(state.usage.limitBytes)}
        </bdi>
      </p>
      <div role="progressbar" aria-valuenow={state.percent} aria-valuemin={0} aria-valuemax={100}>
        <div style={{ width: `${state.percent}%`, background: state.full ? '#dc2626' : undefined }} />
      </div>
      <p>{state.full ? t('fullNotice') : t('keepLocalNote')}</p>
      <div>
        <button
          type="button"
          onClick={() => {
            if (!open && !inventory) load();
            setOpen(!open);
          }}
        >
          {open ? t('hide') : t('manage')}
        </button>
        {open && (
          <button type="button" disabled={loading || deleting} onClick={load}>
            {t('refresh')}
          </button>
        )}
      </div>
      {open && (
        <div className="cloud-attachment-panel">
          {error && <p role="alert">{error}</p>}
          <p className="live-idle" role="status">
            {result}
          </p>
          {loading && !inventory && <p>{t('loading')}</p>}
          {inventory && (
            <>
              <fieldset>
                <legend>{t('windowTitle')}</legend>
                <p>{t('windowHint')}</p>
                {windowLabels.map(([days, key]) => (
                  <button
                    key={key}
                    type="button"
                    aria-pressed={days === windowDays}
                    disabled={savingWindow}
                    onClick={() => void chooseWindow(days)}
                  >
                    {t(key)}
                  </button>
                ))}
              </fieldset>
              {inventory.orphans.length > 0 && (
                <p>
                  {t('orphansTitle', inventory.orphans.length, formatByteSize(sizeOf(inventory.orphans)))}{' '}
                  <button type="button" onClick={() => void remove(inventory.orphans)}>
                    {t('cleanOrphans')}
                  </button>
                </p>
              )}
              {windowDays !== null && expired.length > 0 && (
                <p>
                  {t('expiredTitle', expired.length, formatByteSize(sizeOf(expired)))}{' '}
                  <button type="button" onClick={() => void remove(expired)}>
                    {t('cleanExpired')}
                  </button>
                </p>
              )}
              <div>
                {filters.map(([value, key]) => (
                  <button
                    key={value}
                    type="button"
                    aria-pressed={filter === value}
                    onClick={() => setFilter(value)}
                  >
                    {t(key)}
                  </button>
                ))}
                <button type="button" aria-pressed={sort === 'size'} onClick={() => setSort('size')}>
                  {t('sortSize')}
                </button>
                <button type="button" aria-pressed={sort === 'date'} onClick={() => setSort('date')}>
                  {t('sortDate')}
                </button>
                <button
                  type="button"
                  onClick={() => {
                    const next = new Set(selected);
                    for (const item of safe) {
                      if (allSafeSelected) next.delete(item.objectPath);
                      else next.add(item.objectPath);
                    }
                    setSelected(next);
                  }}
                >
                  {allSafeSelected ? t('unselectAll') : t('safeSelectAll')}
                </button>
              </div>
              {shown.length === 0 ? (
                <p>{t('empty')}</p>
              ) : (
                <ul>
                  {shown.map((item) => (
                    <li key={item.objectPath}>
                      <label>
                        <input
                          type="checkbox"
                          checked={selected.has(item.objectPath)}
                          onChange={() => {
                            const next = new Set(selected);
                            if (next.has(item.objectPath)) next.delete(item.objectPath);
                            else next.add(item.objectPath);
                            setSelected(next);
                          }}
                        />
                        {item.ownerTitle ?? (item.kind === 'orphan' ? t('orphanLabel') : item.fileName)}
                      </label>
                      <small>
                        {[
                          t(kindKey[item.kind]),
                          formatByteSize(item.byteSize),
                          item.taskCompleted ? t('completedTag') : '',
                          month(item.createdAt),
                          item.hasLocalOriginal ? t('localKept') : t('cloudOnly'),
                        ]
                          .filter(Boolean)
                          .join(' · ')}
                      </small>
                    </li>
                  ))}
                </ul>
              )}
              {chosen.length > 0 && (
                <button type="button" disabled={deleting} onClick={() => void remove(chosen)}>
                  {deleting
                    ? t('deleting')
                    : t('deleteSelected', chosen.length, formatByteSize(sizeOf(chosen)))}
                </button>
              )}
            </>
          )}
        </div>
      )}
    </section>
  );
}
