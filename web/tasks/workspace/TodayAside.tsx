// The today page's side column: three counters, the shortcut chips and the
// day agenda of today's timed tasks.

import { BookOpen, NotebookPen, Wallet } from 'lucide-react';
import { type DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import { itemsBetween } from '../../model/taskListChange';
import { usePatched } from '../../shell/store';
import type { TaskWorkspaceCopy } from '../copy';
import { timeRangeLabel, type TimeFormat } from '../forms';
import { workspaceTexts } from './texts';
import { patchedAgenda, patchedThirdCount } from './todayFacts';
import { useTodayCounts } from './useTodayCounts';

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
