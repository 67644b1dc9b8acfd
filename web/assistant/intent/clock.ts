// Numbers and clock times written in Chinese or English.

import { canonicalText, textOf } from './canonical';
import { WORD_END, WORD_START, alt, list, pattern } from './patterns';

export interface ClockTime {
  hour: number;
  minute: number;
}

export interface ClockSpan {
  start: ClockTime;
  end?: ClockTime;
}

const CHINESE_DIGITS = new Map<string, number>([
  ['零', 0],
  ['〇', 0],
  ['一', 1],
  ['二', 2],
  ['兩', 2],
  ['两', 2],
  ['三', 3],
  ['四', 4],
  ['五', 5],
  ['六', 6],
  ['七', 7],
  ['八', 8],
  ['九', 9],
]);

/** A number as patterns write it: digits, or one to three Chinese numerals. */
export const NUMBER = '(?:\\d+|[零〇一二兩两三四五六七八九十]{1,3})';

/** A decimal number, or a Chinese number of at most two digits ("三", "十二", "二十", "二十五"). */
export function parseChineseNumber(value: unknown): number | undefined {
  const text = textOf(value);
  if (/^\d+(?:\.\d+)?$/.test(text)) return Number(text);
  const chars = [...text];
  if (chars.length === 0 || !chars.every((char) => char === '十' || CHINESE_DIGITS.has(char)))
    return undefined;
  if (!text.includes('十')) return chars.length === 1 ? CHINESE_DIGITS.get(text) : undefined;
  const parts = text.split('十');
  if (parts.length !== 2 || parts[0].length > 1 || parts[1].length > 1) return undefined;
  const tens = parts[0] === '' ? 1 : CHINESE_DIGITS.get(parts[0]);
  const units = parts[1] === '' ? 0 : CHINESE_DIGITS.get(parts[1]);
  return tens === undefined || units === undefined ? undefined : tens * 10 + units;
}

const EVENING = list('今晚 / 明晚 / 聽晚 / 晚上 / 夜晚');
const DAY_PART = alt([...EVENING, ...list('下午 / 下晝 / 早上 / 明早 / 朝早 / 凌晨 / 上午 / 中午')]);
const CHINESE_CLOCK = pattern(
  `(?:(${DAY_PART})\\s*)?(${NUMBER})(?:[:：](\\d{2})|[點点時时](?:(半)|(${NUMBER})分?)?)(?:\\s*(am|pm)${WORD_END})?`,
  'g',
);
const ENGLISH_CLOCK = pattern(`${WORD_START}(\\d{1,2})\\s*(am|pm)${WORD_END}`, 'g');
const RANGE_WORD = pattern(
  `^\\s*(?:${alt(list('到 / 至 / - / – / — / ~ / ～'))}|${WORD_START}to${WORD_END})\\s*$`,
);

/** Clock texts as a reminder title loses them: part of day, number and minute, am or pm. */
export const CLOCK_TEXT = `(?:(?:${alt(list('上午 / 下午 / 晚上 / 早上 / 凌晨 / 中午 / 下晝 / 朝早 / 夜晚'))})\\s*)?${NUMBER}(?:[:：]\\d{2}|[點点時时](?:半|${NUMBER}分?)?)(?:\\s*(?:am|pm)${WORD_END})?|${WORD_START}\\d{1,2}\\s*(?:am|pm)${WORD_END}`;

interface FoundClock {
  index: number;
  end: number;
  hour: number;
  minute: number;
  period?: string;
}

function adjusted(clock: FoundClock, period: string | undefined): ClockTime {
  let hour = clock.hour;
  if (period !== undefined) {
    if ((EVENING.includes(period) || period === '下午' || period === '下晝' || period === 'pm') && hour < 12)
      hour += 12;
    else if ((EVENING.includes(period) || period === '凌晨' || period === 'am') && hour === 12) hour = 0;
    else if (period === '中午' && hour >= 1 && hour <= 6) hour += 12;
  }
  return { hour, minute: clock.minute };
}

/** One clock time, or two joined by a range word; nothing for anything else or an impossible clock. */
export function parseClockSpan(text: unknown): ClockSpan | undefined {
  const canonical = canonicalText(text);
  const clocks: FoundClock[] = [];
  for (const match of canonical.matchAll(CHINESE_CLOCK)) {
    const hour = parseChineseNumber(match[2]);
    const minute =
      match[3] !== undefined
        ? Number(match[3])
        : match[4] !== undefined
          ? 30
          : match[5] !== undefined
            ? parseChineseNumber(match[5])
            : 0;
    if (hour === undefined || minute === undefined || !Number.isInteger(hour) || !Number.isInteger(minute)) {
      return undefined;
    }
    if (hour > 23 || minute > 59) return undefined;
    clocks.push({
      index: match.index,
      end: match.index + match[0].length,
      hour,
      minute,
      period: match[6] ?? match[1],
    });
  }
  for (const match of canonical.matchAll(ENGLISH_CLOCK)) {
    const inside = clocks.some((clock) => match.index >= clock.index && match.index < clock.end);
    if (inside) continue;
    const hour = Number(match[1]);
    if (hour < 1 || hour > 12) return undefined;
    clocks.push({
      index: match.index,
      end: match.index + match[0].length,
      hour,
      minute: 0,
      period: match[2],
    });
  }
  clocks.sort((a, b) => a.index - b.index);
  if (clocks.length === 1) return { start: adjusted(clocks[0], clocks[0].period) };
  if (clocks.length === 2 && RANGE_WORD.test(canonical.slice(clocks[0].end, clocks[1].index))) {
    const [first, second] = clocks;
    return { start: adjusted(first, first.period), end: adjusted(second, second.period ?? first.period) };
  }
  return undefined;
}
