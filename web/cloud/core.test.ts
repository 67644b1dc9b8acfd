import { describe, expect, it, vi } from 'vitest';
import { ownerOf } from './config';
import { cancelRequests, ensure, ensureSync, publish, serializeAuth, subscribe, userId } from './core';
import { DesktopCloudError } from './errors';
import { USER_A, USER_B, testCore } from './testing/fixtures';
import { manualClock, scriptedTransport, settle } from './testing/scriptedTransport';

function codeOf(run: () => unknown): string | undefined {
  try {
    run();
  } catch (error) {
    return error instanceof DesktopCloudError ? error.code : String(error);
  }
  return undefined;
}

describe('published snapshot', () => {
  it('replaces the snapshot on every publish and calls each listener once, even when nothing changed', () => {
    const core = testCore({ transport: scriptedTransport(), clock: manualClock() });
    expect(core.state).toEqual({
      user: null,
      avatarUrl: null,
      ready: false,
      sync: 'disabled',
      lastSync: null,
      error: null,
    });
    const listener = vi.fn();
    const off = subscribe(core, listener);
    subscribe(core, listener);
    const before = core.state;
    publish(core, {});
    expect(core.state).not.toBe(before);
    expect(core.state).toEqual(before);
    expect(listener).toHaveBeenCalledTimes(2);
    off();
    publish(core, { sync: 'idle' });
    expect(listener).toHaveBeenCalledTimes(3);
    expect(before.sync).toBe('disabled');
  });

  it('keeps telling the other listeners when one throws', async () => {
    const core = testCore({ transport: scriptedTransport(), clock: manualClock() });
    const thrown: unknown[] = [];
    const onError = (error: unknown) => thrown.push(error);
    process.on('uncaughtException', onError);
    try {
      const after = vi.fn();
      subscribe(core, () => {
        throw new Error('broken page');
      });
      subscribe(core, after);
      publish(core, { ready: true });
      expect(after).toHaveBeenCalledTimes(1);
      await settle();
      expect(thrown).toHaveLength(1);
    } finally {
      process.off('uncaughtException', onError);
    }
  });
});

describe('owner guard and user id', () => {
  it('fails once disposed, after an epoch change or when the owner moved', () => {
    const core = testCore({ transport: scriptedTransport(), clock: manualClock(), user: USER_A });
    const owner = ownerOf(USER_A);
    expect(codeOf(() => ensure(core, 0, owner))).toBeUndefined();
    expect(codeOf(() => ensure(core, 1))).toBe('accountChanged');
    expect(codeOf(() => ensure(core, 0, ownerOf(USER_B)))).toBe('accountChanged');
    core.disposed = true;
    expect(codeOf(() => ensure(core, 0))).toBe('accountChanged');
  });

  it('ensureSync also fails when cloud sync was switched off for the account, or it is gone', () => {
    const core = testCore({ transport: scriptedTransport(), clock: manualClock(), user: USER_A });
    const owner = ownerOf(USER_A);
    expect(codeOf(() => ensureSync(core, 0, owner))).toBeUndefined();
    core.store.update((doc) => ({
      ...doc,
      accounts: { ...doc.accounts, [owner]: { ...doc.accounts[owner], cloudSyncEnabled: false } },
    }));
    expect(codeOf(() => ensureSync(core, 0, owner))).toBe('accountChanged');
    // "__proto__" is no account.
    expect(codeOf(() => ensureSync(core, 0, '__proto__'))).toBe('accountChanged');
  });

  it('answers the user id only while that user owns the workspace', () => {
    const core = testCore({ transport: scriptedTransport(), clock: manualClock(), user: USER_A });
    expect(userId(core)).toBe(USER_A);
    core.store.update((doc) => ({ ...doc, owner: 'guest' }));
    expect(codeOf(() => userId(core))).toBe('auth');
    const guest = testCore({ transport: scriptedTransport(), clock: manualClock() });
    expect(codeOf(() => userId(guest))).toBe('auth');
  });
});

describe('cancelRequests', () => {
  it('drops the account caches, moves the epoch, aborts every request and the pending sync debounce', () => {
    const clock = manualClock();
    const core = testCore({ transport: scriptedTransport(), clock, user: USER_A });
    const fired = vi.fn();
    core.syncDebounce = clock.timers.setTimeout(fired, 500);
    core.scheduledEdit = true;
    core.localChanged = true;
    core.taskVersions = new Map([['t', 'v']]);
    core.taskVersionOwner = ownerOf(USER_A);
    core.preferenceRow = { userId: USER_A };
    core.categorySyncCache.x = 1;
    core.uploadReceipts.set('a', 1);
    const a = new AbortController();
    const b = new AbortController();
    core.controllers.add(a).add(b);

    cancelRequests(core);

    expect(core.epoch).toBe(1);
    expect([a.signal.aborted, b.signal.aborted, core.controllers.size]).toEqual([true, true, 0]);
    expect([core.taskVersions, core.taskVersionOwner, core.preferenceRow]).toEqual([null, null, undefined]);
    expect([core.categorySyncCache, core.uploadReceipts.size]).toEqual([{}, 0]);
    expect([core.scheduledEdit, core.localChanged, core.syncDebounce]).toEqual([false, false, undefined]);
    clock.advance(1_000);
    expect(fired).not.toHaveBeenCalled();
  });
});

describe('sign-in queue', () => {
  it('runs operations one after another, a failure not stopping the next, each caller getting its own result', async () => {
    const core = testCore({ transport: scriptedTransport(), clock: manualClock() });
    const order: string[] = [];
    let releaseFirst: () => void = () => {};
    const first = serializeAuth(core, async () => {
      order.push('first start');
      await new Promise<void>((resolve) => (releaseFirst = resolve));
      order.push('first end');
      throw new Error('first failed');
    });
    const second = serializeAuth(core, async () => {
      order.push('second');
      return 2;
    });
    await settle();
    expect(order).toEqual(['first start']);
    releaseFirst();
    await expect(first).rejects.toThrow('first failed');
    expect(await second).toBe(2);
    expect(order).toEqual(['first start', 'first end', 'second']);
  });
});
