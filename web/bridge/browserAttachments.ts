// The attachment store of a plain browser: one IndexedDB database whose
// records are {mimeType, bytes} under the JSON text of [ownerId, taskId, id].
// Every call opens its own connection, runs one transaction and closes again,
// so concurrent calls are serialised by the database itself.

export const ATTACHMENT_DB_NAME = 'quillora-desktop-attachments-v1';
const STORE_NAME = 'attachments';

const STORAGE_UNAVAILABLE = 'Attachment storage unavailable.';
const NOT_SAVED = 'Attachment could not be saved.';
const ALREADY_EXISTS = 'Attachment ID already exists.';
const UNAVAILABLE = 'Attachment is unavailable on this computer.';

export interface StoredAttachment {
  mimeType: string;
  bytes: number[];
}

export interface BrowserAttachmentEntry {
  taskId: string;
  id: string;
  size: number;
}

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const factory = globalThis.indexedDB;
    if (!factory) {
      reject(new Error(STORAGE_UNAVAILABLE));
      return;
    }
    const request = factory.open(ATTACHMENT_DB_NAME, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE_NAME)) {
        request.result.createObjectStore(STORE_NAME);
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error(STORAGE_UNAVAILABLE));
    request.onblocked = () => reject(new Error(STORAGE_UNAVAILABLE));
  });
}

/**
 * Runs `work` in one transaction and answers what it reported once the
 * transaction has completed. `work` may refuse with its own error: the
 * transaction is then aborted and that error is the answer.
 */
async function transact<T>(
  mode: IDBTransactionMode,
  work: (store: IDBObjectStore, report: (value: T) => void, refuse: (error: Error) => void) => void,
): Promise<T> {
  const db = await openDatabase();
  try {
    return await new Promise<T>((resolve, reject) => {
      let result: T | undefined;
      let refusal: Error | undefined;
      const tx = db.transaction(STORE_NAME, mode);
      tx.oncomplete = () => resolve(result as T);
      tx.onerror = () => reject(refusal ?? tx.error ?? new Error(NOT_SAVED));
      tx.onabort = () => reject(refusal ?? tx.error ?? new Error(NOT_SAVED));
      work(
        tx.objectStore(STORE_NAME),
        (value) => {
          result = value;
        },
        (error) => {
          refusal = error;
          tx.abort();
        },
      );
    });
  } finally {
    db.close();
  }
}

function sameContent(stored: unknown, mimeType: string, bytes: readonly number[]): boolean {
  if (typeof stored !== 'object' || stored === null) return false;
  const record = stored as Partial<StoredAttachment>;
  if (record.mimeType !== mimeType || !Array.isArray(record.bytes)) return false;
  if (record.bytes.length !== bytes.length) return false;
  for (let i = 0; i < bytes.length; i += 1) {
    if (record.bytes[i] !== bytes[i]) return false;
  }
  return true;
}

/** Keys of one owner's records: JSON texts of [owner, taskId, id]. */
function ownerKey(key: IDBValidKey, ownerId: string): unknown[] | null {
  if (typeof key !== 'string') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(key);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed) || parsed.length !== 3 || parsed[0] !== ownerId) return null;
  return parsed;
}

export function browserSaveAttachment(
  key: string,
  id: string,
  mimeType: string,
  bytes: readonly number[],
): Promise<{ id: string; mimeType: string; size: number }> {
  return transact('readwrite', (store, report, refuse) => {
    const existing = store.get(key);
    existing.onsuccess = () => {
      if (existing.result !== undefined && !sameContent(existing.result, mimeType, bytes)) {
        refuse(new Error(ALREADY_EXISTS));
        return;
      }
      const record: StoredAttachment = { mimeType, bytes: [...bytes] };
      store.put(record, key).onsuccess = () => report({ id, mimeType, size: bytes.length });
    };
  });
}

export async function browserReadAttachment(key: string): Promise<StoredAttachment> {
  const stored = await transact<unknown>('readonly', (store, report) => {
    const request = store.get(key);
    request.onsuccess = () => report(request.result);
  });
  if (typeof stored !== 'object' || stored === null) throw new Error(UNAVAILABLE);
  const record = stored as StoredAttachment;
  return { mimeType: record.mimeType, bytes: record.bytes };
}

export function browserRemoveAttachment(key: string): Promise<void> {
  return transact<void>('readwrite', (store, report) => {
    store.delete(key).onsuccess = () => report(undefined);
  });
}

/** Visits every record of one owner with its key's parts, then calls `done`. */
function walkOwner(
  store: IDBObjectStore,
  ownerId: string,
  visit: (cursor: IDBCursorWithValue, parts: unknown[]) => void,
  done: () => void,
): void {
  const walk = store.openCursor();
  walk.onsuccess = () => {
    const cursor = walk.result;
    if (!cursor) {
      done();
      return;
    }
    const parts = ownerKey(cursor.key, ownerId);
    if (parts) visit(cursor, parts);
    cursor.continue();
  };
}

export function browserPurgeOwner(ownerId: string): Promise<void> {
  return transact<void>('readwrite', (store, report) => {
    walkOwner(
      store,
      ownerId,
      (cursor) => cursor.delete(),
      () => report(undefined),
    );
  });
}

export function browserListOwner(ownerId: string): Promise<BrowserAttachmentEntry[]> {
  const entries: BrowserAttachmentEntry[] = [];
  return transact('readonly', (store, report) => {
    walkOwner(
      store,
      ownerId,
      (cursor, parts) => {
        if (typeof parts[1] !== 'string' || typeof parts[2] !== 'string') return;
        const value = cursor.value as { bytes?: unknown } | null;
        const bytes = value?.bytes;
        entries.push({ taskId: parts[1], id: parts[2], size: Array.isArray(bytes) ? bytes.length : 0 });
      },
      () => report(entries),
    );
  });
}
