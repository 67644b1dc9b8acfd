// The data actions the shell hands its pages, one hook per concern: task edits,
// delete with undo and the trash, the assistant's tool actions, data files and
// links. The pages take them together as one typed member until each page
// calls the hooks it needs.

import type { useDataFiles } from './useDataFiles';
import type { useDeleteUndo } from './useDeleteUndo';
import type { useLinks } from './useLinks';
import type { useTaskEdits } from './useTaskEdits';
import type { useToolActions } from './useToolActions';

export type DataActions = ReturnType<typeof useTaskEdits> &
  ReturnType<typeof useDeleteUndo> &
  ReturnType<typeof useToolActions> &
  ReturnType<typeof useDataFiles> &
  ReturnType<typeof useLinks>;
