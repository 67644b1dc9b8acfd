import type { ReactNode } from 'react';
import type { LocalAttachments } from '../../model/localAttachments';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { LocalAttachmentsContext, WorkspaceContext } from './workspaceContext';

/** Makes one workspace store (and the page's attachment client) those of every component below. */
export function WorkspaceProvider({
  store,
  attachments = null,
  children,
}: {
  store: WorkspaceStore;
  attachments?: LocalAttachments | null;
  children?: ReactNode;
}) {
  return (
    <WorkspaceContext.Provider value={store}>
      <LocalAttachmentsContext.Provider value={attachments}>{children}</LocalAttachmentsContext.Provider>
    </WorkspaceContext.Provider>
  );
}
