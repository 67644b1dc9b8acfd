// i18n-zh: inline-texts
// The diary panel: a day's text and photos, a history of recent days and,
// for a signed-in user, a sync button. Every change is handed to the host at
// once; the host may also hand in the live journal (changed by a sync cycle),
// which the panel then shows and writes over.

import { RefreshCw, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type ChangeEvent } from 'react';
import { localDayKeyOfTime } from '../../model/dayKey';
import { hasOwn, randomId } from '../../model/util';
import { zhTemplate } from '../../i18n';
import { useNow } from '../../shell/store';
import { isZh, pick } from '../page/toolsTexts';
import {
  acceptableDiaryPhoto,
  normalizeDiary,
  setDiaryEntry,
  shownDiaryEntries,
  type DiaryJournal,
  type DiaryPhoto,
} from './diaryModel';
import { diaryPhotoPath, signDiaryPhoto, uploadDiaryPhoto, type DiaryPhotoCloud } from './diaryPhotos';
import { exchangeDiary } from './diarySync';

export interface DiaryPanelProps {
  cloud?: DiaryPhotoCloud | null;
  locale: string;
  userId?: string | null;
  cloudSyncEnabled?: boolean;
  initialJournal?: unknown;
  /** The live journal, when the host keeps it; else the panel keeps its own from `initialJournal`. */
  journal?: unknown;
  onJournalChange(journal: DiaryJournal): void;
  /** The current time; the shared clock when absent. */
  now?: number;
}

function dayText(journal: DiaryJournal, day: string): string {
  if (!hasOwn(journal.entries, day)) return '';
  const entry = journal.entries[day];
  return entry.deletedAt ? '' : entry.text;
}

/** The moment of a change: the given time in tests, else the real clock (the shared one may lag a minute). */
const stamp = (fixed: number | undefined) => fixed ?? Date.now();

const messageOf = (error: unknown) => (error instanceof Error && error.message ? error.message : '');

export function DiaryPanel(props: DiaryPanelProps) {
  const { cloud, locale, userId, cloudSyncEnabled = true, onJournalChange } = props;
  const clock = useNow();
  const now = () => stamp(props.now);
  const today = localDayKeyOfTime(props.now ?? clock);
  const [own, setOwn] = useState<DiaryJournal>(() => normalizeDiary(props.initialJournal));
  const journal = props.journal === undefined ? own : normalizeDiary(props.journal);
  const live = useRef(journal);
  useLayoutEffect(() => {
    live.current = journal;
  });
  const [day, setDay] = useState(today);
  const [text, setText] = useState(() => dayText(journal, today));
  const [signed, setSigned] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const [feedback, setFeedback] = useState('');
  const [error, setError] = useState('');
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const write = (next: DiaryJournal) => {
    live.current = next;
    setOwn(next);
    onJournalChange(next);
  };

  const entry = hasOwn(journal.entries, day) ? journal.entries[day] : undefined;
  const photos = entry && !entry.deletedAt ? (entry.photos ?? []) : [];

  // Each stored photo of the shown day is signed once while the day is shown; failures leave it unsigned.
  const photoKey = photos.map((photo) => `${photo.id}:${photo.storagePath ?? ''}`).join('|');
  useEffect(() => {
    if (!cloud || !userId) return;
    let current = true;
    for (const photo of photos) {
      if (!photo.storagePath) continue;
      signDiaryPhoto(cloud, photo.storagePath).then(
        (url) => {
          if (current) setSigned((known) => ({ ...known, [photo.id]: url }));
        },
        () => undefined,
      );
    }
    return () => {
      current = false;
      setSigned({});
    };
    // The photos are named by photoKey.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [cloud, userId, day, photoKey]);

  const choose = (next: string) => {
    if (!/^\d{4}-\d{2}-\d{2}$/.test(next) || next > today) return;
    setDay(next);
    setText(dayText(live.current, next));
    setFeedback('');
    setError('');
  };

  const save = () => {
    write(setDiaryEntry(live.current, day, text, now()));
    setError('');
    setFeedback(pick(locale, '已儲存日記', 'Saved'));
  };

  const removePhoto = (id: string) => {
    write(
      setDiaryEntry(
        live.current,
        day,
        text,
        now(),
        photos.filter((photo) => photo.id !== id),
      ),
    );
  };

  const addPhoto = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    if (!acceptableDiaryPhoto(file)) {
      setFeedback('');
      setError(pick(locale, '僅支援 10MB 內 JPG/PNG/WebP', 'Only JPG/PNG/WebP up to 10MB'));
      return;
    }
    setBusy(true);
    setError('');
    setFeedback('');
    const id = randomId();
    try {
      const storagePath = userId ? diaryPhotoPath(userId, id) : undefined;
      let address: string | undefined;
      if (storagePath && cloud && cloudSyncEnabled)
        address = await uploadDiaryPhoto(cloud, storagePath, file, file.type);
      if (!mounted.current) return;
      const photo: DiaryPhoto = {
        id,
        fileName: file.name || `${id}.jpg`,
        mimeType: file.type,
        sizeBytes: file.size,
        createdAt: new Date(now()).toISOString(),
      };
      if (storagePath) photo.storagePath = storagePath;
      if (address) setSigned((known) => ({ ...known, [id]: address }));
      const current = hasOwn(live.current.entries, day) ? live.current.entries[day] : undefined;
      const kept = current && !current.deletedAt ? (current.photos ?? []) : [];
      write(setDiaryEntry(live.current, day, text, now(), [...kept, photo]));
      setFeedback(pick(locale, '照片已加入', 'Photo added'));
    } catch (failure) {
      if (mounted.current) setError(messageOf(failure) || pick(locale, '上傳失敗', 'Upload failed'));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const sync = async () => {
    if (!cloud || !userId || !cloudSyncEnabled) return;
    setBusy(true);
    setError('');
    setFeedback('');
    try {
      const apply = await exchangeDiary({
        cloud,
        userId,
        read: () => live.current,
        ensure: () => {
          if (!mounted.current) throw Object.assign(new Error('accountChanged'), { code: 'accountChanged' });
        },
      });
      const next = apply(live.current);
      write(next);
      const shown = hasOwn(next.entries, day) ? next.entries[day] : undefined;
      if (shown && !shown.deletedAt) setText(shown.text);
      setFeedback(pick(locale, '日記已同步', 'Diary synced'));
    } catch (failure) {
      if (mounted.current) setError(messageOf(failure) || pick(locale, '同步失敗', 'Sync failed'));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const shown = shownDiaryEntries(journal);
  return (
    <section className="diary-panel cloud-panel">
      <div className="section-row-head">
        <h3>
          {pick(locale, '每日日記', 'Daily Diary')}{' '}
          <span className="pill" dir="auto">
            {isZh(locale) ? zhTemplate(locale)`${shown.length} 篇紀錄` : `${shown.length} entries`}
          </span>
        </h3>
        <div className="cloud-actions">
          <input
            type="date"
            aria-label="Diary date"
            value={day}
            max={today}
            onChange={(event) => choose(event.target.value)}
          />
          {userId && (
            <button type="button" disabled={busy} onClick={() => void sync()}>
              <RefreshCw size={15} aria-hidden="true" />
              Sync
            </button>
          )}
        </div>
      </div>
      <textarea
        rows={6}
        aria-label={pick(locale, '日記內容', 'Diary text')}
        placeholder={pick(locale, '寫下今天的紀錄…', 'Write today’s note...')}
        dir="auto"
        value={text}
        onChange={(event) => setText(event.target.value)}
      />
      {photos.length > 0 && (
        <div className="diary-photos-grid">
          {photos.map((photo) => {
            const stored = signed[photo.id] ?? photo.remoteUri ?? photo.localUri;
            const address = stored && cloud?.pictureUrl ? cloud.pictureUrl(stored) : stored;
            return (
              <div className="diary-photo-card" key={photo.id}>
                {address ? (
                  <img src={address} alt={photo.fileName} width={96} height={96} />
                ) : (
                  <span style={{ display: 'inline-block', width: 96, padding: 6 }}>{photo.fileName}</span>
                )}
                <button type="button" aria-label="Remove photo" onClick={() => removePhoto(photo.id)}>
                  <X size={14} aria-hidden="true" />
                </button>
              </div>
            );
          })}
        </div>
      )}
      <div className="cloud-actions">
        <button type="button" className="cloud-primary" onClick={save}>
          {pick(locale, '儲存', 'Save')}
        </button>
        <label className="import-file-btn" aria-disabled={busy}>
          {pick(locale, '加入照片', 'Add Photo')}
          <input
            type="file"
            accept="image/jpeg,image/png,image/webp"
            className="sr-only"
            disabled={busy}
            onChange={(event) => void addPhoto(event)}
          />
        </label>
      </div>
      <p className="cloud-feedback live-idle" role="status">
        {feedback}
      </p>
      {error && (
        <p className="cloud-error" role="alert">
          {error}
        </p>
      )}
      {shown.length > 0 && (
        <ul className="diary-history-list">
          {shown.slice(0, 20).map((item) => (
            <li key={item.dateKey}>
              <button
                type="button"
                className={`diary-history-row${item.dateKey === day ? ' is-active' : ''}`}
                aria-current={item.dateKey === day ? 'date' : undefined}
                onClick={() => choose(item.dateKey)}
              >
                <strong>{item.dateKey}</strong>
                <span dir="auto">{item.text.slice(0, 60)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
