// The calendar page's body: the toolbar, the month grid or the time grid, and
// the side column with the selected day's agenda or the diary. Clicking
// selects days and opens tasks; nothing is dragged.

import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useDeferredValue, useEffect, useMemo, useState, type ReactNode } from 'react';
import type { DayKey } from '../../model/dayKey';
import { lunarLabelsForDays } from '../../model/lunar';
import type { Task } from '../../model/task';
import { localizeZh, translate } from '../../shell/i18n';
import { useFitInView } from '../../shell/kit/useFitInView';
import { useTabPanel } from '../../shell/kit/useTabPanel';
import { useToday } from '../../shell/store';
import type { TaskWorkspaceCopy } from '../copy';
import { calendarRange, dayLabel, type CalendarMode, type TimeFormat, type WeekStart } from '../forms';
import { agendaSortKey } from '../lists';
import { CalendarAgendaRows } from './CalendarAgendaRows';
import { CalendarMonthGrid, MONTH_PREVIEW } from './CalendarMonthGrid';
import { CalendarTimeGrid } from './CalendarTimeGrid';
import type { CalendarPeriodMarker } from './PeriodMarkerDot';
import {
  calendarDayOccurrences,
  calendarMonthCells,
  calendarOccurrencesByDay,
  doneOnItsDay,
  prepareOccurrences,
  itemTimeLabel,
  monthHeading,
  shiftCalendarDate,
} from './calendarView';
import type { CalendarOccurrence } from './timeGrid';
import styles from './TaskCalendar.module.css';

export interface TaskCalendarProps {
  tasks: readonly Task[];
  date: DayKey;
  mode: CalendarMode;
  locale: string;
  copy: TaskWorkspaceCopy;
  lunarPreference?: boolean;
  /** period markers (actual, predicted, ovulation, fertile) by day for the shown days */
  periodMarkers?: (from: DayKey, to: DayKey) => ReadonlyMap<DayKey, readonly CalendarPeriodMarker[]>;
  weekStart?: WeekStart;
  timeFormat?: TimeFormat;
  /** whether the side column offers the diary tab (the diary section is visible) */
  showDiary?: boolean;
  /** the diary panel the shell hands in for the diary tab */
  diaryPanel?: ReactNode;
  onDate: (day: DayKey) => void;
  onMode: (mode: CalendarMode) => void;
  onOpen: (task: Task, day: DayKey | undefined) => void;
  onToggle: (task: Task, day: DayKey | undefined) => void;
  onFocus: (task: Task) => void;
  onCreate: () => void;
}

const MODES: readonly CalendarMode[] = ['month', 'week', 'day'];
interface AgendaSource {
  day: DayKey;
  /** the week's or day's occurrences by day; null in the month view, which lists the day from the tasks */
  byDay: ReadonlyMap<DayKey, readonly CalendarOccurrence[]> | null;
  tasks: readonly Task[];
  range: { first: DayKey; last: DayKey };
}
/** The day's occurrences in agenda order: by time, then the higher priority first. */
function agendaOf({ day, byDay, tasks, range }: AgendaSource): { day: DayKey; items: CalendarOccurrence[] } {
  const items = byDay
    ? [...(byDay.get(day) ?? [])]
    : calendarDayOccurrences(tasks, range.first, range.last, day);
  items.sort((a, b) => {
    const x = agendaSortKey(a.task);
    const y = agendaSortKey(b.task);
    if (x !== y) return x < y ? -1 : 1;
    return (b.task.priority ?? 0) - (a.task.priority ?? 0);
  });
  return { day, items };
}

type SideTab = 'agenda' | 'diary';

const diaryLabel = (locale: string) => (/^zh/i.test(locale) ? localizeZh(locale, '日記') : 'Diary');

export function TaskCalendar({
  tasks,
  date,
  mode,
  locale,
  copy,
  lunarPreference,
  periodMarkers,
  weekStart = 'monday',
  timeFormat,
  showDiary = true,
  diaryPanel,
  onDate,
  onMode,
  onOpen,
  onToggle,
  onFocus,
  onCreate,
}: TaskCalendarProps) {
  const today = useToday();
  const [sideTab, setSideTab] = useState<SideTab>('agenda');
  const diaryShown = showDiary && diaryPanel !== undefined;
  const side: SideTab = diaryShown ? sideTab : 'agenda';
  const range = useMemo(() => calendarRange(date, mode, weekStart), [date, mode, weekStart]);
  // Asked again only for other days or another source of markers, so the grid can skip a render.
  const periodDays = useMemo(
    () => periodMarkers?.(range.first, range.last),
    [periodMarkers, range.first, range.last],
  );
  // The month's cells show a few occurrences of each day and count the others; the week and day
  // views place every occurrence of their days.
  const month = mode === 'month';
  const cells = useMemo(
    () => (month ? calendarMonthCells(tasks, range.first, range.last, MONTH_PREVIEW) : null),
    [month, tasks, range.first, range.last],
  );
  const byDay = useMemo(
    () => (month ? null : calendarOccurrencesByDay(tasks, range.first, range.last)),
    [month, tasks, range.first, range.last],
  );
  // The months before and after are expanded while the page is idle, so paging to them is quick.
  useEffect(() => {
    if (mode !== 'month') return;
    const stops = ([-1, 1] as const).map((direction) => {
      const next = calendarRange(shiftCalendarDate(date, 'month', direction), 'month', weekStart);
      return prepareOccurrences(tasks, next.first, next.last);
    });
    return () => stops.forEach((stop) => stop());
  }, [tasks, date, mode, weekStart]);
  const lunar = useMemo(
    () => (lunarPreference === true ? lunarLabelsForDays(range.days, locale, translate) : null),
    [lunarPreference, range.days, locale],
  );
  const timeOf = (task: Task, day: DayKey) => itemTimeLabel(task, locale, copy, day, timeFormat);
  const agendaSource = useMemo(
    () => ({ day: date, byDay, tasks, range: { first: range.first, last: range.last } }),
    [byDay, date, tasks, range.first, range.last],
  );
  // A busy day can list hundreds of rows. The first showing commits the agenda with the grid (its
  // first rows only: the others follow in a transition); after that, where React can defer it,
  // the grid of a new date commits first and the agenda is sorted and shown in a deferred render.
  const shownSource = useDeferredValue(agendaSource);
  const shownAgenda = useMemo(() => agendaOf(shownSource), [shownSource]);
  const agendaDay = shownAgenda.day;
  const fitAgenda = useFitInView<HTMLElement>();
  const { tabProps, panel } = useTabPanel(side);

  return (
    <div className="tw-calendar-layout">
      <section className="tw-calendar" aria-label={copy.calendar}>
        <div className="tw-calendar-toolbar">
          <h2>{monthHeading(date, locale)}</h2>
          <div className="tw-calendar-nav">
            <button
              type="button"
              className="tw-icon"
              aria-label={copy.previous}
              title={copy.previous}
              onClick={() => onDate(shiftCalendarDate(date, mode, -1))}
            >
              <ChevronLeft size={18} className="rtl-mirror" aria-hidden="true" />
            </button>
            <button
              type="button"
              className="tw-icon"
              aria-label={copy.next}
              title={copy.next}
              onClick={() => onDate(shiftCalendarDate(date, mode, 1))}
            >
              <ChevronRight size={18} className="rtl-mirror" aria-hidden="true" />
            </button>
          </div>
          <button type="button" className="tw-date-today" onClick={() => onDate(today)}>
            {copy.today}
          </button>
          <input
            type="date"
            className="tw-calendar-date"
            aria-label={copy.selectDate}
            title={copy.selectDate}
            value={date}
            onChange={(event) => {
              if (event.target.value) onDate(event.target.value);
            }}
          />
          <div className="tw-segments" role="group" aria-label={copy.calendarViewGroup}>
            {MODES.map((value) => (
              <button key={value} type="button" aria-pressed={mode === value} onClick={() => onMode(value)}>
                {copy[value]}
              </button>
            ))}
          </div>
        </div>
        {mode === 'month' ? (
          <CalendarMonthGrid
            days={range.days}
            month={date.slice(0, 7)}
            date={date}
            today={today}
            cells={cells!}
            lunar={lunar}
            periodDays={periodDays}
            locale={locale}
            copy={copy}
            weekStart={weekStart}
            timeFormat={timeFormat}
            onDate={onDate}
            onOpen={onOpen}
          />
        ) : (
          <CalendarTimeGrid
            days={range.days}
            mode={mode}
            date={date}
            occurrences={byDay!}
            locale={locale}
            copy={copy}
            lunarDates={lunar}
            periodMarkers={periodDays}
            timeFormat={timeFormat}
            isDone={(item) => doneOnItsDay(item, item.occurrenceDay ?? date)}
            timeLabel={timeOf}
            onDate={onDate}
            onOpen={onOpen}
          />
        )}
      </section>
      <aside
        ref={fitAgenda}
        className="tw-agenda"
        aria-label={side === 'diary' ? diaryLabel(locale) : copy.dayAgenda}
        data-day={side === 'agenda' ? agendaDay : undefined}
      >
        {diaryShown && (
          <div className={`space-selector ${styles.sideTabs}`} role="tablist" aria-label={copy.calendar}>
            {(
              [
                ['agenda', copy.dayAgenda],
                ['diary', diaryLabel(locale)],
              ] as const
            ).map(([id, label]) => (
              <button
                key={id}
                type="button"
                {...tabProps(id)}
                className={side === id ? 'is-active' : undefined}
                onClick={() => setSideTab(id)}
              >
                {label}
              </button>
            ))}
          </div>
        )}
        {side === 'diary' ? (
          <div className="tw-calendar-diary-card" {...panel}>
            {diaryPanel}
          </div>
        ) : (
          <div {...(diaryShown ? panel : {})}>
            {!diaryShown && <p className="tw-eyebrow">{copy.dayAgenda}</p>}
            <h2>{dayLabel(agendaDay, locale, true)}</h2>
            {lunar?.get(agendaDay) && (
              <p className="tw-calendar-lunar-detail">{lunar.get(agendaDay)!.full}</p>
            )}
            {shownAgenda.items.length === 0 ? (
              <p className="tw-agenda-empty">{copy.noAgenda}</p>
            ) : (
              <CalendarAgendaRows
                items={shownAgenda.items}
                day={agendaDay}
                copy={copy}
                locale={locale}
                timeFormat={timeFormat}
                onOpen={onOpen}
                onToggle={onToggle}
                onFocus={onFocus}
              />
            )}
            <button type="button" className="tw-text-button tw-agenda-add" onClick={onCreate}>
              {copy.newTask}
            </button>
          </div>
        )}
      </aside>
    </div>
  );
}
