// The page's state as components reach it: the workspace store behind a
// provider, read through selectors; the page's attachment client; the shared clock.

export { WorkspaceProvider } from './WorkspaceProvider';
export { useWorkspace, useWorkspaceStore } from './useWorkspace';
export { usePatched } from './usePatched';
export { useLocalAttachments } from './useLocalAttachments';
export { formatDuration, useNow, useToday } from './clock';
export type { SaveStatus, WorkspaceSnapshot, WorkspaceStore } from '../../model/workspaceStore';
export type { LocalAttachments } from '../../model/localAttachments';
