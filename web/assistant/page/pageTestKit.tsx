// A scripted cloud client and a small workspace for the assistant page's tests.

import { render } from '@testing-library/react';
import { vi, type Mock } from 'vitest';
import type { CloudSnapshot } from '../../cloud';
import { createWorkspaceStore, type WorkspaceStore } from '../../model/workspaceStore';
import type { Task } from '../../model/task';
import type { WorkspaceDocument } from '../../model/workspace';
import { buildWorkspace, FIXTURE_NOW } from '../../testing';
import type { AssistantReply } from '..';
import { AssistantPage, type AssistantCloud, type AssistantPageProps } from './AssistantPage';

export const NOW = FIXTURE_NOW;
const ALL_ON = { add: true, edit: true, complete: true, delete: true };

export interface ScriptedCloud extends AssistantCloud {
  replies: Array<AssistantReply | Error | (() => Promise<AssistantReply>)>;
  asked: string[];
  signIn(signedIn: boolean): void;
  probeDeepSeekBalance: Mock<AssistantCloud['probeDeepSeekBalance']>;
  extractText: Mock<NonNullable<AssistantCloud['extractText']>>;
}

export function scriptedCloud(): ScriptedCloud {
  let snapshot: CloudSnapshot = {
    user: { id: 'user-a' },
    avatarUrl: null,
    ready: true,
    sync: 'idle' as CloudSnapshot['sync'],
    lastSync: null,
    error: null,
  };
  const listeners = new Set<() => void>();
  const cloud: ScriptedCloud = {
    replies: [],
    asked: [],
    getSnapshot: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    signIn(signedIn) {
      snapshot = { ...snapshot, user: signedIn ? { id: 'user-a' } : null };
      for (const listener of listeners) listener();
    },
    async askAssistant(message) {
      cloud.asked.push(message);
      const next = cloud.replies.shift();
      if (next === undefined) throw new Error('unscripted chat turn');
      if (next instanceof Error) throw next;
      return typeof next === 'function' ? next() : next;
    },
    probeDeepSeekBalance: vi.fn<AssistantCloud['probeDeepSeekBalance']>(async () => ({
      ok: true as const,
      totalBalance: '4.20',
      currency: 'CNY',
    })),
    extractText: vi.fn<NonNullable<AssistantCloud['extractText']>>(async () => [] as Task[]),
    // Present from the start, as on the real client, so the photo button is offered; tests script it.
    readAssistantPhoto: vi.fn(async () => {
      throw new Error('unscripted photo reading');
    }),
    sync: vi.fn(async () => undefined),
  };
  return cloud;
}

export interface PageSetup {
  tasks?: Array<Partial<Task>>;
  consent?: boolean;
  permissions?: Partial<WorkspaceDocument['settings']['assistantPermissions']>;
  change?(doc: WorkspaceDocument): WorkspaceDocument;
  /** the writer's answer for each save: true saves, false fails */
  saves?: boolean[];
  locale?: string;
  props?: Partial<AssistantPageProps>;
}

export function renderPage(setup: PageSetup = {}) {
  let doc = buildWorkspace({ tasks: setup.tasks ?? [], locale: setup.locale ?? 'en' });
  doc = {
    ...doc,
    settings: {
      ...doc.settings,
      assistantPermissions: { ...doc.settings.assistantPermissions, ...ALL_ON, ...setup.permissions },
    },
    accounts: {
      ...doc.accounts,
      [doc.owner]: { ...doc.accounts[doc.owner], aiConsent: setup.consent ?? true },
    },
  };
  if (setup.change) doc = setup.change(doc);
  const saves = [...(setup.saves ?? [])];
  const written: WorkspaceDocument[] = [];
  const store: WorkspaceStore = createWorkspaceStore(doc, (next) => {
    if (saves.length > 0 && saves.shift() === false) throw new Error('The disk is full.');
    written.push(next);
  });
  const cloud = scriptedCloud();
  const onToolAction = vi.fn();
  const onSaveTasks = vi.fn();
  let clock = NOW;
  const view = render(
    <AssistantPage
      cloud={cloud}
      store={store}
      locale={setup.locale ?? 'en'}
      now={() => (clock += 1000)}
      onToolAction={onToolAction}
      onSaveTasks={onSaveTasks}
      {...setup.props}
    />,
  );
  const account = () => store.getSnapshot().data.accounts[store.getSnapshot().data.owner];
  return { view, store, cloud, written, onToolAction, onSaveTasks, account };
}
