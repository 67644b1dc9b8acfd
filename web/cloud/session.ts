// The session half of the client: the backend's session kept in the host's
// protected session file, restored at start-up, refreshed before it expires
// (one refresh at a time, however many callers wait), installed at sign-in with
// the switch of the workspace owner, and ended at sign-out or when the backend
// rejects it. Every sign-in and sign-out moves the workspace between "guest"
// and the user's own owner id, so each account's data stays apart.

import { isRecord } from '../model/util';
import {
  GUEST_OWNER,
  defaultAssistantPermissions,
  isAssistantPermissions,
  type Account,
  type WorkspaceDocument,
} from '../model/workspace';
import { SESSION_REFRESH_MARGIN_MS, isUserId, ownerOf } from './config';
import { cancelRequests, ensure, publish, serializeAuth, type CloudCore } from './core';
import { cloudError, cloudErrorCode, isCloudError } from './errors';
import { request } from './request';
import type { AuthSession, CloudUser, SignedOutNotice } from './types';

export const REFRESH_GRANT = '/auth/v1/token?grant_type=refresh_token';
export const USER_PATH = '/auth/v1/user';
const DEFAULT_EXPIRES_IN_S = 3_600;

/** Failures that pass: the stored session is kept and the restore is tried again later. */
const PASSING_FAILURES = new Set(['network', 'timeout', 'server', 'format']);

// ---------------------------------------------------------------------------
// Session records

/**
 * A session the client can use: string tokens and a user with a UUID id.
 * Answers a copy with `expires_at` filled in (now plus `expires_in`, default
 * one hour, when the backend left it out), or undefined.
 */
export function normalizeSession(value: unknown, nowMs: number): AuthSession | undefined {
  if (!isRecord(value)) return undefined;
  const { access_token, refresh_token, user } = value;
  if (typeof access_token !== 'string' || typeof refresh_token !== 'string') return undefined;
  if (!isRecord(user) || !isUserId(user.id)) return undefined;
  const stated = value.expires_at;
  const given = value.expires_in;
  const expiresIn = typeof given === 'number' && Number.isFinite(given) ? given : DEFAULT_EXPIRES_IN_S;
  const expiresAt =
    typeof stated === 'number' && Number.isFinite(stated) ? stated : Math.floor(nowMs / 1000) + expiresIn;
  return { ...value, access_token, refresh_token, expires_at: expiresAt, user: user as CloudUser };
}

function expiresSoon(core: CloudCore, session: AuthSession): boolean {
  return session.expires_at * 1000 <= core.now() + core.clockOffsetMs + SESSION_REFRESH_MARGIN_MS;
}

/**
 * A session from a backend answer received just now. An answer that states both its expiry and its
 * lifetime also tells how far the backend's clock is from ours (to within the answer's trip), which
 * the expiry is then read against; a stored session tells nothing of the kind.
 */
export function freshSession(core: CloudCore, answer: unknown): AuthSession | undefined {
  const receivedAt = core.now();
  const session = normalizeSession(answer, receivedAt);
  if (!session || !isRecord(answer)) return session;
  const { expires_at: stated, expires_in: given } = answer;
  if (
    typeof stated === 'number' &&
    Number.isFinite(stated) &&
    typeof given === 'number' &&
    Number.isFinite(given)
  ) {
    core.clockOffsetMs = (stated - given) * 1000 - receivedAt;
  }
  return session;
}

export function hasAppleIdentity(user: CloudUser | null | undefined): boolean {
  if (!user) return false;
  const identities = Array.isArray(user.identities) ? user.identities : [];
  if (identities.some((identity) => isRecord(identity) && identity.provider === 'apple')) return true;
  const providers = isRecord(user.app_metadata) ? user.app_metadata.providers : undefined;
  return Array.isArray(providers) && providers.includes('apple');
}

export function appleSubject(user: CloudUser | null | undefined): string | undefined {
  const identities = Array.isArray(user?.identities) ? user.identities : [];
  const apple = identities.find((identity) => isRecord(identity) && identity.provider === 'apple');
  if (!isRecord(apple) || !isRecord(apple.identity_data)) return undefined;
  const sub = apple.identity_data.sub;
  return typeof sub === 'string' && sub !== '' ? sub : undefined;
}

export interface AppleCredential {
  authorizationCode: string;
  identityToken: string;
  user: string;
  [extra: string]: unknown;
}

export function isCompleteAppleCredential(value: unknown): value is AppleCredential {
  const filled = (text: unknown) => typeof text === 'string' && text !== '';
  return (
    isRecord(value) && filled(value.authorizationCode) && filled(value.identityToken) && filled(value.user)
  );
}

// ---------------------------------------------------------------------------
// The stored session

/** Writes the stored session in call order; a failed write does not stop the next. */
export function persistSession(core: CloudCore, text: string | null): Promise<void> {
  const run = core.credentialQueue.then(() => core.writeSession(text));
  core.credentialQueue = run.catch(() => undefined);
  return run;
}

// ---------------------------------------------------------------------------
// Owner switches

function accountOf(document: WorkspaceDocument, owner: string): Account | undefined {
  return Object.prototype.hasOwnProperty.call(document.accounts, owner)
    ? document.accounts[owner]
    : undefined;
}

/** The workspace handed to the signed-in user: their account (made when missing) and its settings. */
export function switchToUser(document: WorkspaceDocument, owner: string): WorkspaceDocument {
  const existing = accountOf(document, owner);
  const account: Account = existing
    ? {
        ...existing,
        backupExisting:
          typeof existing.backupExisting === 'boolean' ? existing.backupExisting : document.owner === owner,
      }
    : { tasks: [], deleted: {}, chats: [], moodEntries: [], backupExisting: false };
  return {
    ...document,
    owner,
    timer: null,
    accounts: { ...document.accounts, [owner]: account },
    settings: {
      ...document.settings,
      cloudSyncEnabled: account.cloudSyncEnabled !== false,
      aiConsent: account.aiConsent === true,
      assistantPermissions: isAssistantPermissions(account.assistantPermissions)
        ? account.assistantPermissions
        : defaultAssistantPermissions(),
    },
  };
}

/** The workspace handed back to the guest; `keepTimer` keeps a focus timer that still has its owner. */
export function switchToGuest(document: WorkspaceDocument, keepTimer = false): WorkspaceDocument {
  const guest = accountOf(document, GUEST_OWNER) ?? { tasks: [], deleted: {}, chats: [], moodEntries: [] };
  return {
    ...document,
    owner: GUEST_OWNER,
    timer: keepTimer ? document.timer : null,
    accounts: { ...document.accounts, [GUEST_OWNER]: guest },
    settings: {
      ...document.settings,
      cloudSyncEnabled: false,
      aiConsent: guest.aiConsent === true,
      assistantPermissions: isAssistantPermissions(guest.assistantPermissions)
        ? guest.assistantPermissions
        : defaultAssistantPermissions(),
    },
  };
}

async function flushOrFail(core: CloudCore): Promise<void> {
  if (!(await core.store.flush())) throw cloudError('storage');
}

/** Makes a session current and hands the workspace to its user. */
export async function installSession(core: CloudCore, session: AuthSession): Promise<void> {
  const before = core.epoch;
  await flushOrFail(core);
  ensure(core, before);
  // Every request of the previous owner ends here, and the per-account caches go.
  cancelRequests(core);
  const epoch = core.epoch;
  await persistSession(core, JSON.stringify(session));
  ensure(core, epoch);
  core.session = session;
  core.restorePending = false;
  const owner = ownerOf(session.user.id);
  core.store.update((document) =>
    core.hooks.adoptAccountSettings(core, switchToUser(document, owner), owner),
  );
  // The store watch moved the epoch if the owner changed.
  const switched = core.epoch;
  await flushOrFail(core);
  ensure(core, switched, owner);
  publish(core, {
    user: session.user,
    avatarUrl: null,
    error: null,
    sync: 'disabled',
    lastSync: null,
    signedOut: null,
  });
}

/** What the account page says of a sign-out the user did not ask for. */
export function signedOutNotice(reason: SignedOutNotice['reason'], user: CloudUser): SignedOutNotice {
  return { reason, userId: user.id, email: typeof user.email === 'string' ? user.email : '' };
}

/**
 * Drops a session the backend refused: back to the guest, the stored session
 * removed, `auth` shown, and the account page told whose data stays here.
 */
export function endRejectedSession(core: CloudCore): void {
  const user = core.session?.user ?? core.state.user;
  cancelRequests(core);
  core.session = null;
  core.restorePending = false;
  persistSession(core, null).catch(() => undefined);
  if (core.store.getSnapshot().data.owner !== GUEST_OWNER) core.store.update((doc) => switchToGuest(doc));
  publish(core, {
    user: null,
    avatarUrl: null,
    sync: 'disabled',
    lastSync: null,
    error: 'auth',
    signedOut: user ? signedOutNotice('rejected', user) : null,
  });
}

/** The user of the stored session, when one is kept (a restore waiting for its server). */
export async function storedSessionUser(core: CloudCore): Promise<CloudUser | null> {
  const text = await core.readSession().catch(() => null);
  if (text === null) return null;
  try {
    return normalizeSession(JSON.parse(text) as unknown, core.now())?.user ?? null;
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------
// The access token

/**
 * How long one refresh attempt may take: inside the backend's window (ten
 * seconds from the exchange) for answering a repeated exchange again, so that
 * the retry of an attempt that timed out after the backend applied it, sent at
 * once, lands inside it.
 */
const REFRESH_ATTEMPT_TIMEOUT_MS = 8_000;

/**
 * The refresh grant. A refresh that failed in transit (`network`, `timeout`)
 * may have been applied with only its answer lost: the backend has already
 * rotated the token. It is asked once more at once, while the backend still
 * answers a repeated exchange of the same token with the same new session
 * (for a few seconds) instead of taking it for a stolen token.
 */
async function requestRefresh(core: CloudCore, epoch: number, session: AuthSession): Promise<unknown> {
  const send = () =>
    request(core, REFRESH_GRANT, {
      method: 'POST',
      body: { refresh_token: session.refresh_token },
      anonymous: true,
      timeout: REFRESH_ATTEMPT_TIMEOUT_MS,
    });
  try {
    return await send();
  } catch (error) {
    if (!isCloudError(error, 'network') && !isCloudError(error, 'timeout')) throw error;
    ensure(core, epoch);
    return send();
  }
}

async function refreshSession(core: CloudCore, epoch: number, session: AuthSession): Promise<AuthSession> {
  let answer: unknown;
  try {
    answer = await requestRefresh(core, epoch, session);
  } catch (error) {
    if (isCloudError(error, 'invalid') || isCloudError(error, 'auth')) {
      // Only the session that was refused ends; a newer one signed in meanwhile stays.
      if (core.epoch === epoch && core.session === session) endRejectedSession(core);
      throw cloudError('auth', error.status);
    }
    throw error;
  }
  ensure(core, epoch);
  const next = freshSession(core, answer);
  if (!next || next.user.id !== session.user.id) throw cloudError('auth');
  await persistSession(core, JSON.stringify(next));
  ensure(core, epoch);
  core.session = next;
  return next;
}

/** The current access token; within a minute of expiry every caller waits for one shared refresh. */
export async function token(core: CloudCore): Promise<string> {
  const epoch = core.epoch;
  const session = core.session;
  if (!session) throw cloudError('auth');
  if (!expiresSoon(core, session)) return session.access_token;
  if (!core.refresh) {
    const running = refreshSession(core, epoch, session);
    core.refresh = running;
    const forget = () => {
      if (core.refresh === running) core.refresh = null;
    };
    running.then(forget, forget);
  }
  return (await core.refresh).access_token;
}

// ---------------------------------------------------------------------------
// Restore at start-up

/** Reads, checks and installs the stored session. A text that is not JSON fails as a foreign error. */
export async function restoreSession(core: CloudCore): Promise<void> {
  const epoch = core.epoch;
  const text = await core.readSession();
  ensure(core, epoch);
  const session = text === null ? undefined : normalizeSession(JSON.parse(text) as unknown, core.now());
  if (!session) {
    if (core.store.getSnapshot().data.owner !== GUEST_OWNER) {
      core.store.update((doc) => {
        const guest = switchToGuest(doc);
        return { ...guest, settings: { ...guest.settings, aiConsent: false } };
      });
    }
    return;
  }
  core.session = session;
  if (expiresSoon(core, session)) await token(core);
  const current = core.session;
  const user = await request<unknown>(core, USER_PATH, { identityCheck: true });
  if (!isRecord(user) || user.id !== current.user.id) throw cloudError('auth');
  await installSession(core, { ...current, user: user as CloudUser });
}

export function failRestore(core: CloudCore, error: unknown): void {
  if (core.disposed || isCloudError(error, 'accountChanged')) return;
  const code = cloudErrorCode(error, 'storage');
  if (code === 'auth') {
    endRejectedSession(core);
    return;
  }
  core.session = null;
  if (PASSING_FAILURES.has(code)) core.restorePending = true;
  publish(core, { user: null, error: code });
}

function mayRetry(core: CloudCore): boolean {
  return core.restorePending && !core.disposed && core.state.user === null;
}

/**
 * Tries a restore again after a passing failure (the scheduler calls this every
 * minute and when the window or the network comes back); syncs once on success.
 */
export function retryRestore(core: CloudCore): Promise<void> {
  if (core.restoring) return core.restoring;
  if (!mayRetry(core)) return Promise.resolve();
  const running = (async () => {
    const restored = await serializeAuth(core, async () => {
      if (!mayRetry(core)) return false;
      try {
        await restoreSession(core);
        core.restorePending = false;
      } catch (error) {
        failRestore(core, error);
        return false;
      }
      return core.state.user !== null;
    });
    if (restored) await core.hooks.sync(core, false).catch(() => undefined);
  })()
    .catch(() => undefined)
    .finally(() => {
      if (core.restoring === running) core.restoring = null;
    });
  core.restoring = running;
  return running;
}
