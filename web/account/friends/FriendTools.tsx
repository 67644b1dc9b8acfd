// The friends tab's tools: searching names (with an "Add friend" per result)
// and invite codes (using a friend's, creating one's own and copying its link).

import { Copy, Search, UserPlus } from 'lucide-react';
import { useState } from 'react';
import { isCloudError } from '../../cloud';
import { inviteLink } from './inviteLink';
import type { FriendRelation } from './friendsModel';
import { FriendsNotice, copy, inviteConflictText } from './friendsText';
import type { FriendsCloud, SocialProfile } from './socialCloud';

/** The longest query the backend searches for. */
export const SEARCH_MAX_LENGTH = 64;
export const INVITE_CODE_MAX_LENGTH = 12;
const INVITE_CODE = /^[A-Z0-9]{4,12}$/;

export interface FriendToolsProps {
  cloud: FriendsCloud;
  locale: string;
  busy: boolean;
  run(action: () => Promise<void>, successText?: string): Promise<void>;
  refresh(): Promise<void>;
  current(): boolean;
  writeClipboard(text: string): Promise<void>;
  unknownFriend: string;
  /** How the user relates to people already in their friend list or requests. */
  relations: ReadonlyMap<string, FriendRelation>;
}

/** The copy key that names a relation where a search result would otherwise offer "Add friend". */
const RELATION_COPY: Readonly<Record<FriendRelation, string>> = {
  friend: 'accepted',
  incoming: 'pending',
  sent: 'sent',
};

export function FriendTools({
  cloud,
  locale,
  busy,
  run,
  refresh,
  current,
  writeClipboard,
  unknownFriend,
  relations,
}: FriendToolsProps) {
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<SocialProfile[] | null>(null);
  const [code, setCode] = useState('');
  const [created, setCreated] = useState('');
  const canSearch = !busy && query.trim().length >= 2;
  const canUseInvite = !busy && INVITE_CODE.test(code.trim());

  const search = () => {
    if (!canSearch) return;
    void run(async () => {
      const found = await cloud.searchFriends(query);
      if (current()) setResults(Array.isArray(found) ? found : []);
    });
  };
  const submitInvite = () => {
    if (!canUseInvite) return;
    void run(
      async () => {
        try {
          await cloud.useInvite(code.trim());
        } catch (failure) {
          throw isCloudError(failure, 'conflict') ? new FriendsNotice(inviteConflictText(locale)) : failure;
        }
        if (current()) setCode('');
        await refresh();
      },
      copy(locale, 'sent'),
    );
  };

  return (
    <div className="friends-tools">
      <form
        className="cloud-inline-form"
        role="search"
        onSubmit={(event) => {
          event.preventDefault();
          search();
        }}
      >
        <label>
          {copy(locale, 'search')}
          <input
            type="search"
            value={query}
            maxLength={SEARCH_MAX_LENGTH}
            onChange={(event) => setQuery(event.target.value)}
          />
        </label>
        <button type="submit" className="cloud-primary" disabled={!canSearch}>
          <Search size={16} aria-hidden="true" />
          {copy(locale, 'search')}
        </button>
      </form>
      {results && (
        <section className="cloud-friend-list" aria-label={copy(locale, 'search')}>
          {results.length === 0 ? (
            <p className="cloud-muted">{copy(locale, 'noResults')}</p>
          ) : (
            results.map((profile) => {
              const name =
                (typeof profile.display_name === 'string' && profile.display_name.trim()) || unknownFriend;
              const relation = relations.get(profile.id);
              return (
                <div className="cloud-friend-row" key={profile.id}>
                  <div>
                    <strong>{name}</strong>
                  </div>
                  <div>
                    {relation ? (
                      <span className="cloud-muted friends-relation">
                        {copy(locale, RELATION_COPY[relation])}
                      </span>
                    ) : (
                      <button
                        type="button"
                        disabled={busy}
                        aria-label={`${copy(locale, 'addFriend')} · ${name}`}
                        onClick={() =>
                          void run(
                            async () => {
                              await cloud.requestFriend(profile.id);
                              await refresh();
                            },
                            copy(locale, 'sent'),
                          )
                        }
                      >
                        <UserPlus size={16} aria-hidden="true" />
                        {copy(locale, 'addFriend')}
                      </button>
                    )}
                  </div>
                </div>
              );
            })
          )}
        </section>
      )}
      <form
        className="cloud-inline-form"
        onSubmit={(event) => {
          event.preventDefault();
          submitInvite();
        }}
      >
        <label>
          {copy(locale, 'inviteCode')}
          <input
            value={code}
            maxLength={INVITE_CODE_MAX_LENGTH}
            autoCapitalize="characters"
            spellCheck={false}
            onChange={(event) => setCode(event.target.value.toUpperCase())}
          />
        </label>
        <button type="submit" disabled={!canUseInvite}>
          {copy(locale, 'invite')}
        </button>
        <button
          type="button"
          disabled={busy}
          onClick={() =>
            void run(async () => {
              const own = await cloud.createInvite();
              if (current()) setCreated(own);
            })
          }
        >
          {copy(locale, 'createInvite')}
        </button>
      </form>
      {created && (
        <div className="cloud-account-row friends-invite">
          <strong className="friends-invite-code">{created}</strong>
          <button
            type="button"
            onClick={() => void run(() => writeClipboard(inviteLink(created)), copy(locale, 'copied'))}
          >
            <Copy size={16} aria-hidden="true" />
            {copy(locale, 'copy')}
          </button>
        </div>
      )}
    </div>
  );
}
