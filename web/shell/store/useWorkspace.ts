// Reading the workspace store from components. A component re-renders only
// when the part it selects changes; a selector that derives a new value each
// call (a filtered list) is answered from a cache while the store's snapshot
// and the selector stay the same, so React sees a stable value.

import { useCallback, useContext, useRef, useSyncExternalStore } from 'react';
import type { WorkspaceSnapshot, WorkspaceStore } from '../../model/workspaceStore';
import { WorkspaceContext } from './workspaceContext';

const NO_PROVIDER = 'useWorkspace needs a WorkspaceProvider above the component.';

/** The page's workspace store, for changes: `store.update(doc => mutation(doc, …, now))`. */
export function useWorkspaceStore(): WorkspaceStore {
  const store = useContext(WorkspaceContext);
  if (!store) throw new Error(NO_PROVIDER);
  return store;
}

interface Selection<T> {
  snapshot: WorkspaceSnapshot;
  selector: (snapshot: WorkspaceSnapshot) => T;
  value: T;
}

/** The selected part of the store's snapshot (document, save status, last save error). */
export function useWorkspace<T>(selector: (snapshot: WorkspaceSnapshot) => T): T {
  const store = useWorkspaceStore();
  const cache = useRef<Selection<T> | null>(null);
  const select = useCallback(() => {
    const snapshot = store.getSnapshot();
    const last = cache.current;
    if (last && last.snapshot === snapshot && last.selector === selector) return last.value;
    const value = selector(snapshot);
    cache.current = { snapshot, selector, value };
    return value;
  }, [store, selector]);
  return useSyncExternalStore(store.subscribe, select, select);
}
