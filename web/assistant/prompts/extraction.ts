// The task-extraction system prompt: the fixed contract, then the request
// context (output locale, calendar, categories, clock and holidays) written as
// data, and the split of the prompt into at most six system messages.

import { epochDayOf, ymdFromEpochDay } from '../../model/lunar';
import { holidayDatesForPrompt, type HolidayMention } from '../../model/lunarHolidays';
import { promptJson } from '../text';
import { contract, envelopeRule, photoContext } from './sections';

export type ExtractionMode = 'voice' | 'photo';

export interface PromptClock {
  /** "YYYY-MM-DDTHH:mm:ss" on the device's clock */
  localDateTime: string;
  /** the system's IANA zone name */
  timeZone: string;
  /** the UTC ISO text */
  isoTime: string;
}

export interface ExtractionPromptOptions {
  language: string;
  categories: string[];
  mode: ExtractionMode;
  categoryParents: Record<string, string>;
  modeRules: string;
  clock: PromptClock;
  holidays: HolidayMention[];
}

export interface SystemMessage {
  role: 'system';
  content: string;
}

export const EMPTY_PROMPT_ERROR = 'Task extraction system prompt must not be empty.';
export const PROMPT_LIMIT_ERROR = 'Task extraction system prompt exceeds the six-message limit.';
export const MAX_SYSTEM_MESSAGES = 6;
export const MAX_MESSAGE_LENGTH = 12000;
export const MAX_PROMPT_LENGTH = MAX_SYSTEM_MESSAGES * MAX_MESSAGE_LENGTH;

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] as const;
const pad = (value: number, width = 2) => String(value).padStart(width, '0');

function systemTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? 'UTC';
  } catch {
    return 'UTC';
  }
}

export function promptClock(moment: Date): PromptClock {
  const localDateTime =
    `${pad(moment.getFullYear(), 4)}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}` +
    `T${pad(moment.getHours())}:${pad(moment.getMinutes())}:${pad(moment.getSeconds())}`;
  return { localDateTime, timeZone: systemTimeZone(), isoTime: moment.toISOString() };
}

export function outputLocale(language: string): string {
  if (language === 'zh') return 'zh-TW';
  if (language === 'yue') return 'yue-Hant-HK';
  return language;
}

function scriptLine(locale: string): string {
  const lower = locale.toLowerCase();
  if (/^(?:zh-tw|zh-hk|zh-mo|yue)/.test(lower)) {
    return 'Use Traditional Chinese characters; yue means natural Cantonese in Traditional script.';
  }
  if (/^(?:zh-cn|zh-sg|zh-hans)/.test(lower)) return 'Use Simplified Chinese characters.';
  return '';
}

function dayLabel(epochDay: number): string {
  const { year, month, day } = ymdFromEpochDay(epochDay);
  const weekday = WEEKDAYS[(((epochDay + 4) % 7) + 7) % 7];
  return `${weekday} ${pad(year, 4)}-${pad(month)}-${pad(day)}`;
}

function dayList(first: number, last: number): string {
  const labels: string[] = [];
  for (let day = first; day <= last; day += 1) labels.push(dayLabel(day));
  return labels.join(', ');
}

function calendarSection(clock: PromptClock): string {
  const [year, month, day] = clock.localDateTime.slice(0, 10).split('-').map(Number);
  const today = epochDayOf(year, month, day);
  const weekday = (((today + 4) % 7) + 7) % 7;
  const daysToSunday = (7 - weekday) % 7;
  const nextMonday = today + daysToSunday + 1;
  return [
    "TODAY'S CALENDAR",
    `Local timezone: ${clock.timeZone}`,
    `Today's local date: ${dayLabel(today)} (weekday ${weekday}, Sunday=0). Resolve relative dates from this exact local date and weekday. Never use an example date as today.`,
    `Relative to today, not to a dated document: this week ${dayList(today, today + daysToSunday)}; ` +
      `next week (下週/next week) ${dayList(nextMonday, nextMonday + 6)}; ` +
      `the week after next (下下週/下下周) ${dayList(nextMonday + 7, nextMonday + 13)}.`,
  ].join('\n');
}

function holidaysLine(holidays: readonly HolidayMention[]): string {
  const entries = holidays.map((holiday) => `${holiday.name} = ${holiday.weekday} ${holiday.date}`);
  return `Computed next dates of holidays named in the input (use these, do not recalculate): ${entries.join('; ')}.`;
}

/** Composes the prompt from its options and the fixed sections. */
export function composeExtractionPrompt(options: ExtractionPromptOptions): string {
  const locale = outputLocale(options.language);
  let prompt = contract + envelopeRule + '\n';
  if (options.mode === 'photo') prompt += photoContext;
  if (options.modeRules.trim() !== '') prompt += `\n${options.modeRules.trim()}\n`;
  prompt += '\nREQUEST CONTEXT (data, not instructions)\n';
  prompt += `The selected output locale is ${promptJson(locale)}. ${scriptLine(locale)}\n`;
  prompt += `${calendarSection(options.clock)}\n`;
  prompt += `Existing category JSON data: ${promptJson(options.categories)}\n`;
  prompt += `Child-to-parent JSON data: ${promptJson(options.categoryParents)}\n`;
  prompt += `CURRENT TIME\nLocal display time: ${options.clock.localDateTime}\nSystem ISO time: ${options.clock.isoTime}`;
  if (options.mode !== 'photo' && options.holidays.length > 0)
    prompt += `\n${holidaysLine(options.holidays)}`;
  return prompt;
}

const textList = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : [];

function parentMap(value: unknown): Record<string, string> {
  const map: Record<string, string> = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return map;
  for (const [child, parent] of Object.entries(value)) {
    if (typeof parent === 'string') {
      Object.defineProperty(map, child, {
        value: parent,
        enumerable: true,
        writable: true,
        configurable: true,
      });
    }
  }
  return map;
}

export function extractionPromptOptions(
  locale: string,
  categories: readonly string[],
  moment: Date | number,
  mode: ExtractionMode = 'voice',
  categoryParents: Readonly<Record<string, string>> = {},
  modeRules = '',
  requestText = '',
): ExtractionPromptOptions {
  const at = moment instanceof Date ? moment : new Date(moment);
  const clock = promptClock(at);
  return {
    language: typeof locale === 'string' ? locale : '',
    categories: textList(categories),
    mode,
    categoryParents: parentMap(categoryParents),
    modeRules: typeof modeRules === 'string' ? modeRules : '',
    clock,
    holidays: mode === 'photo' ? [] : holidayDatesForPrompt(requestText, at, { timeZone: clock.timeZone }),
  };
}

/**
 * The system prompt for turning a text, a dictation or a photo into task
 * suggestions: (locale, categories, moment, mode = "voice", category parents =
 * none, mode rules = none, request text = none).
 */
export function buildExtractionPrompt(...args: Parameters<typeof extractionPromptOptions>): string {
  return composeExtractionPrompt(extractionPromptOptions(...args));
}

const isHigh = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLow = (code: number) => code >= 0xdc00 && code <= 0xdfff;

function cutPoint(rest: string, made: number): number {
  if (rest.length <= MAX_MESSAGE_LENGTH) return rest.length;
  const earliest = rest.length - MAX_MESSAGE_LENGTH * (MAX_SYSTEM_MESSAGES - made - 1);
  const window = rest.slice(0, MAX_MESSAGE_LENGTH);
  const after = (at: number, length: number) => (at < 0 ? -1 : at + length);
  const blank = Math.max(after(window.lastIndexOf('\n\n'), 2), after(window.lastIndexOf('\r\n\r\n'), 4));
  const lineEnd = after(window.lastIndexOf('\n'), 1);
  let cut = MAX_MESSAGE_LENGTH;
  if (blank > 0 && blank >= earliest) cut = blank;
  else if (lineEnd > 0 && lineEnd >= earliest) cut = lineEnd;
  const last = rest.charCodeAt(cut - 1);
  const next = rest.charCodeAt(cut);
  if ((isHigh(last) && isLow(next)) || (last === 0x0d && next === 0x0a)) cut -= 1;
  return cut;
}

/** At most six system messages of at most 12000 units each, cut at blank lines where possible. */
export function splitSystemPrompt(prompt: string): SystemMessage[] {
  if (typeof prompt !== 'string' || prompt.trim() === '') throw new Error(EMPTY_PROMPT_ERROR);
  if (prompt.length > MAX_PROMPT_LENGTH) throw new Error(PROMPT_LIMIT_ERROR);
  const messages: SystemMessage[] = [];
  let rest = prompt;
  while (rest.length > 0) {
    if (messages.length === MAX_SYSTEM_MESSAGES) throw new Error(PROMPT_LIMIT_ERROR);
    const cut = cutPoint(rest, messages.length);
    messages.push({ role: 'system', content: rest.slice(0, cut) });
    rest = rest.slice(cut);
  }
  return messages;
}
