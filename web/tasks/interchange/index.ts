// Calendar files and task lists in and out: what the shell's import and export actions call.

export { exportCalendarIcs } from './calendarExport';
export {
  importCalendarIcs,
  type CalendarImportIssue,
  type CalendarImportOptions,
  type CalendarImportResult,
} from './calendarImport';
export { CalendarImportError, isCalendarImportError, type CalendarImportCode } from './calendarError';
export { exportTasks, importTasks, type TaskExportFormat, type TaskImportResult } from './taskInterchange';
export { ImportTasksDialog, type ImportTasksDialogProps } from './ImportTasksDialog';
