// The context that carries the page's one workspace store to its components.

import { createContext } from 'react';
import type { WorkspaceStore } from '../../model/workspaceStore';

export const WorkspaceContext = createContext<WorkspaceStore | null>(null);
