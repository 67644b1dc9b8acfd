import { describe, expect, it, vi } from 'vitest';
import type { WorkspaceDocument } from '../model/workspace';
import { createDesktopCloudClient } from './client';
import { ownerOf } from './config';
import { publish, type CloudHooks } from './core';
import { DesktopCloudError } from './errors';
import { dispose, initialize, installStoreWatch } from './lifecycle';
import { request } from './request';
import { updateRemote } from './remote';
import {
  RELAYS,
  USER_A,
  memoryStore,
  sessionFor,
  signedInDocument,
  testConfig,
  testCore,
} from './testing/fixtures';
import { hang, json, manualClock, scriptedTransport, settle } from './testing/scriptedTransport';

const owner = ownerOf(USER_A);

function withPrefs(doc: WorkspaceDocument, prefs: Record<string, unknown>): WorkspaceDocument {
  return {
    ...doc,
    accounts: { ...doc.accounts, [doc.owner]: { ...doc.accounts[doc.owner], cloudPreferences: prefs } },
  };
}

describe('store watch', () => {
  it('cancels the old owner’s requests as soon as the owner changes', async () => {
    const transport = scriptedTransport(hang);
    const core = testCore({ transport, clock: manualClock(), user: USER_A });
    installStoreWatch(core);
    const pending = request(core, '/rest/v1/tasks').catch((error: DesktopCloudError) => error.code);
    await settle();
    core.store.update((doc) => withPrefs(doc, { a: 1 }));
    expect(core.epoch).toBe(0);
    core.store.update((doc) => ({ ...doc, owner: 'guest' }));
    expect(core.epoch).toBe(1);
    expect(await pending).toBe('accountChanged');
  });

  it('journals local changes once, applies what the journal adds as a remote change, and skips remote changes', () => {
    const journal = vi.fn<CloudHooks['journalLocalChanges']>((_core, _previous, current) =>
      current.accounts[current.owner].cloudPreferences?.journalled
        ? current
        : withPrefs(current, { ...current.accounts[current.owner].cloudPreferences, journalled: true }),
    );
    const noted = vi.fn<CloudHooks['noteLocalChange']>();
    const core = testCore({
      transport: scriptedTransport(),
      clock: manualClock(),
      user: USER_A,
      hooks: { journalLocalChanges: journal, noteLocalChange: noted },
    });
    installStoreWatch(core);
    const start = core.store.getSnapshot().data;

    core.store.update((doc) => withPrefs(doc, { edit: 1 }));
    expect(journal).toHaveBeenCalledTimes(1);
    const after = core.store.getSnapshot().data;
    expect(after.accounts[owner].cloudPreferences).toEqual({ edit: 1, journalled: true });
    expect(noted).toHaveBeenCalledTimes(1);
    expect(noted.mock.calls[0][1]).toBe(start);
    expect(noted.mock.calls[0][2]).toBe(after);
    expect(noted.mock.calls[0][3]).toBe(true);

    updateRemote(core, (doc) => withPrefs(doc, { pulled: 1 }));
    expect(journal).toHaveBeenCalledTimes(1);
    expect(noted).toHaveBeenCalledTimes(1);
    expect(core.epoch).toBe(0);
  });

  it('publishes a storage error when the journal fails, keeping the change', () => {
    const core = testCore({
      transport: scriptedTransport(),
      clock: manualClock(),
      user: USER_A,
      hooks: {
        journalLocalChanges: () => {
          throw new Error('journal full');
        },
      },
    });
    installStoreWatch(core);
    core.store.update((doc) => withPrefs(doc, { edit: 1 }));
    expect([core.state.sync, core.state.error]).toEqual(['error', 'storage']);
    expect(core.store.getSnapshot().data.accounts[owner].cloudPreferences).toEqual({ edit: 1 });
  });

  it('ignores calls for a change of the save status alone', async () => {
    const store = memoryStore(signedInDocument(USER_A));
    const journal = vi.fn<CloudHooks['journalLocalChanges']>((_c, _p, current) => current);
    const client = createDesktopCloudClient(store, { hooks: { journalLocalChanges: journal } });
    installStoreWatch(client.core);
    const storeCalls = vi.fn();
    store.subscribe(storeCalls);
    store.update((doc) => withPrefs(doc, { a: 1 }));
    // The status then moves from "saving" to "saved" without a new document.
    await store.flush();
    expect(storeCalls).toHaveBeenCalledTimes(2);
    expect(journal).toHaveBeenCalledTimes(1);
  });
});

describe('initialize and dispose', () => {
  it('runs the start-up work in order and syncs once when a user came back', async () => {
    const order: string[] = [];
    const transport = scriptedTransport(json(200, {}), json(200, {}), json(200, {}));
    const core = testCore({
      transport,
      clock: manualClock(),
      mainland: true,
      hooks: {
        purgeDeletedAccounts: async () => void order.push('purge'),
        restoreSession: async (c) => {
          order.push(`restore after ${transport.calls.length} probes`);
          c.session = sessionFor(USER_A);
          c.store.update(() => signedInDocument(USER_A));
          publish(c, { user: c.session.user });
        },
        startScheduler: () => void order.push('scheduler'),
        sync: async (c, force) => {
          order.push(`sync ${force} ready=${c.state.ready} watching=${c.offStore !== null}`);
        },
      },
    });
    await initialize(core);
    expect(order).toEqual([
      'purge',
      'restore after 3 probes',
      'scheduler',
      'sync false ready=true watching=true',
    ]);
    expect(transport.calls.map((c) => c.url)).toEqual(RELAYS.map((r) => r + '/auth/v1/health'));
  });

  it('hands a failed restore to the restore failure handling and still becomes ready, without syncing', async () => {
    const sync = vi.fn(async () => {});
    const core = testCore({
      transport: scriptedTransport(),
      clock: manualClock(),
      hooks: {
        restoreSession: async () => {
          throw new DesktopCloudError('network');
        },
        sync,
      },
    });
    await initialize(core);
    expect([core.state.ready, core.state.user, core.state.error]).toEqual([true, null, 'network']);
    expect(sync).not.toHaveBeenCalled();
  });

  it('counts a foreign restore failure as storage', async () => {
    const core = testCore({
      transport: scriptedTransport(),
      clock: manualClock(),
      hooks: {
        restoreSession: async () => {
          throw new SyntaxError('stored text is not JSON');
        },
      },
    });
    await initialize(core);
    expect(core.state.error).toBe('storage');
  });

  it('stops everything once disposed: no ready, no scheduler, no watch, guarded calls fail', async () => {
    let releaseRestore: () => void = () => {};
    const startScheduler = vi.fn();
    const stopScheduler = vi.fn();
    const transport = scriptedTransport();
    const core = testCore({
      transport,
      clock: manualClock(),
      user: USER_A,
      hooks: {
        restoreSession: () => new Promise<void>((resolve) => (releaseRestore = resolve)),
        startScheduler,
        stopScheduler,
      },
    });
    const listener = vi.fn();
    core.listeners.add(listener);
    const started = initialize(core);
    await settle();
    dispose(core);
    releaseRestore();
    await started;
    expect([core.state.ready, core.offStore, listener.mock.calls.length]).toEqual([false, null, 0]);
    expect(startScheduler).not.toHaveBeenCalled();
    expect(stopScheduler).toHaveBeenCalledTimes(1);
    await expect(
      request(core, '/auth/v1/signup', { method: 'POST', body: {}, anonymous: true }),
    ).rejects.toMatchObject({
      code: 'accountChanged',
    });
    expect(transport.calls).toHaveLength(0);
  });
});

describe('client face', () => {
  it('offers the core through the members the pages call', async () => {
    const transport = scriptedTransport(json(200, { ok: true }));
    const store = memoryStore(signedInDocument(USER_A));
    const client = createDesktopCloudClient(store, {
      fetch: transport.fetch,
      config: testConfig,
      mainlandChina: () => false,
    });
    client.core.session = sessionFor(USER_A);
    client.publish({ user: client.core.session.user });
    const seen = client.getSnapshot();
    expect(seen.user?.id).toBe(USER_A);
    expect(await client.cloudRpc('touch_profile', { a: 1 })).toEqual({ ok: true });
    expect(transport.calls[0].url).toBe('https://backend.test/rest/v1/rpc/touch_profile');
    expect(client.userId()).toBe(USER_A);
    client.dispose();
    expect(() => client.ensure(client.core.epoch)).toThrow('accountChanged');
  });

  it('refuses a procedure call for nobody signed in before sending', async () => {
    const transport = scriptedTransport();
    const client = createDesktopCloudClient(memoryStore(), { fetch: transport.fetch, config: testConfig });
    await expect(client.rpc('x', {})).rejects.toMatchObject({ code: 'auth' });
    expect(transport.calls).toHaveLength(0);
  });
});
