// The parcels page: paste pickup messages to add parcels, copy codes, mark
// parcels picked up, delete with undo, and, signed in, share parcels with
// chosen friends and answer their sharing requests. It shows the controller's
// snapshot and runs one action at a time.

import { Package, RefreshCw, Users } from 'lucide-react';
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { Task } from '../../model/task';
import { cloudErrorText, isParcelErrorCode } from './parcelErrors';
import type { ParcelController, ParcelItem } from './parcelController';
import { loadParcelFriends, type ParcelFriend } from './parcelFriends';
import { parseParcelMessage } from './parcelParser';
import { parcelText } from './parcelTexts';
import type { ParcelCloud } from './parcelTransport';
import { IncomingShares } from './IncomingShares';
import { ParcelAddForm } from './ParcelAddForm';
import { ParcelCard } from './ParcelCard';
import { ParcelSharingForm } from './ParcelSharingForm';

export interface ParcelsPageProps {
  controller: ParcelController;
  cloud: ParcelCloud | null;
  locale: string;
  onSignIn(): void;
  /** the accepted friends of the signed-in user; read through the cloud client by default */
  loadFriends?: () => Promise<ParcelFriend[]>;
  /** writes text to the clipboard; the web view's clipboard by default */
  writeClipboard?: (text: string) => Promise<void>;
  readClipboard?: () => Promise<string>;
}

interface Undo {
  task: Task;
  title: string;
}

const COPIED_MS = 2_000;

function systemWrite(text: string): Promise<void> {
  return navigator.clipboard.writeText(text);
}

function systemRead(): Promise<string> {
  return navigator.clipboard.readText();
}

export function ParcelsPage({
  controller,
  cloud,
  locale,
  onSignIn,
  loadFriends,
  writeClipboard = systemWrite,
  readClipboard = systemRead,
}: ParcelsPageProps) {
  const snapshot = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const [text, setText] = useState('');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<unknown>(null);
  const [feedback, setFeedback] = useState('');
  const [undo, setUndo] = useState<Undo | null>(null);
  const [copied, setCopied] = useState<{ item: string; code: string } | null>(null);
  const [sharing, setSharing] = useState<{ friends: ParcelFriend[]; selected: Set<string> } | null>(null);
  // The view belongs to one owner: when the workspace changes hands, nothing typed or shown stays.
  const [viewOwner, setViewOwner] = useState(snapshot.owner);
  if (viewOwner !== snapshot.owner) {
    setViewOwner(snapshot.owner);
    setText('');
    setError(null);
    setFeedback('');
    setUndo(null);
    setCopied(null);
    setSharing(null);
  }
  const busy = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(null), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  /** Runs one action: a second one is ignored while it runs; its failure shows in the error line. */
  const run = async (action: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(true);
    setError(null);
    setFeedback('');
    setUndo(null);
    try {
      await action();
    } catch (failure) {
      if (mounted.current) setError(failure);
    } finally {
      busy.current = false;
      if (mounted.current) setRunning(false);
    }
  };

  const titleFor = (place: string | undefined) =>
    place
      ? parcelText(locale, 'parcel.taskTitle', 'Pick up parcel · {station}', { station: place })
      : parcelText(locale, 'parcel.taskTitleNoStation', 'Pick up parcel');

  const submit = () =>
    run(async () => {
      const submitted = text;
      if (parseParcelMessage(submitted).length === 0) {
        setFeedback(parcelText(locale, 'parcel.notFound', 'No pickup code found'));
        return;
      }
      const count = await controller.addText(submitted, titleFor);
      if (!mounted.current) return;
      if (count > 0) {
        setText((current) => (current === submitted ? '' : current));
        setFeedback(parcelText(locale, 'parcel.added', 'Added {count} parcels to pick up', { count }));
      } else {
        setFeedback(parcelText(locale, 'parcel.alreadyAdded', 'These pickup codes were already added'));
      }
    });

  const paste = () =>
    run(async () => {
      const pasted = await readClipboard();
      if (mounted.current) setText(pasted);
    });

  const copy = (item: ParcelItem, code: string) => {
    writeClipboard(code).then(
      () => {
        if (mounted.current) setCopied({ item: item.id, code });
      },
      () => undefined,
    );
  };

  const remove = (item: ParcelItem) =>
    run(async () => {
      const task = await controller.remove(item);
      if (!mounted.current) return;
      const title = task.title || item.title;
      setUndo({ task, title });
      setFeedback(parcelText(locale, 'undo.taskDeleted', 'Deleted “{title}”', { title }));
    });

  const restore = (entry: Undo) => run(() => controller.restoreRemoved(entry.task));

  const openSharing = () => {
    if (!snapshot.signedIn || !cloud) {
      onSignIn();
      return;
    }
    void run(async () => {
      const friends = await (loadFriends ?? (() => loadParcelFriends(cloud)))();
      if (!mounted.current) return;
      const current = controller.getSnapshot();
      const selected = new Set([...current.recipientIds, ...current.pendingRecipientIds]);
      setSharing({ friends, selected });
    });
  };

  const saveSharing = () => {
    if (!sharing) return;
    void run(async () => {
      await controller.setRecipients([...sharing.selected]);
      if (!mounted.current) return;
      setSharing(null);
      setFeedback(parcelText(locale, 'parcelSharing.saved', 'Sharing saved'));
    });
  };

  const shownError =
    error !== null ? (isParcelErrorCode(error, 'accountChanged') ? null : error) : (snapshot.error ?? null);
  const collectedCodes = snapshot.collected.reduce((sum, item) => sum + item.codes.length, 0);

  const card = (item: ParcelItem) => (
    <ParcelCard
      key={item.id}
      item={item}
      locale={locale}
      disabled={running}
      copiedCode={copied?.item === item.id ? copied.code : null}
      onCopy={copy}
      onCollect={(target, collected) => void run(() => controller.collect(target, collected))}
      onDelete={(target) => void remove(target)}
    />
  );

  return (
    <section className="cloud-panel cloud-page parcel-panel" aria-labelledby="parcels-heading">
      <div className="cloud-section-heading" style={{ alignItems: 'baseline', flexWrap: 'wrap' }}>
        <Package size={22} aria-hidden="true" />
        <h1 className="page-heading" id="parcels-heading">
          {parcelText(locale, 'parcel.sectionTitle', 'Parcels to pick up')}
        </h1>
        <span className="cloud-muted">
          {parcelText(locale, 'parcel.pendingCount', '{count} parcels', { count: snapshot.pendingCount })}
        </span>
        <div className="cloud-actions" style={{ marginInlineStart: 'auto' }}>
          <button type="button" disabled={running} onClick={() => void run(() => controller.refresh())}>
            <RefreshCw size={16} aria-hidden="true" />
            {parcelText(locale, 'common.refresh', 'Refresh')}
          </button>
          <button type="button" disabled={running} onClick={openSharing}>
            <Users size={16} aria-hidden="true" />
            {parcelText(locale, 'parcelSharing.selectFriends', 'Choose friends')}
          </button>
        </div>
      </div>

      <ParcelAddForm
        locale={locale}
        text={text}
        disabled={running}
        onChange={setText}
        onPaste={() => void paste()}
        onSubmit={() => void submit()}
      />

      <div className="cloud-feedback live-idle" role="status">
        {feedback && (
          <>
            <span>{feedback}</span>
            {undo && (
              <button type="button" disabled={running} onClick={() => void restore(undo)}>
                {parcelText(locale, 'undo.actionLabel', 'Undo')}
              </button>
            )}
          </>
        )}
      </div>
      {shownError !== null && (
        <div className="cloud-error" role="alert">
          {cloudErrorText(locale, shownError)}
        </div>
      )}

      {snapshot.incomingShares.length > 0 && (
        <IncomingShares
          locale={locale}
          shares={snapshot.incomingShares}
          disabled={running}
          onRespond={(id, accept) => void run(() => controller.respondToSharingRequest(id, accept))}
        />
      )}

      {sharing && (
        <ParcelSharingForm
          locale={locale}
          friends={sharing.friends}
          selected={sharing.selected}
          recipientIds={snapshot.recipientIds}
          pendingRecipientIds={snapshot.pendingRecipientIds}
          loaded={snapshot.loaded}
          disabled={running}
          onToggle={(id) =>
            setSharing((current) => {
              if (!current) return current;
              const selected = new Set(current.selected);
              if (selected.has(id)) selected.delete(id);
              else selected.add(id);
              return { ...current, selected };
            })
          }
          onCancel={() => setSharing(null)}
          onSave={saveSharing}
        />
      )}

      {snapshot.pending.length > 0 ? (
        <div className="parcel-grid">{snapshot.pending.map(card)}</div>
      ) : (
        <p className="cloud-empty parcel-empty">
          {parcelText(locale, 'parcel.emptyTitle', 'No parcels to pick up')}
        </p>
      )}

      {snapshot.collected.length > 0 && (
        <details className="parcel-collected">
          <summary>
            {parcelText(locale, 'parcelSharing.collectedToday', 'Picked up today')} · {collectedCodes}
          </summary>
          <div className="parcel-grid">{snapshot.collected.map(card)}</div>
        </details>
      )}
    </section>
  );
}
