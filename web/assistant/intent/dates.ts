// Day phrases in Chinese, English and Japanese, and the days a message names.
//
// Every reader takes its reference time as an argument. A phrase that cannot be
// read gives an undecided day (null), never a guess: the offers that depend on
// it are then not recognised at all.

import { formatDayKeyParts, parseDayOrDateTime, shiftDayKey, type DayKey } from '../../model/dayKey';
import { canonicalText, compatible, textOf } from './canonical';
import { WORD_END, WORD_START, alt, chars, list, lazyRegExp, pattern, whole } from './patterns';

/** A point in time: a date, epoch milliseconds, or an ISO 8601 text. */
export type Moment = Date | number | string;

/** A day a text names, or null when it names one that cannot be decided. */
export type MentionedDay = DayKey | null;

/** A valid date for a moment, or nothing. */
export function momentOf(moment: unknown): Date | undefined {
  const date =
    moment instanceof Date
      ? moment
      : typeof moment === 'number'
        ? new Date(moment)
        : typeof moment === 'string'
          ? parseDayOrDate(moment)
          : undefined;
  return date !== undefined && Number.isFinite(date.getTime()) ? date : undefined;
}

/** The local calendar day "YYYY-MM-DD" of a moment; the empty text for an invalid one. */
export function dateKeyOf(moment: Date | number): DayKey {
  const date = typeof moment === 'number' ? new Date(moment) : moment;
  if (!(date instanceof Date) || !Number.isFinite(date.getTime())) return '';
  if (date.getFullYear() < 0 || date.getFullYear() > 9999) return '';
  return formatDayKeyParts(date.getFullYear(), date.getMonth() + 1, date.getDate());
}

/**
 * A day "YYYY-MM-DD" as its local midnight, or an ISO 8601 date-time with or without offset;
 * nothing for the empty text, anything else, or a date the calendar does not have (2026-02-30).
 */
export function parseDayOrDate(text: unknown): Date | undefined {
  const date = parseDayOrDateTime(textOf(text));
  if (date === null) return undefined;
  if (textOf(text).length === 10 && dateKeyOf(date) !== text) return undefined;
  return date;
}

// --- Date notation ---------------------------------------------------------

const AMBIGUOUS = '\uFFFD';
const DIGIT_DATE = /(?<![\d/-])(\d{1,2})([-/])(\d{1,2})\2(\d{2,4})(?!\d)/gu;
const MONTH_NAMES = [
  ['jan', 'january'],
  ['feb', 'february'],
  ['mar', 'march'],
  ['apr', 'april'],
  ['may'],
  ['jun', 'june'],
  ['jul', 'july'],
  ['aug', 'august'],
  ['sep', 'september'],
  ['oct', 'october'],
  ['nov', 'november'],
  ['dec', 'december'],
];
const MONTH_NUMBER = new Map(MONTH_NAMES.flatMap((names, i) => names.map((name) => [name, i + 1] as const)));
const MONTH = `(${alt(MONTH_NAMES.flat())})\\.?`;
const ORDINAL = '(?:st|nd|rd|th)?';
const YEAR_AFTER = '(?:,?\\s*(\\d{4}))?';
const MONTH_DAY = pattern(`${WORD_START}${MONTH}\\s*(\\d{1,2})${ORDINAL}${YEAR_AFTER}${WORD_END}`, 'gi');
const DAY_MONTH = pattern(`${WORD_START}(\\d{1,2})${ORDINAL}\\s*${MONTH}${YEAR_AFTER}${WORD_END}`, 'gi');

function englishDate(month: string, day: string, year: string | undefined): string {
  const number = MONTH_NUMBER.get(month.toLowerCase()) ?? 0;
  return year === undefined ? `${number}/${Number(day)}` : `${year}/${number}/${Number(day)}`;
}

/**
 * Dates written with digits or English month names in one notation, "Y/M/D" or "M/D". A digit
 * date whose order cannot be told (3/4/2026, or a year of two digits) becomes U+FFFD.
 */
export function normaliseDateNotation(text: unknown): string {
  return compatible(text)
    .replace(/(\d)\s*年\s*(?=\d)/gu, '$1年')
    .replace(/\s*月\s*/gu, '月')
    .replace(/\s+(?=[日號号])/gu, '')
    .replace(DIGIT_DATE, (_, a: string, _sep: string, b: string, year: string) => {
      const first = Number(a);
      const second = Number(b);
      if (year.length !== 4 || (first <= 12 && second <= 12 && first !== second)) return AMBIGUOUS;
      return first > 12 ? `${year}/${second}/${first}` : `${year}/${first}/${second}`;
    })
    .replace(MONTH_DAY, (_, month: string, day: string, year?: string) => englishDate(month, day, year))
    .replace(DAY_MONTH, (_, day: string, month: string, year?: string) => englishDate(month, day, year));
}

// --- Date phrases ----------------------------------------------------------

const COUNT = '(?:\\d+|[一二三四五六七八九十兩两]{1,3})';
const WEEKDAYS = ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday'];
const DATE_PHRASE_SOURCE = [
  '\\d{4}[-/]\\d{1,2}[-/]\\d{1,2}',
  '(?:\\d{4}年)?\\d{1,2}月\\d{1,2}[日號号]?',
  '\\d{1,2}/\\d{1,2}',
  `[過过]\\s*${COUNT}\\s*[日天]`,
  `${COUNT}\\s*[日天][後后]`,
  `${WORD_START}in (?:${alt(list('one / two / three / four / five / six / seven'))}|\\d+) days?${WORD_END}`,
  alt(list('大後天 / 大后天 / 明後日 / 後天 / 后天 / 聽日 / 听日 / 明天 / 明日 / 今日 / 今天 / 今晚')),
  '(?:上上|下下|[上下這这本今])?[個个]?(?:週|周|星期|禮拜|礼拜)[一二三四五六日天]',
  whole(list('day after tomorrow / tomorrow / today / tonight')),
  `${WORD_START}(?:(?:next|this|last) )?${alt(WEEKDAYS)}${WORD_END}`,
].join('|');
/** The date phrases of a text, leftmost first; the earlier alternative wins at one place. */
const DATE_PHRASES = pattern(DATE_PHRASE_SOURCE, 'gi');

/** The date phrases of a date-normalised text, in text order. */
export function datePhrases(text: string): string[] {
  return [...text.matchAll(DATE_PHRASES)].map((match) => match[0]);
}

/** The text with every date phrase replaced by the given text. */
export function withoutDatePhrases(text: string, replacement = ' '): string {
  return text.replace(DATE_PHRASES, replacement);
}

const COUNT_WORDS = new Map<string, number>([
  ...[...'一二三四五六七八九'].map((char, i) => [char, i + 1] as [string, number]),
  ['十', 10],
  ['兩', 2],
  ['两', 2],
  ...['one', 'two', 'three', 'four', 'five', 'six', 'seven'].map(
    (word, i) => [word, i + 1] as [string, number],
  ),
]);
const RELATIVE_DAYS = new Map<string, number>([
  ['前天', -2],
  ['一昨日', -2],
  ['the day before yesterday', -2],
  ['昨天', -1],
  ['昨日', -1],
  ['yesterday', -1],
  ['今天', 0],
  ['今日', 0],
  ['today', 0],
  ['明天', 1],
  ['明日', 1],
  ['tomorrow', 1],
  ['後天', 2],
  ['后天', 2],
  ['明後日', 2],
  ['day after tomorrow', 2],
  ['the day after tomorrow', 2],
]);
const CHINESE_WEEKDAY =
  /^(上上|下下|上|下|本|這|这|今)?[個个]?(?:週|周|星期|禮拜|礼拜)([一二三四五六日天])$/u;
const ENGLISH_WEEKDAY = lazyRegExp(`^(?:(last|this|next|coming) )?(${WEEKDAYS.join('|')})$`, 'u');
const WEEK_SHIFT = new Map<string, number>([
  ['上上', -2],
  ['上', -1],
  ['下下', 2],
  ['下', 1],
  ['next', 1],
  ['本', 0],
  ['這', 0],
  ['这', 0],
  ['今', 0],
  ['this', 0],
]);

const DAY_KEY = /^\d{4}-\d{2}-\d{2}$/;

/** The day n days after a day, or nothing when it leaves the four-digit years. */
function shiftDay(day: DayKey, n: number): DayKey | undefined {
  const shifted = shiftDayKey(day, n);
  return DAY_KEY.test(shifted) ? shifted : undefined;
}

function countOf(text: string): number | undefined {
  const word = COUNT_WORDS.get(text);
  if (word !== undefined) return word;
  return /^\d+(?:\.\d+)?$/.test(text) ? Number(text) : undefined;
}

function dayOfDate(year: number, month: number, day: number): DayKey | undefined {
  const key = formatDayKeyParts(year, month, day);
  return parseDayOrDate(key) === undefined ? undefined : key;
}

function weekdayDay(
  reference: DayKey,
  position: number,
  prefix: string | undefined,
  date: Date,
): DayKey | undefined {
  const offset = position - ((date.getDay() + 6) % 7);
  let weeks: number;
  if (prefix === 'last') weeks = offset < 0 ? 0 : -1;
  else weeks = (prefix === undefined ? undefined : WEEK_SHIFT.get(prefix)) ?? (offset < 0 ? 1 : 0);
  return shiftDay(reference, offset + 7 * weeks);
}

/** The day a date phrase names, seen from a reference moment; nothing when it names none. */
export function resolveDayPhrase(phrase: unknown, reference: Moment): DayKey | undefined {
  const date = momentOf(reference);
  const today = date === undefined ? '' : dateKeyOf(date);
  if (date === undefined || !DAY_KEY.test(today)) return undefined;
  let text = textOf(phrase).trim().toLowerCase().replace('聽日', '明天');
  if (text === '今晚' || text === 'tonight') text = '今天';
  if (/^\d{4}-\d{1,2}-\d{1,2}$/u.test(text)) text = text.replaceAll('-', '/');

  if (/^(?:過|过|in )/u.test(text) || /[日天][後后]$/u.test(text) || text === '大後天' || text === '大后天') {
    const count =
      text === '大後天' || text === '大后天'
        ? 3
        : countOf(
            text
              .replace(/^(?:過|过|in )\s*/u, '')
              .replace(/ days?$/u, '')
              .replace(/\s*[日天][後后]?$/u, '')
              .trim(),
          );
    if (count === undefined || !Number.isInteger(count) || count < 0 || count > 365) return undefined;
    return shiftDay(today, count);
  }

  if (/^\d{1,2}\/\d{1,2}$/u.test(text)) text = `${date.getFullYear()}/${text}`;
  if (/月\d{1,2}$/u.test(text)) text = `${text}日`;

  const relative = RELATIVE_DAYS.get(text);
  if (relative !== undefined) return shiftDay(today, relative);
  const written =
    /^(?:(\d{4})年)?(\d{1,2})月(\d{1,2})[日號号]$/u.exec(text) ??
    /^(\d{4})\/(\d{1,2})\/(\d{1,2})$/u.exec(text);
  if (written) {
    const year = written[1] === undefined ? date.getFullYear() : Number(written[1]);
    return dayOfDate(year, Number(written[2]), Number(written[3]));
  }
  const chinese = CHINESE_WEEKDAY.exec(text);
  if (chinese) {
    const position = chinese[2] === '日' || chinese[2] === '天' ? 6 : '一二三四五六'.indexOf(chinese[2]);
    return weekdayDay(today, position, chinese[1], date);
  }
  const english = ENGLISH_WEEKDAY.exec(text);
  if (english) return weekdayDay(today, WEEKDAYS.indexOf(english[2]), english[1], date);
  return undefined;
}

// A year or a piece of a digit date left beside the phrases means a date was written in a form
// the phrases do not cover ("2026 明天", "2026-3-9-10").
const LEFTOVER_DATE = pattern(`${WORD_START}(?:19|20|21)\\d{2}${WORD_END}|\\d[/-]|[/-]\\d`);

/**
 * The days a text names, in order and without repeats. A single undecided entry when the
 * notation is ambiguous or a year is left over beside the phrases ("2026 明天").
 */
export function mentionedDays(text: unknown, reference: Moment): MentionedDay[] {
  const normalised = normaliseDateNotation(canonicalText(text));
  if (normalised.includes(AMBIGUOUS)) return [null];
  const phrases = datePhrases(normalised);
  if (phrases.length === 0) return [];
  if (LEFTOVER_DATE.test(withoutDatePhrases(normalised))) return [null];
  const days: MentionedDay[] = [];
  for (const phrase of phrases) {
    const day = resolveDayPhrase(phrase, reference) ?? null;
    if (!days.includes(day)) days.push(day);
  }
  return days;
}

const ABSOLUTE_PHRASE = /^\d+[-/年月]/u;
const QUOTED = /「([^」]*)」|“([^”]*)”|‘([^’]*)’|"([^"]*)"|'([^']*)'/gu;

/** The parts of a message that {@link offerDays} reads. */
export interface DatedMessage {
  content?: unknown;
  createdAt?: unknown;
}

/**
 * The days an assistant offer names. Phrases the offer quotes from the user ("「明天」") are read
 * as the user meant them, from the user's message day, when the offer was written on a later day.
 */
export function offerDays(
  offerText: unknown,
  offerTime: Moment,
  userMessage: DatedMessage | undefined,
): MentionedDay[] {
  const offer = normaliseDateNotation(canonicalText(offerText));
  const offerDate = momentOf(offerTime);
  const userDate = momentOf(userMessage?.createdAt);
  if (offerDate === undefined) return mentionedDays(offer, offerTime);
  if (userDate === undefined || dateKeyOf(userDate) === dateKeyOf(offerDate))
    return mentionedDays(offer, offerDate);

  const userPhrases = datePhrases(normaliseDateNotation(canonicalText(userMessage?.content))).filter(
    (phrase) => !ABSOLUTE_PHRASE.test(phrase),
  );
  const collected: MentionedDay[] = [];
  const blanked = offer.replace(QUOTED, (quote: string, ...inside: unknown[]) => {
    const phrase = inside.slice(0, 5).find((part) => typeof part === 'string');
    const trimmed = typeof phrase === 'string' ? phrase.trim() : '';
    if (!userPhrases.includes(trimmed)) return quote;
    collected.push(resolveDayPhrase(trimmed, userDate) ?? null);
    return ' ';
  });
  if (collected.length === 0) return mentionedDays(offer, offerDate);
  const absolute = datePhrases(blanked)
    .filter((phrase) => ABSOLUTE_PHRASE.test(phrase))
    .map((phrase) => resolveDayPhrase(phrase, offerDate));
  if (collected.every((day) => day !== null && absolute.includes(day)))
    return mentionedDays(blanked, offerDate);
  const union: MentionedDay[] = [];
  for (const day of [...collected, ...mentionedDays(offer, offerDate)])
    if (!union.includes(day)) union.push(day);
  return union;
}

const DATE_FILLERS = pattern(
  `${alt(
    list(
      '好似 / 應該 / 應是 / 大概 / 大約 / 大约 / 可能 / 其實 / 截止日期 / 截止 / 限期 / 期限 / 死線 / 改到 / 改成 / 改為 / 定在 / ' +
        '的是 / 是 / 係 / 呀 / 啊 / 啦 / 日子 / ですか / です / で / まで / 締切',
    ),
  )}|${whole(list("deadline / it's / its / it / i think / probably / the / due / date / is / on / by / actually / instead"))}`,
  'g',
);
const ONLY_SEPARATORS = pattern(`^(?:\\s|${chars(',，。.!！')})*$`);

/** Whether a text says nothing but a day (with hedges and deadline words around it). */
export function isOnlyDatePhrase(text: unknown): boolean {
  const rest = withoutDatePhrases(normaliseDateNotation(canonicalText(text))).replace(DATE_FILLERS, ' ');
  return ONLY_SEPARATORS.test(rest);
}
