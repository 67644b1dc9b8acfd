// The period card's texts: the cloud copy for its own keys, the locale's
// "couple." entries with their English fallbacks, dates and the status line.

import { cloudCopy } from '../cloud';
import type { DayKey } from '../model/dayKey';
import { translate } from '../shell/i18n';
import type { PeriodStatus } from './period';
import { dateTimeFormat } from '../model/intl';

export function copyText(locale: string, key: string, values: Record<string, string | number> = {}): string {
  return fill(cloudCopy(locale, key) ?? key, values);
}

export function coupleText(
  locale: string,
  key: string,
  fallback: string,
  values: Record<string, string | number> = {},
): string {
  return fill(translate(locale, `couple.${key}`, fallback), values);
}

function fill(template: string, values: Record<string, string | number>): string {
  return template.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

/** A day with the locale's short month and numeric day (and year); a day that cannot be read is shown as given. */
export function formatPeriodDate(day: DayKey, locale: string, withYear = false): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!match) return day;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12);
  if (Number.isNaN(date.getTime())) return day;
  const options: Intl.DateTimeFormatOptions = withYear
    ? { year: 'numeric', month: 'short', day: 'numeric' }
    : { month: 'short', day: 'numeric' };
  return dateTimeFormat(locale, options).format(date);
}

export function periodStatusText(status: PeriodStatus, locale: string): string | null {
  switch (status.kind) {
    case 'period':
      return coupleText(locale, 'periodDay', 'Period day {count}', { count: status.day });
    case 'upcoming':
      if (status.daysUntil <= 0) return coupleText(locale, 'periodNextToday', 'Expected today');
      if (status.daysUntil === 1) return coupleText(locale, 'periodNextTomorrow', 'Next expected tomorrow');
      return coupleText(locale, 'periodNextIn', 'Next in {count} days', { count: status.daysUntil });
    case 'late':
      return coupleText(locale, 'periodLate', 'Days late: {count}', { count: status.daysLate });
    default:
      return null;
  }
}
