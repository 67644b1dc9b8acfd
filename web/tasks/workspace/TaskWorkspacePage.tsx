// The body of the four task pages: today, calendar, goals and history. It
// filters and orders the owner's tasks for the page, shows them as grouped
// rows or goal cards (the calendar on the calendar page), keeps today's manual
// order, offers bulk deletion and opens the editor. It changes nothing itself:
// every change leaves through the callbacks it is given.
// It composes: its state lives in one hook per concern (useTaskPageFrame says how), and each
// part of the page is a view given the slices it reads.

import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTabPanel } from '../../shell/kit';
import { TaskCalendar } from '../calendar';
import { isUnscheduled } from '../lists';
import { FilterSegments } from './FilterSegments';
import { GoalSummary, GoalsTabs } from './GoalsHeader';
import { HistoryRange } from './HistoryRange';
import { SelectionBar } from './SelectionBar';
import { TaskListView } from './TaskListView';
import { TodayAside } from './TodayAside';
import { isListTask } from './workspaceView';
import type { TaskWorkspacePageProps } from './taskWorkspaceTypes';
import { NewTaskButton, WorkspaceHeader } from './WorkspaceHeader';
import { WorkspaceEditor, isInspector } from './WorkspaceEditor';
import { WorkspaceToolbar } from './WorkspaceToolbar';
import { useBulkSelection } from './useBulkSelection';
import { useCalendarPosition } from './useCalendarPosition';
import { useCategoryChoices } from './useCategoryChoices';
import { useTaskDeleteFocus } from './useDeleteFocus';
import { useEditorTarget } from './useEditorTarget';
import { useKeptRowFocus } from './useKeptRowFocus';
import { useListNarrowing } from './useListNarrowing';
import { useTaskPageFrame } from './useTaskPageFrame';
import { useTodayOrder } from './useTodayOrder';
import { useViewChoice } from './useViewChoice';
import { useWorkspaceCommands } from './useWorkspaceCommands';
import { useWorkspaceView } from './useWorkspaceView';

// The types stay importable from the page itself.
export type { TaskWorkspacePageProps, UiPreferences } from './taskWorkspaceTypes';

export function TaskWorkspacePage(props: TaskWorkspacePageProps) {
  const { tasks, page, onDelete, onDeleteMany } = props;
  const workspaceRef = useRef<HTMLDivElement>(null);
  const deleteFocus = useTaskDeleteFocus(workspaceRef);
  const deleteTask: TaskWorkspacePageProps['onDelete'] = (task, scope, day) =>
    deleteFocus.deleting([task], day, () => onDelete(task, scope, day));
  const deleteMany =
    onDeleteMany &&
    ((chosen: Parameters<typeof onDeleteMany>[0]) =>
      deleteFocus.deleting(chosen, undefined, () => onDeleteMany(chosen)));

  const frame = useTaskPageFrame(props);
  const { locale, copy, today, preferences, sections } = frame;
  const narrowing = useListNarrowing();
  const choice = useViewChoice(page);
  const calendar = useCalendarPosition(today);
  const categories = useCategoryChoices(tasks, props.categories, props.categoryParents, locale);
  const shown = useWorkspaceView(tasks, props.todayOrderIds, frame, narrowing, choice, categories.parents);
  const { view, pending, todayList } = shown;
  // A failed save of today's order or a failed bulk delete.
  const [error, setError] = useState('');
  const selection = useBulkSelection(frame, view, deleteMany, setError);
  const order = useTodayOrder({
    frame,
    shown,
    filtering: narrowing.filtering,
    selecting: selection.selecting,
    onTodayOrderChange: props.onTodayOrderChange,
    setError,
  });
  const commands = useWorkspaceCommands(page, narrowing, choice, selection, order);
  const editor = useEditorTarget({
    tasks,
    today,
    page,
    calendarDate: calendar.date,
    draft: props.newTaskDraft,
    searchRef: narrowing.searchRef,
  });
  const { tabProps: goalsTabProps, panel: goalsPanel } = useTabPanel(choice.goalsTab);
  const toggleFromRow = useKeptRowFocus(workspaceRef, tasks, props.onToggle);
  // A delete's focus waits while an editor still holds the page; it closes a render after deleting.
  useLayoutEffect(() => {
    if (editor.target === null) deleteFocus.settle();
  });

  const calendarTasks = useMemo(
    () => (page === 'calendar' ? view.entries().map((entry) => entry.task) : []),
    [page, view],
  );
  // Only an empty today list offers the tasks without a date.
  const unscheduledCount = useMemo(
    () =>
      todayList && view.count === 0
        ? tasks.filter((task) => isListTask(task) && isUnscheduled(task)).length
        : 0,
    [todayList, view.count, tasks],
  );
  const filtering = narrowing.filtering;
  const showAside = page === 'today' && !pending && !filtering;
  const goalEntries = page === 'goals' ? view.entries() : [];
  const habitsOffered =
    page === 'goals' &&
    props.habitsPanel !== undefined &&
    (sections.habits !== false || sections.wishlist !== false);
  const habitsShown = habitsOffered && choice.goalsTab === 'habits';

  const newButton = <NewTaskButton frame={frame} onNew={editor.openNew} />;
  const list = (
    <TaskListView
      frame={frame}
      shown={shown}
      visibleCount={choice.visibleCount}
      onMore={choice.showMore}
      goalEntries={goalEntries}
      filtering={filtering}
      unscheduledCount={unscheduledCount}
      order={order}
      selection={selection}
      newButton={newButton}
      onClearFilters={commands.clearFilters}
      onChooseFilter={commands.chooseFilter}
      onOpen={editor.openExisting}
      onToggleRow={toggleFromRow}
      actions={props}
    />
  );
  const editorView = <WorkspaceEditor editor={editor} frame={frame} props={props} onDelete={deleteTask} />;
  const inspectorOpen = isInspector(editor, frame);

  const body = (
    <div ref={workspaceRef} className="tw-workspace" data-page={page}>
      <WorkspaceHeader
        frame={frame}
        shown={shown}
        tasks={tasks}
        toolbar={props.toolbar}
        newButton={newButton}
      />

      {habitsOffered && (
        <GoalsTabs
          locale={locale}
          copy={copy}
          tab={choice.goalsTab}
          onTab={choice.setGoalsTab}
          tabProps={goalsTabProps}
        />
      )}

      {habitsShown ? (
        <div {...goalsPanel}>{props.habitsPanel}</div>
      ) : (
        // With the habits tab beside it, the goal list is the goals tab's panel.
        <div {...(habitsOffered ? goalsPanel : {})}>
          {page === 'goals' && (
            <GoalSummary copy={copy} entries={goalEntries} showCount={choice.filter === 'ongoing'} />
          )}

          <WorkspaceToolbar
            frame={frame}
            narrowing={narrowing}
            categories={categories}
            shown={shown}
            order={order}
            selection={selection}
            commands={commands}
            resetPaging={choice.resetPaging}
          />

          {page === 'history' && (
            <HistoryRange copy={copy} narrowing={narrowing} resetPaging={choice.resetPaging} />
          )}

          {page !== 'calendar' && (
            <FilterSegments
              frame={frame}
              choice={choice}
              count={view.count}
              onChoose={commands.chooseFilter}
            />
          )}

          {selection.selecting && selection.canSelect && <SelectionBar copy={copy} selection={selection} />}

          {error && (
            <p className="tw-error" role="alert">
              {error}
            </p>
          )}

          {page === 'calendar' ? (
            <TaskCalendar
              tasks={calendarTasks}
              date={calendar.date}
              mode={calendar.mode}
              locale={locale}
              copy={copy}
              lunarPreference={props.calendarLunarDates}
              periodMarkers={props.periodMarkers}
              weekStart={preferences.weekStart ?? 'monday'}
              timeFormat={preferences.timeFormat}
              showDiary={sections.diary !== false}
              diaryPanel={props.diaryPanel}
              onDate={calendar.setDate}
              onMode={calendar.setMode}
              onOpen={editor.openExisting}
              onToggle={props.onToggle}
              onFocus={props.onFocus}
              onCreate={editor.openNew}
            />
          ) : showAside ? (
            <div className="tw-today-split">
              <div className="tw-today-main">{list}</div>
              <TodayAside
                tasks={tasks}
                today={today}
                locale={locale}
                copy={copy}
                range={preferences.homeRecentRange}
                memosOn={choice.memosOn}
                onMemos={choice.toggleMemos}
                showExpenses={sections.expenses !== false}
                showDiary={sections.diary !== false}
                onQuickNavigate={props.onQuickNavigate}
                timeFormat={preferences.timeFormat}
                onOpen={editor.openExisting}
              />
            </div>
          ) : (
            list
          )}
        </div>
      )}
      {!inspectorOpen && editorView}
    </div>
  );

  // One wrapper whether or not the inspector stands beside the page: re-parenting the page would
  // rebuild it, and the keyboard focus on the row that opened the inspector would fall to the body.
  return (
    <div className="tw-shell-split">
      {body}
      {inspectorOpen && editorView}
    </div>
  );
}
