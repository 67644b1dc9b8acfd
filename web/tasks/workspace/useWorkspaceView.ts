// The list the page shows, derived from the tasks and every choice that narrows or orders it.
// The today list is patched for the tasks that changed; the other views are derived in full.

import { useMemo } from 'react';
import type { CategoryParents } from '../../model/categories';
import type { Task } from '../../model/task';
import { categoryDisplayName, translate } from '../../i18n';
import { usePatched } from '../../shell/store';
import {
  buildView,
  isTodayList,
  listTasksOf,
  patchedTodayList,
  shownView,
  type GroupLabels,
  type ShownView,
  type TodayListState,
} from './workspaceView';
import type { ListNarrowing } from './useListNarrowing';
import type { TaskPageFrame } from './useTaskPageFrame';
import type { ViewChoice } from './useViewChoice';

export function useWorkspaceView(
  tasks: readonly Task[],
  todayOrderIds: readonly string[] | null | undefined,
  { page, locale, copy, now, today }: TaskPageFrame,
  { query, category, from, until, sort }: ListNarrowing,
  { filter, memosOn }: ViewChoice,
  parents: CategoryParents,
) {
  const minuteNow = now - (now % 60_000);
  /** the "All to-dos" view of the today page */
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
  const storedOrder = todayOrderIds ?? null;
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
  /** the today page's own list, the one with a manual order */
  const todayList = page === 'today' && filter === 'today' && !memosOn;
  return { view, pending, todayList, storedOrder };
}

export type WorkspaceView = ReturnType<typeof useWorkspaceView>;
