// Recording a local change runs on every store change of a signed-in owner,
// building the mirrored documents twice. Target: a theme change on an account
// with 10,000 tasks, 200 conversations of 100 messages and a year of day
// orders is recorded in under 50 ms, and the cost does not grow with tasks.

import { it } from 'vitest';
import { createTask } from '../../../model/task';
import type { ChatThread, WorkspaceDocument } from '../../../model/workspace';
import { signedInDocument, USER_A } from '../../testing/fixtures';
import { ownerOf } from '../../config';
import { journalLocalChanges } from '../journal';

function account(tasks: number): WorkspaceDocument {
  const document = signedInDocument(USER_A);
  const owner = ownerOf(USER_A);
  const chats: ChatThread[] = Array.from({ length: 200 }, (_, c) => ({
    id: `chat-${c}`,
    title: `Chat ${c}`,
    updatedAt: '2026-01-01T00:00:00.000Z',
    messages: Array.from({ length: 100 }, (_, m) => ({
      id: `m-${c}-${m}`,
      role: m % 2 ? 'assistant' : 'user',
      content: 'a message of ordinary length, about as long as people write them',
      createdAt: new Date(Date.UTC(2026, 0, 1, 0, m)).toISOString(),
    })),
  }));
  const orders: Record<string, string[]> = {};
  for (let day = 0; day < 365; day += 1)
    orders[new Date(Date.UTC(2025, 0, 1 + day)).toISOString().slice(0, 10)] = ['a', 'b', 'c', 'd'];
  const taskList = Array.from({ length: tasks }, (_, i) => createTask({ title: `Task ${i}` }, 0));
  return {
    ...document,
    accounts: {
      ...document.accounts,
      [owner]: { ...document.accounts[owner], tasks: taskList, chats, todayTaskOrders: orders },
    },
  };
}

function measure(tasks: number): number {
  const before = account(tasks);
  const rounds = 20;
  let previous = journalLocalChanges(before, { ...before, settings: { ...before.settings, theme: 'dark' } });
  const started = performance.now();
  for (let i = 0; i < rounds; i += 1) {
    const theme: 'dark' | 'light' = i % 2 ? 'dark' : 'light';
    const next: WorkspaceDocument = { ...previous, settings: { ...previous.settings, theme } };
    previous = journalLocalChanges(previous, next);
  }
  return (performance.now() - started) / rounds;
}

it('prints the cost of recording one local change', () => {
  for (const tasks of [0, 10_000])
    console.log(
      `journalLocalChanges with ${tasks} tasks: ${measure(tasks).toFixed(2)} ms per change (target < 50 ms)`,
    );
});
