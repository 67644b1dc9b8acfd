// The user's `user_preferences` row and the cloud-sync switch it carries: the
// switch set last (by its own time) wins on every device of the account.

import { isRecord } from '../../model/util';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import { ownerOf } from '../config';
import { ensure, type CloudCore } from '../core';
import { cloudError, isCloudError } from '../errors';
import { updateRemote } from '../remote';
import { request } from '../request';
import { withQuery } from '../query';
import { rowInstantMs } from './timestamps';

export const PREFERENCE_COLUMNS = 'payload,category_metadata,updated_at';
export const RETURN_ROWS = { Prefer: 'return=representation' };
const SWITCH_ATTEMPTS = 3;

export interface PreferenceRow {
  payload: Record<string, unknown>;
  category_metadata: unknown;
  updated_at: string;
  [extra: string]: unknown;
}

export interface RememberedPreferences {
  userId: string;
  row: PreferenceRow;
}

/** A row the cycle can use; `format` otherwise. */
export function checkPreferenceRow(row: unknown): PreferenceRow {
  if (!isRecord(row) || !isRecord(row.payload)) throw cloudError('format');
  if (typeof row.updated_at !== 'string' || rowInstantMs(row.updated_at) === null) throw cloudError('format');
  return row as PreferenceRow;
}

export type SwitchDecision =
  { kind: 'none' } | { kind: 'adopt'; enabled: boolean; updatedAt?: string } | { kind: 'push' };

function stampMs(value: unknown): number {
  return typeof value === 'string' ? (rowInstantMs(value) ?? 0) : 0;
}

/** Which side's cloud-sync switch holds: the local one, the remote one, or neither needs to move. */
export function decideCloudSyncSwitch(
  local: { enabled: unknown; updatedAt: unknown },
  remotePayload: Record<string, unknown> | undefined,
): SwitchDecision {
  const remoteSwitch =
    typeof remotePayload?.cloudSyncEnabled === 'boolean' ? remotePayload.cloudSyncEnabled : undefined;
  const remoteStamp = remotePayload?.cloudSyncUpdatedAt;
  const remoteMs = stampMs(remoteStamp);
  const localMs = stampMs(local.updatedAt);
  const adopt = (withTime: boolean): SwitchDecision => ({
    kind: 'adopt',
    enabled: remoteSwitch === true,
    ...(withTime && typeof remoteStamp === 'string' ? { updatedAt: remoteStamp } : {}),
  });
  if (localMs === 0) {
    if (remoteSwitch === undefined) return { kind: 'none' };
    if (remoteMs > 0) return adopt(true);
    if (remoteSwitch === true && local.enabled !== true) return adopt(false);
    return { kind: 'none' };
  }
  const localSwitch = local.enabled !== false;
  if (
    remoteSwitch !== undefined &&
    (remoteMs > localMs || (remoteMs === localMs && remoteSwitch !== localSwitch))
  )
    return adopt(true);
  if (remoteSwitch === localSwitch && remoteMs === localMs) return { kind: 'none' };
  return { kind: 'push' };
}

function accountOf(document: WorkspaceDocument, owner: string): Account | undefined {
  return Object.prototype.hasOwnProperty.call(document.accounts, owner)
    ? document.accounts[owner]
    : undefined;
}

function preferencesPath(userId: string, extra: [string, string | undefined][] = []): string {
  return withQuery('/rest/v1/user_preferences', [
    ['select', PREFERENCE_COLUMNS],
    ['user_id', `eq.${userId}`],
    ...extra,
  ]);
}

function remembered(core: CloudCore, userId: string): PreferenceRow | undefined {
  const memo = core.preferenceRow as RememberedPreferences | undefined;
  return memo && memo.userId === userId ? memo.row : undefined;
}

/** The user's row (null when there is none); an unchanged row costs an empty answer unless forced. */
export async function readPreferences(
  core: CloudCore,
  userId: string,
  epoch: number,
  owner: string,
  force: boolean,
): Promise<PreferenceRow | null> {
  const known = force ? undefined : remembered(core, userId);
  const answer = await request<unknown>(
    core,
    preferencesPath(userId, [['updated_at', known ? `neq.${known.updated_at}` : undefined]]),
  );
  if (!Array.isArray(answer) || answer.length > 1) throw cloudError('format');
  ensure(core, epoch, owner);
  if (answer.length === 0) {
    if (known) return known;
    core.preferenceRow = undefined;
    return null;
  }
  const row = checkPreferenceRow(answer[0]);
  core.preferenceRow = { userId, row } satisfies RememberedPreferences;
  return row;
}

/** Remembers a row a write returned, while the epoch holds; a row that fails the check clears the memory. */
export function notePreferences(core: CloudCore, userId: string, epoch: number, row: unknown): void {
  if (epoch !== core.epoch) return;
  try {
    core.preferenceRow = { userId, row: checkPreferenceRow(row) } satisfies RememberedPreferences;
  } catch {
    core.preferenceRow = undefined;
  }
}

/** The known row of this user, as the category step takes it. */
export function knownPreferences(core: CloudCore, userId: string): PreferenceRow | undefined {
  return remembered(core, userId);
}

/** Settles the account's cloud-sync switch against the preferences row. */
export async function syncChoice(core: CloudCore, force = true): Promise<void> {
  const user = core.state.user;
  if (!user) return;
  const userId = user.id;
  const owner = ownerOf(userId);
  const epoch = core.epoch;
  for (let attempt = 0; attempt < SWITCH_ATTEMPTS; attempt += 1) {
    ensure(core, epoch, owner);
    const row = await readPreferences(core, userId, epoch, owner, force || attempt > 0);
    const account = accountOf(core.store.getSnapshot().data, owner);
    if (!account) throw cloudError('accountChanged');
    const decision = decideCloudSyncSwitch(
      { enabled: account.cloudSyncEnabled, updatedAt: account.cloudSyncUpdatedAt },
      row?.payload,
    );
    if (decision.kind === 'none') return;
    if (decision.kind === 'adopt') {
      updateRemote(core, (document) => {
        const current = accountOf(document, owner);
        if (!current) return document;
        const next: Account = { ...current, cloudSyncEnabled: decision.enabled };
        if (decision.updatedAt !== undefined) next.cloudSyncUpdatedAt = decision.updatedAt;
        else delete next.cloudSyncUpdatedAt;
        return {
          ...document,
          accounts: { ...document.accounts, [owner]: next },
          settings:
            document.owner === owner
              ? { ...document.settings, cloudSyncEnabled: decision.enabled }
              : document.settings,
        };
      });
      return;
    }
    const stamp = Math.max(core.now(), row ? (rowInstantMs(row.updated_at) ?? 0) + 1 : 0);
    const body: Record<string, unknown> = {
      user_id: userId,
      payload: {
        ...(row?.payload ?? {}),
        cloudSyncEnabled: account.cloudSyncEnabled !== false,
        cloudSyncUpdatedAt: account.cloudSyncUpdatedAt,
      },
      updated_at: new Date(stamp).toISOString(),
    };
    let answer: unknown;
    try {
      answer = await request<unknown>(
        core,
        preferencesPath(userId, [['updated_at', row ? `eq.${row.updated_at}` : undefined]]),
        { method: row ? 'PATCH' : 'POST', body, headers: RETURN_ROWS },
      );
    } catch (error) {
      ensure(core, epoch, owner);
      if (isCloudError(error, 'conflict')) continue;
      throw error;
    }
    ensure(core, epoch, owner);
    if (Array.isArray(answer) && answer.length === 1) {
      notePreferences(core, userId, epoch, answer[0]);
      return;
    }
  }
  throw cloudError('conflict');
}
