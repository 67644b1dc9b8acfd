// A cloud core over a real workspace store, signed in or not.

import { createDefaultWorkspace, type WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore, type WorkspaceStore } from '../../model/workspaceStore';
import { ownerOf, type HostedBackendConfig } from '../config';
import { createCloudCore, publish, type CloudCore, type CloudHooks } from '../core';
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
