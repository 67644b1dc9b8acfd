// Test support for the chat turn: the real cloud client, signed in with AI
// consent over a transport the test scripts answer by answer.

import { createDesktopCloudClient, type DesktopCloudClient } from '../../cloud';
import { createTask, type Task } from '../../model/task';
import {
  createDefaultWorkspace,
  type AssistantPermissions,
  type WorkspaceDocument,
} from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';

export const USER = '0f8fad5b-d9cb-469f-a165-70867728950e';
export const OTHER_USER = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
export const OWNER = `supabase:${USER}`;
/** 2026-03-04 10:00 UTC. */
export const NOW = Date.UTC(2026, 2, 4, 10, 0, 0);

export interface SentRequest {
  url: string;
  body: Record<string, unknown>;
  headers: Headers;
  signal: AbortSignal;
}

export type Step = (request: SentRequest) => Response | Promise<Response>;

export const ALL_ON: AssistantPermissions = {
  add: true,
  edit: true,
  complete: true,
  delete: true,
  confirm: true,
};

export function task(fields: Partial<Task>): Task {
  return createTask(fields, Date.UTC(2026, 0, 1));
}

export function documentFor(userId: string, tasks: Task[] = [], permissions = ALL_ON): WorkspaceDocument {
  const base = createDefaultWorkspace('en');
  const owner = `supabase:${userId}`;
  return {
    ...base,
    owner,
    accounts: {
      ...base.accounts,
      [owner]: { tasks, deleted: {}, chats: [], moodEntries: [], aiConsent: true },
    },
    settings: { ...base.settings, aiConsent: true, assistantPermissions: { ...permissions } },
  };
}

/** A proxy answer whose first choice carries `content` (as JSON text unless already text). */
export function completion(content: unknown, finishReason = 'stop'): Step {
  return () =>
    new Response(
      JSON.stringify({
        choices: [
          {
            message: { content: typeof content === 'string' ? content : JSON.stringify(content) },
            finish_reason: finishReason,
          },
        ],
      }),
      { status: 200, headers: { 'content-type': 'application/json' } },
    );
}

/** Never answers; fails as fetch does once its signal aborts. */
export const hang: Step = (request) =>
  new Promise<Response>((_, reject) => {
    const fail = () => reject(request.signal.reason ?? new DOMException('aborted', 'AbortError'));
    if (request.signal.aborted) fail();
    else request.signal.addEventListener('abort', fail, { once: true });
  });

export interface TurnSetup {
  client: DesktopCloudClient;
  sent: SentRequest[];
  script(...steps: Step[]): void;
  /** Signs another consenting user in, as an account switch does (the epoch moves, requests end). */
  switchUser(userId: string): void;
}

const session = (userId: string) => ({
  access_token: `token-${userId}`,
  refresh_token: `refresh-${userId}`,
  expires_at: 4_000_000_000,
  user: { id: userId, email: `${userId.slice(0, 4)}@example.test` },
});

export function turnClient(document: WorkspaceDocument = documentFor(USER)): TurnSetup {
  const queue: Step[] = [];
  const sent: SentRequest[] = [];
  const client = createDesktopCloudClient(
    createWorkspaceStore(document, () => undefined),
    {
      fetch: async (url, init) => {
        const request: SentRequest = {
          url,
          body: typeof init.body === 'string' ? (JSON.parse(init.body) as Record<string, unknown>) : {},
          headers: new Headers(init.headers),
          signal: init.signal ?? new AbortController().signal,
        };
        sent.push(request);
        const step = queue.shift();
        if (!step) throw new Error(`unscripted request ${url}`);
        return step(request);
      },
      config: { url: 'https://backend.test', anonKey: 'anon-key', chinaUrl: '' },
      now: () => NOW,
      mainlandChina: () => false,
    },
  );
  const signIn = (userId: string) => {
    client.core.session = session(userId);
    client.publish({ user: session(userId).user });
  };
  signIn(document.owner.slice('supabase:'.length));
  return {
    client,
    sent,
    script: (...steps) => queue.push(...steps),
    switchUser(userId) {
      client.cancelRequests();
      const next = documentFor(userId);
      client.core.store.update((doc) => ({
        ...doc,
        owner: next.owner,
        accounts: { ...doc.accounts, ...next.accounts },
      }));
      signIn(userId);
    },
  };
}

/** The code of a cloud failure, or "resolved". */
export function codeOf(promise: Promise<unknown>): Promise<string> {
  return promise.then(
    () => 'resolved',
    (error: unknown) =>
      error instanceof Error && error.name === 'DesktopCloudError'
        ? error.message
        : `foreign: ${String(error)}`,
  );
}

/** Lets pending promise continuations run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}
