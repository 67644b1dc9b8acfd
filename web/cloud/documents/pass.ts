// The account-document pass of a sync cycle: moves the journal's changes to
// the backend under revision guards and brings remote changes into the
// account, merging or adopting by collection. Every journal change is saved
// before the next key is touched, so a pass stopped anywhere leaves the
// journal consistent.

import { isDraftDocumentKey, isPhoneDraftDeleted } from '../../model/drafts';
import type { WorkspaceDocument } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import {
  applyAccountDocument,
  buildAccountDocuments,
  CHECKED_PREFERENCE_KEYS,
  isValidRecordKey,
  LEGACY_PREFERENCE_KEYS,
  normalizeParcelHistoryValue,
} from './account';
import { AccountBackupConflict, storageError, UnreadableAccountDocument } from './errors';
import { noteRemoteClock } from '../sync/editClock';
import { checkBackupJournal, copyJournal, newBackupJournal, readBackupJournal, withJournal } from './journal';
import {
  fetchDocuments,
  scanDocumentVersions,
  writeAccountDocument,
  type Request,
  type VersionCache,
} from './remote';
import {
  accountDocumentKey,
  ASSISTANT_COLLECTION,
  ASSISTANT_KEYS,
  splitDocumentKey,
  SYNC_COLLECTIONS,
  type BackupJournal,
  type DirtyEntry,
  type DocumentVersion,
  type RemoteDocument,
} from './types';
import {
  documentEquals,
  documentValuesEqual,
  isEmptyPeriodValue,
  isObj,
  mergePeriodValue,
  mergePersonaDocuments,
  mergeRecentThreadDocuments,
  parsePersonaDocument,
  parseRecentThreadDocument,
  PERIOD_KEYS,
  threeWayMerge,
} from './values';
import { mergeWishlists, normalizeWishlist } from './wishlist';

export const MAX_WRITE_ATTEMPTS = 3;

export interface DocumentPassContext {
  store: WorkspaceStore;
  userId: string;
  request: Request;
  ensure(): void;
  updateRemote(change: (document: WorkspaceDocument) => WorkspaceDocument): void;
  cache: VersionCache;
  full?: boolean;
  /** A monotonic millisecond clock. */
  clock?: () => number;
  /** The wall clock, for times written into local records. */
  now?: () => number;
  warn?: (message: string) => void;
}

type Obj = Record<string, unknown>;
const own = (value: object, key: string) => Object.prototype.hasOwnProperty.call(value, key);
const MERGED_COLLECTIONS = new Set(['parcel-history', 'drafts', 'desktop']);
const REPAIR_REPORTED = 'chatRepairReported';

function monotonic(): number {
  return globalThis.performance?.now() ?? Date.now();
}

async function save(store: WorkspaceStore, message: string): Promise<void> {
  let saved = false;
  try {
    saved = await store.flush();
  } catch {
    saved = false;
  }
  if (!saved) throw storageError(message);
}

function currentJournal(store: WorkspaceStore): BackupJournal {
  const journal = readBackupJournal(store.getSnapshot().data);
  if (!journal) throw storageError('Invalid desktop backup journal');
  return journal;
}

function account(document: WorkspaceDocument): Obj {
  return document.accounts[document.owner] as Obj;
}

const isPeriod = (collection: string, key: string) => collection === 'preferences' && PERIOD_KEYS.has(key);
const isAssistantKey = (collection: string, key: string) =>
  collection === ASSISTANT_COLLECTION && (ASSISTANT_KEYS as readonly string[]).includes(key);

function parseAssistant(key: string, value: unknown, now: number): Obj | undefined {
  return key === 'v3:persona_and_memory'
    ? parsePersonaDocument(value)
    : parseRecentThreadDocument(value, now);
}

function mergeAssistant(key: string, a: unknown, b: unknown, now: number): Obj | undefined {
  const x = parseAssistant(key, a, now);
  const y = parseAssistant(key, b, now);
  if (!x || !y) return undefined;
  return key === 'v3:persona_and_memory' ? mergePersonaDocuments(x, y) : mergeRecentThreadDocuments(x, y);
}

/** Local documents, rebuilt only when the store's document changed. */
function localDocuments(store: WorkspaceStore) {
  let seen: WorkspaceDocument | null = null;
  let docs = new Map<string, unknown>();
  return () => {
    const data = store.getSnapshot().data;
    if (data !== seen) {
      docs = buildAccountDocuments(data);
      seen = data;
    }
    return docs;
  };
}

export async function syncAccountDocuments(context: DocumentPassContext): Promise<{ skipped: number }> {
  const { store, userId, request, ensure, updateRemote, cache } = context;
  const clock = context.clock ?? monotonic;
  const now = context.now ?? Date.now;
  const local = localDocuments(store);
  ensure();

  // Journal and one-time migrations.
  if (!readBackupJournal(store.getSnapshot().data)) {
    updateRemote((document) => {
      if (readBackupJournal(document)) return document;
      return withJournal(document, newBackupJournal(document, account(document).backupExisting === true));
    });
    await save(store, 'Backup journal could not be saved');
    ensure();
  }
  const migrate = async (
    flag: 'parcelHistoryImported' | 'draftsImported',
    message: string,
    match: (key: string) => boolean,
  ) => {
    if (currentJournal(store)[flag]) return;
    updateRemote((document) => {
      const journal = copyJournal(checkBackupJournal(account(document).accountBackup));
      for (const [key, value] of buildAccountDocuments(document))
        if (
          match(key) &&
          !own(journal.baseline, key) &&
          !own(journal.dirty, key) &&
          !own(journal.initial, key)
        )
          journal.initial[key] = value;
      journal[flag] = true;
      return withJournal(document, journal);
    });
    await save(store, message);
    ensure();
  };
  await migrate('parcelHistoryImported', 'Parcel backup migration could not be saved', (key) =>
    key.startsWith('parcel-history\u0000'),
  );
  await migrate(
    'draftsImported',
    'Draft backup migration could not be saved',
    (key) => key.startsWith('drafts\u0000') || key.startsWith('desktop\u0000task-draft:'),
  );

  // Pass-start snapshot.
  const startDocs = local();
  const startJournal = currentJournal(store);
  const startDirty = { ...startJournal.dirty };
  const startBaseline = { ...startJournal.baseline };

  // Remote versions and documents.
  const readContext = { userId, request, ensure };
  const versions = await scanDocumentVersions(readContext, {
    cache,
    full: context.full === true,
    clock,
    now,
  });
  // The backend's write times tell the edit clock how late it is at least.
  const seen = Math.max(...Object.values(versions).map((version) => Date.parse(version.updatedAt)));
  updateRemote((document) => noteRemoteClock(document, `supabase:${userId}`, seen, now()));
  const grouped = new Map<string, DocumentVersion[]>(SYNC_COLLECTIONS.map((collection) => [collection, []]));
  for (const [key, version] of Object.entries(versions)) grouped.get(splitDocumentKey(key)[0])?.push(version);
  const skipped = new Set<string>();
  const unreadable = (cache.unreadable ??= {});
  const fetched = new Map<string, RemoteDocument>();
  const lists = await Promise.all(
    SYNC_COLLECTIONS.map((collection) =>
      fetchDocuments(
        readContext,
        collection,
        grouped.get(collection)!.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0)),
        {
          baseline: startBaseline,
          unreadable,
          onSkip: (key) => skipped.add(accountDocumentKey(collection, key)),
        },
      ),
    ),
  );
  lists.forEach((documents, index) => {
    for (const document of documents)
      fetched.set(accountDocumentKey(SYNC_COLLECTIONS[index], document.key), document);
  });

  // Legacy preferences, once per journal.
  if (!currentJournal(store).legacyImported) {
    const journal = currentJournal(store);
    const open = (key: string) => {
      const documentKey = accountDocumentKey('preferences', key);
      return (
        !fetched.has(documentKey) &&
        !skipped.has(documentKey) &&
        !own(journal.baseline, documentKey) &&
        !own(journal.dirty, documentKey)
      );
    };
    let legacy: Obj = {};
    if (LEGACY_PREFERENCE_KEYS.some(open)) {
      ensure();
      const rows = await request<unknown>(
        `/rest/v1/user_preferences?select=payload&user_id=eq.${userId}&limit=1`,
      );
      ensure();
      const payload = Array.isArray(rows) && isObj(rows[0]) ? rows[0].payload : undefined;
      if (isObj(payload)) legacy = payload;
    }
    updateRemote((document) => {
      const next = copyJournal(checkBackupJournal(account(document).accountBackup));
      for (const key of LEGACY_PREFERENCE_KEYS)
        if (
          own(legacy, key) &&
          legacy[key] !== undefined &&
          open(key) &&
          !own(next.dirty, accountDocumentKey('preferences', key))
        )
          next.initial[accountDocumentKey('preferences', key)] = legacy[key];
      next.legacyImported = true;
      return withJournal(document, next);
    });
    await save(store, 'Backup legacy baseline could not be saved');
    ensure();
  }

  // Reconcile every key.
  const keys: string[] = [];
  const seenKeys = new Set<string>();
  const journalNow = currentJournal(store);
  for (const key of [...fetched.keys(), ...Object.keys(journalNow.initial), ...Object.keys(journalNow.dirty)])
    if (!seenKeys.has(key)) {
      seenKeys.add(key);
      keys.push(key);
    }
  const restored = new Set<string>();
  const state: PassState = {
    context,
    local,
    startDocs,
    startDirty,
    startBaseline,
    fetched,
    skipped,
    restored,
    now,
  };
  for (const key of keys) await reconcile(state, key);

  // Damaged conversations.
  const repairKeys = account(store.getSnapshot().data).chatRepairKeys;
  if (Array.isArray(repairKeys) && repairKeys.length > 0) {
    let remaining: string[] = [];
    updateRemote((document) => {
      const current = account(document);
      const keysNow = Array.isArray(current.chatRepairKeys) ? (current.chatRepairKeys as string[]) : [];
      const reported = new Set(
        Array.isArray(current[REPAIR_REPORTED]) ? (current[REPAIR_REPORTED] as string[]) : [],
      );
      const quarantined = Array.isArray(current.quarantinedChats) ? current.quarantinedChats : [];
      const hasRemote = (id: string) => {
        const key = accountDocumentKey('zorvi', id);
        return skipped.has(key) || (fetched.has(key) && !fetched.get(key)!.deleted);
      };
      // A conversation the backend has no copy of cannot be restored from it: after one report it
      // is retired, its quarantined copy kept, so later passes are not blocked by it for good.
      const keep = keysNow.filter((id) => !restored.has(id) && (hasRemote(id) || !reported.has(id)));
      remaining = keep;
      const newlyReported = keep.filter((id) => !hasRemote(id));
      const next: Obj = {
        ...current,
        chatRepairKeys: keep,
        quarantinedChats: quarantined.filter(
          (entry) => !(isObj(entry) && typeof entry.id === 'string' && restored.has(entry.id)),
        ),
      };
      const stillReported = [...reported].filter((id) => keep.includes(id));
      const allReported = [...new Set([...stillReported, ...newlyReported])];
      if (allReported.length) next[REPAIR_REPORTED] = allReported;
      else delete next[REPAIR_REPORTED];
      if (keep.length === 0) delete next.chatRepairKeys;
      return { ...document, accounts: { ...document.accounts, [document.owner]: next as never } };
    });
    await save(store, 'Repaired conversation could not be saved');
    ensure();
    if (remaining.length > 0) throw storageError('Damaged local conversations still require recovery');
  }

  if (skipped.size > 0)
    (context.warn ?? console.warn)(
      `Quillora: ${skipped.size} account backup document(s) could not be read and were skipped this pass.`,
    );
  return { skipped: skipped.size };
}

interface PassState {
  context: DocumentPassContext;
  local: () => Map<string, unknown>;
  startDocs: Map<string, unknown>;
  startDirty: Record<string, DirtyEntry>;
  startBaseline: Record<string, { revision: number; value: unknown }>;
  fetched: Map<string, RemoteDocument>;
  skipped: Set<string>;
  restored: Set<string>;
  now: () => number;
}

const valueOf = (map: Map<string, unknown>, key: string) => (map.has(key) ? map.get(key) : null);

async function reconcile(state: PassState, key: string): Promise<void> {
  const { context, local, startDocs, startDirty, fetched, skipped } = state;
  const { store, ensure } = context;
  ensure();
  const [collection, recordKey] = splitDocumentKey(key);
  const known =
    (SYNC_COLLECTIONS as readonly string[]).includes(collection) || isAssistantKey(collection, recordKey);
  if (!known || skipped.has(key)) return;

  const remote = fetched.get(key);
  const journal = currentJournal(store);
  const acc = account(store.getSnapshot().data);
  const phoneDeleted =
    collection === 'desktop' && !own(journal.dirty, key) && isPhoneDraftDeleted(acc, recordKey);
  const dirty: DirtyEntry | undefined = own(journal.dirty, key) ? journal.dirty[key] : undefined;
  const localValue = valueOf(local(), key);
  const baseline = own(journal.baseline, key) ? journal.baseline[key] : undefined;
  const hasInitial = own(journal.initial, key);
  const draft = collection === 'drafts' || collection === 'desktop';
  if (draft && !isDraftDocumentKey(collection, recordKey) && !remote) return;
  const repairKeys = Array.isArray(acc.chatRepairKeys) ? (acc.chatRepairKeys as string[]) : [];
  const underRepair = collection === 'zorvi' && repairKeys.includes(recordKey);
  const remoteValue = remote ? remote.value : null;

  // In step?
  let inStep: boolean;
  if (collection === 'preferences' && !CHECKED_PREFERENCE_KEYS.has(recordKey)) inStep = true;
  else if (collection === 'preferences')
    inStep = documentValuesEqual(collection, recordKey, localValue, remoteValue);
  else if (draft) inStep = remote ? isUnchangedDraft(acc, store, collection, recordKey, remoteValue) : false;
  else if (collection === 'zorvi') inStep = conversationInStep(localValue, remote);
  else inStep = documentEquals(localValue, remoteValue);
  if (
    inStep &&
    !dirty &&
    remote &&
    baseline?.revision === remote.revision &&
    documentValuesEqual(collection, recordKey, baseline.value, remoteValue) &&
    !hasInitial &&
    !underRepair
  )
    return;

  // Decide.
  const changedMeanwhile = draft
    ? (dirty?.sequence ?? -1) !== (own(startDirty, key) ? startDirty[key].sequence : -1)
    : !documentEquals(localValue, valueOf(startDocs, key));
  let pushValue: unknown = dirty
    ? dirty.value
    : phoneDeleted
      ? null
      : hasInitial
        ? journal.initial[key]
        : undefined;
  const remoteRevision = remote?.revision ?? 0;
  const validKey = isValidRecordKey(collection, recordKey) || isAssistantKey(collection, recordKey);
  let push =
    validKey &&
    !changedMeanwhile &&
    ((dirty !== undefined && dirty.baseRevision === remoteRevision) ||
      (!dirty &&
        phoneDeleted &&
        (baseline?.revision ?? 0) === remoteRevision &&
        remote !== undefined &&
        !remote.deleted) ||
      (!dirty && !remote && hasInitial));
  const localOnlyDeletion = dirty !== undefined && dirty.value === null && dirty.baseRevision === 0;
  const baseValue = baseline ? baseline.value : null;
  const now = state.now();

  if (
    dirty &&
    dirty.baseRevision !== remoteRevision &&
    remote &&
    !remote.deleted &&
    !changedMeanwhile &&
    validKey
  ) {
    if (collection === 'zorvi' && dirty.value !== null) {
      push = true;
      pushValue = threeWayMerge(baseValue, dirty.value, remote.value);
    } else if (!localOnlyDeletion) {
      if (collection === 'today-order') {
        push = true;
        pushValue = dirty.value;
      } else if (
        MERGED_COLLECTIONS.has(collection) &&
        (!draft || isDraftDocumentKey(collection, recordKey))
      ) {
        push = true;
        pushValue = dirty.value === null ? null : threeWayMerge(baseValue, dirty.value, remote.value);
      } else if (collection === 'preferences' && recordKey === 'wishlist') {
        push = true;
        pushValue =
          dirty.value === null
            ? null
            : mergeWishlists(normalizeWishlist(dirty.value), normalizeWishlist(remote.value));
      } else if (isAssistantKey(collection, recordKey)) {
        const merged = mergeAssistant(recordKey, dirty.value, remote.value, now);
        if (merged) {
          push = true;
          pushValue = merged;
        }
      }
    }
  }
  if (
    isPeriod(collection, recordKey) &&
    remote &&
    !changedMeanwhile &&
    !localOnlyDeletion &&
    ((dirty && dirty.baseRevision !== remoteRevision) || (!dirty && hasInitial))
  ) {
    push = true;
    pushValue = mergePeriodValue(
      recordKey,
      baseValue,
      dirty ? dirty.value : journal.initial[key],
      remote.deleted ? null : remote.value,
    );
  }
  if (collection === 'parcel-history' && push && pushValue !== null && pushValue !== undefined) {
    try {
      pushValue = normalizeParcelHistoryValue(recordKey, pushValue);
    } catch {
      push = false;
    }
  }

  let heldBack = false;
  if (
    push &&
    isPeriod(collection, recordKey) &&
    (!remote || remote.deleted) &&
    isEmptyPeriodValue(recordKey, pushValue)
  ) {
    push = false;
    heldBack = true;
  }

  // Write.
  let adopted: RemoteDocument | undefined = remote;
  let written = false;
  const valueBeforeWrite = valueOf(local(), key);
  if (
    push &&
    pushValue !== undefined &&
    (!remote || !documentValuesEqual(collection, recordKey, pushValue, remoteValue))
  ) {
    let revision = remoteRevision;
    let value: unknown = pushValue;
    for (let attempt = 1; ; attempt += 1) {
      try {
        adopted = await writeAccountDocument(
          context.request,
          context.userId,
          collection,
          recordKey,
          value,
          revision,
          ensure,
        );
        written = true;
        break;
      } catch (error) {
        if (error instanceof UnreadableAccountDocument) {
          ensure();
          return;
        }
        if (!(error instanceof AccountBackupConflict) || error.current === null) throw error;
        const current = error.current;
        const live = !current.deleted;
        let retry: unknown = undefined;
        if (collection === 'today-order' && live) retry = value;
        else if (isPeriod(collection, recordKey))
          retry = mergePeriodValue(recordKey, baseValue, value, live ? current.value : null);
        else if (collection === 'preferences' && recordKey === 'wishlist' && live)
          retry =
            value === null
              ? null
              : mergeWishlists(normalizeWishlist(value), normalizeWishlist(current.value));
        else if (isAssistantKey(collection, recordKey) && live && value !== null)
          retry = mergeAssistant(recordKey, value, current.value, now);
        else if (MERGED_COLLECTIONS.has(collection) && live)
          retry = value === null ? null : threeWayMerge(baseValue, value, current.value);
        else if (collection === 'zorvi' && value !== null && live)
          retry = threeWayMerge(baseValue, value, current.value);
        if (retry === undefined) {
          adopted = current;
          break;
        }
        if (attempt >= MAX_WRITE_ATTEMPTS) throw error;
        value =
          collection === 'parcel-history' && retry !== null
            ? normalizeParcelHistoryValue(recordKey, retry)
            : retry;
        revision = current.revision;
      }
    }
    ensure();
  }

  // Nothing to adopt.
  if (!adopted) {
    if (heldBack) {
      const sequenceNow = currentJournal(store).dirty[key]?.sequence;
      if (sequenceNow === startDirty[key]?.sequence) {
        context.updateRemote((document) => {
          const next = copyJournal(checkBackupJournal(account(document).accountBackup));
          delete next.dirty[key];
          delete next.initial[key];
          return withJournal(document, next);
        });
        await save(store, 'Account backup could not be saved');
        ensure();
      }
    }
    return;
  }
  await adopt(state, key, adopted, { changedMeanwhile, valueBeforeWrite, written });
}

function isUnchangedDraft(
  acc: Obj,
  store: WorkspaceStore,
  collection: string,
  key: string,
  value: unknown,
): boolean {
  try {
    const document = store.getSnapshot().data;
    const next = applyAccountDocument(document, collection, key, value, 0);
    return (
      documentEquals(next.accounts[document.owner].taskDrafts, acc.taskDrafts) &&
      documentEquals(next.accounts[document.owner].taskDraftSync, acc.taskDraftSync)
    );
  } catch {
    return false;
  }
}

function conversationInStep(localValue: unknown, remote: RemoteDocument | undefined): boolean {
  if (!remote) return false;
  if (remote.deleted) return localValue === null;
  if (!isObj(localValue) || !isObj(remote.value)) return false;
  return (
    localValue.title === remote.value.title &&
    localValue.updatedAt === remote.value.updatedAt &&
    documentEquals(localValue.messages, remote.value.messages)
  );
}

async function adopt(
  state: PassState,
  key: string,
  document: RemoteDocument,
  write: { changedMeanwhile: boolean; valueBeforeWrite: unknown; written: boolean },
): Promise<void> {
  const { context, local, startDocs, startDirty, startBaseline } = state;
  const { store, cache } = context;
  const [collection, recordKey] = splitDocumentKey(key);
  cache.versions ??= {};
  const cached = cache.versions[key];
  if (!isAssistantKey(collection, recordKey) && (!cached || cached.revision < document.revision))
    cache.versions[key] = {
      key: recordKey,
      revision: document.revision,
      deleted: document.deleted,
      updatedAt: document.updatedAt,
    };
  const L = document.deleted ? null : document.value;
  const changedDuringWrite = !documentEquals(valueOf(local(), key), write.valueBeforeWrite);
  const changed = write.changedMeanwhile || changedDuringWrite;
  const period = isPeriod(collection, recordKey);
  const merged = MERGED_COLLECTIONS.has(collection);
  const wishlist = collection === 'preferences' && recordKey === 'wishlist';
  // What this device held when the pass began (or when its write went out), and the base it started from:
  // a change made since is merged against these.
  const X = write.changedMeanwhile ? valueOf(startDocs, key) : write.valueBeforeWrite;
  const startBase = own(startBaseline, key) ? startBaseline[key].value : null;
  const now = state.now();
  let restoredConversation = false;

  context.updateRemote((current) => {
    let next = current;
    const journal = copyJournal(checkBackupJournal(account(current).accountBackup));
    if (!changed) next = applyAccountDocument(next, collection, recordKey, L, now);
    let entry: DirtyEntry | undefined = own(journal.dirty, key) ? journal.dirty[key] : undefined;
    if (changed && (merged || period)) {
      journal.sequence += 1;
      entry = {
        value: valueOf(buildAccountDocuments(current), key),
        baseRevision: own(journal.baseline, key) ? journal.baseline[key].revision : 0,
        sequence: journal.sequence,
      };
    }
    const startEntry = own(startDirty, key) ? startDirty[key] : undefined;
    if (!entry || (startEntry && entry.sequence === startEntry.sequence && !changed)) {
      delete journal.dirty[key];
    } else if (period || merged) {
      if (
        merged &&
        !write.written &&
        document.deleted &&
        document.revision > (own(journal.baseline, key) ? journal.baseline[key].revision : 0)
      ) {
        delete journal.dirty[key];
        next = applyAccountDocument(next, collection, recordKey, null, now);
      } else {
        const mergeFn = period
          ? (a: unknown, b: unknown, c: unknown) => mergePeriodValue(recordKey, a, b, c)
          : threeWayMerge;
        const Y = write.changedMeanwhile && startEntry ? mergeFn(startBase, X, L) : L;
        let result = mergeFn(X, entry.value, Y);
        if (collection === 'parcel-history' && result !== null && result !== undefined) {
          try {
            result = normalizeParcelHistoryValue(recordKey, result);
          } catch {
            result = entry.value;
          }
        }
        next = applyAccountDocument(next, collection, recordKey, result ?? null, now);
        journal.dirty[key] = {
          value: result ?? null,
          baseRevision: document.revision,
          sequence: entry.sequence,
        };
      }
    } else if (changed && entry.value !== null && L !== null && (wishlist || collection === 'zorvi')) {
      // The wishlist and conversations merge rather than let the last writer win: a change made
      // here while the pass ran is merged with the adopted revision, not rebased over it, or the
      // next write would push away what the other devices put into that revision.
      let result: unknown;
      if (wishlist) result = mergeWishlists(normalizeWishlist(entry.value), normalizeWishlist(L));
      else {
        const Y = write.changedMeanwhile && startEntry ? threeWayMerge(startBase, X, L) : L;
        result = threeWayMerge(X, entry.value, Y);
      }
      next = applyAccountDocument(next, collection, recordKey, result ?? null, now);
      journal.dirty[key] = { value: result ?? null, baseRevision: document.revision, sequence: entry.sequence };
    } else {
      journal.dirty[key] = { ...entry, baseRevision: document.revision };
    }
    delete journal.initial[key];
    journal.baseline[key] = { revision: document.revision, value: L };
    if (collection === 'zorvi' && !changed) restoredConversation = true;
    return withJournal(next, journal);
  });
  await save(store, 'Account backup could not be saved');
  context.ensure();
  if (restoredConversation) state.restored.add(recordKey);
}

// ---------------------------------------------------------------------------
// Assistant documents

export interface AssistantPassContext {
  store: WorkspaceStore;
  userId: string;
  request: Request;
  ensure(): void;
  updateRemote(change: (document: WorkspaceDocument) => WorkspaceDocument): void;
  now?: () => number;
}

export async function syncAssistantDocuments(
  context: AssistantPassContext,
): Promise<{ skipped: number; active: boolean }> {
  const { store, ensure, userId, request } = context;
  const now = (context.now ?? Date.now)();
  ensure();
  const { listDocumentVersions } = await import('./remote');
  const versions = await listDocumentVersions({ userId, request, ensure }, ASSISTANT_COLLECTION);
  let skipped = 0;
  const documents = await fetchDocuments({ userId, request, ensure }, ASSISTANT_COLLECTION, versions, {
    baseline: {},
    unreadable: {},
    onSkip: () => {
      skipped += 1;
    },
  });
  const byKey = new Map(documents.map((document) => [document.key, document]));
  let handled = false;
  for (const key of ASSISTANT_KEYS) {
    ensure();
    const cloud = account(store.getSnapshot().data).cloudPreferences;
    const localValue = isObj(cloud) && own(cloud, `assistant:${key}`) ? cloud[`assistant:${key}`] : undefined;
    const remote = byKey.get(key);
    const remoteLive = remote && !remote.deleted ? remote.value : undefined;
    if (localValue === undefined && remoteLive === undefined) continue;
    handled = true;
    let merged: unknown =
      localValue !== undefined && remoteLive !== undefined
        ? (mergeAssistant(key, localValue, remoteLive, now) ?? remoteLive)
        : (remoteLive ?? localValue);
    let adopted: RemoteDocument | undefined;
    if (localValue !== undefined && (remoteLive === undefined || !documentEquals(merged, remoteLive))) {
      let revision = remote?.revision ?? 0;
      for (let attempt = 1; ; attempt += 1) {
        try {
          adopted = await writeAccountDocument(
            request,
            userId,
            ASSISTANT_COLLECTION,
            key,
            merged,
            revision,
            ensure,
          );
          break;
        } catch (error) {
          if (!(error instanceof AccountBackupConflict) || error.current === null) throw error;
          const current = error.current;
          if (attempt >= MAX_WRITE_ATTEMPTS) {
            adopted = current;
            break;
          }
          if (!current.deleted) merged = mergeAssistant(key, merged, current.value, now) ?? current.value;
          revision = current.revision;
        }
      }
    }
    const finalValue = adopted && !adopted.deleted ? adopted.value : merged;
    context.updateRemote((document) => {
      // A change made while the write was out is newer than both sides: it stays as it is, and
      // stays dirty, so that the next pass merges it with what the backend now holds and sends it.
      const cloudNow = account(document).cloudPreferences;
      const valueNow =
        isObj(cloudNow) && own(cloudNow, `assistant:${key}`) ? cloudNow[`assistant:${key}`] : undefined;
      const changedMeanwhile = !documentEquals(valueNow, localValue);
      let next = changedMeanwhile
        ? document
        : applyAccountDocument(document, ASSISTANT_COLLECTION, key, finalValue, now);
      const stored = account(next).accountBackup;
      if (stored !== undefined && stored !== null) {
        const journal = copyJournal(checkBackupJournal(stored));
        const documentKey = accountDocumentKey(ASSISTANT_COLLECTION, key);
        if (!changedMeanwhile) {
          delete journal.dirty[documentKey];
          delete journal.initial[documentKey];
        }
        if (adopted)
          journal.baseline[documentKey] = {
            revision: adopted.revision,
            value: adopted.deleted ? null : adopted.value,
          };
        next = withJournal(next, journal);
      }
      return next;
    });
  }
  await store.flush().catch(() => false);
  return { skipped, active: handled || documents.some((document) => !document.deleted) };
}
