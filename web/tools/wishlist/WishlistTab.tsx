// i18n-zh: inline-texts
// The wishlist tab: add wishes, attach photos, turn a wish into a goal, delete.
// Every change replaces the list and is handed on at once.

import { useEffect, useRef, useState } from 'react';
import { wishCategories, type Wish, type WishPhoto } from '../../cloud';
import { pick } from '../page/toolsTexts';
import { checkWishPhoto, isOwnWishPhotoPath, isTrustedPhotoAddress, wishPhotoPath } from './wishPhotos';
import type { TabPanelAttributes } from '../../shell/kit';

export interface WishPhotoCloud {
  upload(path: string, file: Blob, contentType: string): Promise<string>;
  sign(path: string): Promise<string>;
  /** The backend's origins; photo addresses from elsewhere are not loaded. */
  origins(): string[];
  /** The address a photo of the backend shows by. */
  show(url: string): string;
}

export interface WishlistTabProps {
  locale: string;
  userId: string | null;
  list: Wish[];
  photos: WishPhotoCloud | null;
  now(): number;
  newId(): string;
  onChange(list: Wish[]): void;
  onConvert(wish: Wish): void;
  /** Makes the tab a named panel of the tab set that shows it. */
  panel?: TabPanelAttributes;
}

const CATEGORY_LABELS: Record<(typeof wishCategories)[number], [string, string]> = {
  experience: ['體驗', 'Experience'],
  purchase: ['物品', 'Purchase'],
  travel: ['旅行', 'Travel'],
  skill: ['學習', 'Skill'],
  relationship: ['關係', 'Relationship'],
  other: ['其他', 'Other'],
};

function WishPhotoImage({
  photo,
  userId,
  cloud,
}: {
  photo: WishPhoto;
  userId: string | null;
  cloud: WishPhotoCloud | null;
}) {
  const [src, setSrc] = useState<string | undefined>(() =>
    cloud &&
    !isOwnWishPhotoPath(photo.storagePath, userId) &&
    isTrustedPhotoAddress(photo.remoteUri, cloud.origins())
      ? cloud.show(photo.remoteUri)
      : undefined,
  );
  useEffect(() => {
    if (!cloud || !isOwnWishPhotoPath(photo.storagePath, userId)) return;
    let live = true;
    cloud
      .sign(photo.storagePath)
      .then((url) => {
        if (live && isTrustedPhotoAddress(url, cloud.origins())) setSrc(cloud.show(url));
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [cloud, photo.storagePath, userId]);
  if (!src) return null;
  return <img src={src} alt={photo.fileName} width={64} height={64} className="wish-photo" />;
}

export function WishlistTab({
  locale,
  userId,
  list,
  photos,
  now,
  newId,
  onChange,
  onConvert,
  panel,
}: WishlistTabProps) {
  const [category, setCategory] = useState<(typeof wishCategories)[number]>('experience');
  const [title, setTitle] = useState('');
  const [note, setNote] = useState('');
  const [error, setError] = useState('');
  const latest = useRef(list);
  // An upload finishes later: it changes the list as it is then, not as it was when it started.
  useEffect(() => {
    latest.current = list;
  }, [list]);
  const iso = () => new Date(now()).toISOString();
  const replace = (id: string, change: (wish: Wish) => Wish) =>
    onChange(latest.current.map((wish) => (wish.id === id ? change(wish) : wish)));

  const add = () => {
    const trimmed = title.trim();
    if (!trimmed) return;
    const at = iso();
    const wish: Wish = { id: newId(), title: trimmed, category, createdAt: at, updatedAt: at };
    if (note.trim()) wish.note = note.trim();
    onChange([wish, ...latest.current]);
    setTitle('');
    setNote('');
  };

  const attach = async (wish: Wish, file: File) => {
    setError('');
    const type = await checkWishPhoto(file);
    if (!type) {
      setError(pick(locale, '僅支援 10MB 內 JPG/PNG/WebP', 'Only JPG/PNG/WebP up to 10MB'));
      return;
    }
    const id = newId();
    const photo: WishPhoto = {
      id,
      fileName: file.name || `${id}.jpg`,
      mimeType: type,
      sizeBytes: file.size,
      createdAt: iso(),
    };
    try {
      const path = userId ? wishPhotoPath(userId, id) : undefined;
      if (path && photos) {
        photo.storagePath = path;
        photo.remoteUri = await photos.upload(path, file, type);
      }
      replace(wish.id, (current) => ({
        ...current,
        photos: [...(current.photos ?? []), photo],
        updatedAt: iso(),
      }));
    } catch (failure) {
      setError(
        failure instanceof Error && failure.message
          ? failure.message
          : pick(locale, '上傳失敗', 'Upload failed'),
      );
    }
  };

  const shown = list.filter((wish) => !wish.deletedAt && !wish.archivedAt);
  return (
    <section className="cloud-panel tools-panel" {...panel}>
      <form
        className="cloud-actions"
        onSubmit={(event) => {
          event.preventDefault();
          add();
        }}
      >
        <select
          aria-label={pick(locale, '分類', 'Category')}
          value={category}
          onChange={(event) => setCategory(event.target.value as (typeof wishCategories)[number])}
        >
          {wishCategories.map((name) => (
            <option key={name} value={name}>
              {pick(locale, ...CATEGORY_LABELS[name])}
            </option>
          ))}
        </select>
        <input
          aria-label={pick(locale, '心願標題', 'Wish title')}
          placeholder={pick(locale, '心願標題', 'Wish title')}
          value={title}
          onChange={(event) => setTitle(event.target.value)}
        />
        <input
          aria-label={pick(locale, '備註（選填）', 'Note (optional)')}
          placeholder={pick(locale, '備註（選填）', 'Note (optional)')}
          value={note}
          onChange={(event) => setNote(event.target.value)}
        />
        <button type="submit">{pick(locale, '加入心願', 'Add Wish')}</button>
      </form>
      {error && (
        <p className="cloud-error" role="alert">
          {error}
        </p>
      )}
      <ul className="habits-list">
        {shown.map((wish) => (
          <li key={wish.id} className="wish-card">
            <strong>{wish.title}</strong>
            <span className="tools-label">
              {pick(locale, ...CATEGORY_LABELS[wish.category ?? 'experience'])}
            </span>
            {wish.note && <p>{wish.note}</p>}
            <div className="wish-photos-row">
              {(wish.photos ?? []).map((photo) => (
                <WishPhotoImage key={photo.id} photo={photo} userId={userId} cloud={photos} />
              ))}
            </div>
            <label className="import-file-btn">
              {pick(locale, '照片', 'Photo')}
              <input
                type="file"
                accept="image/jpeg,image/png,image/webp"
                hidden
                onChange={(event) => {
                  const file = event.target.files?.[0];
                  event.target.value = '';
                  if (file) void attach(wish, file);
                }}
              />
            </label>
            <button
              type="button"
              disabled={Boolean(wish.convertedGoalId)}
              onClick={() => {
                onConvert(wish);
                replace(wish.id, (current) => ({
                  ...current,
                  convertedGoalId: current.convertedGoalId ?? current.id,
                  updatedAt: iso(),
                }));
              }}
            >
              {wish.convertedGoalId
                ? pick(locale, '已轉為目標', 'Goal linked')
                : pick(locale, '轉為目標', 'Convert to Goal')}
            </button>
            <button
              type="button"
              aria-label="Delete wish"
              onClick={() => {
                const at = iso();
                replace(wish.id, (current) => ({ ...current, deletedAt: at, updatedAt: at }));
              }}
            >
              ×
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
