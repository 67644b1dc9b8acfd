// The cloud client as the shell creates it: the client itself and the choice
// of where the session is kept.

export { createDesktopCloudClient, type DesktopCloudClient, type DesktopCloudOptions } from './client';
export { chooseSessionStore, type InvokeHost, type SessionStoreChoice } from './sessionStore';
export { cloudCopy, cloudErrorText, withCloudTexts } from './copy';
export { ServerAddressError } from './serverChoice';
export { initialServerState, type ServerState } from './serverState';
export { DesktopCloudError, type CloudErrorCode } from './errors';
export { initialCloudSnapshot, type CloudSnapshot, type CloudUser, type SignedOutNotice } from './types';
export { collectorOptionsFor, startAttachmentGc } from './attachments/collector';
export { cloudError, isCloudError } from './errors';
export { requireAI } from './ai';
export { sanitizeAiTask, sanitizeAiTaskEdit, sanitizeAiTasks } from './aiTasks';
export type { CloudCore } from './core';
export type { AssistantModules, AssistantTurnServices, TurnFailure } from './aiDependencies';
export {
  mergeWishlists,
  normalizeWish,
  normalizeWishlist,
  normalizeWishPhotos,
  wishCategories,
} from './documents/wishlist';
export type { Wish, WishPhoto } from './documents/wishlist';
export { runAttachmentGc, type CollectorJournalEntry } from './attachments/collector';
export { cloudAttachmentMembers } from './attachments/members';
export { CloudAttachmentStorageCard } from './attachments/CloudAttachmentStorageCard';
export {
  IMAGE_MESSAGE_TEXT,
  isFilteredText,
  isReportReason,
  normalizeInviteCode,
  reportReasons,
  type BlockedUser,
  type ChatImageFile,
  type FriendshipEntry,
  type FriendshipRow,
  type MessageCursor,
  type RelatedProfile,
  type ReportReason,
  type ShareMode,
  type SocialMembers,
  type SocialMessage,
} from './social';
export type { AssignmentRow } from './sync';
export { pinAttachmentTasks, usePinnedAttachmentTasks } from './attachments/collector';
export { newestRowTime, noteRemoteClock } from './sync/editClock';
export { normalizePullCursor, type PullCursor } from './sync';
export {
  accountOf,
  exchangeRows,
  listRows,
  pullRows,
  rowJournalPass,
  rowPuller,
  rowUpsertPath,
  syncRowJournal,
  type AccountRowJournal,
  type RowExchangeInput,
  type RowRequester,
  type RowSyncContext,
  type RowTable,
} from './sync/rowJournal';
