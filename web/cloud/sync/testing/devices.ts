// Simulated devices for sync tests against the local backend: each has its own
// workspace store with a saved copy (its storage), its own clock that the test
// may skew, timers that fire only when the test says so, and a client with the
// sync engine but no window, so cycles run only when the test steps them.

import { createDefaultWorkspace, type WorkspaceDocument } from '../../../model/workspace';
import { createWorkspaceStore, type WorkspaceStore } from '../../../model/workspaceStore';
import { createDesktopCloudClient, type DesktopCloudClient } from '../../client';
import { ownerOf } from '../../config';
import type { AuthSession, CloudFetch, Timers } from '../../types';
import { fakeHost } from '../../testing/fixtures';
import type { SyncPasses } from '../engine';

export interface DeviceBackend {
  origin: string;
  anonKey: string;
  transport: CloudFetch;
}

export interface Device {
  name: string;
  client: DesktopCloudClient;
  store: WorkspaceStore;
  /** The last document the store saved, as JSON text: what a restart reads. */
  saved: { text: string | null };
  /** Milliseconds this device's clock runs ahead of (or, negative, behind) the real one. */
  skew: { ms: number };
  /** Every request this device sent, as "METHOD path". */
  sent: string[];
  owner: string;
  /** Runs before each request leaves this device (the test's hook into a running cycle). */
  beforeSend: { run: ((method: string, path: string) => Promise<void> | void) | null };
}

/** Timers that never fire on their own: the scheduler stays quiet while tests step cycles. */
export const heldTimers: Timers = {
  setTimeout: () => ({}),
  clearTimeout: () => undefined,
};

export interface DeviceOptions {
  /** A document to start from (a restart hands the saved text back). */
  document?: WorkspaceDocument;
  passes?: Partial<SyncPasses>;
  skewMs?: number;
  /** Backend instances to fail over between, in order (the client's relay list); the backend's origin when absent. */
  relays?: string[];
}

export async function passwordSession(
  backend: DeviceBackend,
  email: string,
  password: string,
): Promise<AuthSession> {
  const response = await backend.transport(`${backend.origin}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: backend.anonKey, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password }),
  });
  const body = (await response.json()) as AuthSession;
  if (!response.ok) throw new Error(`sign-in failed: ${response.status} ${JSON.stringify(body)}`);
  return body;
}

/** A new device signed in with `session`: the workspace belongs to the user, nothing synced yet. */
export async function openDevice(
  backend: DeviceBackend,
  name: string,
  session: AuthSession,
  options: DeviceOptions = {},
): Promise<Device> {
  const saved = { text: null as string | null };
  const skew = { ms: options.skewMs ?? 0 };
  const sessionText = { value: null as string | null };
  const sent: string[] = [];
  const store = createWorkspaceStore(options.document ?? createDefaultWorkspace('en'), (document) => {
    saved.text = JSON.stringify(document);
  });
  const beforeSend: Device['beforeSend'] = { run: null };
  const fetch: CloudFetch = async (url, init) => {
    const method = init.method ?? 'GET';
    const path = url.replace(/^https:\/\/[^/]+/, '');
    sent.push(`${method} ${path}`);
    await beforeSend.run?.(method, path);
    return backend.transport(url, init);
  };
  const client = createDesktopCloudClient(store, {
    fetch,
    config: { url: backend.origin, anonKey: backend.anonKey, chinaUrl: (options.relays ?? []).join(',') },
    now: () => Date.now() + skew.ms,
    mainlandChina: () => options.relays !== undefined,
    timers: heldTimers,
    host: fakeHost(),
    // The device's session file: kept in memory, as the host keeps it in its own.
    sessionStore: {
      read: async () => sessionText.value,
      write: async (text) => {
        sessionText.value = text;
      },
    },
    sync: { window: null, document: null, passes: options.passes },
  });
  await client.installSession(session);
  await store.flush();
  return { name, client, store, saved, skew, sent, owner: ownerOf(session.user.id), beforeSend };
}

/** A fresh sign-up on the backend; answers the address. */
export async function registerUser(backend: DeviceBackend, email: string, password: string): Promise<void> {
  const response = await backend.transport(`${backend.origin}/auth/v1/signup`, {
    method: 'POST',
    headers: { apikey: backend.anonKey, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password }),
  });
  if (!response.ok) throw new Error(`sign-up failed: ${response.status} ${await response.text()}`);
}

/** The current account of a device. */
export function accountOf(device: Device) {
  return device.store.getSnapshot().data.accounts[device.owner];
}

/** A device's task by id. */
export function taskOn(device: Device, id: string) {
  return accountOf(device).tasks.find((task) => task.id === id);
}
