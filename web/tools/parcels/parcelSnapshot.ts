// Reading the whole parcel-sharing snapshot of the signed-in user, page by
// page, refusing answers that could loop or that contradict themselves.

import { isRecord } from '../../model/util';
import { parcelError } from './parcelErrors';
import type { ParcelCall } from './parcelTransport';
import {
  validateIncomingParcelShares,
  validateParcelUserIds,
  validateSharedParcel,
  type IncomingParcelShare,
  type SharedParcel,
} from './sharedParcel';

export interface ParcelSharingState {
  parcels: SharedParcel[];
  recipientIds: string[];
  pendingRecipientIds: string[];
  incomingShares: IncomingParcelShare[];
}

export const SNAPSHOT_PAGE_LIMIT = 100;
export const SNAPSHOT_MAX_PAGES = 100;

/**
 * Every parcel the user may see, with the sharing lists of the first page.
 * Another consent version is `server`; a malformed page, a page without
 * parcels that still names a next cursor, a cursor that does not move
 * forward, or more than 100 pages is `format`.
 */
export async function fetchParcelSnapshot(call: ParcelCall): Promise<ParcelSharingState> {
  const parcels = new Map<string, SharedParcel>();
  let lists: Omit<ParcelSharingState, 'parcels'> | null = null;
  let cursor: string | null = null;
  for (let page = 0; page < SNAPSHOT_MAX_PAGES; page++) {
    const answer = await call('get_parcel_sharing_snapshot', {
      p_year: null,
      p_after: cursor,
      p_limit: SNAPSHOT_PAGE_LIMIT,
    });
    if (!isRecord(answer) || answer.consentVersion !== 1) throw parcelError('server');
    const rows = answer.parcels;
    const next = answer.nextCursor;
    if (!Array.isArray(rows) || rows.length > SNAPSHOT_PAGE_LIMIT) throw parcelError('format');
    if (next !== null && (typeof next !== 'string' || next.length > 64)) throw parcelError('format');
    const recipientIds = validateParcelUserIds(answer.recipientIds);
    const pendingRecipientIds = validateParcelUserIds(answer.pendingRecipientIds);
    const incomingShares = validateIncomingParcelShares(answer.incomingShares);
    if (recipientIds.some((id) => pendingRecipientIds.includes(id))) throw parcelError('format');
    lists ??= { recipientIds, pendingRecipientIds, incomingShares };
    for (const row of rows) {
      const parcel = validateSharedParcel(row);
      parcels.set(parcel.id, parcel);
    }
    if (next === null) return { parcels: [...parcels.values()], ...lists };
    if (rows.length === 0 || (cursor !== null && !(next > cursor))) throw parcelError('format');
    cursor = next;
  }
  throw parcelError('format');
}
