// Cloud cores wired to the local backend instances the global setup started,
// users made through the backend's own sign-up, and its test switch.

import { execFileSync } from 'node:child_process';
import { inject } from 'vitest';
import { createDefaultWorkspace, type WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { createDesktopCloudClient, type DesktopCloudClient, type DesktopCloudOptions } from '../client';
import { ownerOf } from '../config';
import { createCloudCore, publish, type CloudCore, type CloudHooks } from '../core';
import { request } from '../request';
import { fakeHost, memorySessionStore, type FakeHost, type MemorySessionStore } from '../testing/fixtures';
import type { AuthSession, CloudFetch } from '../types';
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
    | 'removed_table'
    | 'kill_after'
    | 'crash';
  /** Of a crash: where in the handler the instance ends. */
  point?: string;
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

// ---------------------------------------------------------------------------
// Whole clients (sessions, profile, AI) over the backend, each with its own
// session file in memory, a host whose sign-in events the test raises, and a
// clock the test can move on.

export interface ClientDevice {
  client: DesktopCloudClient;
  sessionStore: MemorySessionStore;
  host: FakeHost;
  /** Milliseconds added to the real time on this device's clock. */
  clockOffset: { ms: number };
  /** Every request the client sent, in order: method and path. */
  sent: string[];
}

export interface DeviceOptions {
  origin?: string;
  document?: WorkspaceDocument;
  sessionText?: string | null;
  hooks?: Partial<CloudHooks>;
  /** The prompt builders and the assistant's modules, for suites that reach the AI. */
  ai?: DesktopCloudOptions['ai'];
  assistant?: DesktopCloudOptions['assistant'];
}

export function backendClient(options: DeviceOptions = {}): ClientDevice {
  const origin = options.origin ?? backend.origins[0];
  const sessionStore = memorySessionStore(options.sessionText ?? null);
  const host = fakeHost();
  const clockOffset = { ms: 0 };
  const sent: string[] = [];
  const fetch: CloudFetch = (url, init) => {
    sent.push(`${init.method ?? 'GET'} ${url.slice(origin.length)}`);
    return transport(url, init);
  };
  const store = createWorkspaceStore(options.document ?? createDefaultWorkspace('en'), () => undefined);
  const client = createDesktopCloudClient(store, {
    fetch,
    config: { url: origin, anonKey: backend.anonKey, chinaUrl: '' },
    now: () => Date.now() + clockOffset.ms,
    mainlandChina: () => false,
    sessionStore,
    host,
    hooks: options.hooks,
    ai: options.ai,
    assistant: options.assistant,
  });
  return { client, sessionStore, host, clockOffset, sent };
}

/** A user made through the backend's own sign-up, signed out again; answers the address. */
export async function registeredEmail(label: string): Promise<string> {
  const email = uniqueEmail(label);
  await request(backendCore(), '/auth/v1/signup', {
    method: 'POST',
    body: { email, password: PASSWORD, data: { display_name: label } },
    anonymous: true,
  });
  return email;
}

export interface MailboxEntry {
  email: string;
  kind: string;
  code: string;
  link: string;
}

/** The messages the backend would have mailed to this address, oldest first. */
export async function mailbox(email: string, origin = backend.origins[0]): Promise<MailboxEntry[]> {
  const response = await transport(`${origin}/test/v1/mailbox?email=${encodeURIComponent(email)}`, {
    method: 'GET',
  });
  return (await response.json()) as MailboxEntry[];
}

export function setServerClock(offsetMs: number): Promise<void> {
  return Promise.all(
    [...backend.origins, backend.confirmOrigin].map((origin) =>
      testSwitch(origin, 'POST', 'clock', { offset_ms: offsetMs }),
    ),
  ).then(() => undefined);
}

/** Runs one SQL statement on the backend's database as its owner. */
export function sql(statement: string): string {
  return execFileSync('psql', [backend.databaseUrl, '-v', 'ON_ERROR_STOP=1', '-tAc', statement], {
    encoding: 'utf8',
  }).trim();
}

export interface StandInReply {
  status?: number;
  body: unknown;
  delay_ms?: number;
}

export async function scriptAi(...replies: StandInReply[]): Promise<void> {
  const response = await fetch(`${backend.aiStandIn}/script`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ replies }),
  });
  if (!response.ok) throw new Error(`stand-in script: ${response.status}`);
}

export interface StandInRequest {
  path: string;
  authorization: string;
  contentType: string;
  body: string;
}

export async function aiRequests(): Promise<StandInRequest[]> {
  return (await (await fetch(`${backend.aiStandIn}/requests`)).json()) as StandInRequest[];
}

/** A chat-completions answer whose content is `content` as JSON text. */
export function completion(content: unknown, finishReason = 'stop'): unknown {
  return {
    id: 'cmpl-1',
    object: 'chat.completion',
    choices: [{ index: 0, message: { role: 'assistant', content: JSON.stringify(content) }, finish_reason: finishReason }],
  };
}
