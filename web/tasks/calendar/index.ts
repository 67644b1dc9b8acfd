// The calendar of the calendar page: month grid, week and day time grids, day agenda.
export { TaskCalendar, type TaskCalendarProps } from './TaskCalendar';
export { CalendarTimeGrid, type CalendarTimeGridProps } from './CalendarTimeGrid';
export {
  gridSpanOf,
  layoutDayColumns,
  initialScrollTop,
  type CalendarOccurrence,
  type GridBlock,
} from './timeGrid';
export { calendarOccurrences, occurrencesByDay, shiftCalendarDate } from './calendarView';
