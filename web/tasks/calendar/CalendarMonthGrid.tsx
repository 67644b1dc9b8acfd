// The month view's grid: the weekday head and a cell per day with its first task chips. Memoised:
// the calendar renders again for its deferred day agenda and for a day picked in the same month,
// and a grid whose days, occurrences and labels did not change need not be rendered again.

import { memo, type MouseEvent } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { CalendarLunarLabel } from '../../model/lunar';
import type { Task } from '../../model/task';
import type { TaskWorkspaceCopy } from '../copy';
import type { TimeFormat, WeekStart } from '../forms';
import { calendarDateButton } from './CalendarDateButton';
import { periodMarkerDot, type CalendarPeriodMarker } from './PeriodMarkerDot';
import { calendarTaskChip, chipKey } from './CalendarTaskChip';
import { doneOnItsDay, isWeekend, itemTimeLabel, weekdayNames, type MonthCell } from './calendarView';
import type { CalendarOccurrence } from './timeGrid';

/** How many chips a cell shows; "+N" counts the others. */
export const MONTH_PREVIEW = 3;

export interface CalendarMonthGridProps {
  days: readonly DayKey[];
  /** the shown month, "YYYY-MM" */
  month: string;
  date: DayKey;
  today: DayKey;
  /** the days with occurrences: their first `MONTH_PREVIEW` and their count */
  cells: ReadonlyMap<DayKey, MonthCell>;
  lunar: ReadonlyMap<DayKey, CalendarLunarLabel> | null;
  periodDays?: ReadonlyMap<DayKey, readonly CalendarPeriodMarker[]>;
  locale: string;
  copy: TaskWorkspaceCopy;
  weekStart: WeekStart;
  timeFormat?: TimeFormat;
  onDate: (day: DayKey) => void;
  onOpen: (task: Task, day: DayKey | undefined) => void;
}

export const CalendarMonthGrid = memo(function CalendarMonthGrid({
  days,
  month,
  date,
  today,
  cells,
  lunar,
  periodDays,
  locale,
  copy,
  weekStart,
  timeFormat,
  onDate,
  onOpen,
}: CalendarMonthGridProps) {
  // The cells' heads and chips are plain markup built here: a month has some 40 cells and a hundred
  // chips and more, and a component for each would only add work to the grid's first showing. The
  // grid answers the clicks of all of them: a click in a cell picks its day, and one on a chip
  // opens its occurrence too; a button's click goes no further than the grid.
  const chip = (item: CalendarOccurrence, day: DayKey) =>
    calendarTaskChip(
      {
        item,
        day,
        time: itemTimeLabel(item.task, locale, copy, day, timeFormat),
        done: doneOnItsDay(item, day),
        copy,
      },
      chipKey(item),
    );
  const click = (event: MouseEvent<HTMLElement>) => {
    const target = event.target as Element;
    const cell = target.closest<HTMLElement>('.tw-calendar-cell');
    const day = cell?.dataset.day;
    if (!cell || day === undefined) return;
    const button = target.closest('button');
    if (button && cell.contains(button)) event.stopPropagation();
    onDate(day);
    if (button?.classList.contains('tw-calendar-task')) {
      // A cell's chips come first among its previews, in the order of its shown occurrences.
      const item =
        cells.get(day)?.shown[Array.prototype.indexOf.call(button.parentElement!.children, button)];
      if (item) onOpen(item.source, item.occurrenceDay ?? day);
    }
  };

  return (
    <>
      <div className="tw-weekday-head" aria-hidden="true">
        {weekdayNames(locale, weekStart).map((name) => (
          <span key={name}>{name}</span>
        ))}
      </div>
      <div className="tw-calendar-grid tw-calendar-grid--month" data-testid="calendar-month" onClick={click}>
        {days.map((day) => {
          const cell = cells.get(day);
          const more = cell ? cell.count - MONTH_PREVIEW : 0;
          const label = lunar?.get(day);
          const classes =
            'tw-calendar-cell' +
            (day.slice(0, 7) !== month ? ' tw-other-month' : '') +
            (day === date ? ' tw-selected-date' : '') +
            (day === today ? ' tw-is-today' : '') +
            (isWeekend(day) ? ' tw-weekend' : '');
          return (
            <div key={day} className={classes} data-day={day}>
              <div className="tw-calendar-cell-head">
                {calendarDateButton({
                  day,
                  locale,
                  selected: day === date,
                  today: day === today,
                  lunar: label?.full,
                })}
                {label && <span className="tw-calendar-lunar-marker">{label.compact}</span>}
                {periodMarkerDot({ markers: periodDays?.get(day), locale })}
              </div>
              <div className="tw-day-task-previews">
                {cell?.shown.map((item) => chip(item, day))}
                {more > 0 && (
                  <button type="button" className="tw-day-more">
                    {`+${more}`}
                  </button>
                )}
              </div>
            </div>
          );
        })}
      </div>
    </>
  );
});
