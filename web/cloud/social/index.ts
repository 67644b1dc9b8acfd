// Friends, chat, blocking, reports and shared tasks of the cloud client.

export { socialMembers, type SocialMembers } from './members';
export { isFilteredText, IMAGE_MESSAGE_TEXT } from './chat';
export { normalizeInviteCode } from './friends';
export { isReportReason } from './blocking';
export {
  reportReasons,
  type BlockedUser,
  type ChatImageFile,
  type FriendshipEntry,
  type FriendshipRow,
  type MessageCursor,
  type MessageMetadata,
  type RelatedProfile,
  type ReportReason,
  type ShareMode,
  type SocialMessage,
} from './types';
