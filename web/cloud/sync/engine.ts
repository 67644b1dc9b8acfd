// The sync engine of one cloud client: its scheduler (a 60-second interval,
// window activity, a debounce after local edits; the interval and the window's
// return also look for a missing server and retry a pending restore), the single-flight `sync`,
// and the cycle that runs every pass in order. It plugs into the core through
// the core's hooks; its own state lives in the record made here, one per client.

import type { WorkspaceDocument } from '../../model/workspace';
import { ownerOf } from '../config';
import { ensure, ensureSync, publish, type CloudCore, type CloudHooks } from '../core';
import { cloudError, cloudErrorCode, isCloudError, type DesktopCloudError } from '../errors';
import { createSyncContext, type SyncContext } from '../syncContext';
import type { SyncPassName } from '../types';
import { syncCategoryPreferences, type CategorySyncCache } from './categorySync';
import { knownPreferences, notePreferences, syncChoice } from './preferences';
import { syncTasks, type TaskStepContext } from './taskSync';

export const SCHEDULER_INTERVAL_MS = 60_000;
export const IDLE_LIMIT_MS = 300_000;
export const AUTO_SYNC_GAP_MS = 5_000;
export const EDIT_DEBOUNCE_MS = 500;
export const OTHER_DEBOUNCE_MS = 250;
export const POLL_WAKE_DEBOUNCE_MS = 250;

/** What the scheduler needs of a window; absent in a worker or a test without one. */
export interface SyncWindow {
  addEventListener(type: string, listener: () => void, options?: AddEventListenerOptions): void;
  removeEventListener(type: string, listener: () => void, options?: EventListenerOptions): void;
}

export interface SyncDocument extends SyncWindow {
  visibilityState: string;
  hasFocus(): boolean;
}

/** What a later pass reports of the attachment originals. */
export interface AttachmentPassResult {
  quotaExceeded?: boolean;
  quotaUsage?: { usedBytes: number; limitBytes: number; objectCount: number };
}

/**
 * The passes other features plug in. Each gets the cycle's context; the
 * defaults do nothing until their feature exists.
 */
export interface SyncPasses {
  moods(context: SyncContext, full: boolean): Promise<void>;
  accountDocuments(context: SyncContext, full: boolean): Promise<void>;
  attachmentOriginals(context: SyncContext, verify: boolean): Promise<AttachmentPassResult | void>;
  /** Answers whether the assistant documents are in use for this user. */
  assistantDocuments(context: SyncContext): Promise<{ active: boolean } | void>;
  diary(context: SyncContext): Promise<void>;
  expenses(context: SyncContext): Promise<void>;
}

const noPasses: SyncPasses = {
  async moods() {},
  async accountDocuments() {},
  async attachmentOriginals() {},
  async assistantDocuments() {},
  async diary() {},
  async expenses() {},
};

export interface SyncEngineOptions {
  window?: SyncWindow | null;
  document?: SyncDocument | null;
  passes?: Partial<SyncPasses>;
  /** Tries a pending session restore again (the session half of the client supplies it). */
  retryRestore?: (core: CloudCore) => Promise<void>;
  /** Looks for the server again while none is found (the server half of the client supplies it). */
  lookForServer?: (core: CloudCore) => Promise<void>;
}

export interface SyncEngine {
  window: SyncWindow | null;
  document: SyncDocument | null;
  passes: SyncPasses;
  retryRestore: (core: CloudCore) => Promise<void>;
  lookForServer: (core: CloudCore) => Promise<void>;
  timer: unknown;
  syncing: Promise<void> | null;
  syncIsForced: boolean;
  lastAutoSyncAt: number;
  lastActivityAt: number | null;
  focused: boolean;
  foregroundPollers: Set<() => void>;
  pollingCleanups: Set<() => void>;
  schedulerCleanup: (() => void) | null;
  assistantV3SyncedForUser: string | null;
  assistantV3ActiveForUser: string | null;
  /** The diary or expense table answered 404 in the last cycle that asked; every cycle asks again. */
  diaryTableMissing: boolean;
  expenseTableMissing: boolean;
  /** The task step's fingerprint memo between cycles (see `TaskStepContext`). */
  taskStep: { memo: TaskStepContext['memo'] };
}

export function createSyncEngine(options: SyncEngineOptions = {}): SyncEngine {
  const g = globalThis as { window?: SyncWindow; document?: SyncDocument };
  return {
    window: options.window === undefined ? (g.window ?? null) : options.window,
    document: options.document === undefined ? (g.document ?? null) : options.document,
    passes: { ...noPasses, ...options.passes },
    retryRestore: options.retryRestore ?? (async () => {}),
    lookForServer: options.lookForServer ?? (async () => {}),
    timer: undefined,
    syncing: null,
    syncIsForced: false,
    lastAutoSyncAt: -Infinity,
    lastActivityAt: null,
    focused: true,
    foregroundPollers: new Set(),
    pollingCleanups: new Set(),
    schedulerCleanup: null,
    assistantV3SyncedForUser: null,
    assistantV3ActiveForUser: null,
    diaryTableMissing: false,
    expenseTableMissing: false,
    taskStep: { memo: null },
  };
}

// ---------------------------------------------------------------------------
// Activity and the scheduler

function lastActivity(core: CloudCore, engine: SyncEngine): number {
  engine.lastActivityAt ??= core.now();
  return engine.lastActivityAt;
}

/** Automatic work runs only for a visible, focused window whose user was active in the last five minutes. */
export function automaticSyncActive(core: CloudCore, engine: SyncEngine): boolean {
  if (core.disposed) return false;
  const document = engine.document;
  if (document && (document.visibilityState !== 'visible' || !engine.focused)) return false;
  return core.now() - lastActivity(core, engine) < IDLE_LIMIT_MS;
}

/** Asks for an automatic cycle after a short debounce. */
export function scheduleSync(core: CloudCore, engine: SyncEngine, edit = false): void {
  const allowed = (asEdit: boolean) =>
    !core.disposed && core.state.user !== null && (asEdit || automaticSyncActive(core, engine));
  if (!allowed(edit)) return;
  core.scheduledEdit ||= edit;
  if (core.syncDebounce !== undefined) return;
  core.syncDebounce = core.timers.setTimeout(
    () => {
      core.syncDebounce = undefined;
      const wasEdit = core.scheduledEdit;
      core.scheduledEdit = false;
      if (!allowed(wasEdit)) return;
      if (engine.syncing) return;
      if (!wasEdit && core.now() - engine.lastAutoSyncAt < AUTO_SYNC_GAP_MS) return;
      engine.lastAutoSyncAt = core.now();
      sync(core, engine, false).catch(() => undefined);
    },
    edit ? EDIT_DEBOUNCE_MS : OTHER_DEBOUNCE_MS,
  );
}

function wake(core: CloudCore, engine: SyncEngine): void {
  engine.lastActivityAt = core.now();
  engine.lookForServer(core).catch(() => undefined);
  engine.retryRestore(core).catch(() => undefined);
  scheduleSync(core, engine);
  if (automaticSyncActive(core, engine)) for (const poller of [...engine.foregroundPollers]) poller();
}

function armInterval(core: CloudCore, engine: SyncEngine): void {
  engine.timer = core.timers.setTimeout(() => {
    if (core.disposed) return;
    armInterval(core, engine);
    engine.lookForServer(core).catch(() => undefined);
    engine.retryRestore(core).catch(() => undefined);
    scheduleSync(core, engine);
  }, SCHEDULER_INTERVAL_MS);
}

export function startScheduler(core: CloudCore, engine: SyncEngine): void {
  if (engine.timer !== undefined) return;
  armInterval(core, engine);
  engine.lastActivityAt = core.now();
  const win = engine.window;
  const doc = engine.document;
  if (!win || !doc) return;
  engine.focused = doc.hasFocus();
  const onFocus = () => {
    engine.focused = true;
    wake(core, engine);
  };
  const onBlur = () => {
    engine.focused = false;
  };
  const onOnline = () => wake(core, engine);
  const onVisibility = () => {
    if (doc.visibilityState === 'visible') wake(core, engine);
  };
  const onActivity = () => {
    const wasActive = automaticSyncActive(core, engine);
    engine.lastActivityAt = core.now();
    if (!wasActive) {
      scheduleSync(core, engine);
      for (const poller of [...engine.foregroundPollers]) poller();
    }
  };
  const passive = { passive: true };
  win.addEventListener('focus', onFocus);
  win.addEventListener('blur', onBlur);
  win.addEventListener('online', onOnline);
  doc.addEventListener('visibilitychange', onVisibility);
  for (const type of ['pointerdown', 'pointermove', 'keydown', 'wheel'])
    doc.addEventListener(type, onActivity, passive);
  engine.schedulerCleanup = () => {
    win.removeEventListener('focus', onFocus);
    win.removeEventListener('blur', onBlur);
    win.removeEventListener('online', onOnline);
    doc.removeEventListener('visibilitychange', onVisibility);
    for (const type of ['pointerdown', 'pointermove', 'keydown', 'wheel'])
      doc.removeEventListener(type, onActivity);
  };
}

export function stopScheduler(core: CloudCore, engine: SyncEngine): void {
  if (engine.timer !== undefined) core.timers.clearTimeout(engine.timer);
  engine.timer = undefined;
  engine.schedulerCleanup?.();
  engine.schedulerCleanup = null;
  for (const stop of [...engine.pollingCleanups]) stop();
}

/**
 * Runs `poll` while the user is active: at once, every `intervalMs` and on
 * every wake-up, never twice at the same time and at least 5 s apart, only
 * while the same user owns the workspace. Answers the stop function.
 */
export function pollWhileActive(
  core: CloudCore,
  engine: SyncEngine,
  poll: () => Promise<unknown>,
  intervalMs: number,
): () => void {
  const owner = core.store.getSnapshot().data.owner;
  const user = core.state.user?.id ?? null;
  let stopped = false;
  let running = false;
  let lastRun = -Infinity;
  let interval: unknown;
  let debounce: unknown;
  const run = () => {
    if (stopped || running || !automaticSyncActive(core, engine)) return;
    if (core.store.getSnapshot().data.owner !== owner || (core.state.user?.id ?? null) !== user) return;
    if (core.now() - lastRun < AUTO_SYNC_GAP_MS) return;
    running = true;
    lastRun = core.now();
    poll()
      .catch(() => undefined)
      .finally(() => {
        running = false;
      });
  };
  const arm = () => {
    interval = core.timers.setTimeout(() => {
      if (stopped) return;
      arm();
      run();
    }, intervalMs);
  };
  const onWake = () => {
    if (debounce !== undefined || stopped) return;
    debounce = core.timers.setTimeout(() => {
      debounce = undefined;
      run();
    }, POLL_WAKE_DEBOUNCE_MS);
  };
  const stop = () => {
    stopped = true;
    core.timers.clearTimeout(interval);
    if (debounce !== undefined) core.timers.clearTimeout(debounce);
    engine.foregroundPollers.delete(onWake);
    engine.pollingCleanups.delete(stop);
  };
  engine.foregroundPollers.add(onWake);
  engine.pollingCleanups.add(stop);
  arm();
  run();
  return stop;
}

// ---------------------------------------------------------------------------
// Local edits

const SYNCED_ACCOUNT_FIELDS = [
  'tasks',
  'deleted',
  'moodEntries',
  'moodDeleted',
  'categoryMetadata',
  'categoryParents',
  'customCategories',
  'customCategoryIcons',
  'customCategoryColors',
  'hiddenDefaultCategories',
  'renamedDefaultCategories',
];

/** A local change of synchronised data asks for a cycle half a second later. */
export function noteLocalChange(
  core: CloudCore,
  engine: SyncEngine,
  previous: WorkspaceDocument,
  current: WorkspaceDocument,
  journalled: boolean,
): void {
  if (previous.owner !== current.owner) return;
  const owner = current.owner;
  const before = previous.accounts[owner] as Record<string, unknown> | undefined;
  const after = current.accounts[owner] as Record<string, unknown> | undefined;
  if (!after || after.cloudSyncEnabled === false) return;
  const user = core.state.user;
  if (!user || ownerOf(user.id) !== owner) return;
  const changed =
    journalled || !before || SYNCED_ACCOUNT_FIELDS.some((field) => before[field] !== after[field]);
  if (!changed) return;
  core.localChanged = true;
  scheduleSync(core, engine, true);
}

// ---------------------------------------------------------------------------
// The cycle

/** One cycle at a time: an unforced request joins the running cycle, a forced one runs its own after it. */
export function sync(core: CloudCore, engine: SyncEngine, force = true): Promise<void> {
  if (engine.syncing) {
    if (!force || engine.syncIsForced) return engine.syncing;
    const epoch = core.epoch;
    const owner = core.store.getSnapshot().data.owner;
    return engine.syncing
      .catch(() => undefined)
      .then(() => {
        ensure(core, epoch, owner);
        return sync(core, engine, true);
      });
  }
  core.localChanged = false;
  engine.syncIsForced = force;
  const running = performSync(core, engine, force).finally(() => {
    if (engine.syncing === running) {
      engine.syncing = null;
      engine.syncIsForced = false;
    }
    if (core.localChanged) scheduleSync(core, engine, true);
  });
  engine.syncing = running;
  return running;
}

function accountSwitchOff(core: CloudCore, owner: string): boolean {
  const accounts = core.store.getSnapshot().data.accounts;
  return Object.prototype.hasOwnProperty.call(accounts, owner) && accounts[owner].cloudSyncEnabled === false;
}

async function flushOrFail(core: CloudCore): Promise<void> {
  if (!(await core.store.flush())) throw cloudError('storage');
}

function tableMissing(error: unknown): boolean {
  return isCloudError(error) && error.status === 404;
}

/**
 * One cycle: the switch, then every pass in order; what ends it early is told apart from what is
 * only reported. A pass that fails without ending the cycle still fails it at its end: the state
 * is "error" with that failure and the pass it came from, and "Last sync" stays where it was.
 */
export async function performSync(core: CloudCore, engine: SyncEngine, force: boolean): Promise<void> {
  const user = core.state.user;
  if (!user) return;
  const userId = user.id;
  const owner = ownerOf(userId);
  const epoch = core.epoch;
  const guard = () => ensureSync(core, epoch, owner);
  const context = <C extends object>(cache: C) =>
    createSyncContext(core, { userId, epoch, cache, inCycle: true });
  // The step running now (a failure that ends the cycle is its), and the first failure only reported.
  let step: SyncPassName | null = null;
  let reported: { pass: SyncPassName; error: DesktopCloudError } | undefined;
  const report = (pass: SyncPassName, error: unknown) => {
    reported ??= { pass, error: isCloudError(error) ? error : cloudError('format') };
  };
  try {
    await syncChoice(core, force);
    ensure(core, epoch, owner);
    if (accountSwitchOff(core, owner)) {
      publish(core, { sync: 'disabled' });
      return;
    }
    publish(core, { sync: 'syncing', error: null, failedPass: null });

    step = 'tasks';
    const taskStep: TaskStepContext = { userId, owner, epoch, force, memo: engine.taskStep.memo };
    const taskFailure = await syncTasks(core, taskStep);
    if (taskFailure) report('tasks', taskFailure);
    engine.taskStep.memo = taskStep.memo;

    step = 'moods';
    await engine.passes.moods(context(core.moodSyncCache), force);
    await flushOrFail(core);
    guard();

    step = 'categories';
    try {
      const known = knownPreferences(core, userId);
      const row = await syncCategoryPreferences(context(core.categorySyncCache as CategorySyncCache), {
        cache: core.categorySyncCache as CategorySyncCache,
        force,
        current: known === undefined ? undefined : { row: known },
      });
      if (row) notePreferences(core, userId, epoch, row);
    } catch (error) {
      guard();
      report('categories', error);
    }

    step = 'accountDocuments';
    try {
      await engine.passes.accountDocuments(context(core.accountBackupSyncCache), force);
    } catch (error) {
      throw isCloudError(error) ? error : cloudError('format');
    }
    guard();

    step = 'attachments';
    const attachments = await engine.passes.attachmentOriginals(
      context(core.attachmentConfirmationScope),
      force,
    );
    guard();

    step = 'assistant';
    const account = core.store.getSnapshot().data.accounts[owner];
    const preferences = (account?.cloudPreferences ?? {}) as Record<string, unknown>;
    if (
      engine.assistantV3SyncedForUser !== userId ||
      engine.assistantV3ActiveForUser === userId ||
      Object.prototype.hasOwnProperty.call(preferences, 'assistant:v3:persona_and_memory') ||
      Object.prototype.hasOwnProperty.call(preferences, 'assistant:v3:thread_recent')
    ) {
      try {
        const result = await engine.passes.assistantDocuments(context({}));
        engine.assistantV3SyncedForUser = userId;
        if (result?.active) engine.assistantV3ActiveForUser = userId;
      } catch (error) {
        if (isCloudError(error, 'accountChanged')) throw error;
        report('assistant', error);
      }
    }

    // A table that answers 404 is taken as absent for this cycle only: the next cycle asks again,
    // so a gateway's 404 during a deploy costs one cycle, and a table added later is found.
    for (const [pass, missing] of [
      ['diary', 'diaryTableMissing'],
      ['expenses', 'expenseTableMissing'],
    ] as const) {
      if (accountSwitchOff(core, owner)) continue;
      step = pass;
      try {
        await engine.passes[pass](context({}));
        engine[missing] = false;
      } catch (error) {
        if (isCloudError(error, 'accountChanged')) throw error;
        if (tableMissing(error)) engine[missing] = true;
        else report(pass, error);
      }
    }
    step = null;
    guard();
    if (reported) throw reported.error;
    publish(core, {
      sync: 'idle',
      lastSync: new Date(core.now()).toISOString(),
      error: null,
      failedPass: null,
      attachmentQuotaExceeded: attachments?.quotaExceeded === true,
      ...(attachments?.quotaUsage ? { attachmentQuotaUsage: attachments.quotaUsage } : {}),
    });
  } catch (error) {
    if (isCloudError(error, 'accountChanged')) {
      if (
        !core.disposed &&
        core.state.sync === 'syncing' &&
        core.state.user?.id === userId &&
        core.store.getSnapshot().data.owner === owner &&
        accountSwitchOff(core, owner)
      )
        publish(core, { sync: 'disabled' });
      return;
    }
    const code = cloudErrorCode(error, 'network');
    if (code === 'auth' && isCloudError(error) && error.status === 401 && core.session?.user.id === userId) {
      // The backend refused the access token: the next request refreshes it first.
      core.session = { ...core.session, expires_at: 0 };
    }
    const failedPass = reported && reported.error === error ? reported.pass : step;
    publish(core, { sync: 'error', error: code, failedPass });
    throw error;
  }
}

// ---------------------------------------------------------------------------
// Wiring into the core

/** The core hooks of this engine. */
export function syncHooks(engine: SyncEngine): Partial<CloudHooks> {
  return {
    startScheduler: (core) => startScheduler(core, engine),
    stopScheduler: (core) => stopScheduler(core, engine),
    noteLocalChange: (core, previous, current, journalled) =>
      noteLocalChange(core, engine, previous, current, journalled),
    sync: (core, force) => sync(core, engine, force),
    syncChoice: (core) => syncChoice(core, true),
  };
}
