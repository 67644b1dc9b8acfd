import type { ReactNode } from 'react';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { WorkspaceContext } from './workspaceContext';

/** Makes one workspace store the store of every component below it. */
export function WorkspaceProvider({ store, children }: { store: WorkspaceStore; children?: ReactNode }) {
  return <WorkspaceContext.Provider value={store}>{children}</WorkspaceContext.Provider>;
}
