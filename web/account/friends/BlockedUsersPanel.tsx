// i18n-zh: inline-texts
// The blocked list: loaded on show and on its refresh button (only the newest
// load's answer counts), each entry with an unblock confirmation that takes
// the keyboard focus and hands it back when it closes.

import { RefreshCw, UserRound } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { copy, dictionaryText, failureText } from './friendsText';
import type { BlockedUser, FriendsCloud } from './socialCloud';
import type { TabPanelAttributes } from '../../shell/kit';

export interface BlockedUsersPanelProps {
  cloud: Pick<FriendsCloud, 'blockedUsers' | 'unblockUser'>;
  locale: string;
  /** Makes the list a named panel of the tab set that shows it. */
  panel?: TabPanelAttributes;
}

export function BlockedUsersPanel({ cloud, locale, panel }: BlockedUsersPanelProps) {
  const [users, setUsers] = useState<BlockedUser[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState('');
  const [confirming, setConfirming] = useState<BlockedUser | null>(null);
  const [saving, setSaving] = useState(false);
  const generation = useRef(0);
  const shown = useRef(true);
  const savingRef = useRef(false);
  const refreshButton = useRef<HTMLButtonElement>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);
  const entryButtons = useRef(new Map<string, HTMLButtonElement>());
  /** Where the focus goes when the confirmation closes: the id of the entry it was opened from. */
  const returnFocus = useRef<string | null>(null);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    setLoading(true);
    setError('');
    try {
      const answer = await cloud.blockedUsers();
      if (!shown.current || mine !== generation.current) return;
      setUsers(Array.isArray(answer) ? answer : []);
    } catch (failure) {
      if (!shown.current || mine !== generation.current) return;
      setError(failureText(locale, failure));
    }
    setLoading(false);
  }, [cloud, locale]);

  useEffect(() => {
    shown.current = true;
    const start = setTimeout(() => void load(), 0);
    return () => {
      shown.current = false;
      clearTimeout(start);
    };
  }, [load]);

  useLayoutEffect(() => {
    if (confirming) {
      confirmButton.current?.focus();
      return;
    }
    const from = returnFocus.current;
    if (from === null) return;
    returnFocus.current = null;
    const entry = entryButtons.current.get(from);
    (entry?.isConnected ? entry : refreshButton.current)?.focus();
  }, [confirming]);

  const unknownUser = dictionaryText(locale, 'friends.unknownUser', '未知使用者', 'Unknown user');
  const unblockText = dictionaryText(locale, 'friends.unblockShort', '解除封鎖', 'Unblock');
  const nameOf = (user: BlockedUser) => user.displayName || unknownUser;

  const open = (user: BlockedUser) => {
    returnFocus.current = user.id;
    setConfirming(user);
  };
  const close = () => setConfirming(null);

  const unblock = async (user: BlockedUser) => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    setError('');
    try {
      await cloud.unblockUser(user.id);
      if (!shown.current) return;
      setUsers((list) => list.filter((entry) => entry.id !== user.id));
      setConfirming(null);
    } catch (failure) {
      if (shown.current) setError(failureText(locale, failure));
    } finally {
      savingRef.current = false;
      if (shown.current) setSaving(false);
    }
  };

  return (
    <section className="cloud-friend-list workspace-blocked" aria-labelledby="blocked-heading" {...panel}>
      <div className="workspace-friends-heading">
        <h3 id="blocked-heading">
          {dictionaryText(locale, 'friends.blockedTitle', '封鎖名單', 'Blocked Users')}
        </h3>
        <button type="button" ref={refreshButton} disabled={loading} onClick={() => void load()}>
          <RefreshCw size={16} aria-hidden="true" />
          {dictionaryText(locale, 'friends.refreshBlocked', '重新整理封鎖名單', 'Refresh blocked list')}
        </button>
      </div>
      {/* Kept in place while quiet, so a refresh's loading line is announced. */}
      <p className="cloud-muted live-idle" role="status">
        {loading
          ? dictionaryText(locale, 'friends.loadingBlocked', '正在載入封鎖名單…', 'Loading blocked users…')
          : null}
      </p>
      {!loading && users.length === 0 && !error && (
        <p className="cloud-empty">
          {dictionaryText(locale, 'friends.blockedEmptyTitle', '沒有封鎖的使用者', 'No blocked users')}
        </p>
      )}
      {users.map((user) => (
        <div className="cloud-friend-row" key={user.id}>
          <div className="friends-person">
            <span className="friends-avatar" aria-hidden="true">
              <UserRound size={18} />
            </span>
            <strong className="workspace-friend-name">{nameOf(user)}</strong>
          </div>
          <div>
            <button
              type="button"
              aria-label={`${unblockText} · ${nameOf(user)}`}
              ref={(element) => {
                if (element) entryButtons.current.set(user.id, element);
                else entryButtons.current.delete(user.id);
              }}
              onClick={() => open(user)}
            >
              {unblockText}
            </button>
          </div>
        </div>
      ))}
      {confirming && (
        <div
          className="cloud-review"
          role="dialog"
          aria-labelledby="unblock-title"
          onKeyDown={(event) => {
            if (event.key === 'Escape') close();
          }}
        >
          <h3 id="unblock-title">
            {unblockText} · {nameOf(confirming)}
          </h3>
          <p>
            {dictionaryText(
              locale,
              'friends.unblockConfirmBody',
              '對方不會自動重新成為你的好友。',
              'The person will not automatically become your friend again.',
            )}
          </p>
          <div className="cloud-actions">
            <button type="button" onClick={close}>
              {copy(locale, 'cancel')}
            </button>
            <button
              type="button"
              className="cloud-danger"
              ref={confirmButton}
              disabled={saving}
              onClick={() => void unblock(confirming)}
            >
              {unblockText}
            </button>
          </div>
        </div>
      )}
      {error && (
        <p className="cloud-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
