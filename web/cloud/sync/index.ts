// The sync engine: scheduler, cycle, task rows and merge, categories and the
// cloud-sync switch.

export {
  automaticSyncActive,
  createSyncEngine,
  performSync,
  pollWhileActive,
  scheduleSync,
  startScheduler,
  stopScheduler,
  sync,
  syncHooks,
  type AttachmentPassResult,
  type SyncEngine,
  type SyncEngineOptions,
  type SyncPasses,
} from './engine';
export { syncCategoryPreferences, type CategorySyncCache } from './categorySync';
export { decideCloudSyncSwitch, notePreferences, readPreferences, syncChoice } from './preferences';
export { assignments, fetchAssignments, syncTasks } from './taskSync';
export { applyTaskAssignments, sanitizeSharedTaskSnapshot, type AssignmentRow } from './assignments';
export { mergeRemoteTaskRows, mergeTaskPull, needsTaskPush } from './taskMerge';
export { pullTaskRows } from './taskPull';
export { taskFromPulledRow, taskFromRow, taskRowForUpload, taskToRow } from './taskRows';
export { taskRowFingerprint } from './timestamps';
export {
  advanceCursor,
  compareInstants,
  normalizePullCursor,
  PULL_OVERLAP_MS,
  readPages,
  readSince,
  readStart,
  type KeysetRead,
  type KeysetScan,
  type PageKey,
  type PullCursor,
} from './paging';
export { newestRowTime, noteRemoteClock } from './editClock';
export { sendInBatches, writeBatches, WRITE_BATCH_BYTES, WRITE_BATCH_ROWS } from './writeBatches';
