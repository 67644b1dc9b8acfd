import { describe, expect, it, vi } from 'vitest';
import { createDefaultWorkspace, type WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';
import {
  attachmentKey,
  isCollectorDue,
  pinAttachmentTasks,
  runAttachmentGc,
  startAttachmentGc,
  type AttachmentListing,
  type CollectorJournalEntry,
} from './collector';

const OWNER = 'guest';
const HOUR = 3_600_000;
const NOW = Date.UTC(2026, 5, 1);

const attachment = (taskId: string, id: string) => ({
  id,
  kind: 'photo',
  relativePath: `desktop/${OWNER}/${taskId}/${id}`,
});

function documentWith(tasks: unknown[], deleted: Record<string, string> = {}): WorkspaceDocument {
  const doc = createDefaultWorkspace('en');
  return { ...doc, accounts: { [OWNER]: { ...doc.accounts[OWNER], tasks: tasks as never, deleted } } };
}

function setup(document: WorkspaceDocument, listing: AttachmentListing[], saves: { fail?: boolean } = {}) {
  const store = createWorkspaceStore(document, () => {
    if (saves.fail) throw new Error('disk full');
  });
  let stored: Record<string, CollectorJournalEntry> = {};
  const removed: string[] = [];
  const run = (now: number) =>
    runAttachmentGc(store, {
      list: async () => listing,
      remove: async (_owner, taskId, id) => {
        removed.push(`${taskId}/${id}`);
      },
      journal: { read: () => stored, write: (value) => void (stored = value) },
      now: () => now,
      warn: () => undefined,
    });
  return { store, run, removed, journal: () => stored };
}

describe('local attachment collector', () => {
  it('records an orphan first and removes it only after the grace period', async () => {
    const { run, removed } = setup(documentWith([]), [{ taskId: 't1', id: 'a1', size: 10 }]);
    await expect(run(NOW)).resolves.toMatchObject({ orphans: 1, removed: 0 });
    await expect(run(NOW + 23 * HOUR)).resolves.toMatchObject({ removed: 0 });
    await expect(run(NOW + 24 * HOUR)).resolves.toMatchObject({ removed: 1, orphans: 0 });
    expect(removed).toEqual(['t1/a1']);
  });

  it('over the cap removes an orphan first seen two hours ago', async () => {
    const { run, journal } = setup(documentWith([]), [{ taskId: 't1', id: 'a1', size: 250_000_000 }]);
    await run(NOW - 2 * HOUR);
    expect(journal()[OWNER].orphans).toEqual({ [attachmentKey(OWNER, 't1', 'a1')]: NOW - 2 * HOUR });
    await expect(run(NOW)).resolves.toMatchObject({ removed: 1, overCap: false });
  });

  it('never removes a file of a pinned task list', async () => {
    const { run, removed } = setup(documentWith([]), [{ taskId: 'draft', id: 'a1', size: 1 }]);
    const unpin = pinAttachmentTasks([{ id: 'draft', attachments: [attachment('draft', 'a1')] }]);
    try {
      await run(NOW);
      await expect(run(NOW + 48 * HOUR)).resolves.toMatchObject({ removed: 0, orphans: 0 });
    } finally {
      unpin();
    }
    await run(NOW + 49 * HOUR);
    await expect(run(NOW + 80 * HOUR)).resolves.toMatchObject({ removed: 1 });
    expect(removed).toEqual(['draft/a1']);
  });

  it('keeps a file whose id a copied task still refers to, unless its own task has a tombstone', async () => {
    const copy = { id: 'copy', attachments: [attachment('copy', 'a1')] };
    const listing = [{ taskId: 'orig', id: 'a1', size: 1 }];
    const kept = setup(documentWith([copy]), listing);
    await kept.run(NOW);
    await expect(kept.run(NOW + 48 * HOUR)).resolves.toMatchObject({ orphans: 0, removed: 0 });
    const gone = setup(documentWith([copy], { orig: '2026-01-01T00:00:00Z' }), listing);
    await gone.run(NOW);
    await expect(gone.run(NOW + 48 * HOUR)).resolves.toMatchObject({ removed: 1 });
  });

  it('removes nothing while the workspace has unsaved changes or cannot be saved', async () => {
    const saves = { fail: false };
    const { store, run, removed } = setup(documentWith([]), [{ taskId: 't1', id: 'a1', size: 1 }], saves);
    await run(NOW);
    saves.fail = true;
    store.update((doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }));
    await expect(run(NOW + 48 * HOUR)).resolves.toMatchObject({ stopped: 'unsaved', removed: 0, orphans: 1 });
    expect(removed).toEqual([]);
  });

  it('treats a first-seen time in the future as now and a journal dated ahead as due', async () => {
    const { run, journal } = setup(documentWith([]), [{ taskId: 't1', id: 'a1', size: 1 }]);
    await run(NOW + 10 * HOUR);
    await expect(run(NOW)).resolves.toMatchObject({ removed: 0 });
    expect(journal()[OWNER].orphans[attachmentKey(OWNER, 't1', 'a1')]).toBe(NOW);
    expect(isCollectorDue({ lastRunAt: NOW + HOUR, overCap: false, orphans: {} }, NOW)).toBe(true);
    expect(isCollectorDue({ lastRunAt: NOW - HOUR, overCap: true, orphans: {} }, NOW)).toBe(true);
    expect(isCollectorDue({ lastRunAt: NOW - HOUR, overCap: false, orphans: {} }, NOW)).toBe(false);
  });

  it('stops without removing when the owner is purged while the listing is out', async () => {
    const store = createWorkspaceStore(documentWith([]), () => undefined);
    let generation = 0;
    const removed: string[] = [];
    const journal: Record<string, CollectorJournalEntry> = {
      [OWNER]: { lastRunAt: 0, overCap: false, orphans: { [attachmentKey(OWNER, 't1', 'a1')]: 0 } },
    };
    const result = await runAttachmentGc(store, {
      list: async () => {
        generation += 1;
        return [{ taskId: 't1', id: 'a1', size: 1 }];
      },
      remove: async (_o, taskId, id) => void removed.push(`${taskId}/${id}`),
      journal: { read: () => journal, write: () => undefined },
      generation: () => generation,
      now: () => NOW,
      warn: () => undefined,
    });
    expect(result).toMatchObject({ stopped: 'owner-busy', removed: 0 });
    expect(removed).toEqual([]);
  });

  it('schedules its first check a minute after start and stops for good', async () => {
    const armed: { run: () => void; ms: number }[] = [];
    let runs = 0;
    const stop = startAttachmentGc(
      createWorkspaceStore(documentWith([]), () => undefined),
      {
        timers: { setTimeout: (run, ms) => armed.push({ run, ms }), clearTimeout: () => undefined },
        list: async () => {
          runs += 1;
          return [];
        },
        remove: async () => undefined,
        journal: { read: () => ({}), write: () => undefined },
        warn: () => undefined,
      },
    );
    expect(armed.map((timer) => timer.ms)).toEqual([60_000]);
    armed[0].run();
    await vi.waitFor(() => expect(runs).toBe(1));
    expect(armed[1].ms).toBe(3_600_000);
    stop();
    armed[1].run();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(runs).toBe(1);
  });
});
