// The today page's small derived facts beside its list, over the tasks the
// task pages list (`isListTask`), each patched for the tasks that changed: the
// day's left and done, the side column's third counter and its day agenda.

import { isGoalTask, taskDayCounts } from '../../model/agenda';
import { shiftDayKey, type DayKey } from '../../model/dayKey';
import { isDoneOnDay, isMemoTask, occurrencesInRange } from '../../model/occurrences';
import type { Task } from '../../model/task';
import { sortedTaskItems, taskTally, type SortedTaskItems, type TaskTally } from '../../model/taskListChange';
import { agendaSortKey, isUnscheduled } from '../lists';
import { isListTask } from './workspaceView';

/** Left and done of a day (`totals` is `[left, done]`). */
export function listDayCounts(last: TaskTally | null, tasks: readonly Task[], day: DayKey): TaskTally {
  return taskTally(last, tasks, {
    key: [day, 'list'],
    width: 2,
    countsOf: (task) => (isListTask(task) ? taskDayCounts(task, day) : [0, 0]),
  });
}

const has = (value: unknown): value is string => typeof value === 'string' && value !== '';
const plain = (task: Task) => !isGoalTask(task) && !isMemoTask(task) && !has(task.archivedAt);

/** A task's open occurrences from tomorrow to `days` days ahead. */
function upcomingOpen(task: Task, today: DayKey, days: number): number {
  if (!plain(task)) return 0;
  let count = 0;
  const first = shiftDayKey(today, 1);
  for (const occurrence of occurrencesInRange(task, first, shiftDayKey(today, days))) {
    const day = occurrence.occurrenceDay ?? occurrence.visibleDays[0] ?? first;
    if (!isDoneOnDay(task, day)) count += 1;
  }
  return count;
}

/** The third counter over the list tasks: open occurrences of the coming days, or with no range the tasks without a date. */
export function patchedThirdCount(last: TaskTally | null, tasks: readonly Task[], today: DayKey, days: number): TaskTally {
  return taskTally(last, tasks, {
    key: [today, days],
    width: 1,
    countsOf: (task) =>
      !isListTask(task) ? [0] : [days > 0 ? upcomingOpen(task, today, days) : isUnscheduled(task) ? 1 : 0],
  });
}

export interface AgendaItem {
  source: Task;
  task: Task;
  day: DayKey;
  at: string;
}

/** Today's open occurrences of the list tasks with a time, by that time. */
export function patchedAgenda(
  last: SortedTaskItems<AgendaItem> | null,
  tasks: readonly Task[],
  today: DayKey,
): SortedTaskItems<AgendaItem> {
  return sortedTaskItems(last, tasks, {
    key: today,
    itemsOf: (source) => {
      if (!isListTask(source) || !plain(source)) return [];
      const items: AgendaItem[] = [];
      for (const occurrence of occurrencesInRange(source, today, today)) {
        const day = occurrence.occurrenceDay ?? today;
        const task = occurrence.task;
        if (isDoneOnDay(source, day)) continue;
        if (![task.scheduledStart, task.startTime, task.reminderAt].some(has)) continue;
        items.push({ source, task, day, at: agendaSortKey(task) });
      }
      return items;
    },
    compare: (a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0),
  });
}

