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
}

export interface ShellCloud {
  getSnapshot(): ShellCloudSnapshot;
  subscribe(listener: () => void): () => void;
  initialize(): Promise<void>;
  reachableUrl?(url: string): string;
  fetchProfileAvatar?(): Promise<unknown>;
}
