// The row above the list: the search, the category and sort menus, today's reorder buttons,
// clearing the filters and starting a bulk selection.

import { Search, X } from 'lucide-react';
import { translate } from '../../i18n';
import type { OpenSort } from '../lists';
import type { BulkSelection } from './useBulkSelection';
import type { CategoryChoices } from './useCategoryChoices';
import type { ListNarrowing } from './useListNarrowing';
import type { TaskPageFrame } from './useTaskPageFrame';
import type { TodayOrder } from './useTodayOrder';
import type { WorkspaceCommands } from './useWorkspaceCommands';
import type { WorkspaceView } from './useWorkspaceView';

export interface WorkspaceToolbarProps {
  frame: TaskPageFrame;
  narrowing: ListNarrowing;
  categories: CategoryChoices;
  shown: WorkspaceView;
  order: TodayOrder;
  selection: BulkSelection;
  commands: WorkspaceCommands;
  resetPaging: () => void;
}

export function WorkspaceToolbar({
  frame: { page, locale, copy },
  narrowing,
  categories: { choices, categoryLabel },
  shown: { pending, storedOrder },
  order,
  selection,
  commands,
  resetPaging,
}: WorkspaceToolbarProps) {
  const { query, setQuery, category, searchRef } = narrowing;
  const searchLabel = pending ? translate(locale, 'allTodos.searchPlaceholder', copy.search) : copy.search;
  return (
    <div className="tw-toolbar">
      <div className="tw-search">
        <Search size={16} aria-hidden="true" />
        <input
          ref={searchRef}
          type="search"
          value={query}
          aria-label={searchLabel}
          placeholder={searchLabel}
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
            narrowing.setCategory(event.target.value);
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
          value={narrowing.sort}
          onChange={(event) => {
            narrowing.setSort(event.target.value as OpenSort);
            resetPaging();
          }}
        >
          <option value="deadline">{translate(locale, 'allTodos.sortDeadline', 'By date')}</option>
          <option value="name">{translate(locale, 'allTodos.sortName', 'By name')}</option>
          <option value="createdAt">{translate(locale, 'allTodos.sortCreatedAt', 'Newest first')}</option>
        </select>
      )}
      {order.canReorder && order.openCount > 1 && (
        <button type="button" className="tw-secondary" aria-pressed={order.ordering} onClick={order.toggle}>
          {order.ordering ? copy.complete : translate(locale, 'todayOrder.adjust', 'Reorder')}
        </button>
      )}
      {order.ordering && storedOrder && (
        <button
          type="button"
          className="tw-text-button"
          disabled={order.saving}
          onClick={() => void order.save(null)}
        >
          {translate(locale, 'todayOrder.reset', 'Restore automatic order')}
        </button>
      )}
      {narrowing.filtering && (
        <button type="button" className="tw-text-button tw-clear-filters" onClick={commands.clearFilters}>
          {copy.clearFilters}
        </button>
      )}
      {selection.canSelect && page !== 'goals' && (
        <button
          type="button"
          className="tw-text-button tw-select-toggle"
          aria-pressed={selection.selecting}
          onClick={commands.toggleSelecting}
        >
          {selection.selecting ? copy.cancel : copy.selectTasks}
        </button>
      )}
    </div>
  );
}
