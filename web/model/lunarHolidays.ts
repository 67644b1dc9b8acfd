import { hasChinaHolidayYear, isChinaHoliday, isChinaWorkday } from './chinaHolidays';
import { epochDayOf, lunarToEpochDay, solarToLunar, ymdFromEpochDay } from './lunar';

/**
 * The assistant's holiday finder: dates of the holidays, lunar dates and mainland-China
 * working-day questions that a user's text mentions, for the assistant's request context.
 */

export interface HolidayMention {
  name: string;
  /** "YYYY-MM-DD" */
  date: string;
  weekday: 'Sun' | 'Mon' | 'Tue' | 'Wed' | 'Thu' | 'Fri' | 'Sat';
}

/** Mainland-China statutory days off and make-up working days, by "YYYY-MM-DD". */
export interface ChinaCalendar {
  isChinaWorkday(day: string): boolean;
  isChinaHoliday(day: string): boolean;
  hasChinaHolidayYear(year: number): boolean;
}

const mainlandCalendar: ChinaCalendar = { isChinaWorkday, isChinaHoliday, hasChinaHolidayYear };

export interface HolidayFinderOptions {
  /** The mainland arrangement; the built-in holiday table when absent. */
  chinaCalendar?: ChinaCalendar;
  /** The device's time-zone name; the platform's own when absent. */
  timeZone?: string;
}

const WEEKDAYS: HolidayMention['weekday'][] = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MAINLAND_ZONES = new Set([
  'Asia/Shanghai',
  'Asia/Chongqing',
  'Asia/Chungking',
  'Asia/Harbin',
  'Asia/Urumqi',
  'Asia/Kashgar',
  'PRC',
]);

const pad2 = (value: number) => String(value).padStart(2, '0');

function dayKeyOf(epochDay: number): string {
  const { year, month, day } = ymdFromEpochDay(epochDay);
  return `${String(year).padStart(4, '0')}-${pad2(month)}-${pad2(day)}`;
}

/** 0 = Sunday; day 0 (1970-01-01) was a Thursday. */
function weekdayOf(epochDay: number): number {
  return (((epochDay + 4) % 7) + 7) % 7;
}

function mention(name: string, epochDay: number): HolidayMention {
  return { name, date: dayKeyOf(epochDay), weekday: WEEKDAYS[weekdayOf(epochDay)] };
}

function lunarDay(year: number, month: number, day: number): number | null {
  return lunarToEpochDay({ year, month, day, leap: false });
}

/** The n-th given weekday of a month (n = -1: the last one). */
function nthWeekday(year: number, month: number, weekday: number, n: number): number {
  if (n > 0) {
    const first = epochDayOf(year, month, 1);
    return first + ((weekday - weekdayOf(first) + 7) % 7) + (n - 1) * 7;
  }
  const last = epochDayOf(year, month + 1, 0);
  return last - ((weekdayOf(last) - weekday + 7) % 7);
}

/** Easter Sunday by the anonymous Gregorian computus. */
function easter(year: number): number {
  const a = year % 19;
  const b = Math.floor(year / 100);
  const c = year % 100;
  const d = Math.floor(b / 4);
  const e = b % 4;
  const f = Math.floor((b + 8) / 25);
  const g = Math.floor((b - f + 1) / 3);
  const h = (19 * a + b - d - g + 15) % 30;
  const i = Math.floor(c / 4);
  const k = c % 4;
  const l = (32 + 2 * e + 2 * i - h - k) % 7;
  const m = Math.floor((a + 11 * h + 22 * l) / 451);
  const month = Math.floor((h + l - 7 * m + 114) / 31);
  const day = ((h + l - 7 * m + 114) % 31) + 1;
  return epochDayOf(year, month, day);
}

function qingming(year: number): number | null {
  if (year < 2000 || year > 2099) return null;
  const r = year % 100;
  return epochDayOf(year, 4, Math.floor(r * 0.2422 + 4.81) - Math.floor(r / 4));
}

const thanksgiving = (year: number) => nthWeekday(year, 11, 4, 4);

interface FixedHoliday {
  name: string;
  pattern: RegExp;
  date: (year: number) => number | null;
}

const FIXED_HOLIDAYS: FixedHoliday[] = [
  { name: 'Thanksgiving', pattern: /thanksgiving|感恩節|感恩节/, date: thanksgiving },
  { name: 'Black Friday', pattern: /black friday|黑色星期五|黑五/, date: (y) => thanksgiving(y) + 1 },
  {
    name: "Mother's Day",
    pattern: /mother['’]?s day|母親節|母亲节|母の日/,
    date: (y) => nthWeekday(y, 5, 0, 2),
  },
  {
    name: "Father's Day",
    pattern: /father['’]?s day|父亲节|父親節|父の日/,
    date: (y) => nthWeekday(y, 6, 0, 3),
  },
  { name: 'Memorial Day', pattern: /memorial day/, date: (y) => nthWeekday(y, 5, 1, -1) },
  { name: 'Labor Day', pattern: /\blabor day\b/, date: (y) => nthWeekday(y, 9, 1, 1) },
  { name: 'Easter', pattern: /easter|復活節|復活节|复活节/, date: easter },
  { name: 'Good Friday', pattern: /good friday|受難日|受難節|受难日|受难节/, date: (y) => easter(y) - 2 },
  { name: '清明 Qingming', pattern: /清明|qingming|tomb sweeping/, date: qingming },
  {
    name: "除夕 Lunar New Year's Eve",
    pattern: /除夕|大年夜|年三十|lunar new year['’]?s eve/,
    date: (y) => {
      const next = lunarDay(y + 1, 1, 1);
      return next === null ? null : next - 1;
    },
  },
  {
    name: '春節 Lunar New Year',
    pattern: /春節|春节|農曆新年|农历新年|大年初一|chinese new year|lunar new year(?!['’]?s? eve)|설날/,
    date: (y) => lunarDay(y, 1, 1),
  },
  { name: '元宵', pattern: /元宵|lantern festival/, date: (y) => lunarDay(y, 1, 15) },
  { name: '端午', pattern: /端午|dragon boat/, date: (y) => lunarDay(y, 5, 5) },
  { name: '七夕', pattern: /七夕|qixi/, date: (y) => lunarDay(y, 7, 7) },
  { name: '中秋', pattern: /中秋|mid-autumn|mid autumn|추석/, date: (y) => lunarDay(y, 8, 15) },
  { name: '重陽', pattern: /重陽|重阳|double ninth/, date: (y) => lunarDay(y, 9, 9) },
  { name: '腊八 (lunar 12/8)', pattern: /腊八|臘八/, date: (y) => lunarDay(y, 12, 8) },
];

// --- mainland-China working days -----------------------------------------------------------

const ELEVENTH = '十一(?![月号號点點日])';
const HOLIDAY_WORDS = new RegExp(
  `假期|长假|長假|小长假|小長假|放假|连假|連假|节日|節日|国庆|國慶|${ELEVENTH}|春节|春節|过年|過年|五一|劳动节|勞動節|清明|端午|中秋|元旦`,
);
const LAST_DAY = new RegExp(
  `(?:假期|长假|長假|小长假|小長假|放假|连假|連假|国庆|國慶|${ELEVENTH}|春节|春節|五一|清明|端午|中秋|元旦)` +
    '[^，,。;；\\n\\r]{0,6}(?:最后一天|最後一天|结束|結束)',
);
const AFTER_HOLIDAY = new RegExp(
  '节后|節後|收假|假期(?:后|後|结束后|結束後)|(?:放假|假期|长假|長假)(?:回来|回來)|' +
    '(?:国庆|國慶|春节|春節|过年|過年|五一|劳动节|勞動節|清明|端午|中秋|元旦)(?:节|節|假期|长假|長假)?' +
    '(?:之后|之後|过后|過後|后|後)(?!天)',
);
const BACK_TO_WORK = /开工|開工|复工|復工|上班第一天|第一天上班|返工第一天/;
const MAKE_UP = /补班|補班|调休上班|調休上班/;
const LAST_WORKDAY_BEFORE = new RegExp(
  '(?:放假|假期|长假|長假|国庆|國慶|春节|春節|过年|過年|五一|劳动节|勞動節|清明|端午|中秋|元旦|节|節)' +
    '之?前的?(?:最后|最後)(?:一天上班|一个工作日|一個工作日|一个上班日|一個上班日|一天班)',
);
const MAINLAND_WORDS = /大陆|大陸|内地|內地/;

const NAMED_HOLIDAYS: { pattern: RegExp; date: (year: number) => number | null }[] = [
  {
    pattern: /国庆|國慶|十一(?:假期|长假|長假|黄金周|黃金週|放假|小长假)/,
    date: (y) => epochDayOf(y, 10, 1),
  },
  { pattern: /春节|春節|过年|過年/, date: (y) => lunarDay(y, 1, 1) },
  { pattern: /五一|劳动节|勞動節/, date: (y) => epochDayOf(y, 5, 1) },
  { pattern: /清明/, date: qingming },
  { pattern: /端午/, date: (y) => lunarDay(y, 5, 5) },
  { pattern: /中秋/, date: (y) => lunarDay(y, 8, 15) },
  { pattern: /元旦/, date: (y) => epochDayOf(y, 1, 1) },
];

function chinaWorkdayMentions(
  text: string,
  today: number,
  year: number,
  zone: string,
  calendar: ChinaCalendar,
): HolidayMention[] {
  if (!MAINLAND_ZONES.has(zone) && !MAINLAND_WORDS.test(text)) return [];
  if (!calendar.hasChinaHolidayYear(year)) return [];
  const askLastDay = LAST_DAY.test(text);
  const askAfter = AFTER_HOLIDAY.test(text) || (BACK_TO_WORK.test(text) && HOLIDAY_WORDS.test(text));
  const askMakeUp = MAKE_UP.test(text);
  const askBefore = LAST_WORKDAY_BEFORE.test(text);
  if (!askLastDay && !askAfter && !askMakeUp && !askBefore) return [];

  const holiday = (day: number) => calendar.isChinaHoliday(dayKeyOf(day));
  const workday = (day: number) => calendar.isChinaWorkday(dayKeyOf(day));
  let block: [number, number] | null = null;
  const named = NAMED_HOLIDAYS.find((entry) => entry.pattern.test(text));
  if (named) {
    for (const candidateYear of [year, year + 1]) {
      const day = named.date(candidateYear);
      if (day === null || !holiday(day)) continue;
      let start = day;
      while (start - 1 >= today - 60 && holiday(start - 1)) start -= 1;
      let end = day;
      while (holiday(end + 1)) end += 1;
      if (end >= today) {
        block = [start, end];
        break;
      }
    }
  } else {
    for (let day = today; day <= today + 60; day += 1) {
      if (!holiday(day)) continue;
      let end = day;
      while (holiday(end + 1)) end += 1;
      block = [day, end];
      break;
    }
  }

  const found: HolidayMention[] = [];
  if (block) {
    const [start, end] = block;
    if (askBefore) {
      for (let day = start - 1; day >= start - 14; day -= 1) {
        if (!workday(day)) continue;
        if (day >= today) found.push(mention('中国大陆放假前最后一个上班日', day));
        break;
      }
    }
    if (askLastDay) found.push(mention('中国大陆法定放假最后一天', end));
    if (askAfter) {
      for (let day = end + 1; day <= end + 14; day += 1) {
        if (workday(day)) {
          found.push(mention('中国大陆节后第一个上班日', day));
          break;
        }
      }
    }
  }
  if (askMakeUp) {
    for (let day = today; day <= today + 40; day += 1) {
      const weekday = weekdayOf(day);
      if ((weekday === 0 || weekday === 6) && workday(day)) {
        found.push(mention('中国大陆调休补班日（周末要上班）', day));
        break;
      }
    }
  }
  return found;
}

// --- lunar dates written in the text -------------------------------------------------------

const CN_DIGIT = '[一二三四五六七八九]';
const DAY_TEXT =
  `(初${CN_DIGIT}|初十|二十${CN_DIGIT}?|廿${CN_DIGIT}|三十|十${CN_DIGIT}?|30|[12][0-9]|[1-9])` +
  '(?![0-9月.:一二三四五六七八九十])(?:日|號|号)?';
const LUNAR_DATE = new RegExp(
  `(?:農曆|农历|陰曆|阴历|舊曆|旧历)(?:(十二|十一|十|${CN_DIGIT}|正|冬|臘|腊|1[0-2]|[1-9])月)?${DAY_TEXT}` +
    `|(正月|冬月|臘月|腊月)${DAY_TEXT}`,
  'g',
);
const NUMERAL_VALUES: Record<string, number> = {
  一: 1,
  二: 2,
  三: 3,
  四: 4,
  五: 5,
  六: 6,
  七: 7,
  八: 8,
  九: 9,
};

function chineseNumber(text: string): number {
  if (/^[0-9]+$/.test(text)) return Number(text);
  if (text === '正') return 1;
  if (text === '冬') return 11;
  if (text === '臘' || text === '腊') return 12;
  const plain = text.replace(/^初/, '').replace(/^廿/, '二十');
  if (plain === '十') return 10;
  const tens = /^([二三])?十(.)?$/.exec(plain);
  if (tens) return (tens[1] ? NUMERAL_VALUES[tens[1]] : 1) * 10 + (tens[2] ? NUMERAL_VALUES[tens[2]] : 0);
  return NUMERAL_VALUES[plain] ?? NaN;
}

function lunarDateMentions(text: string, today: number): HolidayMention[] {
  const found: HolidayMention[] = [];
  const seen = new Set<string>();
  const todayParts = ymdFromEpochDay(today);
  const lunarToday = solarToLunar(todayParts.year, todayParts.month, todayParts.day);
  for (const match of text.matchAll(LUNAR_DATE)) {
    const matched = match[0];
    if (seen.has(matched)) continue;
    seen.add(matched);
    const monthText = match[1] ?? match[3]?.slice(0, 1);
    const day = chineseNumber(match[2] ?? match[4]);
    let date: number | null = null;
    if (monthText !== undefined && lunarToday) {
      const month = chineseNumber(monthText);
      for (const year of [lunarToday.year, lunarToday.year + 1]) {
        const candidate = lunarDay(year, month, day);
        if (candidate !== null && candidate >= today) {
          date = candidate;
          break;
        }
      }
    } else if (monthText === undefined) {
      for (let candidate = today; candidate <= today + 62 && date === null; candidate += 1) {
        const { year, month, day: dayOfMonth } = ymdFromEpochDay(candidate);
        if (solarToLunar(year, month, dayOfMonth)?.day === day) date = candidate;
      }
    }
    if (date !== null) found.push(mention(`${matched} (lunar date, one occurrence)`, date));
  }
  return found;
}

// --- the finder ------------------------------------------------------------------------------

function deviceTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? '';
  } catch {
    return '';
  }
}

/** The holiday and lunar dates a text mentions, each on or after today (device-local). */
export function holidayDatesForPrompt(
  text: string,
  now: Date,
  options: HolidayFinderOptions = {},
): HolidayMention[] {
  if (typeof text !== 'string' || text === '' || !Number.isFinite(now.getTime())) return [];
  const normalized = text.normalize('NFKC');
  const year = now.getFullYear();
  const today = epochDayOf(year, now.getMonth() + 1, now.getDate());
  const zone = options.timeZone ?? deviceTimeZone();
  const lower = normalized.toLowerCase();
  const fixed: HolidayMention[] = [];
  for (const holiday of FIXED_HOLIDAYS) {
    if (!holiday.pattern.test(lower)) continue;
    // The year before counts too: its New Year's Eve and Laba fall early in this year.
    for (const candidateYear of [year - 1, year, year + 1]) {
      const day = holiday.date(candidateYear);
      if (day !== null && day >= today) {
        fixed.push(mention(holiday.name, day));
        break;
      }
    }
  }
  return [
    ...chinaWorkdayMentions(normalized, today, year, zone, options.chinaCalendar ?? mainlandCalendar),
    ...lunarDateMentions(normalized, today),
    ...fixed,
  ];
}
