// i18n-zh: inline-texts
// The friends page body for one (owner, user) pair: friend search and invite
// codes, requests, the friend list, shared tasks, the side panel (removal,
// share form, chat), the blocked list and the spaces tab. Friends and shared
// tasks are polled every minute and an open chat every 15 s; answers that
// arrive after the owner or user changed, or after another chat was opened,
// are dropped.

import { RefreshCw, ShieldBan } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { cloudError } from '../../cloud';
import { todayCounts } from '../../model/agenda';
import { toDayKey } from '../../model/dayKey';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { MascotImage, useTabPanel } from '../../shell/kit';
import { useNow } from '../../shell/store';
import { SpacesPanel } from '../spaces';
import { BlockedUsersPanel } from './BlockedUsersPanel';
import { ChatPanel } from './ChatPanel';
import { FriendAvatar } from './FriendAvatar';
import { FriendTools } from './FriendTools';
import {
  friendIdOf,
  friendLists,
  friendRelations,
  mergeChatMessages,
  profileName,
  shareableTasks,
} from './friendsModel';
import { copy, dictionaryText, failureText } from './friendsText';
import { ShareForm, type ShareChoice } from './ShareForm';
import { SharedTasksCard } from './SharedTasksCard';
import type {
  ChatMessageRow,
  FriendsCloud,
  FriendshipEntry,
  SharedTaskRow,
  SpacesCloud,
} from './socialCloud';
import { useFriendsRunner } from './useFriendsRunner';

export const FRIENDS_POLL_MS = 60_000;
export const CHAT_POLL_MS = 15_000;

export interface FriendsViewProps {
  cloud: (FriendsCloud & SpacesCloud) | null;
  store: WorkspaceStore;
  locale: string;
  /** The owner and signed-in user this view belongs to. */
  owner: string;
  userId: string | null;
  todayDone?: number;
  todayTotal?: number;
  onSignIn?: () => void;
  confirm?: (question: string) => boolean;
  writeClipboard?: (text: string) => Promise<void>;
}

type Tab = 'friends' | 'spaces';

const systemConfirm = (question: string) => window.confirm(question);
const systemWrite = (text: string) => navigator.clipboard.writeText(text);

export function FriendsView(props: FriendsViewProps) {
  const { cloud, userId, locale } = props;
  if (!cloud || !userId) {
    return (
      <section className="cloud-panel cloud-page friends-page" aria-labelledby="friends-heading">
        <h1 className="page-heading" id="friends-heading">
          {copy(locale, 'friends')}
        </h1>
        <div className="cloud-signin-empty">
          <span className="cloud-signin-mascot">
            <MascotImage mood="happy" />
          </span>
          <p>{copy(locale, 'friendsLogin')}</p>
          {props.onSignIn && (
            <button type="button" className="cloud-primary" onClick={props.onSignIn}>
              {copy(locale, 'goSignIn')}
            </button>
          )}
        </div>
      </section>
    );
  }
  return <SignedInView {...props} cloud={cloud} userId={userId} />;
}

function SignedInView({
  cloud,
  store,
  locale,
  owner,
  userId: me,
  todayDone,
  todayTotal,
  confirm = systemConfirm,
  writeClipboard = systemWrite,
}: FriendsViewProps & { cloud: FriendsCloud & SpacesCloud; userId: string }) {
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  /** Whether this view still belongs to the workspace owner and the signed-in user. */
  const current = useCallback(
    () =>
      live.current &&
      store.getSnapshot().data.owner === owner &&
      (cloud.getSnapshot().user?.id ?? null) === me,
    [store, cloud, owner, me],
  );
  const { busy, feedback, actionError, run } = useFriendsRunner(locale, current);

  const [entries, setEntries] = useState<FriendshipEntry[]>([]);
  const [rows, setRows] = useState<SharedTaskRow[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [pollError, setPollError] = useState('');
  const [tab, setTab] = useState<Tab>('friends');
  // The shown tab's panel (the friends, the blocked list or the spaces) is named by its tab.
  const { tabProps, panel } = useTabPanel(tab);
  const [showBlocked, setShowBlocked] = useState(false);
  const [removing, setRemoving] = useState<FriendshipEntry | null>(null);
  const [sharing, setSharing] = useState(false);
  const [chatPeer, setChatPeer] = useState<string | null>(null);
  const chatPeerRef = useRef<string | null>(null);
  const [messages, setMessages] = useState<ChatMessageRow[]>([]);

  const document = useSyncExternalStore(store.subscribe, () => store.getSnapshot().data);
  const account = document.accounts[document.owner];
  const tasks = useMemo(() => account?.tasks ?? [], [account]);
  const now = useNow();
  const today = toDayKey(new Date(now));
  const counts = useMemo(() => todayCounts(tasks, today), [tasks, today]);

  const refresh = useCallback(async () => {
    const [friendRows, assignmentRows] = await Promise.all([cloud.friends(), cloud.assignments()]);
    if (!current()) return;
    setEntries(Array.isArray(friendRows) ? friendRows : []);
    setRows(Array.isArray(assignmentRows) ? assignmentRows : []);
    setLoaded(true);
  }, [cloud, current]);

  useEffect(
    () =>
      cloud.pollWhileActive(async () => {
        try {
          await refresh();
          if (current()) setPollError('');
        } catch (failure) {
          if (current()) setPollError(failureText(locale, failure));
        }
      }, FRIENDS_POLL_MS),
    [cloud, refresh, current, locale],
  );

  /** Merges a page of the chat with `peer` only while that chat is still the open one. */
  const mergePage = useCallback(
    (peer: string, page: ChatMessageRow[]) => {
      if (!current() || chatPeerRef.current !== peer || !Array.isArray(page)) return;
      setMessages((shown) => mergeChatMessages(shown, page));
    },
    [current],
  );

  useEffect(() => {
    if (!chatPeer) return;
    const peer = chatPeer;
    return cloud.pollWhileActive(async () => {
      try {
        mergePage(peer, await cloud.messages(peer));
        if (current()) setPollError('');
      } catch (failure) {
        if (current()) setPollError(failureText(locale, failure));
      }
    }, CHAT_POLL_MS);
  }, [cloud, chatPeer, mergePage, current, locale]);

  const lists = useMemo(() => friendLists(entries, me), [entries, me]);
  const relations = useMemo(() => friendRelations(lists, me), [lists, me]);
  const unknownFriend = dictionaryText(locale, 'friends.unknownFriend', '好友', 'Friend');
  const nameOf = (entry: FriendshipEntry) => profileName(entry) || unknownFriend;
  const friendOptions = lists.friends.map((entry) => ({ id: friendIdOf(entry, me), name: nameOf(entry) }));
  const chatFriend = chatPeer ? lists.friends.find((entry) => friendIdOf(entry, me) === chatPeer) : undefined;

  const openChat = (peer: string) => {
    chatPeerRef.current = peer;
    setChatPeer(peer);
    setMessages([]);
  };
  const closeChat = () => {
    chatPeerRef.current = null;
    setChatPeer(null);
    setMessages([]);
  };
  const chooseTab = (next: Tab) => {
    setTab(next);
    setShowBlocked(false);
  };

  const reloadNewest = async (peer: string) => mergePage(peer, await cloud.messages(peer));

  const share = (choice: ShareChoice) =>
    run(
      async () => {
        const task = tasks.find((candidate) => candidate.id === choice.taskId);
        if (!task) throw cloudError('invalid');
        await cloud.shareTask(task, choice.friendId, choice.mode);
        if (current()) setSharing(false);
        await refresh();
      },
      copy(locale, 'sent'),
    );

  const sideOpen = removing !== null || sharing || chatPeer !== null;
  const shownError = actionError || pollError;

  return (
    <section className="cloud-panel cloud-page friends-page" aria-labelledby="friends-heading">
      <div className="friends-header">
        <h1 className="page-heading" id="friends-heading">
          {copy(locale, 'friends')}
        </h1>
        <div className="friends-tabs" role="tablist" aria-label={copy(locale, 'friends')}>
          <button
            type="button"
            {...tabProps('friends')}
            className={tab === 'friends' ? 'is-active' : undefined}
            onClick={() => chooseTab('friends')}
          >
            {copy(locale, 'friends')}
          </button>
          <button
            type="button"
            {...tabProps('spaces')}
            className={tab === 'spaces' ? 'is-active' : undefined}
            onClick={() => chooseTab('spaces')}
          >
            {dictionaryText(locale, 'spaces.title', '空間與情侶', 'Spaces & Couple')}
          </button>
        </div>
        {tab === 'friends' && (
          <div className="cloud-actions friends-header-actions">
            <button
              type="button"
              aria-pressed={showBlocked}
              onClick={() => setShowBlocked((shown) => !shown)}
            >
              <ShieldBan size={16} aria-hidden="true" />
              {dictionaryText(locale, 'friends.blockedTitle', '封鎖名單', 'Blocked Users')}
            </button>
            {!showBlocked && (
              <button type="button" disabled={busy} onClick={() => void run(refresh)}>
                <RefreshCw size={16} aria-hidden="true" />
                {copy(locale, 'refresh')}
              </button>
            )}
          </div>
        )}
      </div>

      {tab === 'spaces' ? (
        <SpacesPanel
          key={me}
          cloud={cloud}
          locale={locale}
          userId={me}
          todayDone={todayDone ?? counts.done}
          todayTotal={todayTotal ?? counts.left + counts.done}
          panel={panel}
        />
      ) : showBlocked ? (
        <BlockedUsersPanel cloud={cloud} locale={locale} panel={panel} />
      ) : (
        <div className={sideOpen ? 'friends-split-grid' : 'friends-single'} {...panel}>
          <div className="friends-main">
            <FriendTools
              cloud={cloud}
              locale={locale}
              busy={busy}
              run={run}
              refresh={refresh}
              current={current}
              writeClipboard={writeClipboard}
              unknownFriend={unknownFriend}
              relations={relations}
            />

            {lists.incoming.length > 0 && (
              <section className="cloud-friend-list" aria-label={copy(locale, 'pending')}>
                <h3>{copy(locale, 'pending')}</h3>
                {lists.incoming.map((entry) => (
                  <div className="cloud-friend-row" key={entry.id}>
                    <div>
                      <strong>{nameOf(entry)}</strong>
                    </div>
                    <div>
                      <button
                        type="button"
                        className="cloud-primary"
                        disabled={busy}
                        onClick={() =>
                          void run(async () => {
                            await cloud.respondFriend(entry.id, true);
                            await refresh();
                          })
                        }
                      >
                        {copy(locale, 'accept')}
                      </button>
                      <button
                        type="button"
                        disabled={busy}
                        onClick={() =>
                          void run(async () => {
                            await cloud.respondFriend(entry.id, false);
                            await refresh();
                          })
                        }
                      >
                        {copy(locale, 'reject')}
                      </button>
                    </div>
                  </div>
                ))}
              </section>
            )}

            {lists.sent.length > 0 && (
              <section className="cloud-friend-list" aria-label={copy(locale, 'outgoing')}>
                <h3>{copy(locale, 'outgoing')}</h3>
                {lists.sent.map((entry) => (
                  <div className="cloud-friend-row" key={entry.id}>
                    <div>
                      <strong>{nameOf(entry)}</strong>
                    </div>
                    <div>
                      <button
                        type="button"
                        disabled={busy}
                        onClick={() =>
                          void run(async () => {
                            await cloud.removeFriend(entry.id);
                            await refresh();
                          })
                        }
                      >
                        {copy(locale, 'cancel')}
                      </button>
                    </div>
                  </div>
                ))}
              </section>
            )}

            <section className="cloud-friend-list friends-card" aria-labelledby="friends-list-heading">
              <h3 id="friends-list-heading">
                {copy(locale, 'accepted')} ({lists.friends.length})
              </h3>
              {lists.friends.map((entry) => {
                const name = profileName(entry);
                const peer = friendIdOf(entry, me);
                return (
                  <div className="cloud-friend-row" key={entry.id}>
                    <div className="friends-person">
                      <FriendAvatar name={name} locale={locale} />
                      <strong>{name || unknownFriend}</strong>
                    </div>
                    <div>
                      <button
                        type="button"
                        aria-pressed={chatPeer === peer}
                        aria-label={`${copy(locale, 'chat')} · ${name || unknownFriend}`}
                        onClick={() => openChat(peer)}
                      >
                        {copy(locale, 'chat')}
                      </button>
                      <button
                        type="button"
                        className="cloud-danger"
                        aria-label={`${copy(locale, 'removeFriend')} · ${name || unknownFriend}`}
                        onClick={() => setRemoving(entry)}
                      >
                        {copy(locale, 'removeFriend')}
                      </button>
                    </div>
                  </div>
                );
              })}
              {loaded && lists.friends.length === 0 && (
                <div className="cloud-empty">
                  <MascotImage mood="happy" />
                  <span>{copy(locale, 'noFriends')}</span>
                </div>
              )}
            </section>

            <SharedTasksCard
              cloud={cloud}
              locale={locale}
              me={me}
              rows={rows}
              busy={busy}
              canShare={lists.friends.length > 0}
              run={run}
              refresh={refresh}
              onShare={() => setSharing(true)}
            />
          </div>

          {sideOpen && (
            <aside className="friends-side">
              {removing && (
                <section className="cloud-review" aria-labelledby="friends-remove-title">
                  <h3 id="friends-remove-title">{copy(locale, 'confirmRemove')}</h3>
                  <p>{nameOf(removing)}</p>
                  <div className="cloud-actions">
                    <button type="button" onClick={() => setRemoving(null)}>
                      {copy(locale, 'cancel')}
                    </button>
                    <button
                      type="button"
                      className="cloud-danger"
                      disabled={busy}
                      onClick={() =>
                        void run(async () => {
                          await cloud.removeFriend(removing.id);
                          if (current()) setRemoving(null);
                          await refresh();
                        })
                      }
                    >
                      {copy(locale, 'removeFriend')}
                    </button>
                  </div>
                </section>
              )}
              {sharing && (
                <ShareForm
                  locale={locale}
                  tasks={shareableTasks(tasks)}
                  friends={friendOptions}
                  busy={busy}
                  onCancel={() => setSharing(false)}
                  onSend={(choice) => void share(choice)}
                />
              )}
              {chatPeer && (
                <ChatPanel
                  key={chatPeer}
                  cloud={cloud}
                  locale={locale}
                  me={me}
                  peer={chatPeer}
                  name={chatFriend ? nameOf(chatFriend) : unknownFriend}
                  messages={messages}
                  busy={busy}
                  run={run}
                  current={() => current() && chatPeerRef.current === chatPeer}
                  confirm={confirm}
                  onOlder={(peer, page) => mergePage(peer, page)}
                  reloadNewest={reloadNewest}
                  onClose={closeChat}
                  afterBlock={async () => {
                    if (current()) closeChat();
                    await refresh();
                  }}
                />
              )}
            </aside>
          )}
        </div>
      )}

      <div role="status" className="friends-status">
        {feedback && <p className="cloud-feedback">{feedback}</p>}
      </div>
      <div role="alert" className="friends-alert">
        {shownError && <p className="cloud-error">{shownError}</p>}
      </div>
    </section>
  );
}
