// One cold expansion of the month benchmarks' tasks, for count.mjs: the occurrences of 500
// repeating tasks over the month (or `MODE`: week, day) of a fixed day (`DAY`, by default 15 March
// 2026, a month with New York's spring change), in a fresh process, nothing of it run before. A
// month is told as the month view tells it (its cells), where the folder's calendar has them.
// `NOEXP` makes only the task list (the reference the expansion is read against).

import { localDayKeyOfTime } from '../../../model/dayKey';
import { calendarRange, type CalendarMode } from '../../forms';
import * as view from '../calendarView';
import { repeatingTasks } from './monthTasks';

const now = Date.parse(`${process.env.DAY ?? '2026-03-15'}T12:00:00Z`);
const tasks = repeatingTasks(500, now);
let shown = 0;
if (!process.env.NOEXP) {
  const mode = (process.env.MODE ?? 'month') as CalendarMode;
  const range = calendarRange(localDayKeyOfTime(now), mode, 'monday');
  // Another folder's calendar may have no month cells: it is run with this entry too.
  const cells = (view as Partial<typeof view>).calendarMonthCells;
  if (mode === 'month' && cells) {
    for (const cell of cells(tasks, range.first, range.last, 3).values()) shown += cell.count;
  } else {
    for (const list of view
      .occurrencesByDay(view.calendarOccurrences(tasks, range.first, range.last))
      .values())
      shown += list.length;
  }
}
console.log(shown);
