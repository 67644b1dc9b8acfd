// The `DesktopCloudClient`: the interface's one object for the backend,
// created once at boot and handed to every page as `cloud`. It is a thin face
// over the core record; each member is one of the plain functions beside it.

import type { WorkspaceDocument } from '../model/workspace';
import type { WorkspaceStore } from '../model/workspaceStore';
import {
  cancelRequests,
  createCloudCore,
  ensure,
  ensureSync,
  publish,
  serializeAuth,
  subscribe,
  userId,
  type CloudCore,
  type CloudHooks,
  type CloudOptions,
} from './core';
import { abortAiRequests, dispose, initialize } from './lifecycle';
import { updateRemote } from './remote';
import {
  base,
  candidates,
  markEndpoint,
  probeEndpoints,
  reachableUrl,
  request,
  rpc,
  type RequestOptions,
} from './request';
import type { CloudSnapshot, CloudUser } from './types';
import type { Task } from '../model/task';
import type { AssistantPhotoReading, AssistantReply } from '../model/assistantReply';
import type { AskRequest, AssistantTurnServices, PhotoRequest } from './aiDependencies';
import { sanitizeAiTask, sanitizeAiTaskEdit } from './aiTasks';
import { cloudError } from './errors';
import {
  assistantModules,
  deepseek,
  deepseekRaw,
  extractPhoto,
  extractText,
  probeDeepSeekBalance,
  readPhoto,
  requireAI,
  transcribeVoice,
  type AssistantPhotoContext,
  type BalanceAnswer,
} from './ai';
import {
  deleteAccount,
  fetchMyGender,
  fetchProfileAvatar,
  getPresencePrivacy,
  persistProfileAvatarUrl,
  preferenceFrom,
  purgeDeletedAccounts,
  removeAvatar,
  setAIConsent,
  setCloudSync,
  setMyGender,
  setPresenceHidden,
  updateProfile,
  uploadAvatar,
  type Gender,
  type PreferenceRow,
} from './profile';
import {
  endRejectedSession,
  failRestore,
  installSession,
  persistSession,
  restoreSession,
  retryRestore,
  token,
} from './session';
import {
  cancelOAuth,
  login,
  logout,
  oauth,
  refreshAccountUser,
  requestEmailChange,
  resetPassword,
  saveAccountUser,
  signup,
  verifyPasswordReset,
  type OAuthProvider,
} from './signIn';
import type { AuthSession } from './types';
import { cloudDataPasses, documentHooks } from './attachments/passes';
import type { AttachmentFiles } from './attachments/backup';
import {
  assignments,
  createSyncEngine,
  pollWhileActive,
  syncHooks,
  type AssignmentRow,
  type SyncEngineOptions,
} from './sync';
import { socialMembers, type SocialMembers } from './social';
import { bridgeServerHost, type ServerState } from './server';
import {
  chooseServer,
  confirmServerCertificate,
  lookForMissingServer,
  lookUpServer,
  pictureUrl,
  serverState,
} from './serverChoice';

export interface DesktopCloudClient extends SocialMembers {
  /** The record every member works on; later parts of the client take it. */
  readonly core: CloudCore;
  getSnapshot(): CloudSnapshot;
  subscribe(listener: () => void): () => void;
  publish(patch: Partial<CloudSnapshot>): void;
  ensure(epoch: number, owner?: string): void;
  ensureSync(epoch: number, owner: string): void;
  cancelRequests(): void;
  userId(): string;
  rpc<T = unknown>(name: string, body: unknown): Promise<T>;
  cloudRpc<T = unknown>(name: string, body: unknown): Promise<T>;
  serializeAuth<T>(operation: () => Promise<T>): Promise<T>;
  endpointCandidates(): string[];
  base(): string;
  markEndpoint(origin: string, ok: boolean): void;
  probeEndpoints(): Promise<void>;
  reachableUrl(url: string): string;
  /** The address a page shows a picture of the backend by (inside the host, through its own client). */
  pictureUrl(url: string): string;
  request<T = unknown>(path: string, options?: RequestOptions): Promise<T>;
  updateRemote(change: (document: WorkspaceDocument) => WorkspaceDocument): void;
  abortAiRequests(): void;
  initialize(): Promise<void>;
  dispose(): void;
  // The server, found at run time
  /** The server in use or waiting for confirmation; null while the client's server is fixed. */
  serverState(): ServerState | null;
  /** Makes a typed address the server (another one signs the user out of the current one). */
  chooseServer(typed: string): Promise<ServerState>;
  /** Trusts the certificate the server shows now, whose fingerprint the user compared. */
  confirmServerCertificate(fingerprint: string): Promise<ServerState>;
  /** Looks for the server again (a server that did not answer, a certificate to review). */
  lookUpServer(): Promise<void>;
  // Sessions and sign-in
  persistSession(text: string | null): Promise<void>;
  restoreSession(): Promise<void>;
  failRestore(error: unknown): void;
  retryRestore(): Promise<void>;
  token(): Promise<string>;
  installSession(session: AuthSession): Promise<void>;
  login(email: string, password: string): Promise<void>;
  signup(email: string, password: string, displayName: string): Promise<boolean>;
  resetPassword(email: string): Promise<void>;
  verifyPasswordReset(email: string, code: string, newPassword: string): Promise<void>;
  requestEmailChange(newEmail: string): Promise<CloudUser>;
  refreshAccountUser(): Promise<CloudUser>;
  saveAccountUser(user: unknown, id: string, epoch: number, owner: string): Promise<CloudUser>;
  oauth(provider: OAuthProvider): Promise<void>;
  cancelOAuth(): boolean;
  logout(): Promise<void>;
  endRejectedSession(): void;
  // Profile, privacy and account lifecycle
  updateProfile(name: string): Promise<void>;
  fetchProfileAvatar(): Promise<string | null>;
  uploadAvatar(file: Blob): Promise<string>;
  removeAvatar(): Promise<void>;
  persistProfileAvatarUrl(id: string, epoch: number, owner: string, url: string | null): Promise<void>;
  getPresencePrivacy(): Promise<{ supported: boolean; hidden: boolean }>;
  setPresenceHidden(hidden: boolean): Promise<boolean>;
  fetchMyGender(): Promise<{ available: boolean; gender: Gender | null }>;
  setMyGender(gender: Gender | null): Promise<Gender | null>;
  setAIConsent(on: boolean): void;
  setCloudSync(on: boolean): Promise<void>;
  preferenceFrom(row: unknown): PreferenceRow;
  deleteAccount(): Promise<void>;
  purgeDeletedAccounts(): Promise<void>;
  // AI requests
  requireAI(): void;
  deepseekRaw(body: Record<string, unknown>, signal?: AbortSignal): Promise<{ parsed: unknown }>;
  deepseek(body: Record<string, unknown>, signal?: AbortSignal): Promise<unknown>;
  extractText(text: string, locale: string, signal?: AbortSignal): Promise<Task[]>;
  readPhoto(
    file: Blob,
    locale: string,
    signal?: AbortSignal,
    assistant?: AssistantPhotoContext,
    requestText?: string,
  ): Promise<Record<string, unknown>>;
  extractPhoto(file: Blob, locale: string, signal?: AbortSignal, requestText?: string): Promise<Task[]>;
  transcribeVoice(recording: Blob, locale: string, signal?: AbortSignal): Promise<string>;
  probeDeepSeekBalance(key: string): Promise<BalanceAnswer>;
  // The assistant's chat turn and photo reading
  askAssistant(...request: AskRequest): Promise<AssistantReply>;
  readAssistantPhoto(...request: PhotoRequest): Promise<AssistantPhotoReading>;
  // Sync
  /** One sync cycle; forced unless told otherwise (the account page's button). */
  sync(force?: boolean): Promise<void>;
  /** Runs `poll` while the user is active (friends, chats, parcels); answers the stop function. */
  pollWhileActive(poll: () => Promise<unknown>, intervalMs: number): () => void;
  /** The user's shared tasks, applied to the account; answers the rows. */
  assignments(): Promise<AssignmentRow[]>;
}

/** The session, restore and purge work of this client, under any the caller hands in. */
const clientHooks: Partial<CloudHooks> = {
  token,
  restoreSession,
  failRestore,
  purgeDeletedAccounts,
  ...documentHooks,
};

/** The assistant's chat turn, loaded on the first assistant call rather than with the window's first chunk. */
const assistantTurn = async (core: CloudCore) => assistantModules(core).turn();

/** What the assistant's turn and photo reading use of this client. */
function assistantServices(core: CloudCore): AssistantTurnServices {
  return {
    store: core.store,
    now: () => core.now(),
    lookup: core.assistantCopyLookup,
    epoch: () => core.epoch,
    requireAI: () => requireAI(core),
    ensure: (epoch, owner) => ensure(core, epoch, owner),
    deepseekRaw: (body, signal) => deepseekRaw(core, body, signal),
    readPhoto: (file, locale, signal, assistant) => readPhoto(core, file, locale, signal, assistant),
    sanitizeAiTask,
    sanitizeAiTaskEdit,
    fail: (code) => cloudError(code),
  };
}

export interface DesktopCloudOptions extends CloudOptions {
  /** Runs the sync engine (scheduler and cycles) with these settings; without it nothing syncs. */
  sync?: SyncEngineOptions;
  /** The local attachment store the attachment backup pass reads and restores into; without it that pass does nothing. */
  attachments?: AttachmentFiles;
}

export function createDesktopCloudClient(
  store: WorkspaceStore,
  options: DesktopCloudOptions = {},
): DesktopCloudClient {
  let coreRef: CloudCore | null = null;
  const engine = createSyncEngine({
    retryRestore,
    lookForServer: lookForMissingServer,
    ...options.sync,
    passes: { ...cloudDataPasses(() => coreRef!, options.attachments), ...options.sync?.passes },
  });
  const core = createCloudCore(store, {
    ...options,
    // Inside the desktop host the server is a run-time setting; fixed settings stay fixed.
    serverHost: options.serverHost !== undefined || options.config ? options.serverHost : bridgeServerHost,
    hooks: { ...clientHooks, ...(options.sync ? syncHooks(engine) : {}), ...options.hooks },
  });
  coreRef = core;
  return {
    core,
    getSnapshot: () => core.state,
    subscribe: (listener) => subscribe(core, listener),
    publish: (patch) => publish(core, patch),
    ensure: (epoch, owner) => ensure(core, epoch, owner),
    ensureSync: (epoch, owner) => ensureSync(core, epoch, owner),
    cancelRequests: () => cancelRequests(core),
    userId: () => userId(core),
    rpc: (name, body) => rpc(core, name, body),
    cloudRpc: (name, body) => rpc(core, name, body),
    serializeAuth: (operation) => serializeAuth(core, operation),
    endpointCandidates: () => candidates(core),
    base: () => base(core),
    markEndpoint: (origin, ok) => markEndpoint(core, origin, ok),
    probeEndpoints: () => probeEndpoints(core),
    reachableUrl: (url) => reachableUrl(core, url),
    pictureUrl: (url) => pictureUrl(core, reachableUrl(core, url)),
    request: (path, options) => request(core, path, options),
    updateRemote: (change) => updateRemote(core, change),
    abortAiRequests: () => abortAiRequests(core),
    initialize: () => initialize(core),
    dispose: () => dispose(core),
    serverState: () => serverState(core),
    chooseServer: (typed) => chooseServer(core, typed),
    confirmServerCertificate: (fingerprint) => confirmServerCertificate(core, fingerprint),
    lookUpServer: () => lookUpServer(core),
    persistSession: (text) => persistSession(core, text),
    restoreSession: () => restoreSession(core),
    failRestore: (error) => failRestore(core, error),
    retryRestore: () => retryRestore(core),
    token: () => token(core),
    installSession: (session) => installSession(core, session),
    login: (email, password) => login(core, email, password),
    signup: (email, password, displayName) => signup(core, email, password, displayName),
    resetPassword: (email) => resetPassword(core, email),
    verifyPasswordReset: (email, code, newPassword) => verifyPasswordReset(core, email, code, newPassword),
    requestEmailChange: (newEmail) => requestEmailChange(core, newEmail),
    refreshAccountUser: () => refreshAccountUser(core),
    saveAccountUser: (user, id, epoch, owner) => saveAccountUser(core, user, id, epoch, owner),
    oauth: (provider) => oauth(core, provider),
    cancelOAuth: () => cancelOAuth(core),
    logout: () => logout(core),
    endRejectedSession: () => endRejectedSession(core),
    updateProfile: (name) => updateProfile(core, name),
    fetchProfileAvatar: () => fetchProfileAvatar(core),
    uploadAvatar: (file) => uploadAvatar(core, file),
    removeAvatar: () => removeAvatar(core),
    persistProfileAvatarUrl: (id, epoch, owner, url) => persistProfileAvatarUrl(core, id, epoch, owner, url),
    getPresencePrivacy: () => getPresencePrivacy(core),
    setPresenceHidden: (hidden) => setPresenceHidden(core, hidden),
    fetchMyGender: () => fetchMyGender(core),
    setMyGender: (gender) => setMyGender(core, gender),
    setAIConsent: (on) => setAIConsent(core, on),
    setCloudSync: (on) => setCloudSync(core, on),
    preferenceFrom: (row) => preferenceFrom(row),
    deleteAccount: () => deleteAccount(core),
    purgeDeletedAccounts: () => purgeDeletedAccounts(core),
    requireAI: () => requireAI(core),
    deepseekRaw: (body, signal) => deepseekRaw(core, body, signal),
    deepseek: (body, signal) => deepseek(core, body, signal),
    extractText: (text, locale, signal) => extractText(core, text, locale, signal),
    readPhoto: (file, locale, signal, assistant, requestText) =>
      readPhoto(core, file, locale, signal, assistant, requestText),
    extractPhoto: (file, locale, signal, requestText) =>
      extractPhoto(core, file, locale, signal, requestText),
    transcribeVoice: (recording, locale, signal) => transcribeVoice(core, recording, locale, signal),
    probeDeepSeekBalance: (key) => probeDeepSeekBalance(core, key),
    askAssistant: (message, history, locale, signal, photoEvidence) =>
      assistantTurn(core).then((assistant) =>
        assistant.askAssistant(assistantServices(core), message, history, locale, signal, photoEvidence),
      ),
    readAssistantPhoto: (file, caption, history, locale, signal) =>
      assistantTurn(core).then((assistant) =>
        assistant.readAssistantPhoto(assistantServices(core), file, caption, history, locale, signal),
      ),
    sync: (force = true) => core.hooks.sync(core, force),
    pollWhileActive: (poll, intervalMs) => pollWhileActive(core, engine, poll, intervalMs),
    assignments: () => assignments(core),
    ...socialMembers(core),
  };
}
