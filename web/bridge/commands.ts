// Host commands and host events. Host failures reach callers unchanged: the
// host's plain error value, which callers compare ("unavailable",
// "cancelled"); in a plain browser a command rejects with "unavailable" and a
// listener is never called.

import type { HostCommand } from './commandNames';
import { HOST_UNAVAILABLE, host } from './host';
import type { HostEvent, QuilloraHostShim } from './hostShim';

export type UnlistenFn = () => void;

/** A framework operation such as "plugin:window|minimize" or "plugin:http|fetch". */
export type FrameworkOperation = `plugin:${string}`;

/**
 * Invokes a program command or one of the framework's "plugin:…" operations.
 * Only the bridge's own modules use it; pages call `invokeCommand`.
 */
export async function invokeHost<T = unknown>(
  name: HostCommand | FrameworkOperation,
  args: Record<string, unknown> = {},
): Promise<T> {
  const shim = host();
  if (!shim) throw HOST_UNAVAILABLE;
  return shim.invoke<T>(name, args);
}

/**
 * Invokes a named program command with one object of camelCase arguments and
 * answers its JSON result. Rejects with the host's error value unchanged; in a
 * plain browser with the plain text "unavailable".
 */
export function invokeCommand<T = unknown>(
  name: HostCommand,
  args: Record<string, unknown> = {},
): Promise<T> {
  return invokeHost<T>(name, args);
}

export interface Subscription {
  /** Ends the subscription at once, even while the host has not yet confirmed it. */
  stop: UnlistenFn;
  /** Settles when the host has registered the listener (or refused it). */
  ready: Promise<void>;
}

// A subscription that can be ended before the host has answered: no event is
// delivered after stop(), and a listener registered late is removed as soon as
// its id arrives.
export function subscribe<T>(
  shim: QuilloraHostShim,
  event: string,
  handler: (e: HostEvent<T>) => void,
): Subscription {
  let active = true;
  let id: number | undefined;
  const release = (listenerId: number) => {
    shim.unlisten(event, listenerId).catch(() => {
      // the page is going away or the listener is gone already
    });
  };
  const ready = shim
    .listen<T>(event, (e) => {
      if (active) handler(e);
    })
    .then((listenerId) => {
      id = listenerId;
      if (!active) release(listenerId);
    });
  return {
    stop() {
      if (!active) return;
      active = false;
      if (id !== undefined) release(id);
    },
    ready,
  };
}

/**
 * Listens to a host event. Resolves, once the host has registered the
 * listener, with a function that ends it; that function is safe to call any
 * time later, and more than once. In a plain browser it resolves with a
 * function that does nothing.
 */
export async function listen<T = unknown>(
  event: string,
  handler: (e: HostEvent<T>) => void,
): Promise<UnlistenFn> {
  const shim = host();
  if (!shim) return () => {};
  const subscription = subscribe(shim, event, handler);
  await subscription.ready;
  return subscription.stop;
}
