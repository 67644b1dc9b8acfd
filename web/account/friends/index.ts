// The friends page: friends, requests, chat, blocking, shared tasks and the
// spaces tab.

export { FriendsPage, type FriendsPageProps } from './FriendsPage';
export { FriendsPageModule, type FriendsPageModuleProps } from './FriendsPageModule';
export { FriendsView, type FriendsViewProps } from './FriendsView';
export { BlockedUsersPanel, type BlockedUsersPanelProps } from './BlockedUsersPanel';
export { mergeChatMessages } from './friendsModel';
export { assignmentStatusCopy, reportReasons } from './friendsText';
export type {
  BlockedUser,
  ChatMessageRow,
  FriendsCloud,
  FriendshipEntry,
  MessageCursor,
  SharedTaskRow,
  SocialProfile,
  SpacesCloud,
} from './socialCloud';
