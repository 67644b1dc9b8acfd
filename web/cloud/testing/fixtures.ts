// A cloud core over a real workspace store, signed in or not.

import { createDefaultWorkspace, type WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore, type WorkspaceStore } from '../../model/workspaceStore';
import { ownerOf, type HostedBackendConfig } from '../config';
import { createDesktopCloudClient, type DesktopCloudClient, type DesktopCloudOptions } from '../client';
import { createCloudCore, publish, type CloudCore, type CloudHooks } from '../core';
import type { CloudHost } from '../host';
import type { SessionStore } from '../sessionStore';
import type { AuthSession } from '../types';
import type { ManualClock, ScriptedTransport } from './scriptedTransport';

export const USER_A = '0f8fad5b-d9cb-469f-a165-70867728950e';
export const USER_B = '7c9e6679-7425-40de-944b-e07fc1f90ae7';

export const BACKEND = 'https://backend.test';
export const RELAYS = ['https://relay-hk.test', 'https://relay-main.test', 'https://relay-cdn.test'];

export const testConfig: HostedBackendConfig = {
  url: BACKEND + '/',
  anonKey: 'anon-key',
  chinaUrl: RELAYS.join(','),
};

export function sessionFor(userId: string, accessToken = `token-${userId}`): AuthSession {
  return {
    access_token: accessToken,
    refresh_token: `refresh-${userId}`,
    expires_at: 4_000_000_000,
    user: { id: userId, email: `${userId.slice(0, 4)}@example.test` },
  };
}

/** A document owned by the user, with an empty account for them beside the guest's. */
export function signedInDocument(userId: string): WorkspaceDocument {
  const document = createDefaultWorkspace('en');
  const owner = ownerOf(userId);
  return {
    ...document,
    owner,
    accounts: { ...document.accounts, [owner]: { tasks: [], deleted: {}, chats: [], moodEntries: [] } },
  };
}

export function memoryStore(document: WorkspaceDocument = createDefaultWorkspace('en')): WorkspaceStore {
  return createWorkspaceStore(document, () => undefined);
}

export interface CoreSetup {
  transport: ScriptedTransport;
  clock: ManualClock;
  /** Signs this user in: session, published user and workspace owner. */
  user?: string;
  mainland?: boolean;
  config?: HostedBackendConfig;
  hooks?: Partial<CloudHooks>;
}

export function testCore(setup: CoreSetup): CloudCore {
  const store = memoryStore(setup.user ? signedInDocument(setup.user) : createDefaultWorkspace('en'));
  const core = createCloudCore(store, {
    fetch: setup.transport.fetch,
    config: setup.config ?? testConfig,
    now: setup.clock.now,
    timers: setup.clock.timers,
    mainlandChina: () => setup.mainland === true,
    hooks: setup.hooks,
  });
  if (setup.user) {
    core.session = sessionFor(setup.user);
    publish(core, { user: core.session.user });
  }
  return core;
}

// ---------------------------------------------------------------------------
// A whole client over the scripted transport, with a session file in memory
// and a host whose sign-in events the test raises itself.

export interface MemorySessionStore extends SessionStore {
  text: string | null;
  writes: (string | null)[];
  /** The next write fails with this host sentence. */
  failNextWrite?: string;
}

export function memorySessionStore(text: string | null = null): MemorySessionStore {
  const store: MemorySessionStore = {
    text,
    writes: [],
    async read() {
      return store.text;
    },
    async write(next) {
      if (store.failNextWrite !== undefined) {
        const failure = store.failNextWrite;
        store.failNextWrite = undefined;
        throw failure;
      }
      store.writes.push(next);
      store.text = next;
    },
  };
  return store;
}

export interface FakeHost extends CloudHost {
  desktop: boolean;
  redirectUri: string;
  opened: string[];
  cancelled: number;
  purged: string[];
  appleAnswer: () => Promise<unknown>;
  purgeFails: boolean;
  /** Raises the listener's callback event. */
  callback(url: string): void;
  /** Raises the listener's time-out event. */
  timeout(): void;
  listening(): number;
}

export function fakeHost(): FakeHost {
  const callbacks = new Set<(url: string) => void>();
  const timeouts = new Set<() => void>();
  const host: FakeHost = {
    desktop: true,
    redirectUri: 'http://127.0.0.1:53682/auth/0123456789abcdef0123456789abcdef',
    opened: [],
    cancelled: 0,
    purged: [],
    appleAnswer: () => Promise.reject('unavailable'),
    purgeFails: false,
    isDesktop: async () => host.desktop,
    startOAuthLoopback: async () => ({ redirectUri: host.redirectUri }),
    cancelOAuthLoopback: async () => {
      host.cancelled += 1;
    },
    onOAuthCallback: async (handler) => {
      callbacks.add(handler);
      return () => callbacks.delete(handler);
    },
    onOAuthTimeout: async (handler) => {
      timeouts.add(handler);
      return () => timeouts.delete(handler);
    },
    openExternal: async (url) => {
      host.opened.push(url);
    },
    reauthorizeApple: () => host.appleAnswer(),
    purgeLocalAttachmentOwner: async (owner) => {
      if (host.purgeFails) throw 'Attachments could not be removed.';
      host.purged.push(owner);
    },
    callback: (url) => [...callbacks].forEach((handler) => handler(url)),
    timeout: () => [...timeouts].forEach((handler) => handler()),
    listening: () => callbacks.size + timeouts.size,
  };
  return host;
}

export interface ClientSetup {
  transport: ScriptedTransport;
  clock: ManualClock;
  document?: WorkspaceDocument;
  sessionStore?: SessionStore;
  host?: CloudHost;
  hooks?: Partial<CloudHooks>;
  options?: Partial<DesktopCloudOptions>;
}

export function testClient(setup: ClientSetup): DesktopCloudClient {
  return createDesktopCloudClient(memoryStore(setup.document), {
    fetch: setup.transport.fetch,
    config: testConfig,
    now: setup.clock.now,
    timers: setup.clock.timers,
    mainlandChina: () => false,
    sessionStore: setup.sessionStore ?? memorySessionStore(),
    host: setup.host ?? fakeHost(),
    hooks: setup.hooks,
    ...setup.options,
  });
}

/** A session answer of the backend's token endpoint, expiring `inSeconds` after the clock's time. */
export function tokenAnswer(userId: string, clock: ManualClock, inSeconds = 3_600, label = 'a'): AuthSession {
  return {
    access_token: `access-${label}-${userId}`,
    refresh_token: `refresh-${label}-${userId}`,
    token_type: 'bearer',
    expires_in: inSeconds,
    expires_at: Math.floor(clock.now() / 1000) + inSeconds,
    user: { id: userId, email: `${userId.slice(0, 4)}@example.test`, new_email: '' },
  };
}
