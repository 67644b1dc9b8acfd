// A stand-in for the cloud client in the account page's component tests:
// a snapshot the test publishes, and members whose answers the test holds
// back or fails on purpose.

import { vi } from 'vitest';
import type { CloudSnapshot, CloudUser } from '../cloud';
import { DesktopCloudError } from '../cloud';
import type { Account, WorkspaceDocument } from '../model/workspace';
import { buildWorkspace } from '../testing';
import type { AccountCloud } from './accountCloud';

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T = void>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const cloudFailure = (code: ConstructorParameters<typeof DesktopCloudError>[0]) =>
  new DesktopCloudError(code);

export function testUser(fields: Partial<CloudUser> = {}): CloudUser {
  return {
    id: '3fa85f64-5717-4562-b3fc-2c963f66afa6',
    email: 'ada@example.com',
    user_metadata: { display_name: 'Ada Lovelace' },
    app_metadata: { provider: 'email', providers: ['email'] },
    ...fields,
  };
}

export type TestCloud = AccountCloud & {
  publish(patch: Partial<CloudSnapshot>): void;
  [K: string]: unknown;
};

export function testCloud(snapshot: Partial<CloudSnapshot> = {}): TestCloud {
  let current: CloudSnapshot = {
    user: null,
    avatarUrl: null,
    ready: true,
    sync: 'idle',
    lastSync: null,
    error: null,
    ...snapshot,
  };
  const listeners = new Set<() => void>();
  const cloud = {
    getSnapshot: () => current,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    publish(patch: Partial<CloudSnapshot>) {
      current = { ...current, ...patch };
      listeners.forEach((listener) => listener());
    },
    pictureUrl: vi.fn((url: string) => url),
    login: vi.fn(async () => undefined),
    signup: vi.fn(async () => true),
    resetPassword: vi.fn(async () => undefined),
    verifyPasswordReset: vi.fn(async () => undefined),
    oauth: vi.fn(async () => undefined),
    cancelOAuth: vi.fn(() => true),
    logout: vi.fn(async () => undefined),
    requestEmailChange: vi.fn(async () => current.user!),
    refreshAccountUser: vi.fn(async () => current.user!),
    updateProfile: vi.fn(async () => undefined),
    fetchProfileAvatar: vi.fn(async () => null),
    uploadAvatar: vi.fn(async () => 'https://cdn.example/a.png'),
    removeAvatar: vi.fn(async () => undefined),
    getPresencePrivacy: vi.fn(async () => ({ supported: true, hidden: false })),
    setPresenceHidden: vi.fn(async (hidden: boolean) => hidden),
    fetchMyGender: vi.fn(async () => ({ available: true, gender: null })),
    setMyGender: vi.fn(async (gender: unknown) => gender),
    deleteAccount: vi.fn(async () => undefined),
    setAIConsent: vi.fn(),
    setCloudSync: vi.fn(async () => undefined),
    sync: vi.fn(async () => undefined),
  };
  return cloud as unknown as TestCloud;
}

/** A workspace whose current account carries the given fields. */
export function workspaceWith(fields: Partial<Account> = {}, locale = 'en'): WorkspaceDocument {
  const document = buildWorkspace({ locale });
  const account = document.accounts[document.owner];
  return { ...document, accounts: { ...document.accounts, [document.owner]: { ...account, ...fields } } };
}
