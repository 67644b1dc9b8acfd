// The day number of a month cell or a time-grid head: selects its day.

import type { ReactElement } from 'react';
import type { DayKey } from '../../model/dayKey';
import { dayLabel } from '../forms';

export interface CalendarDateButtonProps {
  day: DayKey;
  locale: string;
  selected: boolean;
  today: boolean;
  /** the full lunar text of the day, when lunar dates are shown */
  lunar?: string;
  /** left out where the grid around the button answers its click itself */
  onSelect?: (day: DayKey) => void;
  /** -1 in a grid whose arrow keys move among its days */
  tabIndex?: number;
}

/** The button as plain markup, for a grid that builds a cell's head in its own render. */
export function calendarDateButton({
  day,
  locale,
  selected,
  today,
  lunar,
  onSelect,
  tabIndex,
}: CalendarDateButtonProps): ReactElement {
  const label = dayLabel(day, locale, true) + (lunar ? `, ${lunar}` : '');
  return (
    <button
      type="button"
      className={`tw-date-button${today ? ' tw-is-today' : ''}`}
      aria-label={label}
      aria-pressed={selected}
      aria-current={today ? 'date' : undefined}
      tabIndex={tabIndex}
      onClick={
        onSelect &&
        ((event) => {
          event.stopPropagation();
          onSelect(day);
        })
      }
    >
      {Number(day.slice(8, 10))}
    </button>
  );
}

export function CalendarDateButton(props: CalendarDateButtonProps) {
  return calendarDateButton(props);
}
