// The one error of a calendar import. A non-fatal error ends one event (or, raised while the
// file itself is read, the import); a fatal one always ends the whole import.

export type CalendarImportCode =
  | 'too-large'
  | 'invalid-calendar'
  | 'invalid-event'
  | 'unsupported-timezone'
  | 'unsupported-recurrence'
  | 'empty-calendar';

export class CalendarImportError extends Error {
  override readonly name = 'CalendarImportError';
  readonly code: CalendarImportCode;
  readonly detail: string;
  readonly fatal: boolean;

  constructor(code: CalendarImportCode, detail = '', fatal = false) {
    super(detail ? `${code}: ${detail}` : code);
    this.code = code;
    this.detail = detail;
    this.fatal = fatal;
  }
}

export function isCalendarImportError(error: unknown): error is CalendarImportError {
  return error instanceof CalendarImportError;
}

export const calendarError = (code: CalendarImportCode, detail: string, fatal = false) =>
  new CalendarImportError(code, detail, fatal);
