// The cloud client's state as one plain record, and the functions over it that
// every cloud operation stands on: publishing the snapshot, the owner guard,
// cancelling the requests of an account that is no longer current, and the
// sign-in queue. Nothing here reads the clock or keeps module state; the
// clock, the transport, the timers and the session store are the record's.

import type { CopyLookup } from '../model/assistantReply';
import type { WorkspaceDocument } from '../model/workspace';
import type { WorkspaceStore } from '../model/workspaceStore';
import { builtInBackendConfig, ownerOf, type HostedBackendConfig } from './config';
import { systemMainlandChina, type EndpointPenalties } from './endpoints';
import { cloudError, cloudErrorCode } from './errors';
import { bridgeHost, type CloudHost } from './host';
import type { ServerHost } from './server';
import { failClosedSessionStore, type SessionStore } from './sessionStore';
import type { AiDependencies, AssistantModules } from './aiDependencies';
import type { AvatarEncoder } from './avatarImage';
import {
  initialCloudSnapshot,
  systemTimers,
  type AuthSession,
  type CloudFetch,
  type CloudSnapshot,
  type Timers,
} from './types';

export type { CopyLookup };

/**
 * The work other parts of the client plug into the core: sessions, the
 * journal of account documents, the scheduler and the sync cycle. Each has a
 * default that does the least the core needs.
 */
export interface CloudHooks {
  /** The current access token, refreshed when needed. */
  token(core: CloudCore): Promise<string>;
  purgeDeletedAccounts(core: CloudCore): Promise<void>;
  restoreSession(core: CloudCore): Promise<void>;
  failRestore(core: CloudCore, error: unknown): Promise<void> | void;
  startScheduler(core: CloudCore): void;
  /** Stops the scheduler's timer, its window listeners and every poll. */
  stopScheduler(core: CloudCore): void;
  /** Records a local change in the account-document journal; answers the document to keep. */
  journalLocalChanges(
    core: CloudCore,
    previous: WorkspaceDocument,
    current: WorkspaceDocument,
  ): WorkspaceDocument;
  /** Decides whether a local edit asks for a sync cycle. */
  noteLocalChange(
    core: CloudCore,
    previous: WorkspaceDocument,
    current: WorkspaceDocument,
    journalled: boolean,
  ): void;
  sync(core: CloudCore, force: boolean): Promise<void>;
  /**
   * Copies the account's synchronised preferences into the workspace settings
   * when a user signs in (theme, language, notifications, assistant settings).
   */
  adoptAccountSettings(core: CloudCore, document: WorkspaceDocument, owner: string): WorkspaceDocument;
  /** Reconciles the cloud-sync switch with the user's preference row (the newer switch wins). */
  syncChoice(core: CloudCore): Promise<void>;
}

export interface CloudOptions {
  /** The transport; the desktop shell passes the host's HTTP client. */
  fetch?: CloudFetch;
  config?: HostedBackendConfig;
  now?: () => number;
  mainlandChina?: () => boolean;
  assistantCopyLookup?: CopyLookup;
  /** Where the session text is kept; without one nothing is kept anywhere. */
  sessionStore?: SessionStore;
  timers?: Timers;
  hooks?: Partial<CloudHooks>;
  /** The host operations of sign-in, deletion and purge; each defaults to the bridge's. */
  host?: Partial<CloudHost>;
  /** The prompt builders and the photo evidence check the AI transport uses. */
  ai?: Partial<AiDependencies>;
  /** The assistant's prompts and chat turn; without them extraction and chat fail (see `assistantModules`). */
  assistant?: AssistantModules;
  /** Decodes and re-encodes avatar pictures; default the web view's canvas, when there is one. */
  avatarEncoder?: AvatarEncoder | null;
  /** Cryptographically secure random bytes. */
  randomBytes?: (length: number) => Uint8Array;
  /**
   * Where the server is found at run time (the host's setting, the local
   * server, the build's default); null: `config` as given, unchanged.
   */
  serverHost?: ServerHost | null;
}

export interface CloudCore {
  // Wiring
  store: WorkspaceStore;
  fetcher: CloudFetch;
  config: HostedBackendConfig;
  now: () => number;
  mainlandChina: () => boolean;
  readSession: () => Promise<string | null>;
  writeSession: (text: string | null) => Promise<void>;
  assistantCopyLookup: CopyLookup | undefined;
  timers: Timers;
  hooks: CloudHooks;
  host: CloudHost;
  ai: Partial<AiDependencies>;
  assistant: AssistantModules | undefined;
  avatarEncoder: AvatarEncoder | null | undefined;
  randomBytes: (length: number) => Uint8Array;
  /** The run-time server lookup, or null when `config` is fixed. */
  serverHost: ServerHost | null;
  /** The build's own server settings, which a server found at run time replaces in `config`. */
  buildConfig: HostedBackendConfig;
  /** The running server lookup, shared by every request that waits for it. */
  serverLookup: Promise<void> | null;
  /** Stops hearing of the server's files that went unanswered. */
  offServerTrouble: (() => void) | null;
  // Publishing
  state: CloudSnapshot;
  listeners: Set<() => void>;
  // Session
  session: AuthSession | null;
  /** The running token refresh; every caller that needs a fresh token waits for this one. */
  refresh: Promise<AuthSession> | null;
  /**
   * How far the backend's clock runs ahead of this computer's (negative: behind), learnt from the
   * last fresh session answer. A token's expiry is the backend's time; read against a clock hours
   * ahead, every token would look spent and each request would refresh first.
   */
  clockOffsetMs: number;
  /** Ends a running browser sign-in. */
  oauthCancel: (() => void) | null;
  restorePending: boolean;
  /** The running restore retry. */
  restoring: Promise<void> | null;
  // Guard and cancellation
  epoch: number;
  controllers: Set<AbortController>;
  aiControllers: Set<AbortController>;
  consentRevoked: WeakSet<AbortController>;
  disposed: boolean;
  // Serialisation
  authQueue: Promise<unknown>;
  credentialQueue: Promise<unknown>;
  // Endpoints
  endpointFailedUntil: EndpointPenalties;
  endpointProbe: Promise<void> | null;
  // Store watch and local edits
  offStore: (() => void) | null;
  watchedDocument: WorkspaceDocument | null;
  applyingRemote: boolean;
  syncDebounce: unknown;
  scheduledEdit: boolean;
  localChanged: boolean;
  // Per-account sync caches, dropped by `cancelRequests`
  attachmentConfirmationScope: Record<string, unknown>;
  categorySyncCache: Record<string, unknown>;
  preferenceRow: unknown;
  moodSyncCache: Record<string, unknown>;
  accountBackupSyncCache: Record<string, unknown>;
  taskVersions: Map<string, string> | null;
  taskVersionOwner: string | null;
  cloudAttachments: Map<string, unknown>;
  uploadReceipts: Map<string, unknown>;
}

const defaultHooks: CloudHooks = {
  async token(core) {
    const session = core.session;
    if (!session) throw cloudError('auth');
    return session.access_token;
  },
  async purgeDeletedAccounts() {},
  async restoreSession() {},
  failRestore(core, error) {
    if (core.disposed || cloudErrorCode(error, 'storage') === 'accountChanged') return;
    core.session = null;
    publish(core, { user: null, error: cloudErrorCode(error, 'storage') });
  },
  startScheduler() {},
  stopScheduler() {},
  journalLocalChanges: (_core, _previous, current) => current,
  noteLocalChange() {},
  async sync() {},
  adoptAccountSettings: (_core, document) => document,
  async syncChoice() {},
};

function systemRandomBytes(length: number): Uint8Array {
  return globalThis.crypto.getRandomValues(new Uint8Array(length));
}

export function createCloudCore(store: WorkspaceStore, options: CloudOptions = {}): CloudCore {
  const sessionStore = options.sessionStore ?? failClosedSessionStore;
  return {
    store,
    fetcher: options.fetch ?? ((url, init) => globalThis.fetch(url, init)),
    config: options.config ?? builtInBackendConfig,
    now: options.now ?? (() => Date.now()),
    mainlandChina: options.mainlandChina ?? systemMainlandChina,
    readSession: () => sessionStore.read(),
    writeSession: (text) => sessionStore.write(text),
    assistantCopyLookup: options.assistantCopyLookup,
    timers: options.timers ?? systemTimers,
    hooks: { ...defaultHooks, ...options.hooks },
    host: { ...bridgeHost, ...options.host },
    ai: options.ai ?? {},
    assistant: options.assistant,
    avatarEncoder: options.avatarEncoder,
    randomBytes: options.randomBytes ?? systemRandomBytes,
    serverHost: options.serverHost ?? null,
    buildConfig: options.config ?? builtInBackendConfig,
    serverLookup: null,
    offServerTrouble: null,
    state: initialCloudSnapshot,
    listeners: new Set(),
    session: null,
    refresh: null,
    clockOffsetMs: 0,
    oauthCancel: null,
    restorePending: false,
    restoring: null,
    epoch: 0,
    controllers: new Set(),
    aiControllers: new Set(),
    consentRevoked: new WeakSet(),
    disposed: false,
    authQueue: Promise.resolve(),
    credentialQueue: Promise.resolve(),
    endpointFailedUntil: new Map(),
    endpointProbe: null,
    offStore: null,
    watchedDocument: null,
    applyingRemote: false,
    syncDebounce: undefined,
    scheduledEdit: false,
    localChanged: false,
    attachmentConfirmationScope: {},
    categorySyncCache: {},
    preferenceRow: undefined,
    moodSyncCache: {},
    accountBackupSyncCache: {},
    taskVersions: null,
    taskVersionOwner: null,
    cloudAttachments: new Map(),
    uploadReceipts: new Map(),
  };
}

// ---------------------------------------------------------------------------
// Publishing

export function subscribe(core: CloudCore, listener: () => void): () => void {
  // Wrapped so that one function subscribed twice gives two subscriptions.
  const entry = () => listener();
  core.listeners.add(entry);
  return () => {
    core.listeners.delete(entry);
  };
}

/** Replaces the snapshot with the old one overlaid by `patch` and tells every listener, changed or not. */
export function publish(core: CloudCore, patch: Partial<CloudSnapshot>): void {
  core.state = { ...core.state, ...patch };
  for (const listener of [...core.listeners]) {
    try {
      listener();
    } catch (error) {
      // A broken page must not keep the other pages from hearing of the change.
      queueMicrotask(() => {
        throw error;
      });
    }
  }
}

// ---------------------------------------------------------------------------
// Owner guard

/** Fails with `accountChanged` once the client is disposed, the epoch moved or the owner changed. */
export function ensure(core: CloudCore, epoch: number, owner?: string): void {
  if (core.disposed || epoch !== core.epoch) throw cloudError('accountChanged');
  if (owner !== undefined && core.store.getSnapshot().data.owner !== owner)
    throw cloudError('accountChanged');
}

/** `ensure`, and the owner's account must still have cloud sync on. */
export function ensureSync(core: CloudCore, epoch: number, owner: string): void {
  ensure(core, epoch, owner);
  const accounts = core.store.getSnapshot().data.accounts;
  const account = Object.prototype.hasOwnProperty.call(accounts, owner) ? accounts[owner] : undefined;
  if (!account || account.cloudSyncEnabled === false) throw cloudError('accountChanged');
}

/**
 * Ends everything of the current account: drops the per-account caches, moves
 * the epoch (so late results fail the guard) and aborts every running request.
 */
export function cancelRequests(core: CloudCore): void {
  core.attachmentConfirmationScope = {};
  core.categorySyncCache = {};
  core.preferenceRow = undefined;
  core.moodSyncCache = {};
  core.accountBackupSyncCache = {};
  core.taskVersions = null;
  core.taskVersionOwner = null;
  core.cloudAttachments = new Map();
  core.uploadReceipts = new Map();
  core.epoch += 1;
  const controllers = [...core.controllers];
  core.controllers.clear();
  for (const controller of controllers) controller.abort();
  if (core.syncDebounce !== undefined) {
    core.timers.clearTimeout(core.syncDebounce);
    core.syncDebounce = undefined;
  }
  core.scheduledEdit = false;
  core.localChanged = false;
}

/** The signed-in user's id while that user owns the workspace; otherwise `auth`. */
export function userId(core: CloudCore): string {
  const user = core.state.user;
  if (!user || core.store.getSnapshot().data.owner !== ownerOf(user.id)) throw cloudError('auth');
  return user.id;
}

// ---------------------------------------------------------------------------
// Sign-in queue

/** Runs `operation` after every operation queued before it, whether those succeeded or failed. */
export function serializeAuth<T>(core: CloudCore, operation: () => Promise<T>): Promise<T> {
  const run = core.authQueue.then(() => operation());
  core.authQueue = run.catch(() => undefined);
  return run;
}
