// The members of the cloud client that the friends page and its spaces tab
// call. The page is written against this small record, so that a component
// test can hand in a stand-in and the real client fits it as it is.

import type { Task } from '../../model/task';

/** A profile as the backend answers it: only the id and the display name are read. */
export interface SocialProfile {
  id: string;
  display_name?: string | null;
  [extra: string]: unknown;
}

/** A `friendships` row with the related profile of the other party, when the backend had one. */
export interface FriendshipEntry {
  id: string;
  user_id: string;
  friend_id: string;
  status: string;
  created_at?: string;
  profile?: SocialProfile;
  [extra: string]: unknown;
}

/** A `messages` row. */
export interface ChatMessageRow {
  id: string;
  sender_id: string;
  receiver_id: string;
  content_type?: string;
  content?: string | null;
  metadata?: Record<string, unknown> | null;
  is_read?: boolean;
  created_at: string;
  [extra: string]: unknown;
}

/** A shared-task row (`task_assignments`) with its sanitised snapshot. */
export interface SharedTaskRow {
  id: string;
  assigner_id?: string;
  assignee_id?: string;
  status?: string;
  task_snapshot?: Record<string, unknown>;
  [extra: string]: unknown;
}

export interface BlockedUser {
  id: string;
  displayName: string;
  blockedAt: string;
}

/** Where an older page of messages starts: the oldest message shown. */
export interface MessageCursor {
  createdAt: string;
  id: string;
}

export type CollaborationMode = 'together' | 'help';

export interface FriendsCloud {
  getSnapshot(): { user: { id: string } | null };
  subscribe(listener: () => void): () => void;
  /** Runs `poll` now and then every `intervalMs` while the user is active; answers the stop function. */
  pollWhileActive(poll: () => Promise<unknown>, intervalMs: number): () => void;
  friends(): Promise<FriendshipEntry[]>;
  assignments(): Promise<SharedTaskRow[]>;
  searchFriends(query: string): Promise<SocialProfile[]>;
  requestFriend(userId: string): Promise<unknown>;
  respondFriend(rowId: string, accept: boolean): Promise<unknown>;
  removeFriend(rowId: string): Promise<unknown>;
  useInvite(code: string): Promise<unknown>;
  createInvite(): Promise<string>;
  messages(peerId: string, before?: MessageCursor): Promise<ChatMessageRow[]>;
  sendMessage(peerId: string, text: string): Promise<unknown>;
  sendImage(peerId: string, file: File): Promise<unknown>;
  /** A fresh address of a picture message's stored picture, or null when it must not be shown. */
  signChatImage(message: ChatMessageRow): Promise<string | null>;
  blockUser(peerId: string): Promise<unknown>;
  blockedUsers(): Promise<BlockedUser[]>;
  unblockUser(peerId: string): Promise<unknown>;
  reportUser(peerId: string, reason: string, details: string): Promise<unknown>;
  shareTask(task: Task, friendId: string, mode: CollaborationMode): Promise<unknown>;
  respondAssignment(row: SharedTaskRow, accept: boolean): Promise<unknown>;
  cancelAssignment(assignmentId: string): Promise<unknown>;
  completeAssignment(assignmentId: string, completed: boolean): Promise<unknown>;
  nudgeAssignment(assignmentId: string): Promise<unknown>;
}

/** What the spaces tab calls: the client's procedure call for the signed-in user. */
export interface SpacesCloud {
  cloudRpc(name: string, body: unknown): Promise<unknown>;
}

const MEMBERS: ReadonlyArray<keyof FriendsCloud> = [
  'getSnapshot',
  'subscribe',
  'pollWhileActive',
  'friends',
  'assignments',
  'messages',
  'signChatImage',
];

/** Whether a value handed in by the shell is a client with the social members. */
export function isFriendsCloud(value: unknown): value is FriendsCloud & SpacesCloud {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return [...MEMBERS, 'cloudRpc'].every((name) => typeof record[name] === 'function');
}
