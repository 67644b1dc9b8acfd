// The week and day views: a head row, an all-day row, and 24 hour rows in
// which timed occurrences are drawn as blocks, overlapping ones side by side.
// A red line marks the current minute in today's column.

import { useLayoutEffect, useMemo, useRef, type CSSProperties } from 'react';
import { toDayKey, type DayKey } from '../../model/dayKey';
import type { CalendarLunarLabel } from '../../model/lunar';
import type { Task } from '../../model/task';
import { useNow } from '../../shell/store';
import type { TaskWorkspaceCopy } from '../copy';
import type { TimeFormat } from '../forms';
import { CalendarDateButton } from './CalendarDateButton';
import { PeriodMarkerDot, type CalendarPeriodMarker } from './PeriodMarkerDot';
import { CalendarTaskChip, chipKey } from './CalendarTaskChip';
import { isWeekend, weekdayName } from './calendarView';
import { initialScrollTop, layoutDayColumns, titleLinesClass, type CalendarOccurrence } from './timeGrid';
import { dateTimeFormat } from '../../model/intl';

export interface CalendarTimeGridProps {
  days: readonly DayKey[];
  mode: 'week' | 'day';
  date: DayKey;
  occurrences: ReadonlyMap<DayKey, readonly CalendarOccurrence[]>;
  locale: string;
  copy: TaskWorkspaceCopy;
  lunarDates: ReadonlyMap<DayKey, CalendarLunarLabel> | null;
  /** period markers by day; the first of a day is drawn in its head */
  periodMarkers?: ReadonlyMap<DayKey, readonly CalendarPeriodMarker[]>;
  timeFormat?: TimeFormat;
  isDone: (item: CalendarOccurrence) => boolean;
  timeLabel: (task: Task, day: DayKey) => string;
  onDate: (day: DayKey) => void;
  onOpen: (task: Task, day: DayKey | undefined) => void;
}

// However many tasks a day holds, the grid draws a bounded number: a few all-day chips and a few
// side-by-side columns per group of overlapping blocks, and a "+N" for the rest, which selects the
// day so that its agenda lists them all.
const ALL_DAY_PREVIEW = { week: 3, day: 10 } as const;
const MAX_COLUMNS = { week: 3, day: 6 } as const;

function placeStyle(place: { startMinute: number; endMinute: number; column: number; columns: number }) {
  return {
    '--tw-start': place.startMinute,
    '--tw-length': place.endMinute - place.startMinute,
    left: `calc(${(place.column / place.columns) * 100}% + 1px)`,
    width: `calc(${100 / place.columns}% - 3px)`,
  } as CSSProperties;
}

function hourText(hour: number, locale: string, timeFormat: TimeFormat): string {
  if (timeFormat === '12h') {
    try {
      return dateTimeFormat(locale, { hour: 'numeric', hour12: true }).format(new Date(2026, 0, 5, hour));
    } catch {
      return `${hour % 12 || 12} ${hour < 12 ? 'AM' : 'PM'}`;
    }
  }
  return `${String(hour).padStart(2, '0')}:00`;
}

export function CalendarTimeGrid({
  days,
  mode,
  date,
  occurrences,
  locale,
  copy,
  lunarDates,
  periodMarkers,
  timeFormat = '24h',
  isDone,
  timeLabel,
  onDate,
  onOpen,
}: CalendarTimeGridProps) {
  const now = useNow();
  const today = toDayKey(new Date(now));
  const current = new Date(now);
  const nowMinute = current.getHours() * 60 + current.getMinutes();
  const layout = useMemo(
    () => days.map((day) => layoutDayColumns(day, occurrences.get(day) ?? [], MAX_COLUMNS[mode])),
    [days, occurrences, mode],
  );
  const hasAllDay = layout.some((day) => day.allDay.length > 0);
  const scrollRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const scrolledFor = useRef('');

  // The first scroll happens once per mode and first day, so a refreshed clock does not move the grid.
  const scrollKey = `${mode}|${days[0] ?? ''}`;
  useLayoutEffect(() => {
    const scroll = scrollRef.current;
    const body = bodyRef.current;
    if (!scroll || !body || scrolledFor.current === scrollKey) return;
    scrolledFor.current = scrollKey;
    scroll.scrollTop = initialScrollTop({
      bodyHeight: body.offsetHeight,
      viewportHeight: scroll.clientHeight,
      days: layout,
      nowMinute: days.includes(today) ? nowMinute : null,
    });
  }, [scrollKey, layout, days, today, nowMinute]);

  const chip = (
    item: CalendarOccurrence,
    day: DayKey,
    extraClass = '',
    style?: CSSProperties,
    long = false,
  ) => (
    <CalendarTaskChip
      key={chipKey(item)}
      item={item}
      day={day}
      time={timeLabel(item.task, day)}
      done={isDone(item)}
      copy={copy}
      extraClass={extraClass}
      style={style}
      long={long}
      onDate={onDate}
      onOpen={onOpen}
    />
  );

  return (
    <div
      className={`tw-timegrid tw-timegrid--${mode}`}
      style={{ '--tw-days': days.length } as CSSProperties}
      data-testid="calendar-time-grid"
    >
      <div className="tw-tg-row">
        <div className="tw-tg-gutter" />
        {days.map((day) => (
          <div
            key={day}
            className={`tw-tg-day-head${day === today ? ' tw-is-today' : ''}${day === date ? ' tw-selected-date' : ''}`}
          >
            <span>{weekdayName(day, locale, mode === 'day' ? 'long' : 'short')}</span>
            <CalendarDateButton
              day={day}
              locale={locale}
              selected={day === date}
              today={day === today}
              lunar={lunarDates?.get(day)?.full}
              onSelect={onDate}
            />
            <PeriodMarkerDot markers={periodMarkers?.get(day)} locale={locale} />
          </div>
        ))}
      </div>
      {hasAllDay && (
        <div className="tw-tg-row tw-tg-allday">
          <div className="tw-tg-gutter">{copy.allDay}</div>
          {layout.map(({ day, allDay }) => {
            const shown = allDay.slice(0, ALL_DAY_PREVIEW[mode]);
            const others = allDay.length - shown.length;
            return (
              <div key={day} className={`tw-tg-allday-cell${day === date ? ' tw-selected-date' : ''}`}>
                {shown.map((item) => chip(item, day))}
                {others > 0 && (
                  <button type="button" className="tw-day-more" onClick={() => onDate(day)}>
                    +{others}
                  </button>
                )}
              </div>
            );
          })}
        </div>
      )}
      <div className="tw-tg-scroll" ref={scrollRef}>
        <div className="tw-tg-body" ref={bodyRef}>
          <div className="tw-tg-hours" aria-hidden="true">
            {Array.from({ length: 23 }, (_, i) => i + 1).map((hour) => (
              <span key={hour} style={{ '--tw-hour-index': hour } as CSSProperties}>
                {hourText(hour, locale, timeFormat)}
              </span>
            ))}
          </div>
          {layout.map(({ day, timed, more }) => (
            <div
              key={day}
              className={`tw-tg-column${isWeekend(day) ? ' tw-weekend' : ''}${day === date ? ' tw-selected-date' : ''}`}
              data-day={day}
              onClick={() => onDate(day)}
            >
              {timed.map((block) => {
                const length = block.endMinute - block.startMinute;
                const classes =
                  ' tw-tg-event' +
                  (length < 45 ? ' tw-tg-short' : '') +
                  titleLinesClass(length) +
                  (block.continuesBefore ? ' tw-tg-from-before' : '') +
                  (block.continuesAfter ? ' tw-tg-to-after' : '');
                return chip(block.item, day, classes, placeStyle(block), true);
              })}
              {more.map((rest) => (
                <button
                  key={`more-${rest.startMinute}`}
                  type="button"
                  className="tw-day-more tw-tg-more"
                  style={placeStyle(rest)}
                  onClick={(event) => {
                    event.stopPropagation();
                    onDate(day);
                  }}
                >
                  {`+${rest.count}`}
                </button>
              ))}
              {day === today && (
                <div
                  className="tw-tg-now"
                  data-testid="now-line"
                  style={{ top: `calc(var(--tw-hour) * ${nowMinute} / 60)` }}
                />
              )}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
