// The rows of the side column's day agenda. Kept apart and memoised: a busy day lists hundreds of
// rows, and the grid renders again on every paging while the agenda still shows its previous day.
// A new list commits with its first rows, about a column's height, and the rest follow in a
// transition, so that a busy day shows at once and the page stays responsive while it fills.

import { memo, startTransition, useEffect, useState } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import type { TaskWorkspaceCopy } from '../copy';
import type { TimeFormat } from '../forms';
import { TaskRow } from '../items';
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

const FIRST_ROWS = 30;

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
  const [shown, setShown] = useState({ items, count: FIRST_ROWS });
  let count = shown.count;
  if (shown.items !== items) {
    count = FIRST_ROWS;
    setShown({ items, count });
  }
  useEffect(() => {
    if (count < items.length) startTransition(() => setShown({ items, count: items.length }));
  }, [items, count]);
  return (
    <div className="tw-task-list" aria-busy={count < items.length || undefined}>
      {items.slice(0, count).map((item) => (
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
  );
});
