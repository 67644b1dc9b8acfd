// Left and done of a day, patched for the tasks that changed since the last render.

import { todayCountsTally } from '../../model/agenda';
import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import { usePatched } from '../../shell/store';

export function useTodayCounts(tasks: readonly Task[], day: DayKey): { left: number; done: number } {
  const [left, done] = usePatched(todayCountsTally, tasks, day).totals;
  return { left, done };
}
