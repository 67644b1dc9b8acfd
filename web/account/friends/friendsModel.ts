// Plain functions over the social records the page shows: which friendship
// rows are friends, incoming or sent requests, how a friend is named, how
// chat pages merge, and which tasks may be shared.

import { isParcelTask } from '../../model/occurrences';
import type { Task } from '../../model/task';
import type { ChatMessageRow, FriendshipEntry } from './socialCloud';

export interface FriendLists {
  friends: FriendshipEntry[];
  incoming: FriendshipEntry[];
  sent: FriendshipEntry[];
}

export function friendLists(entries: readonly FriendshipEntry[], me: string): FriendLists {
  return {
    friends: entries.filter((entry) => entry.status === 'accepted'),
    incoming: entries.filter((entry) => entry.status === 'pending' && entry.friend_id === me),
    sent: entries.filter((entry) => entry.status === 'pending' && entry.user_id === me),
  };
}

/** Where the user stands with another user: a friend, or a request waiting on one side. */
export type FriendRelation = 'friend' | 'incoming' | 'sent';

/**
 * The relation to each other party that has a friend or a pending row; a
 * friendship outranks a request, should both rows be seen at once.
 */
export function friendRelations(lists: FriendLists, me: string): Map<string, FriendRelation> {
  const relations = new Map<string, FriendRelation>();
  const note = (entries: readonly FriendshipEntry[], relation: FriendRelation) => {
    for (const entry of entries) {
      const other = friendIdOf(entry, me);
      if (!relations.has(other)) relations.set(other, relation);
    }
  };
  note(lists.friends, 'friend');
  note(lists.incoming, 'incoming');
  note(lists.sent, 'sent');
  return relations;
}

/** The other party of a row: its profile's id, else the side of the row that is not the user. */
export function friendIdOf(entry: FriendshipEntry, me: string): string {
  const profileId = entry.profile?.id;
  if (typeof profileId === 'string' && profileId) return profileId;
  return entry.user_id === me ? entry.friend_id : entry.user_id;
}

/** The profile's trimmed display name, or "" when it has none. */
export function profileName(entry: FriendshipEntry): string {
  const name = entry.profile?.display_name;
  return typeof name === 'string' ? name.trim() : '';
}

const textOrder = (a: string, b: string) => a.localeCompare(b);

/** Messages keyed by id (an incoming one replaces the shown one), sorted by time, then id. */
export function mergeChatMessages(
  current: readonly ChatMessageRow[],
  incoming: readonly ChatMessageRow[],
): ChatMessageRow[] {
  const byId = new Map<string, ChatMessageRow>();
  for (const message of current) byId.set(message.id, message);
  for (const message of incoming) byId.set(message.id, message);
  return [...byId.values()].sort(
    (a, b) => textOrder(String(a.created_at ?? ''), String(b.created_at ?? '')) || textOrder(a.id, b.id),
  );
}

/** Tasks the share form offers: the user's own, not archived, not parcels, not already shared. */
export function shareableTasks(tasks: readonly Task[]): Task[] {
  return tasks.filter(
    (task) => !task.assignmentId && !task.sharedTaskRole && !task.archivedAt && !isParcelTask(task),
  );
}
