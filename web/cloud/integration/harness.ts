// Cloud cores wired to the local backend instances the global setup started,
// users made through the backend's own sign-up, and its test switch.

import { inject } from 'vitest';
import { createDefaultWorkspace } from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { ownerOf } from '../config';
import { createCloudCore, publish, type CloudCore } from '../core';
import { request } from '../request';
import type { AuthSession } from '../types';
import { nodeHttpsFetch } from './nodeTransport';

export const backend = inject('backend');
export const transport = nodeHttpsFetch(backend.ca);
export const PASSWORD = 'correct horse battery';

/** A loopback origin where nothing listens: connections are refused. */
export const DEAD_ORIGIN = 'https://127.0.0.1:9';

export interface CoreOptions {
  /** The relays a mainland machine uses, in order; without them the first instance alone. */
  relays?: string[];
}

export function backendCore(options: CoreOptions = {}): CloudCore {
  const store = createWorkspaceStore(createDefaultWorkspace('en'), () => undefined);
  return createCloudCore(store, {
    fetch: transport,
    config: { url: backend.origins[0], anonKey: backend.anonKey, chinaUrl: (options.relays ?? []).join(',') },
    mainlandChina: () => options.relays !== undefined,
  });
}

let counter = 0;
export function uniqueEmail(label: string): string {
  counter += 1;
  return `${label}-${process.pid}-${Date.now()}-${counter}@example.test`;
}

/** Makes the session the core's own, as a sign-in does: owner, account and published user. */
export function signIn(core: CloudCore, session: AuthSession): void {
  const owner = ownerOf(session.user.id);
  core.session = session;
  core.store.update((doc) => ({
    ...doc,
    owner,
    accounts: {
      ...doc.accounts,
      [owner]: doc.accounts[owner] ?? { tasks: [], deleted: {}, chats: [], moodEntries: [] },
    },
  }));
  publish(core, { user: session.user });
}

/** A new account, signed in on the core. */
export async function signUp(
  core: CloudCore,
  label: string,
): Promise<{ email: string; session: AuthSession }> {
  const email = uniqueEmail(label);
  const session = await request<AuthSession>(core, '/auth/v1/signup', {
    method: 'POST',
    body: { email, password: PASSWORD, data: { display_name: label } },
    anonymous: true,
  });
  signIn(core, session);
  return { email, session };
}

export interface Fault {
  kind:
    | 'drop_before'
    | 'drop_after'
    | 'delay'
    | 'status'
    | 'zero_rows'
    | 'non_json'
    | 'full_quota'
    | 'removed_table';
  method?: string;
  path?: string;
  status?: number;
  with_ref?: boolean;
  delay_ms?: number;
  times?: number;
  table?: string;
}

async function testSwitch(origin: string, method: string, path: string, body?: unknown): Promise<void> {
  const response = await transport(`${origin}/test/v1/${path}`, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`test switch ${method} ${path}: ${response.status} ${text}`);
}

export function injectFault(origin: string, fault: Fault): Promise<void> {
  return testSwitch(origin, 'POST', 'faults', fault);
}

export async function clearFaults(): Promise<void> {
  await Promise.all(backend.origins.map((origin) => testSwitch(origin, 'DELETE', 'faults')));
}
