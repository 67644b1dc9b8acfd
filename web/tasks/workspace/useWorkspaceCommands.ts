// The page's commands that change several concerns at once, and what a new page resets.

import { useState } from 'react';
import type { TaskPage } from '../lists';
import type { BulkSelection } from './useBulkSelection';
import type { ListNarrowing } from './useListNarrowing';
import type { TodayOrder } from './useTodayOrder';
import type { ViewChoice } from './useViewChoice';

export function useWorkspaceCommands(
  page: TaskPage,
  narrowing: ListNarrowing,
  choice: ViewChoice,
  selection: BulkSelection,
  order: TodayOrder,
) {
  // A new page starts from its own filter; search, category, sort, range and calendar stay.
  const [shownPage, setShownPage] = useState(page);
  if (shownPage !== page) {
    setShownPage(page);
    choice.startPage(page);
    selection.stop();
    order.stop();
  }
  return {
    clearFilters: () => {
      narrowing.setQuery('');
      narrowing.setCategory('');
      narrowing.setFrom('');
      narrowing.setUntil('');
      choice.resetPaging();
      selection.stop();
    },
    chooseFilter: (next: string) => {
      choice.pickFilter(next);
      selection.clear();
    },
    toggleSelecting: () => {
      selection.toggleSelecting();
      order.stop();
    },
  };
}

export type WorkspaceCommands = ReturnType<typeof useWorkspaceCommands>;
