// Reading and writing rows of `account_sync_documents`: the version listing,
// the incremental scan, payload batches and the revision-guarded write. Every
// answer is checked before anything of it is believed.

import { isValidDocumentValue, isValidRecordKey, normalizeParcelHistoryValue } from './account';
import { validateDraftDocument } from '../../model/drafts';
import { AccountBackupConflict, UnreadableAccountDocument } from './errors';
import {
  accountDocumentKey,
  SYNC_COLLECTIONS,
  type BaselineEntry,
  type DocumentVersion,
  type RemoteDocument,
} from './types';
import { isObj, parsePeriodLogValue } from './values';
import { normalizePeriodSettings } from '../../model/periodNormalize';
import type { RequestOptions } from '../request';
import { withQuery, type QueryParam } from '../query';
import {
  advanceCursor,
  compareInstants,
  readPages,
  readStart,
  type KeysetScan,
  type PullCursor,
} from '../sync/paging';

export const PAGE_SIZE = 100;
export const BATCH_KEYS = 50;
export const BATCH_KEY_TEXT = 6000;
export const MAX_DOCUMENT_BYTES = 4_000_000;
export const MAX_BASE_REVISION = 2 ** 53 - 2;
const VERSION_COLUMNS = 'user_id,collection,record_key,revision,deleted_at,updated_at';
const PAYLOAD_COLUMNS = 'user_id,collection,record_key,payload,revision,deleted_at,updated_at';
const TABLE = '/rest/v1/account_sync_documents';
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export type Request = <T = unknown>(path: string, options?: RequestOptions) => Promise<T>;

export interface VersionCache {
  userId?: string;
  versions?: Record<string, DocumentVersion>;
  /** Where the last scan ended (null: the account had no documents then). */
  cursor?: PullCursor | null;
  unreadable?: Record<string, string>;
}

export interface ReadContext {
  userId: string;
  request: Request;
  ensure(): void;
}

const fail = (message: string) => new Error(message);
const parses = (text: unknown) => typeof text === 'string' && Number.isFinite(Date.parse(text));

export function isUuid(value: unknown): value is string {
  return typeof value === 'string' && UUID.test(value);
}

const LISTING: KeysetScan = { columns: ['record_key'], pageSize: PAGE_SIZE };
const CHANGES: KeysetScan = { columns: ['updated_at', 'collection', 'record_key'], pageSize: PAGE_SIZE };

function scopeParams(userId: string, collection: string): QueryParam[] {
  if (!isUuid(userId)) throw fail('Invalid account backup scope');
  return [
    ['user_id', `eq.${userId}`],
    ['collection', `eq.${collection}`],
  ];
}

export function documentScope(userId: string, collection: string, recordKey?: string): string {
  if (!isUuid(userId) || (recordKey !== undefined && !isValidRecordKey(collection, recordKey)))
    throw fail('Invalid account backup scope');
  const scope = `user_id=eq.${userId}&collection=eq.${encodeURIComponent(collection)}`;
  return recordKey === undefined ? scope : `${scope}&record_key=eq.${encodeURIComponent(recordKey)}`;
}

export function unreadableTag(version: DocumentVersion): string {
  return `${version.revision}\u0000${version.updatedAt}`;
}

export function parseDocumentVersion(row: unknown, userId: string, collection: string): DocumentVersion {
  if (
    !isObj(row) ||
    row.user_id !== userId ||
    row.collection !== collection ||
    typeof row.record_key !== 'string' ||
    row.record_key === '' ||
    !Number.isSafeInteger(row.revision) ||
    (row.revision as number) < 1 ||
    !parses(row.updated_at) ||
    !(row.deleted_at === null || parses(row.deleted_at))
  )
    throw fail('Invalid account backup document');
  return {
    key: row.record_key,
    revision: row.revision as number,
    deleted: row.deleted_at !== null,
    updatedAt: row.updated_at as string,
  };
}

export function parseDocumentRow(row: unknown, userId: string, collection: string): RemoteDocument {
  const version = parseDocumentVersion(row, userId, collection);
  const record = row as Record<string, unknown>;
  if (!Object.prototype.hasOwnProperty.call(record, 'payload')) throw fail('Invalid account backup document');
  if ((record.payload === null) !== version.deleted) throw fail('Invalid account backup tombstone');
  const key = version.key;
  if (!isValidRecordKey(collection, key)) throw new UnreadableAccountDocument(key);
  let value: unknown = record.payload;
  if (value !== null) {
    try {
      if (collection === 'parcel-history') value = normalizeParcelHistoryValue(key, value);
      else if (collection === 'preferences' && key === 'periodLog') {
        if (!isObj(value)) throw fail('period');
        value = parsePeriodLogValue(value);
      } else if (collection === 'preferences' && key === 'periodSettings') {
        if (!isObj(value)) throw fail('period');
        value = normalizePeriodSettings(value);
      }
    } catch {
      throw new UnreadableAccountDocument(key);
    }
    if (!isValidDocumentValue(collection, key, value)) throw new UnreadableAccountDocument(key);
  }
  return { ...version, value };
}

// ---------------------------------------------------------------------------
// Listing and scanning

export async function listDocumentVersions(
  context: ReadContext,
  collection: string,
): Promise<DocumentVersion[]> {
  const result: DocumentVersion[] = [];
  let after: string | undefined;
  await readPages(LISTING, async (page) => {
    context.ensure();
    const rows = await context.request<unknown>(
      withQuery(TABLE, [['select', VERSION_COLUMNS], ...scopeParams(context.userId, collection), ...page]),
    );
    context.ensure();
    if (!Array.isArray(rows) || rows.length > PAGE_SIZE) throw fail('Invalid account backup page');
    for (const row of rows) {
      const version = parseDocumentVersion(row, context.userId, collection);
      // Code-point order, as the backend sorts text with the C collation.
      if (after !== undefined && !(codePointCompare(version.key, after) > 0))
        throw fail('Unordered account backup page');
      after = version.key;
      result.push(version);
    }
    return rows;
  });
  return result;
}

export function codePointCompare(a: string, b: string): number {
  const x = [...a];
  const y = [...b];
  for (let i = 0; i < Math.min(x.length, y.length); i += 1) {
    const d = x[i].codePointAt(0)! - y[i].codePointAt(0)!;
    if (d !== 0) return d;
  }
  return x.length - y.length;
}

export interface ScanOptions {
  cache: VersionCache;
  full: boolean;
  /** A monotonic clock, for how long a full listing took. */
  clock: () => number;
  /** This device's wall clock in ms, for when the scan's cursor was reached. */
  now?: () => number;
}

/**
 * Every version of the six collections, by document key. After a first full
 * listing only the rows written since the cursor are read, page by page on
 * (`updated_at`, collection, record key), however many changed at once.
 */
export async function scanDocumentVersions(
  context: ReadContext,
  { cache, full, clock, now = Date.now }: ScanOptions,
): Promise<Record<string, DocumentVersion>> {
  if (cache.userId !== context.userId) {
    cache.userId = context.userId;
    delete cache.versions;
    delete cache.cursor;
    cache.unreadable = {};
  }
  cache.unreadable ??= {};
  const readAt = now();
  if (!full && cache.versions && cache.cursor !== undefined) {
    const versions = { ...cache.versions };
    const read = await readPages(
      CHANGES,
      async (page) => {
        context.ensure();
        const rows = await context.request<unknown>(
          withQuery(TABLE, [
            ['select', VERSION_COLUMNS],
            ['user_id', `eq.${context.userId}`],
            ['collection', `in.(${SYNC_COLLECTIONS.join(',')})`],
            ...page,
          ]),
        );
        context.ensure();
        if (!Array.isArray(rows) || rows.length > PAGE_SIZE) throw fail('Invalid account backup page');
        for (const row of rows) {
          const collection = isObj(row) ? row.collection : undefined;
          if (typeof collection !== 'string' || !(SYNC_COLLECTIONS as readonly string[]).includes(collection))
            throw fail('Invalid account backup document');
          const version = parseDocumentVersion(row, context.userId, collection);
          // A document written again while the pages are read comes once more, later: the later one counts.
          versions[accountDocumentKey(collection, version.key)] = version;
        }
        return rows;
      },
      readStart(cache.cursor),
    );
    cache.versions = versions;
    cache.cursor = advanceCursor(cache.cursor, read.last, readAt);
    return versions;
  }
  const started = clock();
  const lists = await Promise.all(
    SYNC_COLLECTIONS.map((collection) => listDocumentVersions(context, collection)),
  );
  const versions: Record<string, DocumentVersion> = {};
  let newest: string | undefined;
  lists.forEach((list, index) => {
    for (const version of list) {
      versions[accountDocumentKey(SYNC_COLLECTIONS[index], version.key)] = version;
      if (newest === undefined || (compareInstants(version.updatedAt, newest) ?? 0) > 0)
        newest = version.updatedAt;
    }
  });
  cache.versions = versions;
  cache.unreadable = {};
  // A document written while the listings ran may be missing from a collection listed before
  // it, with a time behind the newest one seen: the cursor starts that much earlier.
  const duration = Math.max(0, clock() - started);
  cache.cursor =
    newest === undefined
      ? null
      : {
          at: duration > 0 ? new Date(Date.parse(newest) - duration).toISOString() : newest,
          after: [],
          reachedAt: new Date(readAt).toISOString(),
        };
  return versions;
}

// ---------------------------------------------------------------------------
// Payloads

export interface FetchOptions {
  baseline: Record<string, BaselineEntry>;
  unreadable: Record<string, string>;
  onSkip(key: string): void;
}

/** The documents of one collection's versions (sorted by key): from the baseline when it has them, else fetched. */
export async function fetchDocuments(
  context: ReadContext,
  collection: string,
  versions: DocumentVersion[],
  { baseline, unreadable, onSkip }: FetchOptions,
): Promise<RemoteDocument[]> {
  const documents = new Map<string, RemoteDocument>();
  const wanted: DocumentVersion[] = [];
  for (const version of versions) {
    if (!isValidRecordKey(collection, version.key)) {
      onSkip(version.key);
      continue;
    }
    const key = accountDocumentKey(collection, version.key);
    const base = Object.prototype.hasOwnProperty.call(baseline, key) ? baseline[key] : undefined;
    if (base && base.revision > version.revision) throw fail('Account backup revision moved backwards');
    if (version.deleted) {
      documents.set(version.key, { ...version, value: null });
      continue;
    }
    if (
      base &&
      base.revision === version.revision &&
      base.value !== null &&
      isValidDocumentValue(collection, version.key, base.value)
    ) {
      documents.set(version.key, { ...version, value: base.value });
      continue;
    }
    if (unreadable[key] === unreadableTag(version)) {
      onSkip(version.key);
      continue;
    }
    wanted.push(version);
  }
  let index = 0;
  while (index < wanted.length) {
    const batch: DocumentVersion[] = [];
    let textLength = 0;
    while (index < wanted.length && batch.length < BATCH_KEYS) {
      const piece = encodeURIComponent(JSON.stringify(wanted[index].key)).length + 3;
      if (batch.length > 0 && textLength + piece > BATCH_KEY_TEXT) break;
      textLength += piece;
      batch.push(wanted[index]);
      index += 1;
    }
    const list = encodeURIComponent(`(${batch.map((version) => JSON.stringify(version.key)).join(',')})`);
    context.ensure();
    const rows = await context.request<unknown>(
      `${TABLE}?select=${PAYLOAD_COLUMNS}&${documentScope(context.userId, collection)}` +
        `&record_key=in.${list}&limit=${batch.length}`,
    );
    context.ensure();
    if (!Array.isArray(rows) || rows.length !== batch.length)
      throw fail('Incomplete account backup payload batch');
    const requested = new Map(batch.map((version) => [version.key, version]));
    const seen = new Set<string>();
    for (const row of rows) {
      const version = parseDocumentVersion(row, context.userId, collection);
      const listed = requested.get(version.key);
      if (
        !listed ||
        seen.has(version.key) ||
        version.revision < listed.revision ||
        (version.revision === listed.revision &&
          (version.deleted !== listed.deleted || version.updatedAt !== listed.updatedAt))
      )
        throw fail('Invalid account backup payload batch');
      seen.add(version.key);
      const key = accountDocumentKey(collection, version.key);
      try {
        documents.set(version.key, parseDocumentRow(row, context.userId, collection));
        delete unreadable[key];
      } catch (error) {
        if (!(error instanceof UnreadableAccountDocument)) throw error;
        unreadable[key] = unreadableTag(version);
        onSkip(version.key);
      }
    }
  }
  return versions
    .filter((version) => documents.has(version.key))
    .map((version) => documents.get(version.key)!);
}

// ---------------------------------------------------------------------------
// Writing

export function utf8Length(text: string): number {
  return new TextEncoder().encode(text).length;
}

/** Writes one document on its base revision; a write that does not land fails with the current document. */
export async function writeAccountDocument(
  request: Request,
  userId: string,
  collection: string,
  recordKey: string,
  value: unknown,
  baseRevision: number,
  ensure: () => void,
): Promise<RemoteDocument> {
  if (!Number.isSafeInteger(baseRevision) || baseRevision < 0 || baseRevision > MAX_BASE_REVISION)
    throw fail('Invalid backup revision');
  let payload = value;
  if (collection === 'parcel-history') payload = normalizeParcelHistoryValue(recordKey, value);
  else if (collection === 'drafts' || collection === 'desktop')
    validateDraftDocument(collection, recordKey, value);
  const text = JSON.stringify(payload);
  if (text === undefined || utf8Length(text) > MAX_DOCUMENT_BYTES)
    throw fail('Account backup document too large');
  const scope = documentScope(userId, collection, recordKey);
  const deletedAt = payload === null ? new Date().toISOString() : null;
  ensure();
  let answer: unknown;
  try {
    answer =
      baseRevision > 0
        ? await request(`${TABLE}?${scope}&revision=eq.${baseRevision}`, {
            method: 'PATCH',
            body: { payload, revision: baseRevision + 1, deleted_at: deletedAt },
            headers: { Prefer: 'return=representation' },
          })
        : await request(`${TABLE}?${scope}`, {
            method: 'POST',
            body: {
              user_id: userId,
              collection,
              record_key: recordKey,
              payload,
              revision: 1,
              deleted_at: deletedAt,
            },
            headers: { Prefer: 'return=representation' },
          });
  } catch (error) {
    if (!(isObj(error) && (error as { code?: unknown }).code === 'conflict')) throw error;
    answer = undefined;
  }
  ensure();
  if (answer !== undefined && answer !== null) {
    if (!Array.isArray(answer) || answer.length > 1) throw fail('Invalid backup write response');
    if (answer.length === 1) return parseDocumentRow(answer[0], userId, collection);
  }
  throw new AccountBackupConflict(await readCurrentDocument(request, userId, collection, recordKey, ensure));
}

/** The document as the backend holds it now, or null when there is none. */
export async function readCurrentDocument(
  request: Request,
  userId: string,
  collection: string,
  recordKey: string,
  ensure: () => void,
): Promise<RemoteDocument | null> {
  ensure();
  const rows = await request<unknown>(
    `${TABLE}?select=${PAYLOAD_COLUMNS}&${documentScope(userId, collection, recordKey)}&limit=1`,
  );
  ensure();
  if (!Array.isArray(rows) || rows.length > 1) throw fail('Invalid conflict response');
  return rows.length === 0 ? null : parseDocumentRow(rows[0], userId, collection);
}
