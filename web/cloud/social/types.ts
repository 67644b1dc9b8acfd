// The social records as the backend sends them and as the friends page gets them.

export interface RelatedProfile {
  id: string;
  display_name?: string | null;
  [extra: string]: unknown;
}

export interface FriendshipRow {
  id: string;
  /** The requester. */
  user_id: string;
  /** The addressee. */
  friend_id: string;
  status: 'pending' | 'accepted' | 'rejected' | string;
  created_at?: string;
  [extra: string]: unknown;
}

/** A friendship row with the other party's profile, when the backend gave one. */
export interface FriendshipEntry extends FriendshipRow {
  profile?: RelatedProfile;
}

export interface MessageMetadata {
  clientMessageId?: string;
  /** The picture's object name inside the chat-images bucket. */
  attachmentPath?: string;
  /** A signed address of the picture, for readers that only take an address. */
  attachmentUrl?: string;
  [extra: string]: unknown;
}

export interface SocialMessage {
  id: string;
  sender_id: string;
  receiver_id: string;
  content_type: 'text' | 'image' | string;
  content: string;
  metadata?: MessageMetadata | null;
  is_read?: boolean;
  created_at: string;
  [extra: string]: unknown;
}

/** The oldest message shown; the next page holds the messages before it. */
export interface MessageCursor {
  createdAt: string;
  id: string;
}

/** A picture to send: what a `File` has. */
export interface ChatImageFile extends Blob {
  readonly name?: string;
}

export interface BlockedUser {
  id: string;
  displayName: string;
  blockedAt: string;
}

export const reportReasons = ['harassment', 'hate', 'sexual', 'violence', 'spam', 'other'] as const;
export type ReportReason = (typeof reportReasons)[number];

export type ShareMode = 'together' | 'help';
