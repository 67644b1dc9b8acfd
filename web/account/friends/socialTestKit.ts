// A stand-in for the social members of the cloud client, for the friends
// page's component tests and its browser fixture: one signed-in user over an
// in-memory set of friendships, shared tasks, messages and blocks. Every call
// is recorded; a test can hold a member's next answer back or make it fail.

import type {
  BlockedUser,
  ChatMessageRow,
  CollaborationMode,
  FriendsCloud,
  FriendshipEntry,
  MessageCursor,
  SharedTaskRow,
  SocialProfile,
  SpacesCloud,
} from './socialCloud';
import { DesktopCloudError } from '../../cloud';
import type { Task } from '../../model/task';

export const ME = '11111111-1111-4111-8111-111111111111';
export const MEI = '22222222-2222-4222-8222-222222222222';
export const JUN = '33333333-3333-4333-8333-333333333333';
export const KAI = '44444444-4444-4444-8444-444444444444';

export interface Held<T = unknown> {
  resolve(value?: T): void;
  reject(error: unknown): void;
}

export interface Poller {
  poll(): Promise<unknown>;
  intervalMs: number;
  stopped: boolean;
}

export interface SocialCall {
  member: string;
  args: unknown[];
}

export interface FakeSocialCloud extends FriendsCloud, SpacesCloud {
  calls: SocialCall[];
  pollers: Poller[];
  friendships: FriendshipEntry[];
  assignmentRows: SharedTaskRow[];
  conversations: Map<string, ChatMessageRow[]>;
  blocked: BlockedUser[];
  people: SocialProfile[];
  /** Answers of `cloudRpc` by procedure name; a function gets the arguments. */
  procedures: Map<string, unknown>;
  /** Addresses `signChatImage` answers, by message id; null when absent. */
  signedImages: Map<string, string>;
  setUser(id: string | null): void;
  /** The next call of `member` waits until the test settles the returned handle. */
  hold<T = unknown>(member: string): Held<T>;
  /** The next call of `member` fails with `error`. */
  fail(member: string, error: unknown): void;
  /** Runs every live poller of this interval once and waits for them. */
  tick(intervalMs: number): Promise<void>;
  callsOf(member: string): unknown[][];
}

export function fakeSocialCloud(user: string | null = ME): FakeSocialCloud {
  let snapshot: { user: { id: string } | null } = { user: user ? { id: user } : null };
  const listeners = new Set<() => void>();
  const held = new Map<string, Array<Promise<unknown>>>();
  const failures = new Map<string, unknown>();
  let nextId = 1;

  const gate = async (member: string, args: unknown[]): Promise<unknown> => {
    cloud.calls.push({ member, args });
    const waits = held.get(member);
    const wait = waits?.shift();
    const outcome = wait ? await wait : undefined;
    if (failures.has(member)) {
      const error = failures.get(member);
      failures.delete(member);
      throw error;
    }
    return outcome;
  };

  const invalid = () => new DesktopCloudError('invalid');

  const cloud: FakeSocialCloud = {
    calls: [],
    pollers: [],
    friendships: [],
    assignmentRows: [],
    conversations: new Map(),
    blocked: [],
    people: [],
    procedures: new Map(),
    signedImages: new Map(),
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    setUser(id) {
      snapshot = { user: id ? { id } : null };
      for (const listener of [...listeners]) listener();
    },
    hold<T>(member: string): Held<T> {
      let handle!: Held<T>;
      const promise = new Promise<unknown>((resolve, reject) => {
        handle = { resolve: (value) => resolve(value), reject };
      });
      held.set(member, [...(held.get(member) ?? []), promise]);
      return handle;
    },
    fail(member, error) {
      failures.set(member, error);
    },
    async tick(intervalMs) {
      await Promise.all(
        cloud.pollers
          .filter((poller) => !poller.stopped && poller.intervalMs === intervalMs)
          .map((p) => p.poll()),
      );
    },
    callsOf: (member) => cloud.calls.filter((call) => call.member === member).map((call) => call.args),
    pollWhileActive(poll, intervalMs) {
      const poller: Poller = { poll, intervalMs, stopped: false };
      cloud.pollers.push(poller);
      void poll();
      return () => {
        poller.stopped = true;
      };
    },
    async friends() {
      await gate('friends', []);
      return cloud.friendships.map((entry) => ({ ...entry }));
    },
    async assignments() {
      await gate('assignments', []);
      return cloud.assignmentRows.map((row) => ({ ...row }));
    },
    async searchFriends(query) {
      if (query.trim() === '') return [];
      await gate('searchFriends', [query]);
      const wanted = query.trim().toLowerCase();
      return cloud.people.filter((person) =>
        String(person.display_name ?? '')
          .toLowerCase()
          .includes(wanted),
      );
    },
    async requestFriend(userId) {
      await gate('requestFriend', [userId]);
      const profile = cloud.people.find((person) => person.id === userId);
      cloud.friendships.push({
        id: `row-${nextId++}`,
        user_id: ME,
        friend_id: userId,
        status: 'pending',
        profile,
      });
      return [];
    },
    async respondFriend(rowId, accept) {
      await gate('respondFriend', [rowId, accept]);
      const row = cloud.friendships.find((entry) => entry.id === rowId);
      if (row) row.status = accept ? 'accepted' : 'rejected';
      return [];
    },
    async removeFriend(rowId) {
      await gate('removeFriend', [rowId]);
      cloud.friendships = cloud.friendships.filter((entry) => entry.id !== rowId);
      return [];
    },
    async useInvite(code) {
      await gate('useInvite', [code]);
      return null;
    },
    async createInvite() {
      await gate('createInvite', []);
      return 'A1B2C3D4';
    },
    async messages(peerId, before?: MessageCursor) {
      await gate('messages', before ? [peerId, before] : [peerId]);
      const all = cloud.conversations.get(peerId) ?? [];
      const older = before
        ? all.filter(
            (message) =>
              message.created_at < before.createdAt ||
              (message.created_at === before.createdAt && message.id < before.id),
          )
        : all;
      return older.slice(-50).map((message) => ({ ...message }));
    },
    async sendMessage(peerId, text) {
      await gate('sendMessage', [peerId, text]);
      if (text.trim() === '' || text.length > 8_000) throw invalid();
      const message: ChatMessageRow = {
        id: `m-${nextId++}`,
        sender_id: ME,
        receiver_id: peerId,
        content_type: 'text',
        content: text.trim(),
        created_at: new Date(Date.UTC(2025, 0, 6, 12, 0, nextId)).toISOString(),
      };
      cloud.conversations.set(peerId, [...(cloud.conversations.get(peerId) ?? []), message]);
      return [message];
    },
    async sendImage(peerId, file) {
      await gate('sendImage', [peerId, file]);
      if (
        !['image/jpeg', 'image/png', 'image/webp'].includes(file.type) ||
        file.size < 1 ||
        file.size > 8_388_608
      )
        throw invalid();
      const message: ChatMessageRow = {
        id: `m-${nextId++}`,
        sender_id: ME,
        receiver_id: peerId,
        content_type: 'image',
        content: '[image]',
        metadata: { attachmentPath: `chat-images/${ME}/picture-${nextId}.png` },
        created_at: new Date(Date.UTC(2025, 0, 6, 12, 0, nextId)).toISOString(),
      };
      cloud.conversations.set(peerId, [...(cloud.conversations.get(peerId) ?? []), message]);
      return [message];
    },
    async signChatImage(message) {
      await gate('signChatImage', [message.id]);
      return cloud.signedImages.get(message.id) ?? null;
    },
    async blockUser(peerId) {
      await gate('blockUser', [peerId]);
      cloud.friendships = cloud.friendships.filter(
        (entry) => entry.user_id !== peerId && entry.friend_id !== peerId,
      );
      cloud.blocked.push({ id: peerId, displayName: '', blockedAt: '2025-01-06T12:00:00.000Z' });
    },
    async blockedUsers() {
      await gate('blockedUsers', []);
      return cloud.blocked.map((entry) => ({ ...entry }));
    },
    async unblockUser(peerId) {
      await gate('unblockUser', [peerId]);
      cloud.blocked = cloud.blocked.filter((entry) => entry.id !== peerId);
    },
    async reportUser(peerId, reason, details) {
      await gate('reportUser', [peerId, reason, details]);
      return [];
    },
    async shareTask(task: Task, friendId: string, mode: CollaborationMode) {
      await gate('shareTask', [task.id, friendId, mode]);
      const row: SharedTaskRow = {
        id: `share-${nextId++}`,
        assigner_id: ME,
        assignee_id: friendId,
        status: 'pending',
        task_snapshot: { title: task.title, collaborationMode: mode },
      };
      cloud.assignmentRows.push(row);
      return row;
    },
    async respondAssignment(row, accept) {
      await gate('respondAssignment', [row.id, accept]);
      return row;
    },
    async cancelAssignment(id) {
      await gate('cancelAssignment', [id]);
      return null;
    },
    async completeAssignment(id, completed) {
      await gate('completeAssignment', [id, completed]);
      return null;
    },
    async nudgeAssignment(id) {
      await gate('nudgeAssignment', [id]);
      return null;
    },
    async cloudRpc(name, body) {
      await gate('cloudRpc', [name, body]);
      const answer = cloud.procedures.get(name);
      return typeof answer === 'function' ? (answer as (body: unknown) => unknown)(body) : answer;
    },
  };
  return cloud;
}

/** A friendship row between the user and `other`, with the other's profile. */
export function friendship(
  id: string,
  other: string,
  name: string | null,
  status = 'accepted',
  requestedByMe = true,
): FriendshipEntry {
  return {
    id,
    user_id: requestedByMe ? ME : other,
    friend_id: requestedByMe ? other : ME,
    status,
    created_at: '2025-01-05T10:00:00.000Z',
    profile: name === null ? { id: other } : { id: other, display_name: name },
  };
}

/** A message of the chat with `peer`, sent by `from`. */
export function chatMessage(
  id: string,
  from: string,
  to: string,
  at: string,
  content: string,
  image = false,
): ChatMessageRow {
  return {
    id,
    sender_id: from,
    receiver_id: to,
    content_type: image ? 'image' : 'text',
    content,
    metadata: image ? { attachmentPath: `chat-images/${from}/${id}.png` } : { clientMessageId: id },
    is_read: true,
    created_at: at,
  };
}
