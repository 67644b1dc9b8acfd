// The page's filters as a segmented row, with the number of tasks the list holds.

import { translate } from '../../i18n';
import { taskCountText } from '../copy';
import type { TaskPageFrame } from './useTaskPageFrame';
import type { ViewChoice } from './useViewChoice';

function filtersOf({ page, locale, copy }: TaskPageFrame): ReadonlyArray<[string, string]> {
  switch (page) {
    case 'today':
      return [
        ['today', copy.todayFilter],
        ['pending', translate(locale, 'allTodos.title', copy.all)],
        ['upcoming', copy.upcoming],
        ['unscheduled', copy.unscheduled],
        ['all', copy.all],
      ];
    case 'goals':
      return [
        ['ongoing', copy.ongoing],
        ['completed', copy.completed],
      ];
    case 'history':
      return [
        ['all', copy.all],
        ['completed', copy.completed],
        ['archived', copy.archived],
      ];
    default:
      return [];
  }
}

export function FilterSegments({
  frame,
  choice: { filter, memosOn },
  count,
  onChoose,
}: {
  frame: TaskPageFrame;
  choice: ViewChoice;
  count: number;
  onChoose: (filter: string) => void;
}) {
  const { copy } = frame;
  return (
    <div className="tw-view-toolbar">
      <div className="tw-segments" role="group" aria-label={copy.filterGroup}>
        {filtersOf(frame).map(([value, label]) => (
          <button
            key={value}
            type="button"
            aria-pressed={!memosOn && filter === value}
            onClick={() => onChoose(value)}
          >
            {label}
          </button>
        ))}
      </div>
      <span className="tw-result-count">{taskCountText(copy, frame.locale, count)}</span>
    </div>
  );
}
