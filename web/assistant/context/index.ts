export {
  buildChatHistory,
  chatHistoryChanged,
  isFailedAttempt,
  photoEvidenceSummary,
  photoHistory,
  trimMiddle,
  type HistoryAnalysis,
  type HistoryEntry,
} from './history';
export {
  isPersonalTask,
  mentionedDigestDays,
  relevanceScore,
  taskContextDigest,
  type TaskDigest,
} from './digest';
