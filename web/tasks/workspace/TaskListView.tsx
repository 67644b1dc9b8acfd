// The page's list as far as it is shown: the empty state, the goal cards or the grouped task rows
// (with today's move buttons and the selection's check boxes), and the button that shows more.

import { memo, useLayoutEffect, useMemo, useRef, type ReactNode } from 'react';
import { isOverdue } from '../../model/agenda';
import type { TimeFormat } from '../forms/taskLabels';
import type { TaskWorkspaceCopy } from '../copy';
import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import { translate } from '../../i18n';
import { GoalCard, LoadMore, TaskRow, type GoalCardSave } from '../items';
import type { TaskListEntry } from '../lists';
import { TaskListEmptyState } from './TaskListEmptyState';
import { pageTitle } from './WorkspaceHeader';
import { entryKey } from './workspaceView';
import type { TaskWorkspacePageProps } from './taskWorkspaceTypes';
import type { BulkSelection } from './useBulkSelection';
import type { TaskPageFrame } from './useTaskPageFrame';
import type { TodayOrder } from './useTodayOrder';
import type { WorkspaceView } from './useWorkspaceView';

export interface TaskListViewProps {
  frame: TaskPageFrame;
  shown: WorkspaceView;
  /** how many rows are shown, and showing more */
  visibleCount: number;
  onMore: () => void;
  /** the goals page's entries, worked out once for the page */
  goalEntries: readonly TaskListEntry[];
  filtering: boolean;
  /** the today list's count of tasks without a date, which its empty state offers */
  unscheduledCount: number;
  order: TodayOrder;
  selection: BulkSelection;
  newButton: ReactNode;
  onClearFilters: () => void;
  onChooseFilter: (filter: string) => void;
  onOpen: (task: Task, day: DayKey | undefined) => void;
  /** a row's completion, which keeps the keyboard focus on the list */
  onToggleRow: (task: Task, day?: DayKey) => void;
  actions: Pick<TaskWorkspacePageProps, 'onSave' | 'onToggle' | 'onFocus'>;
}

/** What a row calls back: the list's handlers as of its last render, behind functions that stay the same. */
interface RowCalls {
  open: (task: Task, day: DayKey | undefined) => void;
  toggle: (task: Task, day?: DayKey) => void;
  focus: (task: Task) => void;
  select: (id: string) => void;
  move: (position: number, delta: -1 | 1) => void;
}

interface ListRowProps {
  entry: TaskListEntry;
  showDate: boolean;
  overdue: boolean;
  copy: TaskWorkspaceCopy;
  locale: string;
  timeFormat: TimeFormat;
  selecting: boolean;
  selected: boolean;
  /** the row's place in today's manual order, -1 when it has none */
  position: number;
  last: boolean;
  orderSaving: boolean;
  calls: RowCalls;
}

/**
 * One row of the list, drawn again only when what it shows changed: a change of one task then
 * renders that task's rows, not every row the page shows.
 */
const ListRow = memo(function ListRow({
  entry,
  showDate,
  overdue,
  copy,
  locale,
  timeFormat,
  selecting,
  selected,
  position,
  last,
  orderSaving,
  calls,
}: ListRowProps) {
  const shownTask = entry.projection ?? entry.task;
  const up = translate(locale, 'todayOrder.moveUp', 'Move up');
  const down = translate(locale, 'todayOrder.moveDown', 'Move down');
  // The move buttons sit inside the row's list item, so they are read with the task they move.
  const orderActions =
    position === -1 ? undefined : (
      <>
        <button
          type="button"
          className="tw-icon"
          aria-label={`${up}: ${shownTask.title}`}
          title={up}
          disabled={position === 0 || orderSaving}
          onClick={() => calls.move(position, -1)}
        >
          ↑
        </button>
        <button
          type="button"
          className="tw-icon"
          aria-label={`${down}: ${shownTask.title}`}
          title={down}
          disabled={last || orderSaving}
          onClick={() => calls.move(position, 1)}
        >
          ↓
        </button>
      </>
    );
  return (
    <TaskRow
      task={entry.task}
      date={entry.date}
      projection={entry.projection}
      displayDate={entry.displayDate}
      timing={entry.timing}
      copy={copy}
      locale={locale}
      showDate={showDate}
      overdue={overdue}
      timeFormat={timeFormat}
      selecting={selecting}
      selected={selected}
      onSelect={() => calls.select(entry.task.id)}
      onOpen={calls.open}
      onToggle={calls.toggle}
      onFocus={calls.focus}
      actions={orderActions}
    />
  );
});

export function TaskListView({
  frame,
  shown,
  visibleCount,
  onMore,
  goalEntries,
  filtering,
  unscheduledCount,
  order,
  selection,
  newButton,
  onClearFilters,
  onChooseFilter,
  onOpen,
  onToggleRow,
  actions: { onSave, onToggle, onFocus },
}: TaskListViewProps) {
  const { page, locale, copy, today, preferences } = frame;
  const { view, pending, todayList } = shown;
  const { ordering, openKeys } = order;

  const handlers: RowCalls = {
    open: onOpen,
    toggle: onToggleRow,
    focus: onFocus,
    select: selection.toggleTask,
    move: order.move,
  };
  const latest = useRef(handlers);
  // Rows call back only after the render they were drawn in has been committed.
  useLayoutEffect(() => {
    latest.current = handlers;
  });
  const calls = useMemo<RowCalls>(
    () => ({
      open: (task, day) => latest.current.open(task, day),
      toggle: (task, day) => latest.current.toggle(task, day),
      focus: (task) => latest.current.focus(task),
      select: (id) => latest.current.select(id),
      move: (position, delta) => latest.current.move(position, delta),
    }),
    [],
  );

  const groups = view.groupsUpTo(visibleCount);
  const shownCount =
    page === 'goals'
      ? Math.min(goalEntries.length, visibleCount)
      : groups.reduce((n, g) => n + g.entries.length, 0);
  const hiddenCount = view.count - shownCount;

  const onGoalSave: GoalCardSave = async (task, scope, day, options) => {
    await onSave(task, scope === 'series' ? 'all' : scope, day, options);
  };

  const row = (entry: TaskListEntry, group: { key: string; tone?: string; datedLabel?: boolean }) => {
    const showDate = pending || !(group.datedLabel || group.key === 'today' || group.key === 'done');
    const overdue = entry.timing
      ? entry.timing.state === 'overdue'
      : group.tone === 'overdue' || isOverdue(entry.task, today);
    const key = `${entry.task.id}|${entry.date ?? ''}`;
    const position = ordering ? openKeys.indexOf(entryKey(entry)) : -1;
    return (
      <ListRow
        key={key}
        entry={entry}
        showDate={showDate}
        overdue={overdue}
        copy={copy}
        locale={locale}
        timeFormat={preferences.timeFormat}
        selecting={selection.selecting && selection.selectableIds.has(entry.task.id)}
        selected={selection.selectedIds.has(entry.task.id)}
        position={position}
        last={position === openKeys.length - 1}
        orderSaving={order.saving}
        calls={calls}
      />
    );
  };

  let emptyHeading = copy.empty;
  if (filtering)
    emptyHeading = pending ? translate(locale, 'allTodos.noResults', copy.noResults) : copy.noResults;
  else if (pending) emptyHeading = translate(locale, 'allTodos.emptyTitle', copy.empty);
  else if (page === 'goals') emptyHeading = copy.emptyGoals;
  else if (todayList) emptyHeading = copy.emptyToday;

  const list =
    view.count === 0 ? (
      <TaskListEmptyState mood={filtering ? 'thinking' : 'happy'} heading={emptyHeading}>
        {filtering ? (
          <button type="button" className="tw-secondary" onClick={onClearFilters}>
            {copy.clearFilters}
          </button>
        ) : (
          <>
            {newButton}
            {todayList && unscheduledCount > 0 && (
              <button type="button" className="tw-text-button" onClick={() => onChooseFilter('unscheduled')}>
                {copy.viewUnscheduled.replace('{count}', String(unscheduledCount))}
              </button>
            )}
          </>
        )}
      </TaskListEmptyState>
    ) : page === 'goals' ? (
      <div className="tw-goals-grid">
        {goalEntries.slice(0, visibleCount).map((entry) => (
          <GoalCard
            key={`${entry.task.id}|${entry.date ?? ''}`}
            task={entry.task}
            date={entry.date}
            today={today}
            copy={copy}
            locale={locale}
            onOpen={onOpen}
            onSave={onGoalSave}
            onToggle={onToggle}
          />
        ))}
      </div>
    ) : (
      <div className="tw-task-groups">
        {groups.map((group) => (
          <section
            key={group.key}
            className={`tw-task-group${group.tone ? ` tw-task-group--${group.tone}` : ''}`}
            aria-label={group.label ?? pageTitle(frame, pending)}
          >
            {group.label && (
              <h2 className="tw-group-heading">
                {group.label} <span className="tw-group-count">{group.total}</span>
              </h2>
            )}
            <div className="tw-task-list" role="list">
              {group.entries.map((entry) => row(entry, group))}
            </div>
          </section>
        ))}
      </div>
    );

  return (
    <>
      {list}
      {hiddenCount > 0 && <LoadMore copy={copy} hidden={hiddenCount} onMore={onMore} />}
    </>
  );
}
