// The account section's hero for a signed-in user: picture, name, player id, linked sign-in
// methods and signing out.

import { useEffect, useRef, useState } from 'react';
import { cloudErrorText, type CloudSnapshot, type CloudUser } from '../cloud';
import { avatarInitials, playerId, visibleEmail } from './accountText';
import { copyText as t } from './periodText';
import {
  AVATAR_TYPES,
  COPIED_MS,
  type HeroProps,
  NAME_MAX,
  isAcceptableAvatar,
  metaText,
  usableAvatarUrl,
} from './accountPanelRules';
import { EmailChangeCard } from './EmailChangeCard';

export function SignedInHero({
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
  const picture = usable ? cloud.pictureUrl(usable) : null;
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
        <span className="live-idle" role="status">
          {avatarFeedback}
        </span>
        {avatarError && (
          <span className="cloud-error" role="alert">
            {avatarError}
          </span>
        )}
      </div>
      <div className="cloud-actions">
        {/* A click while another panel action runs would be dropped: the button says so by being off. */}
        <button type="button" disabled={busy} onClick={() => void runPanelAction(() => cloud.logout())}>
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
