import { describe, expect, it } from 'vitest';
import { FIRST_YEAR, LAST_YEAR, lunarYearRow } from '../../tools/lunar/rows.mjs';
import {
  chineseDayName,
  chineseMonthName,
  createDateFormatter,
  epochDayOf,
  formatLocaleNumber,
  lunarDatesEnabled,
  lunarLabelsForDays,
  lunarMonthLength,
  lunarToEpochDay,
  lunarToSolar,
  lunarYear,
  solarToLunar,
  withChineseScript,
  ymdFromEpochDay,
  type Translate,
} from './lunar';
import { LUNAR_FIRST_YEAR, LUNAR_LAST_YEAR, lunarYearTable } from './lunarData';

const dictionary: Record<string, Record<string, string>> = {
  'zh-TW': {
    'anniversary.lunarMonthDay': '農曆{month}{day}',
    'anniversary.lunarLeapMonthDay': '農曆閏{month}{day}',
  },
  'zh-CN': {
    'anniversary.lunarMonthDay': '农历{month}{day}',
    'anniversary.lunarLeapMonthDay': '农历闰{month}{day}',
  },
  en: {
    'anniversary.lunarMonthDay': 'Lunar {month}/{day}',
    'anniversary.lunarLeapMonthDay': 'Lunar leap {month}/{day}',
  },
};
const translate: Translate = (locale, key, fallback) => dictionary[locale]?.[key] ?? fallback;

describe('lunar year table', () => {
  it('holds one row per year 1900-2100, each equal to the generator package', () => {
    expect(LUNAR_FIRST_YEAR).toBe(FIRST_YEAR);
    expect(LUNAR_LAST_YEAR).toBe(LAST_YEAR);
    expect(lunarYearTable).toHaveLength(201);
    for (let year = FIRST_YEAR; year <= LAST_YEAR; year += 1) {
      expect(lunarYearTable[year - FIRST_YEAR], `row ${year}`).toBe(lunarYearRow(year));
    }
  });

  it('carries the published sample rows', () => {
    const samples: [number, number][] = [
      [1900, 4025640],
      [2000, 4614448],
      [2025, 3730006],
      [2033, 4027691],
      [2100, 5130928],
    ];
    for (const [year, row] of samples) expect(lunarYearTable[year - 1900]).toBe(row);
    expect(lunarYearTable.every((row) => Number.isInteger(row) && row >= 0 && row < 2 ** 23)).toBe(true);
  });

  // Dates from published almanacs, independent of the package the table came from.
  it.each([
    ['new year 1985', { year: 1985, month: 1, day: 1, leap: false }, [1985, 2, 20]],
    ['new year 2024', { year: 2024, month: 1, day: 1, leap: false }, [2024, 2, 10]],
    ['new year 2027', { year: 2027, month: 1, day: 1, leap: false }, [2027, 2, 6]],
    ['new year 2030', { year: 2030, month: 1, day: 1, leap: false }, [2030, 2, 3]],
    ['leap 4th month 2020', { year: 2020, month: 4, day: 1, leap: true }, [2020, 5, 23]],
    ['leap 2nd month 2023', { year: 2023, month: 2, day: 1, leap: true }, [2023, 3, 22]],
    ['leap 11th month 2033', { year: 2033, month: 11, day: 1, leap: true }, [2033, 12, 22]],
    ['mid-autumn 2024', { year: 2024, month: 8, day: 15, leap: false }, [2024, 9, 17]],
    ['dragon boat 2025', { year: 2025, month: 5, day: 5, leap: false }, [2025, 5, 31]],
    ['new year 2100', { year: 2100, month: 1, day: 1, leap: false }, [2100, 2, 9]],
  ])('%s', (_name, lunar, [year, month, day]) => {
    expect(lunarToSolar(lunar)).toEqual({ year, month, day });
    expect(solarToLunar(year, month, day)).toEqual(lunar);
  });
});

describe('conversion', () => {
  it('converts every day of the table both ways, in order and without gaps', () => {
    const first = epochDayOf(1900, 1, 31);
    const last = epochDayOf(2101, 1, 28);
    let previous: { year: number; month: number; day: number; leap: boolean } | null = null;
    for (let n = first; n <= last; n += 1) {
      const { year, month, day } = ymdFromEpochDay(n);
      const lunar = solarToLunar(year, month, day);
      if (!lunar) throw new Error(`no lunar date for ${year}-${month}-${day}`);
      if (lunarToEpochDay(lunar) !== n) throw new Error(`round trip failed on ${year}-${month}-${day}`);
      if (previous && lunar.day !== previous.day + 1 && lunar.day !== 1) {
        throw new Error(`lunar day jumps on ${year}-${month}-${day}`);
      }
      previous = lunar;
    }
  });

  it('has no lunar date outside the table', () => {
    expect(solarToLunar(1900, 1, 30)).toBeNull();
    expect(solarToLunar(1900, 1, 31)).toEqual({ year: 1900, month: 1, day: 1, leap: false });
    expect(solarToLunar(2101, 1, 28)).toEqual({ year: 2100, month: 12, day: 29, leap: false });
    expect(solarToLunar(2101, 1, 29)).toBeNull();
    expect(solarToLunar(1850, 6, 1)).toBeNull();
    expect(lunarToSolar({ year: 2101, month: 1, day: 1, leap: false })).toBeNull();
    expect(lunarYear(1899)).toBeNull();
  });

  it('refuses dates that do not exist', () => {
    expect(solarToLunar(2025, 2, 29)).toBeNull();
    expect(solarToLunar(2025, 13, 1)).toBeNull();
    expect(solarToLunar(2025, 1, 1.5)).toBeNull();
    expect(lunarToSolar({ year: 2025, month: 6, day: 30, leap: true })).toBeNull();
    expect(lunarToSolar({ year: 2024, month: 12, day: 30, leap: false })).toBeNull();
    expect(lunarToSolar({ year: 2026, month: 6, day: 1, leap: true })).toBeNull();
    expect(lunarToSolar({ year: 2025, month: 1, day: 0, leap: false })).toBeNull();
  });

  it('knows the leap month of 2025', () => {
    expect(solarToLunar(2025, 7, 25)).toEqual({ year: 2025, month: 6, day: 1, leap: true });
    expect(lunarMonthLength(2025, 6, true)).toBe(29);
    expect(lunarMonthLength(2025, 6, false)).toBe(30);
    expect(lunarMonthLength(2025, 6)).toBe(30);
    expect(lunarMonthLength(2026, 6, true)).toBe(0);
    expect(lunarMonthLength(2024, 12)).toBe(29);
    expect(lunarMonthLength(2025, 13)).toBe(0);
  });
});

describe('Chinese names', () => {
  it.each([
    [1, '初一'],
    [10, '初十'],
    [11, '十一'],
    [19, '十九'],
    [20, '二十'],
    [21, '廿一'],
    [29, '廿九'],
    [30, '三十'],
    [31, ''],
  ])('day %i is %s', (day, name) => expect(chineseDayName(day)).toBe(name));

  it('names months in either script', () => {
    expect(chineseMonthName(1)).toBe('正月');
    expect(chineseMonthName(11)).toBe('冬月');
    expect(chineseMonthName(12)).toBe('臘月');
    expect(chineseMonthName(12, true)).toBe('腊月');
    expect(chineseMonthName(0)).toBe('');
  });
});

describe('locale helpers', () => {
  it.each([
    ['zh_HK', 'zh-Hant-HK'],
    ['zh-TW', 'zh-Hant-TW'],
    ['zh-MO', 'zh-Hant-MO'],
    ['zh-SG', 'zh-Hans-SG'],
    ['zh-CN', 'zh-Hans-CN'],
    ['zh-419', 'zh-Hans-419'],
    ['zh-TW-u-nu-hanidec', 'zh-Hant-TW-u-nu-hanidec'],
    ['zh-Hant-TW', 'zh-Hant-TW'],
    ['zh', 'zh'],
    ['en-US', 'en-US'],
  ])('withChineseScript(%s) is %s', (locale, expected) => expect(withChineseScript(locale)).toBe(expected));

  it('formats whole numbers for a locale', () => {
    expect(formatLocaleNumber(12.6, 'en')).toBe('13');
    expect(formatLocaleNumber(2026, 'en-US')).toBe('2,026');
    expect(formatLocaleNumber(7, 'ar-EG')).toBe('٧');
    expect(formatLocaleNumber(Number.NaN, 'en')).toBe('');
    expect(formatLocaleNumber(Number.POSITIVE_INFINITY, 'en')).toBe('');
    // A tag the platform rejects falls back to the default locale's formatter.
    expect(formatLocaleNumber(5, 'not a locale!')).toBe(new Intl.NumberFormat().format(5));
  });

  it('formats dates with the Chinese script, or with the Chinese fallback', () => {
    const day = new Date(Date.UTC(2026, 1, 17, 12));
    const platform = createDateFormatter('zh_TW', { year: 'numeric', month: 'long', timeZone: 'UTC' });
    expect(platform.format(day)).toBe(
      new Intl.DateTimeFormat('zh-Hant-TW', { year: 'numeric', month: 'long', timeZone: 'UTC' }).format(day),
    );
    const options = { year: 'numeric', month: 'numeric', day: 'numeric', timeZone: 'UTC' } as const;
    const fallback = createDateFormatter('not a locale!', { ...options, weekday: 'long' });
    expect(fallback.format(day)).toBe('週二 2026年2月17日');
    expect(createDateFormatter('not a locale!', { ...options, weekday: 'short' }).format(day)).toBe(
      '二 2026年2月17日',
    );
  });

  it('shows lunar dates only when the account switch is exactly true', () => {
    expect(lunarDatesEnabled({ calendarLunarDates: true })).toBe(true);
    expect(lunarDatesEnabled({ calendarLunarDates: 'true' })).toBe(false);
    expect(lunarDatesEnabled({})).toBe(false);
    expect(lunarDatesEnabled(null)).toBe(false);
  });
});

describe('calendar labels', () => {
  it('labels a leap month by its day name in Chinese', () => {
    const label = lunarLabelsForDays(['2025-07-25'], 'zh-TW', translate).get('2025-07-25');
    expect(label?.compact).toBe('初一');
    expect(label?.numericDay).toBe('1');
    expect(label?.full.endsWith(' · 農曆閏六月初一')).toBe(true);
  });

  it('shows the month name on the first day of a month, in either script', () => {
    const labels = lunarLabelsForDays(['2026-02-17', '2026-02-18', '2026-01-19'], 'zh-TW', translate);
    expect(labels.get('2026-02-17')?.compact).toBe('正月');
    expect(labels.get('2026-02-18')?.compact).toBe('初二');
    expect(labels.get('2026-01-19')?.compact).toBe('臘月');
    expect(lunarLabelsForDays(['2026-01-19'], 'zh-CN', translate).get('2026-01-19')).toMatchObject({
      compact: '腊月',
      full: expect.stringMatching(/ · 农历腊月初一$/),
    });
  });

  it('uses locale numbers outside Chinese', () => {
    expect(lunarLabelsForDays(['2026-02-17'], 'en', translate).get('2026-02-17')).toEqual({
      compact: '1',
      numericDay: '1',
      full: '2026 · Lunar 1/1',
    });
    expect(lunarLabelsForDays(['2025-07-26'], 'en', translate).get('2025-07-26')?.full).toBe(
      '2025 · Lunar leap 6/2',
    );
  });

  it('leaves out days that are not real or have no lunar date', () => {
    const labels = lunarLabelsForDays(
      ['2025-02-29', '1900-01-30', '2101-01-29', '2025-1-01', 'today', '2101-01-28'],
      'en',
      translate,
    );
    expect([...labels.keys()]).toEqual(['2101-01-28']);
    expect(labels.get('2101-01-28')?.full).toBe('2100 · Lunar 12/29');
  });

  it('writes the year of lunar dates that fall in the next Gregorian year', () => {
    // 20 January 2026 is still in lunar year 2025.
    expect(lunarLabelsForDays(['2026-01-20'], 'en', translate).get('2026-01-20')?.full).toBe(
      '2025 · Lunar 12/2',
    );
  });
});
