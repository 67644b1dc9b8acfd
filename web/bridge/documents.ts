// Stored documents. In a plain browser the legacy snapshot is read from the
// page's local storage.

import { invokeCommand } from './commands';
import { isDesktop } from './platform';

export const SNAPSHOT_STORAGE_KEY = 'quillora-desktop-v1';

const SNAPSHOT_REFUSED = 'Stored data has no valid snapshot; the original data was preserved.';

/** The legacy single-user document as stored, not yet checked: boot validates it before use. */
export type StoredSnapshot = Record<string, unknown>;

export async function readSnapshot(): Promise<StoredSnapshot | null> {
  if (isDesktop()) return invokeCommand<StoredSnapshot | null>('read_snapshot');
  const text = globalThis.localStorage.getItem(SNAPSHOT_STORAGE_KEY);
  if (text === null) return null;
  const value: unknown = JSON.parse(text);
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new Error(SNAPSHOT_REFUSED);
  return value as StoredSnapshot;
}
