// Signing up and in (e-mail and password, a mailed reset code, or an identity
// provider in the browser with PKCE over the host's loopback listener), the
// e-mail change, and signing out. Each runs in the sign-in queue, so no two
// of them overlap; a sync cycle follows a sign-in once the queue is free.

import { isRecord } from '../model/util';
import { DEFAULT_EMAIL_CONFIRMED_URL, ownerOf } from './config';
import { cancelRequests, ensure, publish, serializeAuth, userId, type CloudCore } from './core';
import { normalizeEmail } from './email';
import { cloudError, isCloudError } from './errors';
import { withQuery } from './query';
import { base, request } from './request';
import {
  USER_PATH,
  freshSession,
  installSession,
  persistSession,
  switchToGuest,
} from './session';
import type { AuthSession, CloudUser } from './types';

export const PASSWORD_GRANT = '/auth/v1/token?grant_type=password';
export const PKCE_GRANT = '/auth/v1/token?grant_type=pkce';
const SIGNUP_PATH = '/auth/v1/signup';
const RECOVER_PATH = '/auth/v1/recover';
const VERIFY_PATH = '/auth/v1/verify';
const LOGOUT_PATH = '/auth/v1/logout?scope=local';
const AUTHORIZE_PATH = '/auth/v1/authorize';

export const MIN_PASSWORD_LENGTH = 8;
const MAX_DISPLAY_NAME_SIGNUP = 80;
const LOGOUT_TIMEOUT_MS = 8_000;
export const OAUTH_WAIT_MS = 180_000;
const RESET_CODE = /^[0-9]{6}$/;

export type OAuthProvider = 'google' | 'apple';

async function syncAfterSignIn(core: CloudCore): Promise<void> {
  // The cycle publishes its own state; its failure changes nothing for the sign-in.
  await core.hooks.sync(core, false).catch(() => undefined);
}

function sessionFrom(core: CloudCore, answer: unknown): AuthSession {
  const session = freshSession(core, answer);
  if (!session) throw cloudError('auth');
  return session;
}

/** The text cut to `max` code units, without leaving half of a surrogate pair behind. */
function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const cut = text.slice(0, max);
  const last = cut.charCodeAt(cut.length - 1);
  return last >= 0xd800 && last <= 0xdbff ? cut.slice(0, -1) : cut;
}

function passwordGrant(core: CloudCore, email: string, password: string): Promise<unknown> {
  return request(core, PASSWORD_GRANT, {
    method: 'POST',
    body: { email: email.trim(), password },
    anonymous: true,
  });
}

// ---------------------------------------------------------------------------
// E-mail and password

export async function login(core: CloudCore, email: string, password: string): Promise<void> {
  await serializeAuth(core, async () => {
    const answer = await passwordGrant(core, email, password);
    await installSession(core, sessionFrom(core, answer));
  });
  await syncAfterSignIn(core);
}

/**
 * Creates an account. Answers true when the user is signed in at once, false
 * when the backend wants the address confirmed first.
 */
export async function signup(
  core: CloudCore,
  email: string,
  password: string,
  displayName: string,
): Promise<boolean> {
  if (password.length < MIN_PASSWORD_LENGTH) throw cloudError('invalid');
  const installed = await serializeAuth(core, async () => {
    let answer: unknown;
    try {
      answer = await request(core, SIGNUP_PATH, {
        method: 'POST',
        body: {
          email: email.trim(),
          password,
          data: { display_name: cutText(displayName.trim(), MAX_DISPLAY_NAME_SIGNUP) },
        },
        anonymous: true,
      });
    } catch (error) {
      // The account may exist already (422), or the answer may have been lost: try the password.
      const retry =
        isCloudError(error) && (error.code === 'network' || error.code === 'timeout' || error.status === 422);
      if (!retry) throw error;
      try {
        answer = await passwordGrant(core, email, password);
      } catch {
        throw error;
      }
    }
    const session = freshSession(core, answer);
    if (!session) return false;
    await installSession(core, session);
    return true;
  });
  if (installed) await syncAfterSignIn(core);
  return installed;
}

/** Asks the backend to mail a six-digit reset code. */
export async function resetPassword(core: CloudCore, email: string): Promise<void> {
  await request(core, RECOVER_PATH, { method: 'POST', body: { email: email.trim() }, anonymous: true });
}

/** Signs in with the mailed code and sets the new password. */
export async function verifyPasswordReset(
  core: CloudCore,
  email: string,
  code: string,
  newPassword: string,
): Promise<void> {
  const trimmed = code.trim();
  if (newPassword.length < MIN_PASSWORD_LENGTH || !RESET_CODE.test(trimmed)) throw cloudError('invalid');
  await serializeAuth(core, async () => {
    const answer = await request(core, VERIFY_PATH, {
      method: 'POST',
      body: { email: email.trim(), token: trimmed, type: 'recovery' },
      anonymous: true,
    });
    await installSession(core, sessionFrom(core, answer));
    await request(core, USER_PATH, { method: 'PUT', body: { password: newPassword } });
  });
}

// ---------------------------------------------------------------------------
// E-mail change and the user record

/** Stores a changed user record in the session and publishes it. */
export async function saveAccountUser(
  core: CloudCore,
  user: unknown,
  id: string,
  epoch: number,
  owner: string,
): Promise<CloudUser> {
  ensure(core, epoch, owner);
  const session = core.session;
  if (!isRecord(user) || user.id !== id || !session || session.user.id !== id) throw cloudError('auth');
  const email = normalizeEmail(user.email);
  if (!email) throw cloudError('format');
  const pending = normalizeEmail(user.new_email);
  const stored: CloudUser = { ...user, id, email, new_email: pending && pending !== email ? pending : '' };
  const next: AuthSession = { ...session, user: stored };
  try {
    await persistSession(core, JSON.stringify(next));
  } catch {
    throw cloudError('storage');
  }
  ensure(core, epoch, owner);
  core.session = next;
  publish(core, { user: stored });
  return stored;
}

function currentEmail(core: CloudCore): string {
  const email = core.session?.user.email;
  return typeof email === 'string' ? email.trim().toLowerCase() : '';
}

/** Starts an e-mail change; it completes when the user follows the link mailed to the new address. */
export async function requestEmailChange(core: CloudCore, newEmail: string): Promise<CloudUser> {
  const email = normalizeEmail(newEmail);
  const id = userId(core);
  const epoch = core.epoch;
  const owner = ownerOf(id);
  if (!email || email === currentEmail(core)) throw cloudError('invalid');
  return serializeAuth(core, async () => {
    ensure(core, epoch, owner);
    if (core.session?.user.id !== id) throw cloudError('accountChanged');
    const landing = core.config.emailConfirmedUrl ?? DEFAULT_EMAIL_CONFIRMED_URL;
    const user = await request(core, withQuery(USER_PATH, [['redirect_to', landing]]), {
      method: 'PUT',
      body: { email },
    });
    return saveAccountUser(core, user, id, epoch, owner);
  });
}

/** Re-reads the user, so a completed e-mail change shows. */
export async function refreshAccountUser(core: CloudCore): Promise<CloudUser> {
  const id = userId(core);
  const epoch = core.epoch;
  const owner = ownerOf(id);
  return serializeAuth(core, async () => {
    ensure(core, epoch, owner);
    if (core.session?.user.id !== id) throw cloudError('accountChanged');
    const user = await request(core, USER_PATH);
    return saveAccountUser(core, user, id, epoch, owner);
  });
}

// ---------------------------------------------------------------------------
// Browser sign-in

function hex(bytes: Uint8Array): string {
  let out = '';
  for (const byte of bytes) out += byte.toString(16).padStart(2, '0');
  return out;
}

function base64Url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** The PKCE pair: 48 random bytes as 96 hex digits, and their S256 challenge. */
export async function pkcePair(randomBytes: (n: number) => Uint8Array): Promise<{
  verifier: string;
  challenge: string;
}> {
  const verifier = hex(randomBytes(48));
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
  return { verifier, challenge: base64Url(new Uint8Array(digest)) };
}

/** The callback's code when it came back to the listener's own address without an error; else `auth`. */
export function callbackCode(callback: string, redirectUri: string): string {
  let url: URL;
  let expected: URL;
  try {
    url = new URL(callback);
    expected = new URL(redirectUri);
  } catch {
    throw cloudError('auth');
  }
  if (url.origin !== expected.origin || url.pathname !== expected.pathname) throw cloudError('auth');
  if (url.searchParams.has('error')) throw cloudError('auth');
  const code = url.searchParams.get('code');
  if (!code) throw cloudError('auth');
  return code;
}

async function browserSignIn(core: CloudCore, provider: OAuthProvider): Promise<boolean> {
  const epoch = core.epoch;
  const host = core.host;
  let offCallback: (() => void) | undefined;
  let offTimeout: (() => void) | undefined;
  try {
    const { verifier, challenge } = await pkcePair(core.randomBytes);
    const { redirectUri } = await host.startOAuthLoopback();

    let settled = false;
    let finish: (signedIn: boolean) => void = () => {};
    let fail: (error: unknown) => void = () => {};
    const outcome = new Promise<boolean>((resolve, reject) => {
      finish = resolve;
      fail = reject;
    });
    // Claims the outcome once: the timer stops and every later event is ignored.
    const claim = (): boolean => {
      if (settled) return false;
      settled = true;
      core.timers.clearTimeout(timer);
      if (core.oauthCancel === cancel) core.oauthCancel = null;
      return true;
    };
    const timer = core.timers.setTimeout(() => {
      if (claim()) fail(cloudError('timeout'));
    }, OAUTH_WAIT_MS);
    const cancel = () => {
      if (claim()) finish(false);
    };
    core.oauthCancel = cancel;

    const onCallback = (callback: string) => {
      if (!claim()) return;
      (async () => {
        ensure(core, epoch);
        const code = callbackCode(String(callback), redirectUri);
        const answer = await request(core, PKCE_GRANT, {
          method: 'POST',
          body: { auth_code: code, code_verifier: verifier },
          anonymous: true,
        });
        await installSession(core, sessionFrom(core, answer));
      })().then(() => finish(true), fail);
    };
    const onTimeout = () => {
      if (claim()) fail(cloudError('timeout'));
    };

    try {
      const off = await host.onOAuthCallback(onCallback);
      if (settled) off();
      else offCallback = off;
      if (!settled) {
        const off2 = await host.onOAuthTimeout(onTimeout);
        if (settled) off2();
        else offTimeout = off2;
      }
      if (!settled) {
        const query = new URLSearchParams([
          ['provider', provider],
          ['redirect_to', redirectUri],
          ['code_challenge', challenge],
          ['code_challenge_method', 's256'],
        ]);
        const origin = base(core);
        await host.openExternal(`${origin}${AUTHORIZE_PATH}?${query.toString()}`, origin);
      }
    } catch (error) {
      if (claim()) fail(error);
    }
    return await outcome;
  } finally {
    offCallback?.();
    offTimeout?.();
    await host.cancelOAuthLoopback().catch(() => undefined);
  }
}

/**
 * Signs in through the identity provider's page in the user's browser. A
 * cancelled sign-in returns normally without a session.
 */
export async function oauth(core: CloudCore, provider: OAuthProvider): Promise<void> {
  if (provider !== 'google' && provider !== 'apple') throw cloudError('invalid');
  if (!(await core.host.isDesktop())) throw cloudError('invalid');
  const signedIn = await serializeAuth(core, () => browserSignIn(core, provider));
  if (signedIn) await syncAfterSignIn(core);
}

/** Stops a running browser sign-in; answers whether there was one. */
export function cancelOAuth(core: CloudCore): boolean {
  const cancel = core.oauthCancel;
  if (!cancel) return false;
  cancel();
  return true;
}

// ---------------------------------------------------------------------------
// Sign-out

export async function logout(core: CloudCore): Promise<void> {
  await serializeAuth(core, async () => {
    if (!(await core.store.flush())) throw cloudError('storage');
    if (core.session) {
      // The backend forgets this device's session when it can; signing out never waits on it.
      await request(core, LOGOUT_PATH, { method: 'POST', timeout: LOGOUT_TIMEOUT_MS }).catch(() => undefined);
    }
    cancelRequests(core);
    await persistSession(core, null);
    core.session = null;
    core.restorePending = false;
    core.store.update((doc) => switchToGuest(doc));
    publish(core, { user: null, avatarUrl: null, sync: 'disabled', lastSync: null, error: null, signedOut: null });
  });
}
