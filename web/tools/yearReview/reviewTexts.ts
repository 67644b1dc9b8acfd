// Texts and date formats of the year review, from the locale dictionaries.

import { fillPlaceholders, pluralMember, translate } from '../../shell/i18n';
import { dateTimeFormat, numberFormat } from '../../model/intl';

export const reviewText = (locale: string, key: string) => translate(locale, key, key);

export function formatCount(locale: string, value: number): string {
  try {
    return numberFormat(locale).format(value);
  } catch {
    return String(value);
  }
}

/** "{days} days" in the locale's plural form. */
export function dayCountText(locale: string, days: number): string {
  const key = `historyHub.dayCount${pluralMember(locale, days)}`;
  return fillPlaceholders(translate(locale, key, key), { days: formatCount(locale, days) });
}

/** "{count} tasks completed" in the locale's plural form. */
export function taskCountText(locale: string, count: number): string {
  const key =
    pluralMember(locale, count) === 'One' ? 'historyHub.shareTasksOne' : 'historyHub.shareTasksOther';
  return fillPlaceholders(translate(locale, key, key), { count: formatCount(locale, count) });
}

function format(locale: string, date: Date, options: Intl.DateTimeFormatOptions): string {
  return dateTimeFormat(locale, options).format(date);
}

/** Local noon of a day key, so no zone moves it to a neighbouring day. */
export function dateOfDay(day: string): Date {
  const [y, m, d] = day.split('-').map(Number);
  const date = new Date(2000, 0, 1, 12);
  date.setFullYear(y, m - 1, d);
  return date;
}

export const fullDate = (locale: string, day: string) =>
  format(locale, dateOfDay(day), { year: 'numeric', month: 'long', day: 'numeric', weekday: 'long' });

export const longMonth = (locale: string, month: number) =>
  format(locale, new Date(2000, month, 1, 12), { month: 'long' });

const RTL_LANGUAGES = new Set(['ar', 'he', 'fa', 'ur']);
export const isRtlLocale = (locale: string) => RTL_LANGUAGES.has(locale.toLowerCase().split(/[-_]/)[0]);
