// Left and done of a day over the list tasks, patched for the tasks that changed since the last render.

import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import { usePatched } from '../../shell/store';
import { listDayCounts } from './todayFacts';

/** Left and done of a day over the tasks the task pages list (`isListTask`). */
export function useTodayCounts(tasks: readonly Task[], day: DayKey): { left: number; done: number } {
  const [left, done] = usePatched(listDayCounts, tasks, day).totals;
  return { left, done };
}
