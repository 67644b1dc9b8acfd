// The friends a user may share parcels with: the other party of every
// accepted friendship, with the name the backend shows for them.

import { isRecord } from '../../model/util';
import { parcelError } from './parcelErrors';
import type { ParcelCloud } from './parcelTransport';

export interface ParcelFriend {
  id: string;
  name: string;
}

const USER_ID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const NAME_BATCH = 100;

/** The accepted friends of the signed-in owner, in the order the names sort; `format` for a malformed answer. */
export async function loadParcelFriends(cloud: ParcelCloud): Promise<ParcelFriend[]> {
  const me = cloud.userId();
  const owner = `supabase:${me}`;
  const epoch = cloud.core.epoch;
  const rows = await cloud.request('/rest/v1/friendships?select=user_id,friend_id,status&status=eq.accepted');
  cloud.ensure(epoch, owner);
  if (!Array.isArray(rows)) throw parcelError('format');
  const ids: string[] = [];
  for (const row of rows) {
    if (!isRecord(row) || row.status !== 'accepted') continue;
    const other = row.user_id === me ? row.friend_id : row.friend_id === me ? row.user_id : null;
    if (typeof other === 'string' && USER_ID.test(other) && !ids.includes(other)) ids.push(other);
  }
  const names = new Map<string, string>();
  for (let i = 0; i < ids.length; i += NAME_BATCH) {
    const profiles = await cloud.request('/rest/v1/rpc/get_related_profiles', {
      method: 'POST',
      body: { p_user_ids: ids.slice(i, i + NAME_BATCH) },
    });
    cloud.ensure(epoch, owner);
    if (!Array.isArray(profiles)) throw parcelError('format');
    for (const profile of profiles) {
      if (isRecord(profile) && typeof profile.id === 'string' && typeof profile.display_name === 'string')
        names.set(profile.id, profile.display_name.trim());
    }
  }
  return ids
    .map((id) => ({ id, name: names.get(id) ?? '' }))
    .sort((a, b) => a.name.localeCompare(b.name) || a.id.localeCompare(b.id));
}
