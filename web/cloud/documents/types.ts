// The shapes shared by the account-document model and its sync pass.

export const SYNC_COLLECTIONS = [
  'preferences',
  'zorvi',
  'today-order',
  'parcel-history',
  'drafts',
  'desktop',
] as const;
export const ASSISTANT_COLLECTION = 'assistant';
export const ASSISTANT_KEYS = ['v3:persona_and_memory', 'v3:thread_recent'] as const;
export type SyncCollection = (typeof SYNC_COLLECTIONS)[number];

/** A document as read from the backend. */
export interface RemoteDocument {
  key: string;
  revision: number;
  deleted: boolean;
  updatedAt: string;
  value: unknown;
}

export interface DocumentVersion {
  key: string;
  revision: number;
  deleted: boolean;
  updatedAt: string;
}

export interface BaselineEntry {
  revision: number;
  value: unknown;
}

export interface DirtyEntry {
  value: unknown;
  baseRevision: number;
  sequence: number;
}

export interface BackupJournal {
  version: 1;
  sequence: number;
  baseline: Record<string, BaselineEntry>;
  dirty: Record<string, DirtyEntry>;
  initial: Record<string, unknown>;
  parcelHistoryImported?: boolean;
  draftsImported?: boolean;
  legacyImported?: boolean;
}

export const KEY_SEPARATOR = '\u0000';

export function accountDocumentKey(collection: string, recordKey: string): string {
  return `${collection}${KEY_SEPARATOR}${recordKey}`;
}

export function splitDocumentKey(key: string): [string, string] {
  const at = key.indexOf(KEY_SEPARATOR);
  return at < 0 ? [key, ''] : [key.slice(0, at), key.slice(at + 1)];
}
