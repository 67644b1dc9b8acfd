// The body of the four task pages: today, calendar, goals and history. It
// filters and orders the owner's tasks for the page, shows them as grouped
// rows or goal cards (the calendar on the calendar page), keeps today's manual
// order, offers bulk deletion and opens the editor. It changes nothing itself:
// every change leaves through the callbacks it is given.

import { Plus, Search, X } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { hasRecurrence, isOverdue } from '../../model/agenda';
import { parentCategoryOf, sanitizeCategoryParents, type CategoryParents } from '../../model/categories';
import { toDayKey, type DayKey } from '../../model/dayKey';
import { goalPercent } from '../../model/occurrences';
import type { Task } from '../../model/task';
import type { TaskDraft } from '../../model/drafts';
import { shortcutAccelerator, shortcutLabel } from '../../shell/bridge';
import { categoryDisplayName, localizeZh, translate } from '../../shell/i18n';
import { useNow } from '../../shell/store';
import { TaskCalendar, type TaskCalendarProps } from '../calendar';
import { taskWorkspaceCopy, type TaskWorkspaceCopy } from '../copy';
import { dayLabel, newTaskDefaults, type CalendarMode, type TimeFormat, type WeekStart } from '../forms';
import { GoalCard, TaskRow, type GoalCardSave } from '../items';
import {
  defaultFilterFor,
  editorTaskFor,
  isUnscheduled,
  nextOccurrenceFrom,
  type OpenSort,
  type TaskListEntry,
  type TaskPage,
} from '../lists';
import { TaskEditor, type RemindersSwitch, type TaskCaptureService } from '../editor';
import { useTodayCounts } from './useTodayCounts';
import { TaskListEmptyState } from './TaskListEmptyState';
import { TodayAside } from './TodayAside';
import tabStyles from './GoalsTabs.module.css';
import {
  buildView,
  categoryChoices,
  entryKey,
  listTasksOf,
  movedTodayOrder,
  openEntries,
  PAGE_SIZE,
  pageGroups,
  selectableTasks,
  type GroupLabels,
} from './workspaceView';

export interface UiPreferences {
  timeFormat?: TimeFormat;
  weekStart?: WeekStart;
  homeRecentRange?: string;
  sectionVisibility?: Partial<Record<'habits' | 'expenses' | 'period' | 'diary' | 'wishlist', boolean>>;
}

export interface TaskWorkspacePageProps {
  tasks: readonly Task[];
  locale: string;
  page: TaskPage;
  onSave: (task: Task, scope?: 'all' | 'single' | 'following', day?: DayKey) => void | Promise<void>;
  onDelete: (task: Task, scope?: 'all' | 'single' | 'following', day?: DayKey) => void;
  onDeleteMany?: (tasks: Task[]) => void | Promise<void>;
  onToggle: (task: Task, day?: DayKey) => void;
  onFocus: (task: Task) => void;
  onTodayOrderChange?: (day: DayKey, order: string[] | null) => void | Promise<void>;
  onQuickNavigate?: (page: 'expenses' | 'moods') => void;
  toolbar?: ReactNode;
  categories?: readonly string[];
  categoryParents?: CategoryParents;
  todayOrderIds?: readonly string[] | null;
  newTaskDraft?: TaskDraft | null;
  onDraftChange?: (draft: TaskDraft | null) => void;
  capture?: TaskCaptureService;
  /** the per-task extras of the editor (the attachment panel) */
  renderExtras?: (task: Task, setTask: (task: Task) => void) => ReactNode;
  uiPreferences?: UiPreferences;
  calendarLunarDates?: boolean;
  periodMarkers?: TaskCalendarProps['periodMarkers'];
  /** the habits and wishlist panel of the goals page's second tab, from the shell */
  habitsPanel?: ReactNode;
  /** the diary panel of the calendar's side column, from the shell */
  diaryPanel?: ReactNode;
  /** the desktop's notifications switch, handed to the editor's reminder fields */
  reminders?: RemindersSwitch;
  platform?: 'windows' | 'macos';
}

type GoalsTab = 'goals' | 'habits';

interface EditorTarget {
  task: Task;
  isNew: boolean;
  date?: DayKey;
  series?: Task;
  draft?: TaskDraft;
}

const WIDE = 760;

function isBlocked(): boolean {
  return document.querySelector('[aria-modal="true"], dialog[open], .tw-inspector') !== null;
}

export function TaskWorkspacePage(props: TaskWorkspacePageProps) {
  const { tasks, locale, page, uiPreferences = {} } = props;
  const copy: TaskWorkspaceCopy = useMemo(
    () => taskWorkspaceCopy(locale, props.platform),
    [locale, props.platform],
  );
  const now = useNow();
  const today = toDayKey(new Date(now));
  const minuteNow = now - (now % 60_000);

  const [query, setQuery] = useState('');
  const [category, setCategory] = useState('');
  const [filter, setFilter] = useState(defaultFilterFor(page));
  const [sort, setSort] = useState<OpenSort>('deadline');
  const [calendarDate, setCalendarDate] = useState<DayKey>(today);
  const [calendarMode, setCalendarMode] = useState<CalendarMode>('month');
  const [editor, setEditor] = useState<EditorTarget | null>(null);
  const [selectedIds, setSelectedIds] = useState<ReadonlySet<string>>(new Set());
  const [selecting, setSelecting] = useState(false);
  const [visibleCount, setVisibleCount] = useState(PAGE_SIZE);
  const [from, setFrom] = useState<DayKey | ''>('');
  const [until, setUntil] = useState<DayKey | ''>('');
  const [reordering, setReordering] = useState(false);
  const [orderSaving, setOrderSaving] = useState(false);
  const [error, setError] = useState('');
  const [memosOn, setMemosOn] = useState(false);
  const [goalsTab, setGoalsTab] = useState<GoalsTab>('goals');
  const [wide, setWide] = useState(() => window.innerWidth >= WIDE);
  const searchRef = useRef<HTMLInputElement>(null);

  // A new page starts from its own filter; search, category, sort, range and calendar stay.
  const [shownPage, setShownPage] = useState(page);
  if (shownPage !== page) {
    setShownPage(page);
    setFilter(defaultFilterFor(page));
    setVisibleCount(PAGE_SIZE);
    setSelectedIds(new Set());
    setSelecting(false);
    setMemosOn(false);
    setReordering(false);
  }

  useEffect(() => {
    const onResize = () => setWide(window.innerWidth >= WIDE);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);

  const listTasks = useMemo(() => listTasksOf(tasks), [tasks]);
  const choices = useMemo(
    () => categoryChoices(props.categories ?? [], listTasks, locale),
    [props.categories, listTasks, locale],
  );
  const parents = useMemo(
    () => sanitizeCategoryParents(props.categoryParents ?? {}, choices),
    [props.categoryParents, choices],
  );
  const categoryLabel = useCallback(
    (name: string) => {
      const parent = parentCategoryOf(name, parents);
      const own = categoryDisplayName(locale, name);
      return parent ? `${categoryDisplayName(locale, parent)} / ${own}` : own;
    },
    [parents, locale],
  );

  const pending = page === 'today' && filter === 'pending' && !memosOn;
  const openLabels: GroupLabels = useMemo(
    () => ({
      overdue: translate(locale, 'allTodos.overdue', 'Past dates'),
      today: translate(locale, 'allTodos.today', 'Today'),
      next7Days: translate(locale, 'allTodos.next7Days', 'Next 7 days'),
      later: translate(locale, 'allTodos.later', 'Later'),
      undated: translate(locale, 'allTodos.undated', 'No date'),
    }),
    [locale],
  );
  const storedOrder = props.todayOrderIds ?? null;
  const viewMinute = pending ? minuteNow : 0;
  const view = useMemo(
    () =>
      buildView(listTasks, {
        page,
        filter,
        query,
        category,
        parents,
        from,
        until,
        memosOn,
        today,
        locale,
        displayCategory: (name) => categoryDisplayName(locale, name),
        sort,
        minuteNow: pending ? minuteNow : now,
        todayOrder: storedOrder,
        copy,
        openLabels,
      }),
    // `now` only matters through `today` except in the "All to-dos" view, which reads the minute.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [
      listTasks,
      page,
      filter,
      query,
      category,
      parents,
      from,
      until,
      memosOn,
      today,
      locale,
      sort,
      viewMinute,
      storedOrder,
      copy,
      openLabels,
    ],
  );

  const searching = query.trim() !== '';
  const filtering = searching || category !== '' || from !== '' || until !== '';
  const resetPaging = () => setVisibleCount(PAGE_SIZE);

  // Window events and shortcuts read the latest state through a ref.
  const live = useRef({ editor, listTasks, today, page, calendarDate, draft: props.newTaskDraft });
  useLayoutEffect(() => {
    live.current = { editor, listTasks, today, page, calendarDate, draft: props.newTaskDraft };
  });

  const openNew = useCallback(() => {
    const state = live.current;
    const task = newTaskDefaults(state.page, state.calendarDate, Date.now());
    setEditor({ task, isNew: true, draft: state.draft ?? undefined });
  }, []);

  const openExisting = useCallback((task: Task, day: DayKey | undefined) => {
    setEditor({
      task: editorTaskFor(task, day),
      isNew: false,
      date: day,
      series: hasRecurrence(task) ? task : undefined,
    });
  }, []);

  useEffect(() => {
    const onOpenTask = (event: Event) => {
      const state = live.current;
      if (state.editor || isBlocked()) return;
      const id = (event as CustomEvent<{ id?: unknown }>).detail?.id;
      if (typeof id !== 'string') return;
      const task = state.listTasks.find((candidate) => candidate.id === id);
      if (!task) return;
      const day = hasRecurrence(task) ? nextOccurrenceFrom(task, state.today) : undefined;
      openExisting(task, day);
    };
    const onNewTask = () => {
      if (live.current.editor || isBlocked()) return;
      openNew();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      const key = event.key.toLowerCase();
      if (key !== 'n' && key !== 'f') return;
      if (live.current.editor || isBlocked()) return;
      event.preventDefault();
      if (key === 'n') openNew();
      else {
        searchRef.current?.focus();
        searchRef.current?.select();
      }
    };
    window.addEventListener('quillora:open-task', onOpenTask);
    window.addEventListener('quillora:new-task', onNewTask);
    document.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('quillora:open-task', onOpenTask);
      window.removeEventListener('quillora:new-task', onNewTask);
      document.removeEventListener('keydown', onKeyDown);
    };
  }, [openNew, openExisting]);

  // Today's manual order.
  const todayList = page === 'today' && filter === 'today' && !memosOn;
  const canReorder =
    todayList &&
    !searching &&
    category === '' &&
    from === '' &&
    until === '' &&
    !selecting &&
    !!props.onTodayOrderChange;
  const open = useMemo(
    () => (todayList ? openEntries(view.groups, today) : []),
    [todayList, view.groups, today],
  );
  const openKeys = useMemo(() => open.map(entryKey), [open]);
  const ordering = reordering && canReorder;

  const saveOrder = async (order: string[] | null) => {
    if (!props.onTodayOrderChange) return;
    setOrderSaving(true);
    setError('');
    try {
      await props.onTodayOrderChange(today, order);
    } catch {
      setError(translate(locale, 'todayOrder.saveFailed', copy.saveError));
    } finally {
      setOrderSaving(false);
    }
  };
  const move = (index: number, delta: -1 | 1) => {
    const order = movedTodayOrder(storedOrder, openKeys, index, delta);
    if (order) void saveOrder(order);
  };

  // Bulk selection.
  const canSelect = page !== 'calendar' && !!props.onDeleteMany;
  const selectable = useMemo(
    () => (page === 'goals' ? [] : selectableTasks(view.entries)),
    [page, view.entries],
  );
  const selectableIds = useMemo(() => new Set(selectable.map((task) => task.id)), [selectable]);
  const selectedCount = selectable.filter((task) => selectedIds.has(task.id)).length;
  const deleteSelected = async () => {
    const chosen = selectable.filter((task) => selectedIds.has(task.id));
    if (chosen.length === 0 || !props.onDeleteMany) return;
    setError('');
    try {
      await props.onDeleteMany(chosen);
      setSelectedIds(new Set());
      setSelecting(false);
    } catch {
      setError(copy.saveError);
    }
  };

  const clearFilters = () => {
    setQuery('');
    setCategory('');
    setFrom('');
    setUntil('');
    resetPaging();
    setSelectedIds(new Set());
    setSelecting(false);
  };

  const chooseFilter = (next: string) => {
    setMemosOn(false);
    setFilter(next);
    resetPaging();
    setSelectedIds(new Set());
  };

  const filters: ReadonlyArray<[string, string]> =
    page === 'today'
      ? [
          ['today', copy.todayFilter],
          ['pending', translate(locale, 'allTodos.title', copy.all)],
          ['upcoming', copy.upcoming],
          ['unscheduled', copy.unscheduled],
          ['all', copy.all],
        ]
      : page === 'goals'
        ? [
            ['ongoing', copy.ongoing],
            ['completed', copy.completed],
          ]
        : page === 'history'
          ? [
              ['all', copy.all],
              ['completed', copy.completed],
              ['archived', copy.archived],
            ]
          : [];

  const sections = uiPreferences.sectionVisibility ?? {};
  const habitsOffered =
    page === 'goals' &&
    props.habitsPanel !== undefined &&
    (sections.habits !== false || sections.wishlist !== false);
  const habitsShown = habitsOffered && goalsTab === 'habits';

  const title = pending ? translate(locale, 'allTodos.title', copy.all) : copy[page];
  const newLabel = page === 'goals' ? copy.newGoal : copy.newTask;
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

  const onGoalSave: GoalCardSave = async (task, scope, day) => {
    await props.onSave(task, scope === 'series' ? 'all' : scope, day);
  };

  const row = (entry: TaskListEntry, group: { key: string; tone?: string; datedLabel?: boolean }) => {
    const showDate = pending || !(group.datedLabel || group.key === 'today' || group.key === 'done');
    const overdue = entry.timing
      ? entry.timing.state === 'overdue'
      : group.tone === 'overdue' || isOverdue(entry.task, today);
    const key = `${entry.task.id}|${entry.date ?? ''}`;
    const taskRow = (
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
        onToggle={props.onToggle}
        onFocus={props.onFocus}
      />
    );
    const position = ordering ? openKeys.indexOf(entryKey(entry)) : -1;
    if (position === -1) return taskRow;
    const shown = entry.projection ?? entry.task;
    const up = translate(locale, 'todayOrder.moveUp', 'Move up');
    const down = translate(locale, 'todayOrder.moveDown', 'Move down');
    return (
      <div key={key} className="tw-order-row">
        {taskRow}
        <div className="tw-order-actions">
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
        </div>
      </div>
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
            <div className="tw-task-list">{group.entries.map((entry) => row(entry, group))}</div>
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
          onSave={(task, scope, day) => props.onSave(task, scope, day)}
          onDelete={(task, scope, day) => props.onDelete(task, scope, day)}
          onToggle={props.onToggle}
          onFocus={props.onFocus}
          onClose={() => setEditor(null)}
        />
      );
      return inspector ? (
        <aside className="tw-inspector" aria-label={copy.taskDetails}>
          {node}
        </aside>
      ) : (
        node
      );
    })();
  const inspectorOpen = editor !== null && !editor.isNew && wide;

  const body = (
    <div className="tw-workspace" data-page={page}>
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
              role="tab"
              id={`tw-goals-tab-${id}`}
              aria-selected={goalsTab === id}
              className={goalsTab === id ? 'is-active' : undefined}
              onClick={() => setGoalsTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
      )}

      {habitsShown ? (
        <div role="tabpanel" aria-labelledby="tw-goals-tab-habits">
          {props.habitsPanel}
        </div>
      ) : (
        <>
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
              <div className="tw-segments" role="group">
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
        </>
      )}
      {editor && !inspectorOpen && editorView}
    </div>
  );

  if (!inspectorOpen) return body;
  return (
    <div className="tw-shell-split has-inspector">
      {body}
      {editorView}
    </div>
  );
}

function LoadMore({ copy, hidden, onMore }: { copy: TaskWorkspaceCopy; hidden: number; onMore: () => void }) {
  return (
    <button type="button" className="tw-load-more" onClick={onMore}>
      {copy.loadMore} ({hidden})
    </button>
  );
}

function DayProgress({
  tasks,
  today,
  copy,
}: {
  tasks: readonly Task[];
  today: DayKey;
  copy: TaskWorkspaceCopy;
}) {
  const counts = useTodayCounts(tasks, today);
  const total = counts.left + counts.done;
  if (total === 0) return null;
  const dash = Math.round((counts.done / total) * 100);
  const text =
    counts.left === 0
      ? copy.allDone
      : copy.summary.replace('{left}', String(counts.left)).replace('{done}', String(counts.done));
  return (
    <div className="tw-day-progress">
      <svg viewBox="0 0 36 36" width="36" height="36" aria-hidden="true">
        <circle cx="18" cy="18" r="15" fill="none" />
        <circle cx="18" cy="18" r="15" fill="none" pathLength={100} strokeDasharray={`${dash} 100`} />
      </svg>
      <span>{text}</span>
    </div>
  );
}
