// The item views of the task pages: task rows, goal cards and goal history.
export { TaskRow, type TaskRowProps } from './TaskRow';
export { LoadMore, PAGE_SIZE } from './LoadMore';
export { GoalCard, type GoalCardProps } from './GoalCard';
export {
  GoalProgressHistory,
  type GoalHistoryEdit,
  type GoalProgressHistoryProps,
} from './GoalProgressHistory';
export { GoalRecordEditor, type GoalRecordEditorProps } from './GoalRecordEditor';
export { describeGoalProgressChange } from './goalHistory';
export { isAbortError, type EditScope, type GoalCardSave, type GoalSaveOptions } from './useGoalCard';
