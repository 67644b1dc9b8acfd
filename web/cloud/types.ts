// Records the cloud client publishes and keeps.

import type { CloudErrorCode } from './errors';
import type { ServerState } from './serverState';

/** The backend's user record as it sent it; the program reads the members named here. */
export interface CloudUser {
  id: string;
  email?: string;
  new_email?: string;
  identities?: unknown[];
  app_metadata?: Record<string, unknown>;
  user_metadata?: Record<string, unknown>;
  [extra: string]: unknown;
}

/** The session the backend's token endpoint answers, kept whole. */
export interface AuthSession {
  access_token: string;
  refresh_token: string;
  /** Seconds since the epoch. */
  expires_at: number;
  user: CloudUser;
  [extra: string]: unknown;
}

export type SyncState = 'disabled' | 'syncing' | 'idle' | 'error';

/** The steps of a sync cycle, as a failed cycle names the one that failed. */
export type SyncPassName =
  'tasks' | 'moods' | 'categories' | 'accountDocuments' | 'attachments' | 'assistant' | 'diary' | 'expenses';

export interface AttachmentQuotaUsage {
  usedBytes: number;
  limitBytes: number;
  objectCount: number;
}

/** What the client publishes to the pages; replaced, never changed in place. */
export interface CloudSnapshot {
  user: CloudUser | null;
  avatarUrl: string | null;
  ready: boolean;
  sync: SyncState;
  lastSync: string | null;
  error: CloudErrorCode | null;
  /** With `sync` "error": the step whose failure `error` is, when it was a step's. */
  failedPass?: SyncPassName | null;
  attachmentQuotaExceeded?: boolean;
  attachmentQuotaUsage?: AttachmentQuotaUsage;
  /** The server found at run time; absent while the client's server is fixed. */
  server?: ServerState;
  /** The account the user was signed out of without asking for it, until they sign in or out again. */
  signedOut?: SignedOutNotice | null;
}

/**
 * A sign-out the user did not ask for: another server was chosen, or the
 * server no longer accepts the session. The account's data stays on this
 * computer under its owner and shows again at its next sign-in.
 */
export interface SignedOutNotice {
  reason: 'serverChanged' | 'rejected';
  userId: string;
  /** The account's address as the backend had it (possibly empty or a placeholder). */
  email: string;
}

export const initialCloudSnapshot: CloudSnapshot = Object.freeze({
  user: null,
  avatarUrl: null,
  ready: false,
  sync: 'disabled',
  lastSync: null,
  error: null,
});

/** The web view's fetch, or the host's HTTP client with the same shape. */
export type CloudFetch = (url: string, init: RequestInit) => Promise<Response>;

/** Timers, passed in so that tests drive time by hand. */
export interface Timers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemTimers: Timers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};
