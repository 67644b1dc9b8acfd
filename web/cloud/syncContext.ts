// The options record a sync helper receives: the store, who it works for,
// the client's request, the guard to call after every wait and the helper's
// own cache. Inside a sync cycle the guard also fails once cloud sync was
// switched off for the account.

import type { WorkspaceDocument } from '../model/workspace';
import type { WorkspaceStore } from '../model/workspaceStore';
import { ownerOf } from './config';
import { ensure, ensureSync, type CloudCore } from './core';
import { updateRemote } from './remote';
import { request, type RequestOptions } from './request';

export interface SyncContext<Cache extends object = Record<string, unknown>> {
  store: WorkspaceStore;
  userId: string;
  owner: string;
  request<T = unknown>(path: string, options?: RequestOptions): Promise<T>;
  /** Throws `accountChanged` once the epoch or owner moved (in a cycle: or sync was switched off). */
  ensure(): void;
  updateRemote(change: (document: WorkspaceDocument) => WorkspaceDocument): void;
  cache: Cache;
  /** The time the context was made, in ms. */
  now: number;
}

export interface SyncContextOptions<Cache extends object> {
  userId: string;
  /** The epoch the operation noted before its first wait. */
  epoch: number;
  cache: Cache;
  /** True inside a sync cycle: the guard is `ensureSync`. */
  inCycle: boolean;
}

export function createSyncContext<Cache extends object>(
  core: CloudCore,
  options: SyncContextOptions<Cache>,
): SyncContext<Cache> {
  const owner = ownerOf(options.userId);
  const guard = options.inCycle
    ? () => ensureSync(core, options.epoch, owner)
    : () => ensure(core, options.epoch, owner);
  return {
    store: core.store,
    userId: options.userId,
    owner,
    request: (path, requestOptions) => request(core, path, requestOptions),
    ensure: guard,
    updateRemote: (change) => updateRemote(core, change),
    cache: options.cache,
    now: core.now(),
  };
}
