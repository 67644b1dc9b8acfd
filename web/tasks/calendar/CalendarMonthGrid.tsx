// The month view's grid: the weekday head and a cell per day with its first task chips. Memoised:
// the calendar renders again for its deferred day agenda and for a day picked in the same month,
// and a grid whose days, occurrences and labels did not change need not be rendered again.

import { memo, useState, type KeyboardEvent, type MouseEvent } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { CalendarLunarLabel } from '../../model/lunar';
import type { Task } from '../../model/task';
import type { TaskWorkspaceCopy } from '../copy';
import type { TimeFormat, WeekStart } from '../forms';
import { calendarDateButton } from './CalendarDateButton';
import { periodMarkerDot, type CalendarPeriodMarker } from './PeriodMarkerDot';
import { calendarTaskChip, chipKey } from './CalendarTaskChip';
import {
  doneOnItsDay,
  isWeekend,
  itemTimeLabel,
  monthHeading,
  weekdayNames,
  type MonthCell,
} from './calendarView';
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

/**
 * Where a key moves the focus in a grid of rows of seven days: the day beside, above or below, the
 * row's ends with Home and End, the grid's ends with Ctrl; null for any other key.
 */
export function gridStep(key: string, ctrl: boolean, rtl: boolean, at: number, count: number): number | null {
  const rowStart = at - (at % 7);
  const to = (() => {
    switch (key) {
      case 'ArrowRight':
        return at + (rtl ? -1 : 1);
      case 'ArrowLeft':
        return at + (rtl ? 1 : -1);
      case 'ArrowDown':
        return at + 7;
      case 'ArrowUp':
        return at - 7;
      case 'Home':
        return ctrl ? 0 : rowStart;
      case 'End':
        return ctrl ? count - 1 : Math.min(rowStart + 6, count - 1);
      default:
        return null;
    }
  })();
  if (to === null) return null;
  // The focus stays on the grid's first or last day rather than leaving it.
  return to < 0 || to >= count ? at : to;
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
  // The grid is one stop of the Tab key, on the day the arrow keys last reached or else the selected
  // day; the chips stay out of the Tab order, as the day's agenda beside the grid lists its tasks.
  const [reached, setReached] = useState<{ day: DayKey; date: DayKey } | null>(null);
  const stop = reached !== null && reached.date === date && days.includes(reached.day) ? reached.day : date;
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
        tabIndex: -1,
      },
      chipKey(item),
    );
  const move = (event: KeyboardEvent<HTMLElement>) => {
    const from = (event.target as Element).closest<HTMLElement>('.tw-date-button');
    const day = from?.closest<HTMLElement>('.tw-calendar-cell')?.dataset.day;
    if (!from || day === undefined || event.altKey || event.metaKey) return;
    const rtl = getComputedStyle(event.currentTarget).direction === 'rtl';
    const to = gridStep(event.key, event.ctrlKey, rtl, days.indexOf(day), days.length);
    if (to === null) return;
    event.preventDefault();
    setReached({ day: days[to], date });
    event.currentTarget
      .querySelector<HTMLElement>(`.tw-calendar-cell[data-day="${days[to]}"] .tw-date-button`)
      ?.focus();
  };
  const weeks = Array.from({ length: Math.ceil(days.length / 7) }, (_, row) =>
    days.slice(row * 7, row * 7 + 7),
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
      <div
        className="tw-calendar-grid tw-calendar-grid--month"
        data-testid="calendar-month"
        role="grid"
        aria-label={monthHeading(date, locale)}
        onClick={click}
        onKeyDown={move}
      >
        {weeks.map((week) => (
          <div key={week[0]} className="tw-calendar-week" role="row">
            {week.map((day) => {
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
                <div key={day} className={classes} data-day={day} role="gridcell">
                  <div className="tw-calendar-cell-head">
                    {calendarDateButton({
                      day,
                      locale,
                      selected: day === date,
                      today: day === today,
                      lunar: label?.full,
                      tabIndex: day === stop ? 0 : -1,
                    })}
                    {label && <span className="tw-calendar-lunar-marker">{label.compact}</span>}
                    {periodMarkerDot({ markers: periodDays?.get(day), locale })}
                  </div>
                  <div className="tw-day-task-previews">
                    {cell?.shown.map((item) => chip(item, day))}
                    {more > 0 && (
                      <button type="button" className="tw-day-more" tabIndex={-1}>
                        {`+${more}`}
                      </button>
                    )}
                  </div>
                </div>
              );
            })}
          </div>
        ))}
      </div>
    </>
  );
});
