// Which of the page's lists is shown and how much of it: the filter, today's memos in place of
// the list, the number of rows shown, and the goals page's tab.

import { useState } from 'react';
import { defaultFilterFor, type TaskPage } from '../lists';
import { PAGE_SIZE } from './workspaceView';
import type { GoalsTab } from './taskWorkspaceTypes';

export function useViewChoice(page: TaskPage) {
  const [filter, setFilter] = useState(defaultFilterFor(page));
  const [memosOn, setMemosOn] = useState(false);
  const [visibleCount, setVisibleCount] = useState(PAGE_SIZE);
  const [goalsTab, setGoalsTab] = useState<GoalsTab>('goals');
  const resetPaging = () => setVisibleCount(PAGE_SIZE);
  return {
    filter,
    memosOn,
    visibleCount,
    goalsTab,
    setGoalsTab,
    resetPaging,
    showMore: () => setVisibleCount((n) => n + PAGE_SIZE),
    pickFilter: (next: string) => {
      setMemosOn(false);
      setFilter(next);
      resetPaging();
    },
    toggleMemos: () => {
      setMemosOn((value) => !value);
      resetPaging();
    },
    /** A new page starts from its own filter and its first rows. */
    startPage: (next: TaskPage) => {
      setFilter(defaultFilterFor(next));
      resetPaging();
      setMemosOn(false);
    },
  };
}

export type ViewChoice = ReturnType<typeof useViewChoice>;
