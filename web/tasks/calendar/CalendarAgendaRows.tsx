// The rows of the side column's day agenda. Kept apart and memoised: a busy day lists hundreds of
// rows, and the grid renders again on every paging while the agenda still shows its previous day.
// A new day's list commits with the rows that can be in view, and the rest of its first page follow in
// a transition, so that a busy day shows at once and the page stays responsive while it fills. Past a
// page, further rows come a page at a time when asked for, as on the today page.

import { memo, startTransition, useEffect, useState } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import type { TaskWorkspaceCopy } from '../copy';
import type { TimeFormat } from '../forms';
import { LoadMore, PAGE_SIZE, TaskRow } from '../items';
import type { CalendarOccurrence } from './timeGrid';

export interface CalendarAgendaRowsProps {
  items: readonly CalendarOccurrence[];
  day: DayKey;
  copy: TaskWorkspaceCopy;
  locale: string;
  timeFormat?: TimeFormat;
  onOpen: (task: Task, day: DayKey | undefined) => void;
  onToggle: (task: Task, day: DayKey | undefined) => void;
  onFocus: (task: Task) => void;
}

// Where the page is not scrolled, the column stands below the page's heading and toolbars: at most
// the window's height less 9rem (the style sheet keeps it above the window's lower edge), and a row
// is at least 2.5rem high (a title line and its paddings): rows past that many cannot be in view
// when the list first shows, and commit a moment later without being missed. At most 30 at once
// even so. (Scrolled up to its sticky place the column grows taller; a new day's further rows then
// follow a moment later.)
const COLUMN_SPARE_REM = 9;
const MIN_ROW_REM = 2.5;
const MAX_FIRST_ROWS = 30;

/** How many rows a new list commits with, in a window of a height (CSS pixels) and root font size. */
export function firstRowsFor(height: number, rem: number): number {
  const rows = Math.ceil((height - COLUMN_SPARE_REM * rem) / (MIN_ROW_REM * rem));
  return Number.isFinite(rows) ? Math.min(MAX_FIRST_ROWS, Math.max(1, rows)) : MAX_FIRST_ROWS;
}

function firstRows(): number {
  if (typeof window === 'undefined') return MAX_FIRST_ROWS;
  const rem = Number.parseFloat(getComputedStyle(document.documentElement).fontSize);
  return firstRowsFor(window.innerHeight, rem > 0 ? rem : 16);
}

export const CalendarAgendaRows = memo(function CalendarAgendaRows({
  items,
  day,
  copy,
  locale,
  timeFormat,
  onOpen,
  onToggle,
  onFocus,
}: CalendarAgendaRowsProps) {
  const [shown, setShown] = useState(() => ({ items, day, count: firstRows(), limit: PAGE_SIZE }));
  let { count, limit } = shown;
  if (shown.items !== items) {
    // The same day's list made again (the calendar shown as another view, a row ticked) keeps its
    // committed rows and pages, which are updated in place: cut back to its first rows, a busy
    // day's list was taken down and built again on every switch of the view.
    if (shown.day !== day) {
      count = firstRows();
      limit = PAGE_SIZE;
    }
    setShown({ items, day, count, limit });
  }
  const page = Math.min(items.length, limit);
  useEffect(() => {
    if (count < page) startTransition(() => setShown({ items, day, count: page, limit }));
  }, [items, day, count, page, limit]);
  const more = () => setShown({ items, day, count, limit: limit + PAGE_SIZE });
  return (
    <>
      <div className="tw-task-list" role="list" aria-busy={count < page || undefined}>
        {items.slice(0, Math.min(count, page)).map((item) => (
          <TaskRow
            key={`${item.source.id}|${item.occurrenceDay ?? ''}`}
            task={item.source}
            date={item.occurrenceDay}
            projection={item.task}
            displayDate={day}
            showDate={false}
            // The agenda's style sheet never shows a row's details button (the row opens the task).
            details={false}
            copy={copy}
            locale={locale}
            timeFormat={timeFormat}
            onOpen={onOpen}
            onToggle={onToggle}
            onFocus={onFocus}
          />
        ))}
      </div>
      {count >= page && page < items.length && (
        <LoadMore copy={copy} hidden={items.length - page} onMore={more} />
      )}
    </>
  );
});
