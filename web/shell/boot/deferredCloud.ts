// The cloud client (sync, attachments, documents, sign-in: about a third of
// the interface's start-up script) loads in a chunk of its own right after the
// shell's first render. Until it is there, the stand-in shows the snapshot a
// new client starts with ("working", signed out), and whatever needs the
// client itself (pages, panels, the avatar) waits for it.

import type { DeferredShellCloud, ShellCloud, ShellCloudSnapshot } from '../layout/shellCloud';

export function deferredCloud<C extends ShellCloud>(
  load: () => Promise<C>,
  initial: ShellCloudSnapshot,
): DeferredShellCloud & { loaded(): C | null; client(): Promise<C> } {
  let real: C | null = null;
  let loading: Promise<C> | null = null;
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const listener of [...listeners]) listener();
  };
  const client = (): Promise<C> => {
    loading ??= load().then((made) => {
      real = made;
      // Every later change reaches the shell's subscribers through the client's own subscription.
      made.subscribe(notify);
      notify();
      return made;
    });
    // A chunk that could not be loaded is asked for again by the next caller (a page's retry).
    loading.catch(() => {
      loading = null;
    });
    return loading;
  };
  return {
    getSnapshot: () => (real ? real.getSnapshot() : initial),
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    initialize: () => client().then((made) => made.initialize()),
    pictureUrl: (url) => real?.pictureUrl?.(url) ?? url,
    fetchProfileAvatar: () => client().then((made) => made.fetchProfileAvatar?.()),
    loaded: () => real,
    client,
  };
}
