// How the parcel controller reaches the backend: the six parcel-sharing
// procedures through the cloud client's request wrapper, guarded by the
// client's epoch and the workspace owner noted when the transport was taken.

/** The members of the cloud client the parcels page uses. */
export interface ParcelCloud {
  getSnapshot(): { user: { id: string } | null };
  subscribe(listener: () => void): () => void;
  /** The signed-in user's id while that user owns the workspace; otherwise it fails with `auth`. */
  userId(): string;
  /** Fails with `accountChanged` once the epoch moved or the workspace owner is no longer `owner`. */
  ensure(epoch: number, owner?: string): void;
  request<T = unknown>(
    path: string,
    options?: { method?: string; body?: unknown; timeout?: number },
  ): Promise<T>;
  readonly core: { readonly epoch: number };
}

export type ParcelProcedure =
  | 'get_parcel_sharing_snapshot'
  | 'publish_shared_parcel'
  | 'retire_shared_parcel'
  | 'set_shared_parcel_collected'
  | 'request_parcel_sharing_recipients'
  | 'respond_parcel_sharing_request';

/** One procedure call: the parsed JSON answer. */
export type ParcelCall = (name: ParcelProcedure, body: Record<string, unknown>) => Promise<unknown>;

export const PARCEL_RPC_TIMEOUT_MS = 8_000;

/**
 * A call function bound to the signed-in owner: it fails with `auth` at once
 * when the user does not own the workspace, and every call checks the guard
 * before it is sent and after it is answered (`accountChanged`).
 */
export function parcelTransport(cloud: ParcelCloud): ParcelCall {
  const owner = `supabase:${cloud.userId()}`;
  const epoch = cloud.core.epoch;
  return async (name, body) => {
    cloud.ensure(epoch, owner);
    const answer = await cloud.request(`/rest/v1/rpc/${name}`, {
      method: 'POST',
      body,
      timeout: PARCEL_RPC_TIMEOUT_MS,
    });
    cloud.ensure(epoch, owner);
    return answer;
  };
}
