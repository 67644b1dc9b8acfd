// Left and done of a day over the list tasks, patched for the tasks that changed since the last render.

import { taskDayCounts } from '../../model/agenda';
import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import { taskTally, type TaskTally } from '../../model/taskListChange';
import { usePatched } from '../../shell/store';
import { isListTask } from './workspaceView';

function listDayCounts(last: TaskTally | null, tasks: readonly Task[], day: DayKey): TaskTally {
  return taskTally(last, tasks, {
    key: [day, 'list'],
    width: 2,
    countsOf: (task) => (isListTask(task) ? taskDayCounts(task, day) : [0, 0]),
  });
}

/** Left and done of a day over the tasks the task pages list (`isListTask`). */
export function useTodayCounts(tasks: readonly Task[], day: DayKey): { left: number; done: number } {
  const [left, done] = usePatched(listDayCounts, tasks, day).totals;
  return { left, done };
}
