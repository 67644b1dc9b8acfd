// The desktop bridge: the interface's only way to the host. Each export wraps
// one host command, one host event or one operation of the current window
// behind a plain function. In a plain browser (the preview) the storage
// exports fall back to local storage and IndexedDB, and the exports that need
// the host refuse with a sentence or do nothing.
//
// Host failures reach callers unchanged: the host's plain error string, which
// callers compare ("unavailable", "cancelled"). The bridge's own refusals are
// Error objects carrying their sentences.
//
// Loading this module has no effect of its own.

export type { CloseRequestedEvent, HostEvent, Monitor, PhysicalPosition, PhysicalSize } from './hostShim';
export { HOST_COMMANDS, type HostCommand } from './commandNames';
export { invokeCommand, listen, type UnlistenFn } from './commands';
export {
  isDesktop,
  isLinuxPlatform,
  isMacPlatform,
  isWindowsPlatform,
  platformName,
  shortcutAccelerator,
  shortcutLabel,
} from './platform';
export {
  closeWindow,
  guardClose,
  keepInsideWorkArea,
  minimizeWindow,
  quitDesktop,
  setAlwaysOnTop,
  setCompanionMode,
  setMenuLabels,
  setTrayLabels,
  setWindowButtonsVisible,
  setWorkspaceMode,
  startDragging,
  toggleMaximize,
} from './window';
export { readSnapshot, SNAPSHOT_STORAGE_KEY, type StoredSnapshot } from './documents';
export {
  allowedAttachmentTypes,
  attachmentExtensionTypes,
  attachmentMimeType,
  AUDIO_ACCEPT,
  copyAttachment,
  listAttachments,
  PHOTO_ACCEPT,
  purgeAttachmentOwner,
  readAttachment,
  removeAttachment,
  saveAttachment,
  validateAttachmentIds,
  type AttachmentContent,
  type AttachmentDescriptor,
  type AttachmentListEntry,
} from './attachments';
export { attachmentHost } from './attachmentHost';
export { readOwnApiKey, writeOwnApiKey } from './secrets';
export {
  checkCloudServer,
  onCloudServerUnanswered,
  readCloudServer,
  setCloudServer,
  type CloudServerCheck,
  type StoredCloudServer,
} from './cloudServer';
export { isPermittedExternalUrl, openExternal } from './links';
export {
  cancelOAuthLoopback,
  onOAuthCallback,
  onOAuthTimeout,
  reauthorizeApple,
  startOAuthLoopback,
} from './signIn';
export {
  openSpeechSettings,
  speechCancel,
  speechStart,
  speechStop,
  type SpeechMode,
  type SpeechSettingsPage,
} from './speech';
export { httpFetch as hostFetch, type HostRequestInit } from './http';
