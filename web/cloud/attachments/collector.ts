// The local attachment collector: finds attachment files of the current owner
// that nothing refers to any more and removes them a grace period after they
// were first seen orphaned. Liveness is checked again right before each
// removal, and nothing is removed while the workspace has unsaved changes.

import { useEffect } from 'react';
import { draftAttachmentRefs } from '../../model/drafts';
import type { WorkspaceDocument } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import type { KeyValueStorage } from './backup';

export const FIRST_CHECK_MS = 60_000;
export const CHECK_INTERVAL_MS = 3_600_000;
export const NORMAL_GRACE_MS = 86_400_000;
export const OVER_CAP_GRACE_MS = 3_600_000;
export const CAP_BYTES = 209_715_200;
export const COLLECTOR_STORAGE_KEY = 'quillora-desktop-attachment-gc-v1';

export interface AttachmentListing {
  taskId: string;
  id: string;
  size: number;
}

export interface CollectorJournalEntry {
  lastRunAt: number;
  overCap: boolean;
  orphans: Record<string, number>;
}

export interface CollectorJournal {
  read(): Record<string, CollectorJournalEntry> | Promise<Record<string, CollectorJournalEntry>>;
  write(value: Record<string, CollectorJournalEntry>): void | Promise<void>;
}

export interface CollectorResult {
  scanned: number;
  totalBytes: number;
  overCap: boolean;
  orphans: number;
  removed: number;
  failed: number;
  stopped?: 'owner-busy' | 'list-failed' | 'unsaved';
}

export interface CollectorOptions {
  list?: (owner: string) => Promise<AttachmentListing[]>;
  remove?: (owner: string, taskId: string, id: string) => Promise<void>;
  journal?: CollectorJournal;
  now?: () => number;
  warn?: (message: string, detail?: unknown) => void;
  /** The owner's purge state (the local attachment store's). */
  generation?: (owner: string) => number;
  busy?: (owner: string) => boolean;
  /** Timers of the scheduler; a test steps them itself. */
  timers?: { setTimeout(run: () => void, ms: number): unknown; clearTimeout(handle: unknown): void };
}

type Obj = Record<string, unknown>;
const isObj = (value: unknown): value is Obj =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// ---------------------------------------------------------------------------
// Pinned task lists

const pinned = new Set<readonly unknown[]>();

/** Counts an in-memory task list as live until the returned function is called. */
export function pinAttachmentTasks(tasks: readonly unknown[]): () => void {
  // Each pin is its own entry, so the same list pinned twice needs two removals.
  const entry = [...tasks];
  pinned.add(entry);
  return () => {
    pinned.delete(entry);
  };
}

/** Pins a non-empty list while the component is mounted. */
export function usePinnedAttachmentTasks(tasks: readonly unknown[] | null | undefined): void {
  useEffect(() => {
    if (!tasks || tasks.length === 0) return undefined;
    return pinAttachmentTasks(tasks);
  }, [tasks]);
}

// ---------------------------------------------------------------------------
// Journal

export const attachmentKey = (owner: string, taskId: string, id: string) =>
  JSON.stringify([owner, taskId, id]);

export function parseCollectorJournal(value: unknown): Record<string, CollectorJournalEntry> {
  if (!isObj(value)) return {};
  const out: Record<string, CollectorJournalEntry> = {};
  for (const [owner, raw] of Object.entries(value)) {
    const entry = isObj(raw) ? raw : {};
    const orphans: Record<string, number> = {};
    if (isObj(entry.orphans))
      for (const [key, seen] of Object.entries(entry.orphans))
        if (typeof seen === 'number' && Number.isFinite(seen)) orphans[key] = seen;
    out[owner] = {
      lastRunAt:
        typeof entry.lastRunAt === 'number' && Number.isFinite(entry.lastRunAt) ? entry.lastRunAt : 0,
      overCap: entry.overCap === true,
      orphans,
    };
  }
  return out;
}

export function storageJournal(storage: KeyValueStorage | null = defaultStorage()): CollectorJournal {
  return {
    read() {
      if (!storage) return {};
      try {
        return parseCollectorJournal(JSON.parse(storage.getItem(COLLECTOR_STORAGE_KEY) ?? 'null'));
      } catch {
        return {};
      }
    },
    write(value) {
      if (!storage) throw new Error('no local storage');
      storage.setItem(COLLECTOR_STORAGE_KEY, JSON.stringify(value));
    },
  };
}

function defaultStorage(): KeyValueStorage | null {
  try {
    return (globalThis as { localStorage?: KeyValueStorage }).localStorage ?? null;
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------
// Liveness

interface LiveSet {
  paths: Set<string>;
  ids: Set<string>;
  tombstones: Set<string>;
}

function addAttachments(value: unknown, live: LiveSet): void {
  if (!isObj(value) || !Array.isArray(value.attachments)) return;
  for (const attachment of value.attachments) {
    if (!isObj(attachment) || typeof attachment.id !== 'string') continue;
    live.ids.add(attachment.id);
    if (typeof attachment.relativePath === 'string') {
      const parts = attachment.relativePath.split('/');
      if (parts.length === 4 && parts.every((part) => part !== '') && parts[0] === 'desktop')
        live.paths.add(JSON.stringify([parts[1], parts[2], parts[3]]));
    }
  }
}

function addTask(task: unknown, live: LiveSet): void {
  addAttachments(task, live);
  const state = isObj(task) && isObj(task.recurrenceState) ? task.recurrenceState : {};
  for (const exception of Object.values(isObj(state.exceptions) ? state.exceptions : {}))
    if (isObj(exception)) addAttachments(exception.task, live);
  for (const revision of Array.isArray(state.revisions) ? state.revisions : [])
    if (isObj(revision)) addAttachments(revision.task, live);
}

export function liveAttachmentSet(document: WorkspaceDocument, owner: string): LiveSet {
  const live: LiveSet = { paths: new Set(), ids: new Set(), tombstones: new Set() };
  for (const account of Object.values(document.accounts)) {
    for (const task of Array.isArray(account.tasks) ? account.tasks : []) addTask(task, live);
    for (const ref of draftAttachmentRefs(account)) addAttachments(ref, live);
  }
  for (const list of pinned) for (const task of list) addTask(task, live);
  const account = document.accounts[owner];
  if (account && isObj(account.deleted))
    for (const id of Object.keys(account.deleted)) live.tombstones.add(id);
  return live;
}

export function isLiveFile(live: LiveSet, owner: string, taskId: string, id: string): boolean {
  if (live.paths.has(attachmentKey(owner, taskId, id))) return true;
  if (!live.ids.has(id)) return false;
  // The id is referred to under another task (a copy): kept unless its own task was deleted.
  const series = taskId.includes('::') ? taskId.slice(0, taskId.indexOf('::')) : taskId;
  return !live.tombstones.has(taskId) && !live.tombstones.has(series);
}

// ---------------------------------------------------------------------------
// A pass

export async function runAttachmentGc(
  store: WorkspaceStore,
  options: CollectorOptions = {},
): Promise<CollectorResult> {
  const warn =
    options.warn ??
    ((message: string, detail?: unknown) => console.warn(`[attachment-gc] ${message}`, detail ?? ''));
  const journal = options.journal ?? storageJournal();
  const list = options.list ?? (await defaultList());
  const remove = options.remove ?? (await defaultRemove());
  const generationOf = options.generation ?? (() => 0);
  const busyOf = options.busy ?? (() => false);
  const clock = options.now ?? Date.now;

  const owner = store.getSnapshot().data.owner;
  const generation = generationOf(owner);
  const busy = () =>
    busyOf(owner) || generationOf(owner) !== generation || store.getSnapshot().data.owner !== owner;
  const result: CollectorResult = {
    scanned: 0,
    totalBytes: 0,
    overCap: false,
    orphans: 0,
    removed: 0,
    failed: 0,
  };
  if (busy()) return { ...result, stopped: 'owner-busy' };

  let files: AttachmentListing[];
  try {
    files = await list(owner);
  } catch (error) {
    warn('listing failed', error);
    return { ...result, stopped: 'list-failed' };
  }
  if (busy()) return { ...result, stopped: 'owner-busy' };

  const now = clock();
  result.scanned = files.length;
  let total = files.reduce((sum, file) => sum + (Number.isFinite(file.size) ? file.size : 0), 0);
  result.totalBytes = total;
  const grace = total > CAP_BYTES ? OVER_CAP_GRACE_MS : NORMAL_GRACE_MS;

  let stored: Record<string, CollectorJournalEntry>;
  try {
    stored = parseCollectorJournal(await journal.read());
  } catch (error) {
    warn('journal unreadable', error);
    stored = {};
  }
  const previous = stored[owner]?.orphans ?? {};

  let live = liveAttachmentSet(store.getSnapshot().data, owner);
  const orphans: Record<string, number> = {};
  let candidates: AttachmentListing[] = [];
  for (const file of files) {
    if (isLiveFile(live, owner, file.taskId, file.id)) continue;
    const key = attachmentKey(owner, file.taskId, file.id);
    const seen = previous[key];
    const firstSeen = typeof seen === 'number' && seen <= now ? seen : now;
    orphans[key] = firstSeen;
    if (now - firstSeen >= grace) candidates.push(file);
  }

  if (candidates.length > 0) {
    let saved = false;
    try {
      saved = await store.flush();
    } catch {
      saved = false;
    }
    if (!saved) {
      warn('workspace not saved; skipped removal');
      result.stopped = 'unsaved';
      candidates = [];
    }
  }

  for (const file of candidates) {
    if (busy()) {
      result.stopped = 'owner-busy';
      break;
    }
    const key = attachmentKey(owner, file.taskId, file.id);
    live = liveAttachmentSet(store.getSnapshot().data, owner);
    if (isLiveFile(live, owner, file.taskId, file.id)) {
      delete orphans[key];
      continue;
    }
    if (store.isDirty()) {
      result.stopped = 'unsaved';
      break;
    }
    try {
      await remove(owner, file.taskId, file.id);
      delete orphans[key];
      result.removed += 1;
      total -= Number.isFinite(file.size) ? file.size : 0;
    } catch (error) {
      result.failed += 1;
      warn('removal failed', error);
    }
  }

  result.orphans = Object.keys(orphans).length;
  result.overCap = total > CAP_BYTES && result.orphans > 0;

  let latest: Record<string, CollectorJournalEntry>;
  try {
    latest = parseCollectorJournal(await journal.read());
  } catch {
    latest = {};
  }
  latest[owner] = { lastRunAt: now, overCap: result.overCap, orphans };
  try {
    await journal.write(latest);
  } catch (error) {
    warn('journal not saved', error);
  }
  return result;
}

async function defaultList(): Promise<(owner: string) => Promise<AttachmentListing[]>> {
  const bridge = await import('../../bridge');
  return (owner) => bridge.listAttachments(owner) as Promise<AttachmentListing[]>;
}

async function defaultRemove(): Promise<(owner: string, taskId: string, id: string) => Promise<void>> {
  const bridge = await import('../../bridge');
  return async (owner, taskId, id) => {
    await bridge.invokeCommand('remove_attachment', { ownerId: owner, taskId, id });
  };
}

// ---------------------------------------------------------------------------
// The scheduler

export function isCollectorDue(entry: CollectorJournalEntry | undefined, now: number): boolean {
  if (!entry) return true;
  if (now < entry.lastRunAt) return true;
  return now - entry.lastRunAt >= (entry.overCap ? OVER_CAP_GRACE_MS : NORMAL_GRACE_MS);
}

export function startAttachmentGc(store: WorkspaceStore, options: CollectorOptions = {}): () => void {
  const timers = options.timers ?? {
    setTimeout: (run: () => void, ms: number) => setTimeout(run, ms),
    clearTimeout: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
  const journal = options.journal ?? storageJournal();
  const warn =
    options.warn ??
    ((message: string, detail?: unknown) => console.warn(`[attachment-gc] ${message}`, detail ?? ''));
  const clock = options.now ?? Date.now;
  let stopped = false;
  let running = false;
  let handle: unknown;

  const check = async () => {
    if (stopped || running) return;
    running = true;
    try {
      let due = true;
      try {
        const entry = parseCollectorJournal(await journal.read())[store.getSnapshot().data.owner];
        due = isCollectorDue(entry, clock());
      } catch {
        due = true;
      }
      if (due && !stopped) await runAttachmentGc(store, { ...options, journal });
    } catch (error) {
      warn('run failed', error);
    } finally {
      running = false;
    }
  };
  const arm = (ms: number) => {
    handle = timers.setTimeout(() => {
      if (stopped) return;
      arm(CHECK_INTERVAL_MS);
      void check();
    }, ms);
  };
  arm(FIRST_CHECK_MS);
  return () => {
    stopped = true;
    timers.clearTimeout(handle);
  };
}

/** What the collector needs of the interface's local attachment store. */
export interface CollectorAttachmentStore {
  deleteLocalAttachment(owner: string, taskId: string, id: string): Promise<void>;
  attachmentGeneration(owner: string): number;
  isAttachmentOwnerBusy(owner: string): boolean;
}

/** Options that remove through the local attachment store, so its purge guard holds for every removal. */
export function collectorOptionsFor(attachments: CollectorAttachmentStore): CollectorOptions {
  return {
    remove: (owner, taskId, id) => attachments.deleteLocalAttachment(owner, taskId, id),
    generation: (owner) => attachments.attachmentGeneration(owner),
    busy: (owner) => attachments.isAttachmentOwnerBusy(owner),
  };
}
