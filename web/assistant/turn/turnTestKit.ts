// Test support for the chat turn: the real cloud client, signed in with AI
// consent, over the cloud client's scripted transport and a clock that stands
// still.

import {
  USER_A,
  USER_B,
  sessionFor,
  testClient,
  json,
  manualClock,
  scriptedTransport,
  type RecordedCall,
  type Step,
} from '../../cloud/testing';
import type { DesktopCloudClient } from '../../cloud';
import { assistantModules } from '../../shell/boot/desktopCloud';
import { createTask, type Task } from '../../model/task';
import {
  createDefaultWorkspace,
  type AssistantPermissions,
  type WorkspaceDocument,
} from '../../model/workspace';

export { hang, settle, type Step } from '../../cloud/testing';

export const USER = USER_A;
export const OTHER_USER = USER_B;
/** 2026-03-04 10:00 UTC. */
export const NOW = Date.UTC(2026, 2, 4, 10, 0, 0);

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
  return json(200, {
    choices: [
      {
        message: { content: typeof content === 'string' ? content : JSON.stringify(content) },
        finish_reason: finishReason,
      },
    ],
  });
}

export interface SentRequest {
  url: string;
  body: Record<string, unknown>;
  headers: Headers;
}

export interface TurnSetup {
  client: DesktopCloudClient;
  /** Every request sent so far, its body parsed. */
  readonly sent: SentRequest[];
  script(...steps: Step[]): void;
  /** Signs another consenting user in, as an account switch does (the epoch moves, requests end). */
  switchUser(userId: string): void;
}

const parsed = (call: RecordedCall): SentRequest => ({
  url: call.url,
  headers: call.headers,
  body: call.body === undefined ? {} : (JSON.parse(call.body) as Record<string, unknown>),
});

export function turnClient(document: WorkspaceDocument = documentFor(USER)): TurnSetup {
  const transport = scriptedTransport();
  const client = testClient({
    transport,
    clock: manualClock(NOW),
    document,
    options: { assistant: assistantModules },
  });
  const signIn = (userId: string) => {
    client.core.session = sessionFor(userId);
    client.publish({ user: client.core.session.user });
  };
  signIn(document.owner.slice('supabase:'.length));
  return {
    client,
    get sent() {
      return transport.calls.map(parsed);
    },
    script: (...steps) => transport.then(...steps),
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
