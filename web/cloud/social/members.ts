// The social members of the cloud client, as the friends page calls them.

import type { Task } from '../../model/task';
import type { Account } from '../../model/workspace';
import type { CloudCore } from '../core';
import { applyTaskAssignments, type AssignmentRow } from '../sync/assignments';
import { fetchAssignments } from '../sync/taskSync';
import { blockUser, blockedUsers, reportUser, unblockUser } from './blocking';
import { messages, sendImage, sendMessage, signChatImage } from './chat';
import { pictureUrl } from '../serverChoice';
import { checkedId } from './context';
import {
  createInvite,
  friends,
  removeFriend,
  requestFriend,
  respondFriend,
  searchFriends,
  useInvite,
} from './friends';
import {
  cancelAssignment,
  completeAssignment,
  nudgeAssignment,
  respondAssignment,
  shareTask,
} from './sharing';
import {
  reportReasons,
  type BlockedUser,
  type ChatImageFile,
  type FriendshipEntry,
  type FriendshipRow,
  type MessageCursor,
  type RelatedProfile,
  type ReportReason,
  type ShareMode,
  type SocialMessage,
} from './types';

export interface SocialMembers {
  readonly reportReasons: readonly ReportReason[];
  friends(): Promise<FriendshipEntry[]>;
  searchFriends(query: string): Promise<RelatedProfile[]>;
  requestFriend(userId: string): Promise<unknown>;
  respondFriend(rowId: string, accept: boolean): Promise<FriendshipRow[]>;
  removeFriend(rowId: string): Promise<unknown>;
  useInvite(code: string): Promise<unknown>;
  createInvite(): Promise<string>;
  /** Up to 50 messages, oldest first; `before` is the oldest message shown. */
  messages(peerId: string, before?: MessageCursor): Promise<SocialMessage[]>;
  sendMessage(peerId: string, text: string): Promise<SocialMessage[]>;
  sendImage(peerId: string, file: ChatImageFile): Promise<SocialMessage[]>;
  /** An address to show a picture message's picture, or null when it has none the program loads. */
  signChatImage(message: SocialMessage): Promise<string | null>;
  blockUser(peerId: string): Promise<void>;
  blockedUsers(): Promise<BlockedUser[]>;
  unblockUser(peerId: string): Promise<void>;
  reportUser(peerId: string, reason: ReportReason, details?: string | null): Promise<unknown>;
  fetchAssignments(userId: string): Promise<AssignmentRow[]>;
  applyAssignments(account: Account, rows: readonly AssignmentRow[], userId: string): Account;
  shareTask(task: Task, friendId: string, mode: ShareMode): Promise<AssignmentRow>;
  respondAssignment(row: AssignmentRow, accept: boolean): Promise<AssignmentRow>;
  cancelAssignment(assignmentId: string): Promise<unknown>;
  completeAssignment(assignmentId: string, completed: boolean): Promise<unknown>;
  nudgeAssignment(assignmentId: string): Promise<unknown>;
}

export function socialMembers(core: CloudCore): SocialMembers {
  return {
    reportReasons,
    friends: () => friends(core),
    searchFriends: (query) => searchFriends(core, query),
    requestFriend: (userId) => requestFriend(core, userId),
    respondFriend: (rowId, accept) => respondFriend(core, rowId, accept),
    removeFriend: (rowId) => removeFriend(core, rowId),
    useInvite: (code) => useInvite(core, code),
    createInvite: () => createInvite(core),
    messages: (peerId, before) => messages(core, peerId, before),
    sendMessage: (peerId, text) => sendMessage(core, peerId, text),
    sendImage: (peerId, file) => sendImage(core, peerId, file),
    signChatImage: (message) =>
      signChatImage(core, message).then((address) => (address === null ? null : pictureUrl(core, address))),
    blockUser: (peerId) => blockUser(core, peerId),
    blockedUsers: () => blockedUsers(core),
    unblockUser: (peerId) => unblockUser(core, peerId),
    reportUser: (peerId, reason, details) => reportUser(core, peerId, reason, details),
    fetchAssignments: async (userId) => fetchAssignments(core, checkedId(userId)),
    applyAssignments: (account, rows, userId) => applyTaskAssignments(account, rows, userId, core.now()),
    shareTask: (task, friendId, mode) => shareTask(core, task, friendId, mode),
    respondAssignment: (row, accept) => respondAssignment(core, row, accept),
    cancelAssignment: (assignmentId) => cancelAssignment(core, assignmentId),
    completeAssignment: (assignmentId, completed) => completeAssignment(core, assignmentId, completed),
    nudgeAssignment: (assignmentId) => nudgeAssignment(core, assignmentId),
  };
}
