import { LUNAR_FIRST_YEAR, LUNAR_LAST_YEAR, lunarYearTable } from './lunarData';
import { dateTimeFormat } from './intl';

/** Chinese lunar calendar for the lunar years 1900-2100, and the locale formatters its labels use. */

export interface LunarDate {
  year: number;
  /** 1 to 12; a leap month carries the number of the month it follows. */
  month: number;
  /** 1 to 30. */
  day: number;
  leap: boolean;
}

export interface SolarDate {
  year: number;
  month: number;
  day: number;
}

export interface LunarMonth {
  month: number;
  leap: boolean;
  days: 29 | 30;
  /** Day number of the month's first day. */
  start: number;
}

export interface LunarYear {
  year: number;
  /** Day number of the new year. */
  start: number;
  /** Day number after the year's last day. */
  end: number;
  months: LunarMonth[];
}

/** The localisation runtime's lookup: dictionary text for a dotted key, else the fallback. */
export type Translate = (locale: string, key: string, fallback: string) => string;

const DAY_MS = 86_400_000;

function isWhole(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value);
}

/** Whole days since 1970-01-01 of a Gregorian date, counted in UTC. */
export function epochDayOf(year: number, month: number, day: number): number {
  const date = new Date(0);
  date.setUTCFullYear(year, month - 1, day);
  return Math.floor(date.getTime() / DAY_MS);
}

export function ymdFromEpochDay(epochDay: number): SolarDate {
  const date = new Date(epochDay * DAY_MS);
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
}

function isRealDate(year: number, month: number, day: number): boolean {
  if (!isWhole(year) || !isWhole(month) || !isWhole(day)) return false;
  const back = ymdFromEpochDay(epochDayOf(year, month, day));
  return back.year === year && back.month === month && back.day === day;
}

const decodedYears = new Map<number, LunarYear>();

/** The decoded table row of a lunar year, or null outside 1900-2100. */
export function lunarYear(year: number): LunarYear | null {
  if (!isWhole(year) || year < LUNAR_FIRST_YEAR || year > LUNAR_LAST_YEAR) return null;
  const cached = decodedYears.get(year);
  if (cached) return cached;
  const row = lunarYearTable[year - LUNAR_FIRST_YEAR];
  const leapAfter = row & 0xf;
  const count = leapAfter === 0 ? 12 : 13;
  const start = epochDayOf(year, 1, 1) + (row >> 17);
  const months: LunarMonth[] = [];
  let cursor = start;
  for (let k = 0; k < count; k += 1) {
    const days = row & (1 << (4 + k)) ? 30 : 29;
    const leap = leapAfter !== 0 && k === leapAfter;
    const month = leapAfter !== 0 && k >= leapAfter ? k : k + 1;
    months.push({ month, leap, days, start: cursor });
    cursor += days;
  }
  const decoded: LunarYear = { year, start, end: cursor, months };
  decodedYears.set(year, decoded);
  return decoded;
}

function lunarDateOfEpochDay(epochDay: number, year: number): LunarDate | null {
  for (const candidate of [year, year - 1]) {
    const decoded = lunarYear(candidate);
    if (!decoded || epochDay < decoded.start || epochDay >= decoded.end) continue;
    let found = decoded.months[0];
    for (const month of decoded.months) {
      if (month.start <= epochDay) found = month;
    }
    return { year: candidate, month: found.month, day: epochDay - found.start + 1, leap: found.leap };
  }
  return null;
}

/** The lunar date of a Gregorian date; null for unreal dates and outside the table. */
export function solarToLunar(year: number, month: number, day: number): LunarDate | null {
  if (!isRealDate(year, month, day)) return null;
  return lunarDateOfEpochDay(epochDayOf(year, month, day), year);
}

function findMonth(year: number, month: number, leap: boolean): LunarMonth | null {
  const decoded = lunarYear(year);
  if (!decoded) return null;
  return decoded.months.find((entry) => entry.month === month && entry.leap === leap) ?? null;
}

export function lunarToEpochDay(date: LunarDate): number | null {
  if (!date || typeof date !== 'object') return null;
  const month = findMonth(date.year, date.month, date.leap === true);
  if (!month || !isWhole(date.day) || date.day < 1 || date.day > month.days) return null;
  return month.start + date.day - 1;
}

export function lunarToSolar(date: LunarDate): SolarDate | null {
  const epochDay = lunarToEpochDay(date);
  return epochDay === null ? null : ymdFromEpochDay(epochDay);
}

/** 29 or 30, or 0 when the year has no such month. */
export function lunarMonthLength(year: number, month: number, leap = false): number {
  return findMonth(year, month, leap)?.days ?? 0;
}

const NUMERALS = ['一', '二', '三', '四', '五', '六', '七', '八', '九', '十'];
const MONTH_NAMES = ['正月', '二月', '三月', '四月', '五月', '六月', '七月', '八月', '九月', '十月', '冬月'];

/** 正月 to 臘月 (腊月 in Simplified script); empty for a month outside 1-12. */
export function chineseMonthName(month: number, simplified = false): string {
  if (!isWhole(month) || month < 1 || month > 12) return '';
  if (month === 12) return simplified ? '腊月' : '臘月';
  return MONTH_NAMES[month - 1];
}

/** 初一 to 三十; empty for a day outside 1-30. */
export function chineseDayName(day: number): string {
  if (!isWhole(day) || day < 1 || day > 30) return '';
  if (day <= 10) return '初' + NUMERALS[day - 1];
  if (day < 20) return '十' + NUMERALS[day - 11];
  if (day === 20) return '二十';
  if (day < 30) return '廿' + NUMERALS[day - 21];
  return '三十';
}

/**
 * Adds the script subtag that date formatting needs for Chinese regions: zh-TW becomes
 * zh-Hant-TW, zh_CN becomes zh-Hans-CN. Tags without a region, or with a script, stay as given.
 */
export function withChineseScript(locale: string): string {
  if (typeof locale !== 'string') return locale;
  const parts = locale.replace(/_/g, '-').split('-');
  if (parts.length < 2 || parts[0].toLowerCase() !== 'zh') return locale;
  const region = parts[1];
  if (!/^(?:[A-Za-z]{2}|\d{3})$/.test(region)) return locale;
  const script = ['TW', 'HK', 'MO'].includes(region.toUpperCase()) ? 'Hant' : 'Hans';
  return [parts[0], script, ...parts.slice(1)].join('-');
}

const numberFormatters = new Map<string, Intl.NumberFormat | null>();

function numberFormatterFor(locale: string): Intl.NumberFormat | null {
  if (numberFormatters.has(locale)) return numberFormatters.get(locale) ?? null;
  let formatter: Intl.NumberFormat | null = null;
  const options: Intl.NumberFormatOptions = { maximumFractionDigits: 0 };
  try {
    formatter = new Intl.NumberFormat(locale, options);
  } catch {
    try {
      formatter = new Intl.NumberFormat(undefined, options);
    } catch {
      formatter = null;
    }
  }
  numberFormatters.set(locale, formatter);
  return formatter;
}

/** A whole number in the locale's digits; empty for a non-finite number. */
export function formatLocaleNumber(value: number, locale: string): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '';
  const formatter = numberFormatterFor(locale);
  return formatter ? formatter.format(value) : String(Math.round(value));
}

export interface DateFormatter {
  format(date: Date): string;
}

const LONG_WEEKDAYS = ['週日', '週一', '週二', '週三', '週四', '週五', '週六'];
const SHORT_WEEKDAYS = ['日', '一', '二', '三', '四', '五', '六'];

function chineseFallbackFormatter(options: Intl.DateTimeFormatOptions): DateFormatter {
  const utc = options.timeZone?.toUpperCase() === 'UTC';
  return {
    format(date: Date): string {
      const year = utc ? date.getUTCFullYear() : date.getFullYear();
      const month = (utc ? date.getUTCMonth() : date.getMonth()) + 1;
      const day = utc ? date.getUTCDate() : date.getDate();
      const weekday = utc ? date.getUTCDay() : date.getDay();
      let text = '';
      if (options.year) text += `${year}年`;
      if (options.month) text += `${month}月`;
      if (options.day) text += `${day}日`;
      if (options.weekday) {
        const name = options.weekday === 'long' ? LONG_WEEKDAYS[weekday] : SHORT_WEEKDAYS[weekday];
        text = text ? `${name} ${text}` : name;
      }
      return text;
    },
  };
}

/** The platform's date formatter for the locale (with its Chinese script), else a Chinese fallback. */
export function createDateFormatter(locale: string, options: Intl.DateTimeFormatOptions = {}): DateFormatter {
  try {
    if (typeof Intl === 'object' && typeof Intl.DateTimeFormat === 'function') {
      return dateTimeFormat(withChineseScript(locale), options, 'exact');
    }
  } catch {
    // An unknown locale or option: the fallback below still gives a readable date.
  }
  return chineseFallbackFormatter(options);
}

export function lunarDatesEnabled(account: { calendarLunarDates?: unknown } | null | undefined): boolean {
  return account?.calendarLunarDates === true;
}

export interface CalendarLunarLabel {
  /** The text under a day cell. */
  compact: string;
  /** The lunar day as a locale number. */
  numericDay: string;
  /** Lunar year as a Gregorian year number, " · ", and the localised month and day. */
  full: string;
}

const yearFormatters = new Map<string, DateFormatter>();

function formatLunarYear(year: number, locale: string): string {
  let formatter = yearFormatters.get(locale);
  if (!formatter) {
    formatter = createDateFormatter(locale, { year: 'numeric', calendar: 'gregory', timeZone: 'UTC' });
    yearFormatters.set(locale, formatter);
  }
  const date = new Date(0);
  date.setUTCFullYear(year, 6, 1);
  return formatter.format(date);
}

/** The parts of a real "YYYY-MM-DD" date (checked at noon UTC), else null. */
function realDayParts(day: unknown): SolarDate | null {
  if (typeof day !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(day)) return null;
  const noon = new Date(`${day}T12:00:00.000Z`);
  if (!Number.isFinite(noon.getTime()) || noon.toISOString().slice(0, 10) !== day) return null;
  return { year: noon.getUTCFullYear(), month: noon.getUTCMonth() + 1, day: noon.getUTCDate() };
}

function isChineseLocale(locale: string): boolean {
  return locale === 'zh' || locale.startsWith('zh-');
}

function isSimplifiedLocale(locale: string): boolean {
  return ['zh-CN', 'zh-SG', 'zh-Hans'].some((prefix) => locale.startsWith(prefix));
}

/** Lunar labels of calendar cells, keyed by day; days without a lunar date are left out. */
export function lunarLabelsForDays(
  days: readonly string[],
  locale: string,
  translate: Translate,
): Map<string, CalendarLunarLabel> {
  const labels = new Map<string, CalendarLunarLabel>();
  const chinese = isChineseLocale(locale);
  const simplified = isSimplifiedLocale(locale);
  for (const day of days) {
    if (labels.has(day)) continue;
    const parts = realDayParts(day);
    const lunar = parts && solarToLunar(parts.year, parts.month, parts.day);
    if (!lunar) continue;
    const monthText = chinese
      ? chineseMonthName(lunar.month, simplified)
      : formatLocaleNumber(lunar.month, locale);
    const dayText = chinese ? chineseDayName(lunar.day) : formatLocaleNumber(lunar.day, locale);
    const key = lunar.leap ? 'anniversary.lunarLeapMonthDay' : 'anniversary.lunarMonthDay';
    const monthDay = translate(locale, key, '').replace('{month}', monthText).replace('{day}', dayText);
    const numericDay = formatLocaleNumber(lunar.day, locale);
    let compact = numericDay;
    if (chinese) compact = lunar.day === 1 && !lunar.leap ? monthText : dayText;
    labels.set(day, { compact, numericDay, full: `${formatLunarYear(lunar.year, locale)} · ${monthDay}` });
  }
  return labels;
}
