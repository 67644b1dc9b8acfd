// What the shell reads of the cloud client. The client is created once at boot
// and handed to every page; the shell itself only shows its snapshot.

export interface ShellCloudUser {
  id: string;
  email?: string;
  user_metadata?: Record<string, unknown>;
  [extra: string]: unknown;
}

export interface ShellCloudSnapshot {
  user: ShellCloudUser | null;
  avatarUrl: string | null;
  ready: boolean;
  sync: string;
  lastSync: string | null;
  /** With `sync` "error": the failure's code and, when one step failed, that step. */
  error?: string | null;
  failedPass?: string | null;
  attachmentQuotaExceeded?: boolean;
  /** The server found at run time: whether it is usable, and where. */
  server?: { status: string; url: string | null };
}

export interface ShellCloud {
  getSnapshot(): ShellCloudSnapshot;
  subscribe(listener: () => void): () => void;
  initialize(): Promise<void>;
  /** The address a picture of the backend shows by. */
  pictureUrl?(url: string): string;
  fetchProfileAvatar?(): Promise<unknown>;
}

/**
 * A client whose code loads after the shell's first render: until then it shows
 * the snapshot a new client starts with, and what needs the client itself waits
 * for `client()`. Its subscribers hear of the arrival.
 */
export interface DeferredShellCloud extends ShellCloud {
  /** the client, once its code has loaded */
  loaded(): ShellCloud | null;
  /** the client, loading it if no one has asked yet; always the same promise */
  client(): Promise<ShellCloud>;
}

/** The client itself when `cloud` stands in for one that has not loaded yet, else `cloud`; null while loading. */
export function cloudClient(cloud: ShellCloud): ShellCloud | null {
  return 'loaded' in cloud && typeof cloud.loaded === 'function'
    ? (cloud as DeferredShellCloud).loaded()
    : cloud;
}
