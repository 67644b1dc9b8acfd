// What the backend knows about the signed-in person and how the account lives
// on this computer: display name, profile picture, presence privacy, gender,
// the AI consent and cloud-sync switches, and account deletion with the local
// purge that follows it.

import { isRecord } from '../model/util';
import type { WorkspaceDocument } from '../model/workspace';
import { ownerOf } from './config';
import { cancelRequests, ensure, publish, serializeAuth, userId, type CloudCore } from './core';
import { cloudError } from './errors';
import { abortAiRequests } from './lifecycle';
import { canvasAvatarEncoder, prepareAvatarImage } from './avatarImage';
import { withQuery } from './query';
import { base, request, rpc } from './request';
import { appleSubject, hasAppleIdentity, isCompleteAppleCredential, persistSession, switchToGuest } from './session';
import { saveAccountUser } from './signIn';
import { storageObjectPath } from './storagePath';

const PROFILES = '/rest/v1/profiles';
const RETURN_ROWS = { Prefer: 'return=representation' };
const INSERT_IF_MISSING = { Prefer: 'resolution=ignore-duplicates,return=representation' };
const MAX_DISPLAY_NAME = 30;
const MAX_URL_LENGTH = 2_048;
const AVATAR_UPLOAD_TIMEOUT_MS = 60_000;
const DELETE_TIMEOUT_MS = 45_000;

/** The trimmed text when it is an https URL of at most 2,048 characters, else null. */
export function httpsUrlOrNull(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  const text = value.trim();
  if (text.length < 1 || text.length > MAX_URL_LENGTH || !/^https:\/\//i.test(text)) return null;
  try {
    return new URL(text).protocol === 'https:' ? text : null;
  } catch {
    return null;
  }
}

interface Guard {
  id: string;
  epoch: number;
  owner: string;
  check(): void;
}

/** The signed-in user (else `auth`) and the guard of an operation started now. */
function guardNow(core: CloudCore): Guard {
  const id = userId(core);
  const epoch = core.epoch;
  const owner = ownerOf(id);
  return { id, epoch, owner, check: () => ensure(core, epoch, owner) };
}

function profileFilter(id: string): string {
  return withQuery(PROFILES, [['id', `eq.${id}`]]);
}

function rowCount(answer: unknown): number {
  return Array.isArray(answer) ? answer.length : 0;
}

/**
 * Writes fields of the user's profile row, creating the row when there is
 * none: an update, else an insert that leaves a row made meanwhile alone, else
 * the update once more. All three writes carry the same time stamp.
 */
async function writeProfile(core: CloudCore, guard: Guard, fields: Record<string, unknown>): Promise<void> {
  const updatedAt = new Date(core.now()).toISOString();
  const patch = () =>
    request(core, profileFilter(guard.id), {
      method: 'PATCH',
      body: { ...fields, updated_at: updatedAt },
      headers: RETURN_ROWS,
    });
  let answer = await patch();
  guard.check();
  if (rowCount(answer) === 1) return;
  answer = await request(core, withQuery(PROFILES, [['on_conflict', 'id']]), {
    method: 'POST',
    body: { id: guard.id, ...fields, updated_at: updatedAt },
    headers: INSERT_IF_MISSING,
  });
  guard.check();
  if (rowCount(answer) === 1) return;
  answer = await patch();
  guard.check();
  if (rowCount(answer) !== 1) throw cloudError('conflict');
}

// ---------------------------------------------------------------------------
// Display name

export async function updateProfile(core: CloudCore, name: string): Promise<void> {
  const displayName = name.trim();
  if (displayName === '' || displayName.length > MAX_DISPLAY_NAME) throw cloudError('invalid');
  const guard = guardNow(core);
  await serializeAuth(core, async () => {
    guard.check();
    if (core.session?.user.id !== guard.id) throw cloudError('accountChanged');
    await writeProfile(core, guard, { display_name: displayName });
    const user = await request(core, '/auth/v1/user', {
      method: 'PUT',
      body: { data: { display_name: displayName } },
    });
    await saveAccountUser(core, user, guard.id, guard.epoch, guard.owner);
  });
}

// ---------------------------------------------------------------------------
// Profile picture

async function readProfile(core: CloudCore, guard: Guard, select: string): Promise<Record<string, unknown> | null> {
  const answer = await request(
    core,
    withQuery(PROFILES, [
      ['select', select],
      ['id', `eq.${guard.id}`],
      ['limit', 1],
    ]),
  );
  guard.check();
  if (!Array.isArray(answer)) throw cloudError('format');
  const row: unknown = answer[0];
  return isRecord(row) ? row : null;
}

export async function fetchProfileAvatar(core: CloudCore): Promise<string | null> {
  const guard = guardNow(core);
  const row = await readProfile(core, guard, 'avatar_url');
  const url = row ? httpsUrlOrNull(row.avatar_url) : null;
  if (url !== core.state.avatarUrl) publish(core, { avatarUrl: url });
  return url;
}

/** Stores the avatar URL (or null) in the user's profile row, creating the row when missing. */
export async function persistProfileAvatarUrl(
  core: CloudCore,
  id: string,
  epoch: number,
  owner: string,
  url: string | null,
): Promise<void> {
  await writeProfile(core, { id, epoch, owner, check: () => ensure(core, epoch, owner) }, { avatar_url: url });
}

function randomSuffix(core: CloudCore): string {
  let out = '';
  for (const byte of core.randomBytes(4)) out += byte.toString(16).padStart(2, '0');
  return out;
}

export async function uploadAvatar(core: CloudCore, file: Blob): Promise<string> {
  const guard = guardNow(core);
  const encoder = core.avatarEncoder === undefined ? canvasAvatarEncoder() : core.avatarEncoder;
  const prepared = await prepareAvatarImage(file, encoder);
  guard.check();
  const name = `avatar-${core.now()}-${randomSuffix(core)}.${prepared.extension}`;
  const object = storageObjectPath(core, 'avatars', guard.id, name);
  await request(core, `/storage/v1/object/${object}`, {
    method: 'POST',
    rawBody: prepared.blob,
    headers: { 'Content-Type': prepared.contentType, 'x-upsert': 'true', 'cache-control': 'no-cache, max-age=0' },
    timeout: AVATAR_UPLOAD_TIMEOUT_MS,
  });
  guard.check();
  const url = `${base(core)}/storage/v1/object/public/${object}`;
  await persistProfileAvatarUrl(core, guard.id, guard.epoch, guard.owner, url);
  publish(core, { avatarUrl: url });
  return url;
}

export async function removeAvatar(core: CloudCore): Promise<void> {
  const guard = guardNow(core);
  await persistProfileAvatarUrl(core, guard.id, guard.epoch, guard.owner, null);
  publish(core, { avatarUrl: null });
}

// ---------------------------------------------------------------------------
// Presence privacy and gender

export async function getPresencePrivacy(core: CloudCore): Promise<{ supported: boolean; hidden: boolean }> {
  const row = await readProfile(core, guardNow(core), '*');
  const hidden = row?.presence_hidden;
  return typeof hidden === 'boolean' ? { supported: true, hidden } : { supported: false, hidden: false };
}

export async function setPresenceHidden(core: CloudCore, hidden: boolean): Promise<boolean> {
  const guard = guardNow(core);
  const answer = await rpc(core, 'set_presence_hidden', { p_hidden: hidden === true });
  guard.check();
  return answer === true;
}

export type Gender = 'female' | 'male';

function normalizeGender(value: unknown): Gender | null {
  return value === 'female' || value === 'male' ? value : null;
}

export async function fetchMyGender(core: CloudCore): Promise<{ available: boolean; gender: Gender | null }> {
  const row = await readProfile(core, guardNow(core), '*');
  if (!row || !Object.prototype.hasOwnProperty.call(row, 'gender')) return { available: false, gender: null };
  return { available: true, gender: normalizeGender(row.gender) };
}

export async function setMyGender(core: CloudCore, gender: Gender | null): Promise<Gender | null> {
  const guard = guardNow(core);
  const answer = await rpc(core, 'set_my_gender', { p_gender: normalizeGender(gender) });
  guard.check();
  return normalizeGender(answer);
}

// ---------------------------------------------------------------------------
// Switches kept on this computer

/** The AI consent of the current owner (the guest included); switching it off aborts running AI requests. */
export function setAIConsent(core: CloudCore, on: boolean): void {
  const value = on === true;
  core.store.update((doc) => ({
    ...doc,
    accounts: { ...doc.accounts, [doc.owner]: { ...doc.accounts[doc.owner], aiConsent: value } },
    settings: { ...doc.settings, aiConsent: value },
  }));
  if (!value) abortAiRequests(core);
}

export async function setCloudSync(core: CloudCore, on: boolean): Promise<void> {
  const user = core.state.user;
  if (!user) throw cloudError('auth');
  const owner = ownerOf(user.id);
  const value = on === true;
  const stamp = new Date(core.now()).toISOString();
  core.store.update((doc) => {
    if (!Object.prototype.hasOwnProperty.call(doc.accounts, owner)) return doc;
    return {
      ...doc,
      accounts: {
        ...doc.accounts,
        [owner]: { ...doc.accounts[owner], cloudSyncEnabled: value, cloudSyncUpdatedAt: stamp },
      },
      settings: doc.owner === owner ? { ...doc.settings, cloudSyncEnabled: value } : doc.settings,
    };
  });
  if (!value) {
    if (core.syncDebounce !== undefined) {
      core.timers.clearTimeout(core.syncDebounce);
      core.syncDebounce = undefined;
    }
    core.scheduledEdit = false;
    core.localChanged = false;
    publish(core, { sync: 'disabled' });
  }
  await core.hooks.syncChoice(core);
  if (value) await core.hooks.sync(core, true);
}

export interface PreferenceRow {
  payload: Record<string, unknown>;
  category_metadata: unknown;
  updated_at: string;
}

/** A `user_preferences` row the sync cycle can use; `format` otherwise. */
export function preferenceFrom(row: unknown): PreferenceRow {
  if (!isRecord(row) || !isRecord(row.payload) || Array.isArray(row.payload)) throw cloudError('format');
  const updatedAt = row.updated_at;
  if (typeof updatedAt !== 'string' || Number.isNaN(Date.parse(updatedAt))) throw cloudError('format');
  return { payload: row.payload, category_metadata: row.category_metadata, updated_at: updatedAt };
}

// ---------------------------------------------------------------------------
// Account deletion and the local purge

async function appleCredential(core: CloudCore, guard: Guard): Promise<unknown | 'cancelled'> {
  let credential: unknown;
  try {
    credential = await core.host.reauthorizeApple();
  } catch (refusal) {
    guard.check();
    const code = refusal instanceof Error ? refusal.message : String(refusal);
    if (code === 'cancelled') return 'cancelled';
    if (code === 'failed' || code === 'timeout' || code === 'busy') throw cloudError('appleFailed');
    throw cloudError('appleReauth');
  }
  guard.check();
  if (!isCompleteAppleCredential(credential)) throw cloudError('appleFailed');
  const subject = appleSubject(core.session?.user);
  if (subject !== undefined && credential.user !== subject) throw cloudError('appleMismatch');
  return credential;
}

function markDeleted(document: WorkspaceDocument, owner: string): WorkspaceDocument {
  const guest = switchToGuest(document, document.timer?.owner !== owner);
  const account = guest.accounts[owner];
  if (!account) return guest;
  return { ...guest, accounts: { ...guest.accounts, [owner]: { ...account, pendingDeletion: true } } };
}

export async function deleteAccount(core: CloudCore): Promise<void> {
  const guard = guardNow(core);
  if (!(await core.store.flush())) throw cloudError('storage');
  guard.check();
  let apple: unknown = null;
  if (hasAppleIdentity(core.session?.user)) {
    const credential = await appleCredential(core, guard);
    if (credential === 'cancelled') return;
    apple = credential;
  }
  const answer = await request(core, '/functions/v1/delete-account', {
    method: 'POST',
    body: { expectedSupabaseUserId: guard.id, apple },
    timeout: DELETE_TIMEOUT_MS,
  });
  const confirmed =
    isRecord(answer) &&
    answer.ok === true &&
    answer.supabaseDeleted === true &&
    (apple === null || answer.appleRevoked === true);
  if (!confirmed) throw cloudError('server');

  cancelRequests(core);
  await persistSession(core, null);
  core.session = null;
  core.store.update((doc) => markDeleted(doc, guard.owner));
  if (!(await core.store.flush())) throw cloudError('storage');
  publish(core, { user: null, avatarUrl: null, sync: 'disabled', lastSync: null, error: null });
  await purgeDeletedAccounts(core);
}

/** Removes the local data of every account marked for deletion: attachment files first, then the account. */
export async function purgeDeletedAccounts(core: CloudCore): Promise<void> {
  const marked = () =>
    Object.keys(core.store.getSnapshot().data.accounts).filter(
      (owner) => core.store.getSnapshot().data.accounts[owner].pendingDeletion === true,
    );
  for (const owner of marked()) {
    try {
      await core.host.purgeLocalAttachmentOwner(owner);
    } catch {
      publish(core, { error: 'storage' });
      throw cloudError('storage');
    }
    core.store.update((doc) => {
      if (!Object.prototype.hasOwnProperty.call(doc.accounts, owner)) return doc;
      const base = doc.owner === owner ? switchToGuest(doc) : doc;
      const accounts = { ...base.accounts };
      delete accounts[owner];
      return { ...base, accounts };
    });
    if (!(await core.store.flush())) throw cloudError('storage');
  }
}
