// The contexts that carry the page's one workspace store and its one local
// attachment client to the components.

import { createContext } from 'react';
import type { LocalAttachments } from '../../model/localAttachments';
import type { WorkspaceStore } from '../../model/workspaceStore';

export const WorkspaceContext = createContext<WorkspaceStore | null>(null);
export const LocalAttachmentsContext = createContext<LocalAttachments | null>(null);
