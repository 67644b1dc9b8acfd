// Applying what came from the backend to the workspace without it counting as
// a local edit, and the cheap equality that lets an update that rebuilt
// nothing leave the document (and its saved state) alone.

import type { WorkspaceDocument } from '../model/workspace';
import type { CloudCore } from './core';

function own(value: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(value, key);
}

function sameValue(a: unknown, b: unknown): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

function keysOf(a: object, b: object): Set<string> {
  return new Set([...Object.keys(a), ...Object.keys(b)]);
}

/**
 * Whether two documents hold the same data for sync purposes. Task lists count
 * as equal only when they hold the very same task objects in the same order;
 * every other member is compared by value or JSON text.
 */
export function workspaceEqualsForSync(a: WorkspaceDocument, b: WorkspaceDocument): boolean {
  if (a === b) return true;
  const topA = a as unknown as Record<string, unknown>;
  const topB = b as unknown as Record<string, unknown>;
  for (const key of keysOf(a, b)) {
    if (key !== 'accounts' && !sameValue(topA[key], topB[key])) return false;
  }
  for (const owner of keysOf(a.accounts, b.accounts)) {
    if (!own(a.accounts, owner) || !own(b.accounts, owner)) return false;
    const accountA = a.accounts[owner] as Record<string, unknown>;
    const accountB = b.accounts[owner] as Record<string, unknown>;
    if (accountA === accountB) continue;
    for (const key of keysOf(accountA, accountB)) {
      if (key === 'tasks') {
        const tasksA = accountA.tasks;
        const tasksB = accountB.tasks;
        if (tasksA === tasksB) continue;
        if (!Array.isArray(tasksA) || !Array.isArray(tasksB)) return false;
        if (tasksA.length !== tasksB.length || tasksA.some((task, i) => task !== tasksB[i])) return false;
      } else if (!sameValue(accountA[key], accountB[key])) {
        return false;
      }
    }
  }
  return true;
}

/** Applies a change from the backend (or the journal) so that it does not count as a local edit. */
export function updateRemote(
  core: CloudCore,
  change: (document: WorkspaceDocument) => WorkspaceDocument,
): void {
  // Restored rather than cleared, so a remote change applied from inside another stays remote.
  const wasApplying = core.applyingRemote;
  core.applyingRemote = true;
  try {
    core.store.update((document) => {
      const next = change(document);
      return workspaceEqualsForSync(document, next) ? document : next;
    });
  } finally {
    core.applyingRemote = wasApplying;
  }
}
