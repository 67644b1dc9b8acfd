// Texts of the mood page: inline pairs (Traditional Chinese through the
// Simplified phrase table for Chinese locales, English otherwise), mood names
// from the dictionaries, and the page's date formats.

import { localizeZh, translate } from '../../shell/i18n';
import type { MoodKind } from './moodModel';
import { dateTimeFormat } from '../../model/intl';

export const isZh = (locale: string) => /^zh/i.test(locale);
export const pick = (locale: string, zh: string, en: string) => (isZh(locale) ? localizeZh(locale, zh) : en);

const ZH_NAMES: Record<MoodKind, string> = {
  excited: '興奮',
  happy: '開心',
  idle: '平靜',
  thinking: '想很多',
  sleepy: '疲憊',
  alert: '緊張',
  concerned: '煩惱',
  sad: '難過',
  angry: '生氣',
};
const EN_NAMES: Record<MoodKind, string> = {
  excited: 'Excited',
  happy: 'Happy',
  idle: 'Calm',
  thinking: 'Thoughtful',
  sleepy: 'Tired',
  alert: 'Tense',
  concerned: 'Worried',
  sad: 'Sad',
  angry: 'Angry',
};

export function moodName(locale: string, mood: MoodKind): string {
  return translate(
    locale,
    `mood.kinds.${mood}`,
    isZh(locale) ? localizeZh(locale, ZH_NAMES[mood]) : EN_NAMES[mood],
  );
}

function format(locale: string, date: Date, options: Intl.DateTimeFormatOptions): string {
  return dateTimeFormat(locale, options).format(date);
}

/** Local noon of a day key. */
export function dateOfDay(day: string): Date {
  const [y, m, d] = day.split('-').map(Number);
  const date = new Date(2000, 0, 1, 12);
  date.setFullYear(y, m - 1, d);
  return date;
}

export const longDate = (locale: string, day: string) =>
  format(locale, dateOfDay(day), { year: 'numeric', month: 'long', day: 'numeric' });
export const monthTitle = (locale: string, month: string) =>
  format(locale, dateOfDay(`${month}-01`), { year: 'numeric', month: 'long' });
export const monthName = (locale: string, month: string) =>
  format(locale, dateOfDay(`${month}-01`), { month: 'long' });
export const weekdayInitial = (locale: string, date: Date) => format(locale, date, { weekday: 'narrow' });

/** Short month, day and short weekday; the year only when it is not the current one. */
export function recentDate(locale: string, day: string, currentYear: number): string {
  const date = dateOfDay(day);
  return format(locale, date, {
    ...(date.getFullYear() === currentYear ? {} : { year: 'numeric' }),
    month: 'short',
    day: 'numeric',
    weekday: 'short',
  });
}
