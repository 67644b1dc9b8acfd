// What the update check and the notice need from outside, passed in so that
// tests can stand in for the host, the network, the clock and storage.

import { hostFetch, invokeCommand, isDesktop, listen } from '../../bridge';
import type { JsonFetch } from './fetchBoundedJson';
import type { UpdatePlatform } from './versions';

export interface UpdateDeps {
  fetch: JsonFetch;
  now: () => number;
  /** ota_available, ota_check or ota_install; rejects with the host's sentence */
  invoke: (command: 'ota_available' | 'ota_check' | 'ota_install') => Promise<unknown>;
  /** resolves with a function that ends the subscription */
  listen: (event: string, handler: (payload: unknown) => void) => Promise<() => void>;
  isDesktop: () => boolean;
  userAgent: () => string;
  storage: () => Storage | null;
  hidden: () => boolean;
}

export function browserDeps(): UpdateDeps {
  return {
    fetch: (input, init) => hostFetch(input, init),
    now: () => Date.now(),
    invoke: (command) => invokeCommand(command),
    listen: (event, handler) => listen(event, (e) => handler(e.payload)),
    isDesktop,
    userAgent: () => (typeof navigator === 'undefined' ? '' : navigator.userAgent),
    storage: () => {
      try {
        return typeof window === 'undefined' ? null : window.localStorage;
      } catch {
        return null;
      }
    },
    hidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
  };
}

/**
 * The platform the download site's files are chosen for: none outside the
 * desktop host; "windows", "macos" or "linux" by the user agent (the Linux
 * desktop build reports "linux").
 */
export function detectPlatform(deps: UpdateDeps): UpdatePlatform | null {
  if (!deps.isDesktop()) return null;
  const agent = deps.userAgent().toLowerCase();
  if (agent.includes('windows nt')) return 'windows';
  if (agent.includes('macintosh')) return 'macos';
  if (agent.includes('linux')) return 'linux';
  return null;
}

export function readStored(deps: UpdateDeps, key: string): unknown {
  try {
    const text = deps.storage()?.getItem(key);
    return text == null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

export function writeStored(deps: UpdateDeps, key: string, value: unknown): void {
  try {
    deps.storage()?.setItem(key, JSON.stringify(value));
  } catch {
    // the state in memory still applies for this page's life
  }
}
