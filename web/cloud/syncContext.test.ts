import { describe, expect, it } from 'vitest';
import { ownerOf } from './config';
import { cancelRequests } from './core';
import { createSyncContext } from './syncContext';
import { USER_A, testCore } from './testing/fixtures';
import { json, manualClock, scriptedTransport } from './testing/scriptedTransport';

describe('sync context', () => {
  it('guards by epoch and owner, and inside a cycle also by the account’s sync switch', async () => {
    const transport = scriptedTransport(json(200, []));
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    const owner = ownerOf(USER_A);
    const cache = { seen: 1 };
    const outside = createSyncContext(core, { userId: USER_A, epoch: core.epoch, cache, inCycle: false });
    const inside = createSyncContext(core, { userId: USER_A, epoch: core.epoch, cache, inCycle: true });
    expect([outside.owner, outside.cache, outside.now]).toEqual([owner, cache, core.now()]);
    expect(await inside.request('/rest/v1/tasks?select=id')).toEqual([]);

    core.store.update((doc) => ({
      ...doc,
      accounts: { ...doc.accounts, [owner]: { ...doc.accounts[owner], cloudSyncEnabled: false } },
    }));
    expect(() => outside.ensure()).not.toThrow();
    expect(() => inside.ensure()).toThrow('accountChanged');

    cancelRequests(core);
    expect(() => outside.ensure()).toThrow('accountChanged');
  });
});
