// The task pages' state: search, filters and sort, the calendar's day and mode,
// the editor's target, bulk selection, today's manual order and the goals
// page's tab. The page's view (TaskWorkspacePage.tsx) reads it all from here.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { hasRecurrence } from '../../model/agenda';
import { parentCategoryOf, sanitizeCategoryParents } from '../../model/categories';
import { toDayKey, type DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import { categoryDisplayName, translate } from '../../i18n';
import { useNow, usePatched } from '../../shell/store';
import { taskWorkspaceCopy, type TaskWorkspaceCopy } from '../copy';
import { newTaskDefaults, type CalendarMode } from '../forms';
import { defaultFilterFor, editorTaskFor, nextOccurrenceFrom, type OpenSort } from '../lists';
import {
  buildView,
  categoryChoices,
  entryKey,
  isListTask,
  isTodayList,
  listTasksOf,
  movedTodayOrder,
  openEntries,
  PAGE_SIZE,
  patchedTaskCategories,
  patchedTodayList,
  selectableTasks,
  shownView,
  type GroupLabels,
  type ShownView,
  type TodayListState,
} from './workspaceView';
import type { EditorTarget, GoalsTab, TaskWorkspacePageProps } from './taskWorkspaceTypes';

const WIDE = 760;

function isBlocked(): boolean {
  return document.querySelector('[aria-modal="true"], dialog[open], .tw-inspector') !== null;
}

/** The state of the task pages' body and the operations its view calls. */
export function useTaskWorkspace(props: TaskWorkspacePageProps) {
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

  const usedCategories = usePatched(patchedTaskCategories, tasks).names;
  const choices = useMemo(
    () => categoryChoices(props.categories ?? [], usedCategories, locale),
    [props.categories, usedCategories, locale],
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
  const viewOptions = useMemo(
    () => ({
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
      displayCategory: (name: string) => categoryDisplayName(locale, name),
      sort,
      minuteNow: pending ? minuteNow : now,
      todayOrder: storedOrder,
      copy,
      openLabels,
    }),
    // `now` only matters through `today` except in the "All to-dos" view, which reads the minute.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [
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
  // The today list is patched for the tasks that changed; the other views are derived in full.
  const todayView = usePatched<TodayListState | null, [readonly Task[], typeof viewOptions]>(
    patchedTodayList,
    tasks,
    viewOptions,
  )?.view;
  const listTasks = useMemo(() => (isTodayList(viewOptions) ? [] : listTasksOf(tasks)), [viewOptions, tasks]);
  const view: ShownView = useMemo(
    () => todayView ?? shownView(buildView(listTasks, viewOptions)),
    [todayView, listTasks, viewOptions],
  );

  const searching = query.trim() !== '';
  const filtering = searching || category !== '' || from !== '' || until !== '';
  const resetPaging = () => setVisibleCount(PAGE_SIZE);

  // Window events and shortcuts read the latest state through a ref.
  const live = useRef({ editor, tasks, today, page, calendarDate, draft: props.newTaskDraft });
  useLayoutEffect(() => {
    live.current = { editor, tasks, today, page, calendarDate, draft: props.newTaskDraft };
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
      const task = state.tasks.find((candidate) => candidate.id === id && isListTask(candidate));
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
    // The shell holds open requests (a reminder, the tray, a shortcut from another page) until a
    // task page listens: this page's code loads on demand.
    window.dispatchEvent(new CustomEvent('quillora:task-page-listening', { detail: true }));
    return () => {
      window.removeEventListener('quillora:open-task', onOpenTask);
      window.removeEventListener('quillora:new-task', onNewTask);
      document.removeEventListener('keydown', onKeyDown);
      window.dispatchEvent(new CustomEvent('quillora:task-page-listening', { detail: false }));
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
  const ordering = reordering && canReorder;
  // What the Reorder button needs: the open entries are those of every group but the done one.
  const openCount = canReorder ? view.openCount : 0;
  const open = useMemo(() => (ordering ? openEntries(view.groups(), today) : []), [ordering, view, today]);
  const openKeys = useMemo(() => open.map(entryKey), [open]);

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
  // Worked out only while tasks are being selected: it goes over every entry.
  const selectable = useMemo(
    () => (page === 'goals' || !selecting ? [] : selectableTasks(view.entries())),
    [page, selecting, view],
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
  return {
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
    openCount,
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
  };
}
