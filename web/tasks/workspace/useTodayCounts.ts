// Left and done of a day, recomputed only when the tasks or the day change.

import { useMemo } from 'react';
import { todayCounts } from '../../model/agenda';
import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';

export function useTodayCounts(tasks: readonly Task[], day: DayKey): { left: number; done: number } {
  return useMemo(() => todayCounts(tasks, day), [tasks, day]);
}
