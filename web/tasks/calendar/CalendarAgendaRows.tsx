// The rows of the side column's day agenda. Kept apart and memoised: a busy day lists hundreds of
// rows, and the grid renders again on every paging while the agenda still shows its previous day.

import { memo } from 'react';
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
  return (
    <div className="tw-task-list">
      {items.map((item) => (
        <TaskRow
          key={`${item.source.id}|${item.occurrenceDay ?? ''}`}
          task={item.source}
          date={item.occurrenceDay}
          projection={item.task}
          displayDate={day}
          showDate={false}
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
