// The cloud client as the shell creates it: the client itself and the choice
// of where the session is kept.

export { createDesktopCloudClient, type DesktopCloudClient, type DesktopCloudOptions } from './client';
export { chooseSessionStore, type InvokeHost, type SessionStoreChoice } from './sessionStore';
export { cloudCopy, cloudErrorText } from './copy';
export { DesktopCloudError } from './errors';
export type { CloudSnapshot, CloudUser } from './types';
export { collectorOptionsFor, startAttachmentGc } from './attachments/collector';
