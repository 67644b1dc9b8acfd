// File names and limits of the import and export actions.

import type { DayKey } from '../../model/dayKey';

export const MAX_IMPORT_BYTES = 31_457_280;

export type ImportKind = 'calendar' | 'csv' | 'json';

/** The reader for a chosen file, by its name: .ics calendars, .csv lists, JSON for any other name. */
export function importKind(fileName: string): ImportKind {
  const lower = fileName.toLowerCase();
  if (lower.endsWith('.ics')) return 'calendar';
  if (lower.endsWith('.csv')) return 'csv';
  return 'json';
}

export function exportFileName(today: DayKey, extension: 'json' | 'csv' | 'ics'): string {
  return `Quillora-${today}.${extension}`;
}
