import { describe, expect, it, vi } from 'vitest';
import type { ShellCloud, ShellCloudSnapshot } from '../layout/shellCloud';
import { cloudClient } from '../layout/shellCloud';
import { deferredCloud } from './deferredCloud';

const initial: ShellCloudSnapshot = {
  user: null,
  avatarUrl: null,
  ready: false,
  sync: 'disabled',
  lastSync: null,
};

/** A client whose snapshot can be changed, counting its calls. */
function fakeClient() {
  let snapshot: ShellCloudSnapshot = { ...initial, ready: true };
  const listeners = new Set<() => void>();
  const client = {
    getSnapshot: () => snapshot,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    initialize: vi.fn(async () => undefined),
    pictureUrl: (url: string) => `picture:${url}`,
    fetchProfileAvatar: vi.fn(async () => 'avatar'),
    change(next: Partial<ShellCloudSnapshot>) {
      snapshot = { ...snapshot, ...next };
      for (const listener of listeners) listener();
    },
  };
  return client;
}

function controlledLoad<C>() {
  const calls: Array<{ resolve(value: C): void; reject(error: unknown): void }> = [];
  const load = vi.fn(
    () =>
      new Promise<C>((resolve, reject) => {
        calls.push({ resolve, reject });
      }),
  );
  return { load, calls };
}

describe('a cloud client loaded after the first render', () => {
  it('shows the initial snapshot until the client arrives, then the client’s, and tells subscribers both times', async () => {
    const client = fakeClient();
    const { load, calls } = controlledLoad<typeof client>();
    const cloud = deferredCloud(load, initial);
    const heard = vi.fn();
    cloud.subscribe(heard);
    expect(load).not.toHaveBeenCalled();
    expect(cloud.getSnapshot()).toBe(initial);
    expect(cloud.loaded()).toBeNull();
    expect(cloudClient(cloud)).toBeNull();
    expect(cloud.pictureUrl!('a.png')).toBe('a.png');

    const started = cloud.initialize();
    expect(load).toHaveBeenCalledTimes(1);
    calls[0].resolve(client);
    await started;
    expect(client.initialize).toHaveBeenCalledTimes(1);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(cloud.getSnapshot()).toBe(client.getSnapshot());
    expect(cloudClient(cloud)).toBe(client);
    expect(cloud.pictureUrl!('a.png')).toBe('picture:a.png');

    client.change({ sync: 'syncing' });
    expect(heard).toHaveBeenCalledTimes(2);
    expect(cloud.getSnapshot().sync).toBe('syncing');
  });

  it('loads once for every caller, and a caller that came early gets the client', async () => {
    const client = fakeClient();
    const { load, calls } = controlledLoad<typeof client>();
    const cloud = deferredCloud(load, initial);
    const avatar = cloud.fetchProfileAvatar!();
    const first = cloud.client();
    expect(cloud.client()).toBe(first);
    const initialized = cloud.initialize();
    calls[0].resolve(client);
    await expect(first).resolves.toBe(client);
    await expect(avatar).resolves.toBe('avatar');
    await initialized;
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('asks for the code again after a failed load, and a plain client stands for itself', async () => {
    const client = fakeClient();
    const { load, calls } = controlledLoad<typeof client>();
    const cloud = deferredCloud(load, initial);
    const failed = cloud.initialize();
    calls[0].reject(new Error('chunk'));
    await expect(failed).rejects.toThrow('chunk');
    expect(cloud.getSnapshot()).toBe(initial);
    const again = cloud.client();
    expect(load).toHaveBeenCalledTimes(2);
    calls[1].resolve(client);
    await expect(again).resolves.toBe(client);

    const plain: ShellCloud = fakeClient();
    expect(cloudClient(plain)).toBe(plain);
  });
});
