// The task pages' copy record.
export { taskCountText, taskWorkspaceCopy, type CopyPlatform, type TaskWorkspaceCopy } from './copy';
export type { CopyTextKey } from './copyTables';
