// The today page's side column: three counters, the shortcut chips and the
// day agenda of today's timed tasks.

import { BookOpen, NotebookPen, Wallet } from 'lucide-react';
import { isGoalTask } from '../../model/agenda';
import { shiftDayKey, type DayKey } from '../../model/dayKey';
import { isDoneOnDay, isMemoTask, occurrencesInRange } from '../../model/occurrences';
import type { Task } from '../../model/task';
import {
  itemsBetween,
  sortedTaskItems,
  taskTally,
  type SortedTaskItems,
  type TaskTally,
} from '../../model/taskListChange';
import { usePatched } from '../../shell/store';
import type { TaskWorkspaceCopy } from '../copy';
import { timeRangeLabel, type TimeFormat } from '../forms';
import { agendaSortKey, isUnscheduled } from '../lists';
import { workspaceTexts } from './texts';
import { useTodayCounts } from './useTodayCounts';
import { isListTask } from './workspaceView';

export interface TodayAsideProps {
  tasks: readonly Task[];
  today: DayKey;
  locale: string;
  copy: TaskWorkspaceCopy;
  range?: string;
  memosOn: boolean;
  onMemos: () => void;
  showExpenses: boolean;
  showDiary: boolean;
  onQuickNavigate?: (page: 'expenses' | 'moods') => void;
  timeFormat?: TimeFormat;
  onOpen: (task: Task, day: DayKey | undefined) => void;
}

const AGENDA_LIMIT = 8;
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
function patchedThirdCount(last: TaskTally | null, tasks: readonly Task[], today: DayKey, days: number): TaskTally {
  return taskTally(last, tasks, {
    key: [today, days],
    width: 1,
    countsOf: (task) =>
      !isListTask(task) ? [0] : [days > 0 ? upcomingOpen(task, today, days) : isUnscheduled(task) ? 1 : 0],
  });
}

interface AgendaItem {
  source: Task;
  task: Task;
  day: DayKey;
  at: string;
}

/** Today's open occurrences of the list tasks with a time, by that time. */
function patchedAgenda(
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

export function TodayAside(props: TodayAsideProps) {
  const { tasks, today, locale, copy } = props;
  const texts = workspaceTexts(locale);
  const counts = useTodayCounts(tasks, today);
  const rangeDays = props.range === 'week' ? 7 : props.range === 'month' ? 30 : 0;
  const [thirdValue] = usePatched(patchedThirdCount, tasks, today, rangeDays).totals;
  const third = {
    value: thirdValue,
    label: rangeDays > 0 ? `${copy.upcoming} (${rangeDays}d)` : copy.unscheduled,
  };
  const agenda = itemsBetween(usePatched(patchedAgenda, tasks, today), 0, AGENDA_LIMIT);

  return (
    <aside className="tw-today-aside">
      <div className="tw-kpi-strip">
        <div className="tw-kpi-card">
          <strong>{counts.left}</strong>
          <span>{texts.left}</span>
        </div>
        <div className="tw-kpi-card">
          <strong>{counts.done}</strong>
          <span>{texts.done}</span>
        </div>
        <div className="tw-kpi-card">
          <strong>{third.value}</strong>
          <span>{third.label}</span>
        </div>
      </div>
      <div className="tw-shortcut-chips">
        <button
          type="button"
          className="tw-shortcut-chip"
          aria-pressed={props.memosOn}
          onClick={props.onMemos}
        >
          <NotebookPen size={14} aria-hidden="true" />
          {texts.memos}
        </button>
        {props.onQuickNavigate && props.showExpenses && (
          <button
            type="button"
            className="tw-shortcut-chip"
            onClick={() => props.onQuickNavigate?.('expenses')}
          >
            <Wallet size={14} aria-hidden="true" />
            {texts.expenses}
          </button>
        )}
        {props.onQuickNavigate && props.showDiary && (
          <button type="button" className="tw-shortcut-chip" onClick={() => props.onQuickNavigate?.('moods')}>
            <BookOpen size={14} aria-hidden="true" />
            {texts.diary}
          </button>
        )}
      </div>
      <section className="tw-today-agenda-card" aria-label={copy.dayAgenda}>
        <h2>{copy.dayAgenda}</h2>
        {agenda.length === 0 ? (
          <p className="tw-agenda-empty">{copy.noAgenda}</p>
        ) : (
          <div className="tw-today-agenda-list">
            {agenda.map(({ source, task, day }) => (
              <button
                key={`${source.id}|${day}`}
                type="button"
                className="tw-today-agenda-item"
                onClick={() => props.onOpen(source, day)}
              >
                <span className="tw-today-agenda-time">
                  {timeRangeLabel(task, locale, props.timeFormat) || copy.allDay}
                </span>
                <span className="tw-today-agenda-title">{task.title}</span>
              </button>
            ))}
          </div>
        )}
      </section>
    </aside>
  );
}
