// A task's chip in a calendar cell or time column: clicking it picks its day and opens the task
// on that day.

import type { CSSProperties, Key, ReactElement } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import type { TaskWorkspaceCopy } from '../copy';
import { itemTooltip } from './calendarView';
import type { CalendarOccurrence } from './timeGrid';

export interface CalendarTaskChipProps {
  item: CalendarOccurrence;
  day: DayKey;
  /** the time label, '' for none */
  time: string;
  done: boolean;
  copy: TaskWorkspaceCopy;
  extraClass?: string;
  style?: CSSProperties;
  /** the title in bold with the time beside it, instead of the title alone */
  long?: boolean;
  /** -1 where the chip is no stop of the Tab key */
  tabIndex?: number;
  /** the click's answers; left out where the grid around the chips answers their clicks itself */
  onDate?: (day: DayKey) => void;
  onOpen?: (task: Task, day: DayKey | undefined) => void;
}

/** The key of an occurrence's chip among its day's chips. */
export const chipKey = (item: CalendarOccurrence) => `${item.source.id}|${item.occurrenceDay ?? ''}`;

/**
 * The chip as plain markup with its key: a month grid shows a hundred chips and more at once, and
 * builds them in its own render instead of giving each a component of its own.
 */
export function calendarTaskChip(
  {
    item,
    day,
    time,
    done,
    copy,
    extraClass = '',
    style,
    long = false,
    tabIndex,
    onDate,
    onOpen,
  }: CalendarTaskChipProps,
  key?: Key,
): ReactElement {
  const title = item.task.title;
  return (
    <button
      key={key}
      type="button"
      className={`tw-calendar-task${extraClass}${done ? ' tw-done' : ''}`}
      style={style}
      title={itemTooltip(time, title)}
      aria-label={`${copy.calendarTask}: ${title}`}
      tabIndex={tabIndex}
      onClick={
        onDate &&
        onOpen &&
        ((event) => {
          event.stopPropagation();
          onDate(day);
          onOpen(item.source, item.occurrenceDay ?? day);
        })
      }
    >
      {long ? (
        <>
          <strong>{title}</strong>
          {time && <span>{time}</span>}
        </>
      ) : (
        title
      )}
    </button>
  );
}

export function CalendarTaskChip(props: CalendarTaskChipProps) {
  return calendarTaskChip(props);
}
