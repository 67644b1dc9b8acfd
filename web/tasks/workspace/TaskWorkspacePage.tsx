// The body of the four task pages: today, calendar, goals and history. It
// filters and orders the owner's tasks for the page, shows them as grouped
// rows or goal cards (the calendar on the calendar page), keeps today's manual
// order, offers bulk deletion and opens the editor. It changes nothing itself:
// every change leaves through the callbacks it is given.
// Its state lives in useTaskWorkspace.

import { Plus, Search, X } from 'lucide-react';
import { Suspense, useLayoutEffect, useMemo, useRef } from 'react';
import { isOverdue } from '../../model/agenda';
import { goalPercent } from '../../model/occurrences';
import { shortcutAccelerator, shortcutLabel } from '../../shell/bridge';
import { localizeZh, translate } from '../../shell/i18n';
import { TaskCalendar } from '../calendar';
import { dayLabel } from '../forms';
import { GoalCard, LoadMore, TaskRow, type GoalCardSave } from '../items';
import { editorTaskFor, isUnscheduled, type OpenSort, type TaskListEntry } from '../lists';
import { TaskListEmptyState } from './TaskListEmptyState';
import { TodayAside } from './TodayAside';
import tabStyles from './GoalsTabs.module.css';
import { entryKey, PAGE_SIZE, pageGroups } from './workspaceView';
import type { TaskWorkspacePageProps } from './taskWorkspaceTypes';
import { useTaskWorkspace } from './useTaskWorkspace';
import { useKeptRowFocus } from './useKeptRowFocus';
import { useTaskDeleteFocus } from './useDeleteFocus';
import { DayProgress } from './DayProgress';
import { retryingLazy, useFitInView, useTabPanel } from '../../shell/kit';

/**
 * The editor loads when a task is first opened, not with the list: the today page paints without
 * it. An open request made before it has arrived (a row, Ctrl+N, a reminder, the tray) stays in the
 * page's state and shows the editor once its code is there.
 */
const TaskEditor = retryingLazy(() => import('../editor').then((module) => module.TaskEditor));

// The types stay importable from the page itself.
export type { TaskWorkspacePageProps, UiPreferences } from './taskWorkspaceTypes';

export function TaskWorkspacePage(props: TaskWorkspacePageProps) {
  const workspaceRef = useRef<HTMLDivElement>(null);
  const deleteFocus = useTaskDeleteFocus(workspaceRef);
  const { onDelete, onDeleteMany } = props;
  const deleteTask: TaskWorkspacePageProps['onDelete'] = (task, scope, day) =>
    deleteFocus.deleting([task], day, () => onDelete(task, scope, day));
  const deleteMany =
    onDeleteMany &&
    ((tasks: Parameters<typeof onDeleteMany>[0]) =>
      deleteFocus.deleting(tasks, undefined, () => onDeleteMany(tasks)));
  const {
    locale,
    page,
    uiPreferences,
    copy,
    today,
    query,
    setQuery,
    category,
    setCategory,
    filter,
    sort,
    setSort,
    calendarDate,
    setCalendarDate,
    calendarMode,
    setCalendarMode,
    editor,
    setEditor,
    selectedIds,
    setSelectedIds,
    selecting,
    setSelecting,
    visibleCount,
    setVisibleCount,
    from,
    setFrom,
    until,
    setUntil,
    setReordering,
    orderSaving,
    error,
    memosOn,
    setMemosOn,
    goalsTab,
    setGoalsTab,
    wide,
    searchRef,
    listTasks,
    choices,
    categoryLabel,
    pending,
    storedOrder,
    view,
    filtering,
    resetPaging,
    openNew,
    openExisting,
    todayList,
    canReorder,
    open,
    openKeys,
    ordering,
    saveOrder,
    move,
    canSelect,
    selectable,
    selectableIds,
    selectedCount,
    deleteSelected,
    clearFilters,
    chooseFilter,
    filters,
    sections,
    habitsOffered,
    habitsShown,
    title,
    newLabel,
  } = useTaskWorkspace({ ...props, onDeleteMany: deleteMany });
  const fitInspector = useFitInView<HTMLElement>();
  const { tabProps: goalsTabProps, panel: goalsPanel } = useTabPanel(goalsTab);
  const toggleFromRow = useKeptRowFocus(workspaceRef, props.tasks, props.onToggle);
  // A delete's focus waits while an editor still holds the page; it closes a render after deleting.
  useLayoutEffect(() => {
    if (editor === null) deleteFocus.settle();
  });

  const newButton = (
    <button
      type="button"
      className="tw-primary"
      title={shortcutLabel('n')}
      aria-keyshortcuts={shortcutAccelerator('n')}
      onClick={openNew}
    >
      <Plus size={16} aria-hidden="true" />
      {newLabel}
    </button>
  );

  const calendarTasks = useMemo(() => view.entries.map((entry) => entry.task), [view.entries]);
  const unscheduledCount = useMemo(() => listTasks.filter(isUnscheduled).length, [listTasks]);
  const showAside = page === 'today' && !pending && !filtering;
  const goalEntries = page === 'goals' ? view.entries : [];
  const goalPercents = goalEntries
    .map((entry) => goalPercent(editorTaskFor(entry.task)))
    .filter((value): value is number => value !== null);
  const goalAverage =
    goalPercents.length > 0
      ? Math.round(goalPercents.reduce((sum, value) => sum + value, 0) / goalPercents.length)
      : null;

  const groups = pageGroups(view.groups, visibleCount);
  const shownCount =
    page === 'goals'
      ? Math.min(goalEntries.length, visibleCount)
      : groups.reduce((n, g) => n + g.entries.length, 0);
  const hiddenCount = view.entries.length - shownCount;

  const onGoalSave: GoalCardSave = async (task, scope, day, options) => {
    await props.onSave(task, scope === 'series' ? 'all' : scope, day, options);
  };

  const row = (entry: TaskListEntry, group: { key: string; tone?: string; datedLabel?: boolean }) => {
    const showDate = pending || !(group.datedLabel || group.key === 'today' || group.key === 'done');
    const overdue = entry.timing
      ? entry.timing.state === 'overdue'
      : group.tone === 'overdue' || isOverdue(entry.task, today);
    const key = `${entry.task.id}|${entry.date ?? ''}`;
    const position = ordering ? openKeys.indexOf(entryKey(entry)) : -1;
    const shown = entry.projection ?? entry.task;
    const up = translate(locale, 'todayOrder.moveUp', 'Move up');
    const down = translate(locale, 'todayOrder.moveDown', 'Move down');
    // The move buttons sit inside the row's list item, so they are read with the task they move.
    const orderActions =
      position === -1 ? undefined : (
        <>
          <button
            type="button"
            className="tw-icon"
            aria-label={`${up}: ${shown.title}`}
            title={up}
            disabled={position === 0 || orderSaving}
            onClick={() => move(position, -1)}
          >
            ↑
          </button>
          <button
            type="button"
            className="tw-icon"
            aria-label={`${down}: ${shown.title}`}
            title={down}
            disabled={position === openKeys.length - 1 || orderSaving}
            onClick={() => move(position, 1)}
          >
            ↓
          </button>
        </>
      );
    return (
      <TaskRow
        key={key}
        task={entry.task}
        date={entry.date}
        projection={entry.projection}
        displayDate={entry.displayDate}
        timing={entry.timing}
        copy={copy}
        locale={locale}
        showDate={showDate}
        overdue={overdue}
        timeFormat={uiPreferences.timeFormat}
        selecting={selecting && selectableIds.has(entry.task.id)}
        selected={selectedIds.has(entry.task.id)}
        onSelect={() =>
          setSelectedIds((current) => {
            const next = new Set(current);
            if (next.has(entry.task.id)) next.delete(entry.task.id);
            else next.add(entry.task.id);
            return next;
          })
        }
        onOpen={openExisting}
        onToggle={toggleFromRow}
        onFocus={props.onFocus}
        actions={orderActions}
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
    view.entries.length === 0 ? (
      <TaskListEmptyState mood={filtering ? 'thinking' : 'happy'} heading={emptyHeading}>
        {filtering ? (
          <button type="button" className="tw-secondary" onClick={clearFilters}>
            {copy.clearFilters}
          </button>
        ) : (
          <>
            {newButton}
            {todayList && unscheduledCount > 0 && (
              <button type="button" className="tw-text-button" onClick={() => chooseFilter('unscheduled')}>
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
            onOpen={openExisting}
            onSave={onGoalSave}
            onToggle={props.onToggle}
          />
        ))}
      </div>
    ) : (
      <div className="tw-task-groups">
        {groups.map((group) => (
          <section
            key={group.key}
            className={`tw-task-group${group.tone ? ` tw-task-group--${group.tone}` : ''}`}
            aria-label={group.label ?? title}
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

  const editorView =
    editor &&
    (() => {
      const inspector = !editor.isNew && wide;
      const node = (
        <TaskEditor
          key={`${editor.task.id}|${editor.date ?? ''}`}
          task={editor.task}
          seriesTask={editor.series}
          isNew={editor.isNew}
          date={editor.date}
          modal={!inspector}
          copy={copy}
          locale={locale}
          capture={editor.isNew ? props.capture : undefined}
          categories={props.categories}
          categoryParents={props.categoryParents}
          initialDraft={editor.draft}
          incomingDraft={editor.isNew ? props.newTaskDraft : undefined}
          onDraftChange={props.onDraftChange}
          renderExtras={props.renderExtras}
          reminders={props.reminders}
          onSave={(task, scope, day, options) =>
            props.onSave(task, scope, day, editor.isNew ? { ...options, newTask: true } : options)
          }
          onDelete={deleteTask}
          onToggle={props.onToggle}
          onFocus={props.onFocus}
          onClose={() => setEditor(null)}
        />
      );
      return inspector ? (
        <aside ref={fitInspector} className="tw-inspector" aria-label={copy.taskDetails}>
          <Suspense fallback={null}>{node}</Suspense>
        </aside>
      ) : (
        <Suspense fallback={null}>{node}</Suspense>
      );
    })();
  const inspectorOpen = editor !== null && !editor.isNew && wide;

  const body = (
    <div ref={workspaceRef} className="tw-workspace" data-page={page}>
      <header className="tw-heading">
        <div>
          {page === 'today' && !pending && <p className="tw-eyebrow">{dayLabel(today, locale, true)}</p>}
          <h1>{title}</h1>
          {pending && view.totalCount !== undefined && (
            <p className="tw-subtitle">
              {translate(locale, 'allTodos.summary', '{count} open · {soon} coming up')
                .replace('{count}', String(view.totalCount))
                .replace('{soon}', String(view.soonCount ?? 0))}
            </p>
          )}
        </div>
        <div className="tw-heading-actions">
          {page === 'today' && !pending && <DayProgress tasks={listTasks} today={today} copy={copy} />}
          {props.toolbar}
          {newButton}
        </div>
      </header>

      {habitsOffered && (
        <div className={`space-selector ${tabStyles.tabs}`} role="tablist" aria-label={copy.goals}>
          {(
            [
              ['goals', copy.goals],
              ['habits', /^zh/i.test(locale) ? localizeZh(locale, '習慣與心願') : 'Habits & Wishlist'],
            ] as const
          ).map(([id, label]) => (
            <button
              key={id}
              type="button"
              {...goalsTabProps(id)}
              className={goalsTab === id ? 'is-active' : undefined}
              onClick={() => setGoalsTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
      )}

      {habitsShown ? (
        <div {...goalsPanel}>{props.habitsPanel}</div>
      ) : (
        // With the habits tab beside it, the goal list is the goals tab's panel.
        <div {...(habitsOffered ? goalsPanel : {})}>
          {page === 'goals' && goalAverage !== null && (
            <div className="tw-goal-summary">
              <span>{copy.goalSummary}</span>
              <strong>{goalAverage}%</strong>
              <progress max={100} value={goalAverage} aria-label={copy.goalSummary} />
              {filter === 'ongoing' && (
                <span className="tw-goal-count">
                  {copy.goalCount.replace('{count}', String(goalEntries.length))}
                </span>
              )}
            </div>
          )}

          <div className="tw-toolbar">
            <div className="tw-search">
              <Search size={16} aria-hidden="true" />
              <input
                ref={searchRef}
                type="search"
                value={query}
                aria-label={
                  pending ? translate(locale, 'allTodos.searchPlaceholder', copy.search) : copy.search
                }
                placeholder={
                  pending ? translate(locale, 'allTodos.searchPlaceholder', copy.search) : copy.search
                }
                onChange={(event) => {
                  setQuery(event.target.value);
                  resetPaging();
                }}
                onKeyDown={(event) => {
                  if (event.key === 'Escape' && query !== '') {
                    event.preventDefault();
                    event.stopPropagation();
                    event.nativeEvent.stopImmediatePropagation();
                    setQuery('');
                    resetPaging();
                  }
                }}
              />
              {query !== '' && (
                <button
                  type="button"
                  aria-label={translate(locale, 'allTodos.clearSearch', 'Clear search')}
                  onClick={() => {
                    setQuery('');
                    resetPaging();
                    searchRef.current?.focus();
                  }}
                >
                  <X size={14} aria-hidden="true" />
                </button>
              )}
            </div>
            {(choices.length > 0 || category !== '') && (
              <select
                aria-label={copy.category}
                value={category}
                onChange={(event) => {
                  setCategory(event.target.value);
                  resetPaging();
                }}
              >
                <option value="">{copy.allCategories}</option>
                {choices.map((name) => (
                  <option key={name} value={name}>
                    {categoryLabel(name)}
                  </option>
                ))}
              </select>
            )}
            {pending && (
              <select
                aria-label={translate(locale, 'allTodos.sortLabel', 'Sort')}
                value={sort}
                onChange={(event) => {
                  setSort(event.target.value as OpenSort);
                  resetPaging();
                }}
              >
                <option value="deadline">{translate(locale, 'allTodos.sortDeadline', 'By date')}</option>
                <option value="name">{translate(locale, 'allTodos.sortName', 'By name')}</option>
                <option value="createdAt">
                  {translate(locale, 'allTodos.sortCreatedAt', 'Newest first')}
                </option>
              </select>
            )}
            {canReorder && open.length > 1 && (
              <button
                type="button"
                className="tw-secondary"
                aria-pressed={ordering}
                onClick={() => setReordering((value) => !value)}
              >
                {ordering ? copy.complete : translate(locale, 'todayOrder.adjust', 'Reorder')}
              </button>
            )}
            {ordering && storedOrder && (
              <button
                type="button"
                className="tw-text-button"
                disabled={orderSaving}
                onClick={() => void saveOrder(null)}
              >
                {translate(locale, 'todayOrder.reset', 'Restore automatic order')}
              </button>
            )}
            {filtering && (
              <button type="button" className="tw-text-button tw-clear-filters" onClick={clearFilters}>
                {copy.clearFilters}
              </button>
            )}
            {canSelect && page !== 'goals' && (
              <button
                type="button"
                className="tw-text-button tw-select-toggle"
                aria-pressed={selecting}
                onClick={() => {
                  setSelecting((value) => !value);
                  setSelectedIds(new Set());
                  setReordering(false);
                }}
              >
                {selecting ? copy.cancel : copy.selectTasks}
              </button>
            )}
          </div>

          {page === 'history' && (
            <div className="tw-history-range">
              <label className="tw-field">
                <span>{copy.from}</span>
                <input
                  type="date"
                  value={from}
                  max={until || undefined}
                  onChange={(event) => {
                    setFrom(event.target.value);
                    resetPaging();
                  }}
                />
              </label>
              <label className="tw-field">
                <span>{copy.until}</span>
                <input
                  type="date"
                  value={until}
                  min={from || undefined}
                  onChange={(event) => {
                    setUntil(event.target.value);
                    resetPaging();
                  }}
                />
              </label>
            </div>
          )}

          {page !== 'calendar' && (
            <div className="tw-view-toolbar">
              <div className="tw-segments" role="group" aria-label={copy.filterGroup}>
                {filters.map(([value, label]) => (
                  <button
                    key={value}
                    type="button"
                    aria-pressed={!memosOn && filter === value}
                    onClick={() => chooseFilter(value)}
                  >
                    {label}
                  </button>
                ))}
              </div>
              <span className="tw-result-count">
                {copy.taskCount.replace('{count}', String(view.entries.length))}
              </span>
            </div>
          )}

          {selecting && canSelect && (
            <div className="tw-selection" role="region" aria-label={copy.selectTasks}>
              <span>
                {selectedCount} / {selectable.length}
              </span>
              <button
                type="button"
                className="tw-text-button"
                onClick={() =>
                  setSelectedIds(selectedCount === selectable.length ? new Set() : new Set(selectableIds))
                }
              >
                {copy.selectAll}
              </button>
              <button
                type="button"
                className="tw-danger-button"
                disabled={selectedCount === 0}
                onClick={() => void deleteSelected()}
              >
                {copy.deleteSelected}
              </button>
            </div>
          )}

          {error && (
            <p className="tw-error" role="alert">
              {error}
            </p>
          )}

          {page === 'calendar' ? (
            <TaskCalendar
              tasks={calendarTasks}
              date={calendarDate}
              mode={calendarMode}
              locale={locale}
              copy={copy}
              lunarPreference={props.calendarLunarDates}
              periodMarkers={props.periodMarkers}
              weekStart={uiPreferences.weekStart ?? 'monday'}
              timeFormat={uiPreferences.timeFormat}
              showDiary={sections.diary !== false}
              diaryPanel={props.diaryPanel}
              onDate={setCalendarDate}
              onMode={setCalendarMode}
              onOpen={openExisting}
              onToggle={props.onToggle}
              onFocus={props.onFocus}
              onCreate={openNew}
            />
          ) : showAside ? (
            <div className="tw-today-split">
              <div className="tw-today-main">
                {list}
                {hiddenCount > 0 && (
                  <LoadMore
                    copy={copy}
                    hidden={hiddenCount}
                    onMore={() => setVisibleCount((n) => n + PAGE_SIZE)}
                  />
                )}
              </div>
              <TodayAside
                tasks={listTasks}
                today={today}
                locale={locale}
                copy={copy}
                range={uiPreferences.homeRecentRange}
                memosOn={memosOn}
                onMemos={() => {
                  setMemosOn((value) => !value);
                  resetPaging();
                }}
                showExpenses={uiPreferences.sectionVisibility?.expenses !== false}
                showDiary={uiPreferences.sectionVisibility?.diary !== false}
                onQuickNavigate={props.onQuickNavigate}
                timeFormat={uiPreferences.timeFormat}
                onOpen={openExisting}
              />
            </div>
          ) : (
            <>
              {list}
              {hiddenCount > 0 && (
                <LoadMore
                  copy={copy}
                  hidden={hiddenCount}
                  onMore={() => setVisibleCount((n) => n + PAGE_SIZE)}
                />
              )}
            </>
          )}
        </div>
      )}
      {editor && !inspectorOpen && editorView}
    </div>
  );

  // One wrapper whether or not the inspector stands beside the page: re-parenting the page would
  // rebuild it, and the keyboard focus on the row that opened the inspector would fall to the body.
  return (
    <div className={inspectorOpen ? 'tw-shell-split has-inspector' : 'tw-shell-split'}>
      {body}
      {inspectorOpen && editorView}
    </div>
  );
}
