import { describe, expect, it, vi } from 'vitest';
import { createTask } from '../model/task';
import type { WorkspaceDocument } from '../model/workspace';
import { ownerOf } from './config';
import { updateRemote, workspaceEqualsForSync } from './remote';
import { USER_A, signedInDocument, testCore } from './testing/fixtures';
import { manualClock, scriptedTransport } from './testing/scriptedTransport';

const owner = ownerOf(USER_A);

function withAccount(doc: WorkspaceDocument, patch: Record<string, unknown>): WorkspaceDocument {
  return { ...doc, accounts: { ...doc.accounts, [owner]: { ...doc.accounts[owner], ...patch } } };
}

describe('workspaceEqualsForSync', () => {
  const task = createTask({ title: 'a' }, 1_800_000_000_000);
  const base = withAccount(signedInDocument(USER_A), { tasks: [task], cloudPreferences: { x: [1, 2] } });

  it.each<[string, (doc: WorkspaceDocument) => WorkspaceDocument, boolean]>([
    ['the same object', (doc) => doc, true],
    [
      'rebuilt records with equal JSON',
      (doc) => JSON.parse(JSON.stringify({ ...doc, accounts: doc.accounts })),
      false,
    ],
    [
      'a copy holding the same task objects',
      (doc) => withAccount({ ...doc }, { cloudPreferences: { x: [1, 2] } }),
      true,
    ],
    ['an equal-looking copy of a task', (doc) => withAccount(doc, { tasks: [{ ...task }] }), false],
    ['one task more', (doc) => withAccount(doc, { tasks: [task, task] }), false],
    ['a changed setting', (doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }), false],
    ['a new top-level member', (doc) => ({ ...doc, extra: 1 }) as WorkspaceDocument, false],
    ['a changed account member', (doc) => withAccount(doc, { cloudPreferences: { x: [2, 1] } }), false],
    ['a new account member', (doc) => withAccount(doc, { moodDeleted: {} }), false],
    [
      'an account more',
      (doc) => ({ ...doc, accounts: { ...doc.accounts, other: doc.accounts.guest } }),
      false,
    ],
  ])('%s: %s', (_name, change, expected) => {
    expect(workspaceEqualsForSync(base, change(base))).toBe(expected);
  });

  it('compares a task list by identity of its elements', () => {
    const copy = withAccount(base, { tasks: [...base.accounts[owner].tasks] });
    expect(workspaceEqualsForSync(base, copy)).toBe(true);
  });
});

describe('updateRemote', () => {
  it('keeps the old document (no change, no save) when the remote change rebuilt nothing', () => {
    const core = testCore({ transport: scriptedTransport(), clock: manualClock(), user: USER_A });
    const listener = vi.fn();
    core.store.subscribe(listener);
    const before = core.store.getSnapshot().data;
    updateRemote(core, (doc) => withAccount({ ...doc }, {}));
    expect(core.store.getSnapshot().data).toBe(before);
    expect(listener).not.toHaveBeenCalled();
    expect(core.store.isDirty()).toBe(false);
  });

  it('marks the change as remote while it is applied, and clears the mark after a failure', () => {
    const core = testCore({ transport: scriptedTransport(), clock: manualClock(), user: USER_A });
    const seen: boolean[] = [];
    core.store.subscribe(() => seen.push(core.applyingRemote));
    updateRemote(core, (doc) => withAccount(doc, { cloudPreferences: { a: 1 } }));
    expect(seen).toEqual([true]);
    expect(core.applyingRemote).toBe(false);
    expect(() =>
      updateRemote(core, () => {
        throw new Error('bad row');
      }),
    ).toThrow('bad row');
    expect(core.applyingRemote).toBe(false);
    // A document without its owner's account is refused by the store; the mark is cleared too.
    expect(() => updateRemote(core, (doc) => ({ ...doc, owner: 'nobody' }))).toThrow('missing-account');
    expect(core.applyingRemote).toBe(false);
  });
});
