// The `DesktopCloudClient`: the interface's one object for the backend,
// created once at boot and handed to every page as `cloud`. It is a thin face
// over the core record; each member is one of the plain functions beside it.

import type { WorkspaceDocument } from '../model/workspace';
import type { WorkspaceStore } from '../model/workspaceStore';
import {
  cancelRequests,
  createCloudCore,
  ensure,
  ensureSync,
  publish,
  serializeAuth,
  subscribe,
  userId,
  type CloudCore,
  type CloudOptions,
} from './core';
import { abortAiRequests, dispose, initialize } from './lifecycle';
import { updateRemote } from './remote';
import {
  base,
  candidates,
  markEndpoint,
  probeEndpoints,
  reachableUrl,
  request,
  rpc,
  type RequestOptions,
} from './request';
import type { CloudSnapshot } from './types';

export interface DesktopCloudClient {
  /** The record every member works on; later parts of the client take it. */
  readonly core: CloudCore;
  getSnapshot(): CloudSnapshot;
  subscribe(listener: () => void): () => void;
  publish(patch: Partial<CloudSnapshot>): void;
  ensure(epoch: number, owner?: string): void;
  ensureSync(epoch: number, owner: string): void;
  cancelRequests(): void;
  userId(): string;
  rpc<T = unknown>(name: string, body: unknown): Promise<T>;
  cloudRpc<T = unknown>(name: string, body: unknown): Promise<T>;
  serializeAuth<T>(operation: () => Promise<T>): Promise<T>;
  endpointCandidates(): string[];
  base(): string;
  markEndpoint(origin: string, ok: boolean): void;
  probeEndpoints(): Promise<void>;
  reachableUrl(url: string): string;
  request<T = unknown>(path: string, options?: RequestOptions): Promise<T>;
  updateRemote(change: (document: WorkspaceDocument) => WorkspaceDocument): void;
  abortAiRequests(): void;
  initialize(): Promise<void>;
  dispose(): void;
}

export function createDesktopCloudClient(
  store: WorkspaceStore,
  options: CloudOptions = {},
): DesktopCloudClient {
  const core = createCloudCore(store, options);
  return {
    core,
    getSnapshot: () => core.state,
    subscribe: (listener) => subscribe(core, listener),
    publish: (patch) => publish(core, patch),
    ensure: (epoch, owner) => ensure(core, epoch, owner),
    ensureSync: (epoch, owner) => ensureSync(core, epoch, owner),
    cancelRequests: () => cancelRequests(core),
    userId: () => userId(core),
    rpc: (name, body) => rpc(core, name, body),
    cloudRpc: (name, body) => rpc(core, name, body),
    serializeAuth: (operation) => serializeAuth(core, operation),
    endpointCandidates: () => candidates(core),
    base: () => base(core),
    markEndpoint: (origin, ok) => markEndpoint(core, origin, ok),
    probeEndpoints: () => probeEndpoints(core),
    reachableUrl: (url) => reachableUrl(core, url),
    request: (path, options) => request(core, path, options),
    updateRemote: (change) => updateRemote(core, change),
    abortAiRequests: () => abortAiRequests(core),
    initialize: () => initialize(core),
    dispose: () => dispose(core),
  };
}
