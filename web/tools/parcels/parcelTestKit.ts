// Test support for the parcel controller and page: a cloud client face whose
// user the test signs in and out, and an in-memory stand-in for the backend's
// six parcel procedures that a test can override call by call.

import { createDefaultWorkspace, type WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore, type WorkspaceStore } from '../../model/workspaceStore';
import { DesktopCloudError, parcelError } from './parcelErrors';
import type { ParcelCall, ParcelProcedure } from './parcelTransport';
import type { ActivePoll, ParcelControllerCloud } from './parcelController';
import type { IncomingParcelShare, SharedParcel } from './sharedParcel';

export const ME = '0f8fad5b-d9cb-469f-a165-70867728950e';
export const FRIEND = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
export const OTHER = '16fd2706-8baf-433b-82eb-8c7fada847da';

export const ownerOf = (id: string) => `supabase:${id}`;

/** A workspace owned by the user (or the guest), with an empty account for each. */
export function parcelWorkspace(userId: string | null, locale = 'en'): WorkspaceDocument {
  const document = createDefaultWorkspace(locale);
  if (!userId) return document;
  const owner = ownerOf(userId);
  return {
    ...document,
    owner,
    accounts: { ...document.accounts, [owner]: { tasks: [], deleted: {}, chats: [], moodEntries: [] } },
  };
}

export interface TestStore {
  store: WorkspaceStore;
  /** set to make every following save fail */
  faults: { failSaves: boolean };
}

export function parcelStore(document: WorkspaceDocument): TestStore {
  const faults = { failSaves: false };
  const store = createWorkspaceStore(document, () => {
    if (faults.failSaves) throw new Error('Disk is full.');
  });
  return { store, faults };
}

export interface FakeCloud extends ParcelControllerCloud {
  signIn(id: string | null): void;
  polls: Array<{ intervalMs: number; stopped: boolean; run: () => Promise<unknown> }>;
  requests: Array<{ path: string; timeout: number | undefined }>;
  core: { epoch: number };
}

/** The members of the cloud client the controller uses, with the client's owner guard. */
export function fakeCloud(
  store: WorkspaceStore,
  userId: string | null,
  server?: FakeParcelServer,
  withPoll = false,
): FakeCloud {
  let user = userId ? { id: userId } : null;
  const listeners = new Set<() => void>();
  const core = { epoch: 0 };
  const polls: FakeCloud['polls'] = [];
  const requests: FakeCloud['requests'] = [];
  const pollWhileActive: ActivePoll = (run, intervalMs) => {
    const poll = { intervalMs, stopped: false, run };
    polls.push(poll);
    // like the client's poll, the first run is at once; later runs are the test's to start
    run().catch(() => undefined);
    return () => {
      poll.stopped = true;
    };
  };
  return {
    core,
    polls,
    requests,
    getSnapshot: () => ({ user }),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    userId() {
      if (!user || store.getSnapshot().data.owner !== ownerOf(user.id)) throw parcelError('auth');
      return user.id;
    },
    ensure(epoch, owner) {
      if (epoch !== core.epoch) throw parcelError('accountChanged');
      if (owner !== undefined && store.getSnapshot().data.owner !== owner)
        throw parcelError('accountChanged');
    },
    request<T>(path: string, options?: { body?: unknown; timeout?: number }): Promise<T> {
      const name = path.replace('/rest/v1/rpc/', '') as ParcelProcedure;
      if (!server || !path.startsWith('/rest/v1/rpc/'))
        return Promise.reject(new Error(`unexpected ${path}`));
      requests.push({ path, timeout: options?.timeout });
      return server.call(name, options?.body as Record<string, unknown>) as Promise<T>;
    },
    ...(withPoll ? { pollWhileActive } : {}),
    signIn(id) {
      core.epoch += 1;
      user = id ? { id } : null;
      for (const listener of [...listeners]) listener();
    },
  };
}

export interface FakeParcelServer {
  call: ParcelCall;
  calls: Array<{ name: ParcelProcedure; body: Record<string, unknown> }>;
  parcels: Map<string, SharedParcel>;
  retired: Set<string>;
  recipientIds: string[];
  pendingRecipientIds: string[];
  incomingShares: IncomingParcelShare[];
  /** friends who accept a sharing request at once */
  accepting: Set<string>;
  /** answers that replace the stand-in's own, per procedure */
  override: Partial<Record<ParcelProcedure, (body: Record<string, unknown>) => unknown>>;
  /** puts a parcel of another owner (or the user's own) on the server */
  put(parcel: Partial<SharedParcel> & { id: string }): SharedParcel;
  named(name: ParcelProcedure): Array<Record<string, unknown>>;
}

const STAMP = '2025-01-06T09:00:00.000+00:00';

export function sharedParcel(fields: Partial<SharedParcel> & { id: string }): SharedParcel {
  return {
    sourceTaskId: `task-${fields.id}`,
    ownerId: FRIEND,
    ownerDisplayName: 'Mei',
    collectorId: null,
    collectorDisplayName: null,
    codes: ['5-1-2001'],
    title: 'Pick up parcel · North Gate Station',
    collected: false,
    revision: 1,
    createdAt: STAMP,
    updatedAt: STAMP,
    station: 'North Gate Station',
    collectedAt: null,
    expiresAt: null,
    collectedDate: null,
    ...fields,
  };
}

export function fakeParcelServer(me: string): FakeParcelServer {
  let counter = 0;
  const server: FakeParcelServer = {
    calls: [],
    parcels: new Map(),
    retired: new Set(),
    recipientIds: [],
    pendingRecipientIds: [],
    incomingShares: [],
    accepting: new Set(),
    override: {},
    put(fields) {
      const parcel = sharedParcel(fields);
      server.parcels.set(parcel.id, parcel);
      return parcel;
    },
    named: (name) => server.calls.filter((call) => call.name === name).map((call) => call.body),
    async call(name, body) {
      server.calls.push({ name, body });
      const override = server.override[name];
      if (override) return override(body);
      switch (name) {
        case 'get_parcel_sharing_snapshot':
          return {
            consentVersion: 1,
            parcels: [...server.parcels.values()],
            nextCursor: null,
            recipientIds: server.recipientIds,
            pendingRecipientIds: server.pendingRecipientIds,
            incomingShares: server.incomingShares,
          };
        case 'publish_shared_parcel': {
          const source = body.p_source_task_id as string;
          if (server.retired.has(source)) return null;
          const payload = body.p_payload as Record<string, unknown>;
          const existing = [...server.parcels.values()].find(
            (parcel) => parcel.ownerId === me && parcel.sourceTaskId === source,
          );
          counter += 1;
          const parcel = sharedParcel({
            id: existing?.id ?? `00000000-0000-4000-8000-${String(counter).padStart(12, '0')}`,
            sourceTaskId: source,
            ownerId: me,
            ownerDisplayName: 'Me',
            codes: payload.codes as string[],
            title: payload.title as string,
            station: payload.station as string | undefined,
            revision: (existing?.revision ?? 0) + 1,
          });
          if (parcel.station === undefined) delete parcel.station;
          server.parcels.set(parcel.id, parcel);
          return parcel;
        }
        case 'retire_shared_parcel': {
          const source = body.p_source_task_id as string;
          server.retired.add(source);
          for (const parcel of [...server.parcels.values()])
            if (parcel.ownerId === me && parcel.sourceTaskId === source) server.parcels.delete(parcel.id);
          return null;
        }
        case 'set_shared_parcel_collected': {
          const parcel = server.parcels.get(body.p_parcel_id as string);
          if (!parcel) throw new DesktopCloudError('server', 404);
          if (parcel.revision !== body.p_expected_revision) throw new DesktopCloudError('conflict', 409);
          const collected = body.p_collected === true;
          const next: SharedParcel = {
            ...parcel,
            collected,
            collectorId: collected ? me : null,
            collectorDisplayName: collected ? 'Me' : null,
            collectedAt: collected ? STAMP : null,
            expiresAt: collected ? '2999-01-01T00:00:00.000Z' : null,
            collectedDate: collected ? '2025-01-06' : null,
            revision: parcel.revision + 1,
          };
          server.parcels.set(next.id, next);
          return next;
        }
        case 'request_parcel_sharing_recipients': {
          const ids = body.p_recipient_ids as string[];
          server.recipientIds = ids.filter((id) => server.accepting.has(id));
          server.pendingRecipientIds = ids.filter((id) => !server.accepting.has(id));
          return server.recipientIds;
        }
        case 'respond_parcel_sharing_request': {
          const share = server.incomingShares.find((item) => item.id === body.p_request_id);
          if (!share) return false;
          if (body.p_accept) share.status = 'accepted';
          else server.incomingShares = server.incomingShares.filter((item) => item !== share);
          return true;
        }
      }
    },
  };
  return server;
}
