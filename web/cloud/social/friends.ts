// Friends: the list with the other parties' names, search, requests and their
// answers, removal, and invite codes. The backend decides who may change which
// row; these functions only ask for what the user did.

import { isRecord } from '../../model/util';
import { isUserId } from '../config';
import type { CloudCore } from '../core';
import { cloudError, isCloudError } from '../errors';
import { withQuery } from '../query';
import { readPages, type KeysetScan } from '../sync/paging';
import { checkedId, listAnswer, otherUser, randomUuid, socialScope, type SocialScope } from './context';
import type { FriendshipEntry, FriendshipRow, RelatedProfile } from './types';

export const PROFILE_BATCH = 100;
export const SEARCH_MIN = 2;
export const SEARCH_MAX = 64;
export const INVITE_VALIDITY_MS = 2_592_000_000;
/** A new code is tried this many times in all when the backend already has the one made. */
export const INVITE_ATTEMPTS = 6;
const INVITE_CODE = /^[A-Z0-9]{4,12}$/;
const RETURN_ROWS = { Prefer: 'return=representation' };

const FRIENDSHIPS = '/rest/v1/friendships';
const FRIENDSHIP_PAGES: KeysetScan = { columns: ['created_at', 'id'], pageSize: 500, descending: true };

function friendshipRows(answer: unknown): FriendshipRow[] {
  const rows = listAnswer(answer);
  for (const row of rows) {
    if (
      !isRecord(row) ||
      typeof row.id !== 'string' ||
      !isUserId(row.user_id) ||
      !isUserId(row.friend_id) ||
      typeof row.status !== 'string'
    )
      throw cloudError('format');
  }
  return rows as FriendshipRow[];
}

/** Profiles of these users, asked in batches of 100, one after the other. */
export async function relatedProfiles(
  scope: SocialScope,
  ids: readonly string[],
): Promise<Map<string, RelatedProfile>> {
  const profiles = new Map<string, RelatedProfile>();
  for (let start = 0; start < ids.length; start += PROFILE_BATCH) {
    const batch = ids.slice(start, start + PROFILE_BATCH);
    const answer = listAnswer(await scope.call('get_related_profiles', { p_user_ids: batch }));
    for (const profile of answer) {
      if (!isRecord(profile) || typeof profile.id !== 'string') throw cloudError('format');
      profiles.set(profile.id.toLowerCase(), profile as RelatedProfile);
    }
  }
  return profiles;
}

const otherParty = (me: string, row: FriendshipRow) =>
  (row.user_id.toLowerCase() === me ? row.friend_id : row.user_id).toLowerCase();

export async function friends(core: CloudCore): Promise<FriendshipEntry[]> {
  const scope = socialScope(core);
  const { me } = scope;
  // Newest first, page by page on (created_at, id): a list of any length arrives whole.
  const { rows } = await readPages<FriendshipRow>(FRIENDSHIP_PAGES, async (page) =>
    friendshipRows(
      await scope.send(
        withQuery(FRIENDSHIPS, [['select', '*'], ['or', `(user_id.eq.${me},friend_id.eq.${me})`], ...page]),
      ),
    ),
  );
  const others = [...new Set(rows.map((row) => otherParty(me, row)))];
  const profiles = await relatedProfiles(scope, others);
  return rows.map((row) => {
    const profile = profiles.get(otherParty(me, row));
    return profile ? { ...row, profile } : { ...row };
  });
}

export async function searchFriends(core: CloudCore, query: string): Promise<RelatedProfile[]> {
  const scope = socialScope(core);
  const text = typeof query === 'string' ? query.trim() : '';
  if (text === '') return [];
  if (text.length < SEARCH_MIN || text.length > SEARCH_MAX) throw cloudError('invalid');
  const answer = listAnswer(await scope.call('search_public_profiles', { p_query: text }));
  for (const profile of answer)
    if (!isRecord(profile) || typeof profile.id !== 'string') throw cloudError('format');
  return answer as RelatedProfile[];
}

/** A changed row must come back; none means the row was no longer in the state the change needs. */
function changedRows(answer: unknown): FriendshipRow[] {
  const rows = friendshipRows(answer);
  if (rows.length === 0) throw cloudError('conflict');
  return rows;
}

async function answerRequest(scope: SocialScope, rowId: string, accept: boolean): Promise<FriendshipRow[]> {
  return changedRows(
    await scope.send(
      withQuery(FRIENDSHIPS, [
        ['id', `eq.${rowId}`],
        ['friend_id', `eq.${scope.me}`],
        ['status', 'eq.pending'],
      ]),
      { method: 'PATCH', body: { status: accept ? 'accepted' : 'rejected' }, headers: RETURN_ROWS },
    ),
  );
}

export async function respondFriend(
  core: CloudCore,
  rowId: string,
  accept: boolean,
): Promise<FriendshipRow[]> {
  const scope = socialScope(core);
  return answerRequest(scope, checkedId(rowId), accept === true);
}

export async function requestFriend(core: CloudCore, userId: string): Promise<unknown> {
  const scope = socialScope(core);
  const { me } = scope;
  const them = otherUser(scope, userId);
  const rows = friendshipRows(
    await scope.send(
      withQuery(FRIENDSHIPS, [
        ['select', '*'],
        ['or', `(and(user_id.eq.${me},friend_id.eq.${them}),and(user_id.eq.${them},friend_id.eq.${me}))`],
      ]),
    ),
  );
  const mine = (row: FriendshipRow) => row.user_id.toLowerCase() === me;
  const incoming = rows.find((row) => row.status === 'pending' && !mine(row));
  if (incoming) return answerRequest(scope, checkedId(incoming.id), true);
  if (rows.some((row) => row.status === 'accepted' || row.status === 'pending')) throw cloudError('conflict');
  const ownRejected = rows.find((row) => row.status === 'rejected' && mine(row));
  if (ownRejected) {
    return changedRows(
      await scope.send(
        withQuery(FRIENDSHIPS, [
          ['id', `eq.${checkedId(ownRejected.id)}`],
          ['user_id', `eq.${me}`],
          ['status', 'eq.rejected'],
        ]),
        { method: 'PATCH', body: { status: 'pending' }, headers: RETURN_ROWS },
      ),
    );
  }
  const theirRejected = rows.find((row) => row.status === 'rejected' && !mine(row));
  if (theirRejected) {
    await scope.send(
      withQuery(FRIENDSHIPS, [
        ['id', `eq.${checkedId(theirRejected.id)}`],
        ['friend_id', `eq.${me}`],
      ]),
      { method: 'DELETE' },
    );
  }
  return scope.send(FRIENDSHIPS, {
    method: 'POST',
    body: { user_id: me, friend_id: them, status: 'pending' },
  });
}

export async function removeFriend(core: CloudCore, rowId: string): Promise<unknown> {
  const scope = socialScope(core);
  const { me } = scope;
  return scope.send(
    withQuery(FRIENDSHIPS, [
      ['id', `eq.${checkedId(rowId)}`],
      ['or', `(user_id.eq.${me},friend_id.eq.${me})`],
    ]),
    { method: 'DELETE' },
  );
}

/** A typed invite code as the backend keeps it; `invalid` unless 4 to 12 letters or digits. */
export function normalizeInviteCode(code: unknown): string {
  const text = typeof code === 'string' ? code.trim().toUpperCase() : '';
  if (!INVITE_CODE.test(text)) throw cloudError('invalid');
  return text;
}

export async function useInvite(core: CloudCore, code: string): Promise<unknown> {
  const scope = socialScope(core);
  return scope.call('use_friend_invite', { p_invite_code: normalizeInviteCode(code) });
}

export async function createInvite(core: CloudCore): Promise<string> {
  const scope = socialScope(core);
  for (let attempt = 1; ; attempt++) {
    const code = randomUuid(core).replace(/-/g, '').slice(0, 8).toUpperCase();
    try {
      await scope.send('/rest/v1/friend_invites', {
        method: 'POST',
        body: {
          user_id: scope.me,
          invite_code: code,
          expires_at: new Date(core.now() + INVITE_VALIDITY_MS).toISOString(),
        },
      });
      return code;
    } catch (error) {
      // Another user already holds this code: make a new one.
      if (!isCloudError(error, 'conflict') || attempt >= INVITE_ATTEMPTS) throw error;
    }
  }
}
