// The month view with 500 (or `count`) repeating tasks, rendered in a browser
// page: each figure runs from the task list to the committed DOM (a
// synchronous render). Loaded by run.mjs into Chromium; it prints nothing
// itself but answers `window.runMonthBench(count)` with the measured times.
// The first month after start is the cold figure only in a fresh page.

import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { localDayKeyOfTime } from '../../../model/dayKey';
import type { Task } from '../../../model/task';
import { taskWorkspaceCopy } from '../../copy';
import { shiftCalendarDate } from '../calendarView';
import { TaskCalendar } from '../TaskCalendar';
import { repeatingTasks } from './monthTasks';

interface Figures {
  tasks: number;
  cells: number;
  chips: number;
  agendaRows: number;
  firstMonth: number;
  firstAgenda: number;
  firstAgendaFull: number;
  newMonths: number[];
  preparedMonths: number[];
  shownAgain: number[];
  allNewTasks: number[];
  agendaAfterGrid: number[];
}

const frame = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function timed(body: () => void): number {
  const start = performance.now();
  body();
  return performance.now() - start;
}

let prepared: { count: number; now: number; tasks: Task[] } | null = null;

/**
 * Makes the task list of the next `runMonthBench(count)` beforehand, so that a figure read around
 * that call (the main thread's CPU time, by the driver) is the view's alone.
 */
function prepareMonthBench(count = 500): void {
  const now = Date.now();
  prepared = { count, now, tasks: repeatingTasks(count, now) };
}

/**
 * `firstOnly`: only the first month after start (for runs that start the page again for each
 * figure); `hostId`: the element to render into (the program's own page has a root of its own).
 */
async function runMonthBench(count = 500, firstOnly = false, hostId = 'root'): Promise<Figures> {
  const now = prepared?.count === count ? prepared.now : Date.now();
  const tasks = prepared?.count === count ? prepared.tasks : repeatingTasks(count, now);
  prepared = null;
  const copy = taskWorkspaceCopy('en-US');
  const host = document.getElementById(hostId)!;
  const root = createRoot(host);
  const noop = () => undefined;
  const draw = (list: readonly Task[], date: string) =>
    flushSync(() =>
      root.render(
        <TaskCalendar
          tasks={list}
          date={date}
          mode="month"
          locale="en-US"
          copy={copy}
          onDate={noop}
          onMode={noop}
          onOpen={noop}
          onToggle={noop}
          onFocus={noop}
          onCreate={noop}
        />,
      ),
    );
  // The day agenda commits in a later render than the grid: time until it shows the day.
  const agendaFor = async (date: string, start: number) => {
    while (!host.querySelector(`.tw-agenda[data-day="${date}"]`)) await frame();
    return performance.now() - start;
  };
  // A busy agenda commits with its first rows; the others follow while the list says it is busy.
  const fullAgendaFor = async (date: string, start: number) => {
    while (!host.querySelector(`.tw-agenda[data-day="${date}"] .tw-task-list:not([aria-busy="true"])`))
      await frame();
    return performance.now() - start;
  };
  const today = localDayKeyOfTime(now);
  const start = performance.now();
  const firstMonth = timed(() => draw(tasks, today));
  const firstAgenda = await agendaFor(today, start);
  const firstAgendaFull = await fullAgendaFor(today, start);
  const cells = host.querySelectorAll('.tw-calendar-cell').length;
  const chips = host.querySelectorAll('.tw-calendar-task').length;
  const agendaRows = host.querySelectorAll('.tw-agenda .tw-task-row').length;
  const first = { tasks: tasks.length, cells, chips, agendaRows, firstMonth, firstAgenda, firstAgendaFull };
  if (firstOnly) {
    root.unmount();
    return {
      ...first,
      newMonths: [],
      preparedMonths: [],
      shownAgain: [],
      allNewTasks: [],
      agendaAfterGrid: [],
    };
  }
  const agendaAfterGrid: number[] = [];
  const newMonths: number[] = [];
  const preparedMonths: number[] = [];
  const shownAgain: number[] = [];
  const allNewTasks: number[] = [];
  let date = today;
  for (let i = 0; i < 12; i += 1) {
    date = shiftCalendarDate(date, 'month', 1);
    newMonths.push(timed(() => draw(tasks, date)));
    const back = shiftCalendarDate(date, 'month', -1);
    const again = performance.now();
    shownAgain.push(timed(() => draw(tasks, back)));
    agendaAfterGrid.push(await agendaFor(back, again));
    draw(tasks, date);
    await agendaFor(date, again);
  }
  // Paging as a user does: the next month after the shown one had a moment to prepare its neighbours.
  for (let i = 0; i < 12; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 400));
    date = shiftCalendarDate(date, 'month', 1);
    preparedMonths.push(timed(() => draw(tasks, date)));
    await agendaFor(date, performance.now());
  }
  for (let i = 0; i < 12; i += 1) {
    const copies = tasks.map((task) => ({ ...task }));
    allNewTasks.push(timed(() => draw(copies, today)));
  }
  root.unmount();
  return {
    ...first,
    newMonths,
    preparedMonths,
    shownAgain,
    allNewTasks,
    agendaAfterGrid,
  };
}

Object.assign(window, { runMonthBench, prepareMonthBench });
