// Mainland-China statutory days off and make-up working days, by year. A
// later year is added as one more entry of the table; years without an entry
// have no holidays and Monday to Friday as working days.

import type { DayKey } from './dayKey';

export interface ChinaHolidayYear {
  /** inclusive ranges "MM-DD" of statutory days off */
  off: readonly (readonly [string, string])[];
  /** make-up working days "MM-DD" that fall on weekends */
  work: readonly string[];
}

export const chinaHolidayCalendar: Readonly<Record<number, ChinaHolidayYear>> = Object.freeze({
  2025: {
    off: [
      ['01-01', '01-01'],
      ['01-28', '02-04'],
      ['04-04', '04-06'],
      ['05-01', '05-05'],
      ['05-31', '06-02'],
      ['10-01', '10-08'],
    ],
    work: ['01-26', '02-08', '04-27', '09-28', '10-11'],
  },
  2026: {
    off: [
      ['01-01', '01-03'],
      ['02-15', '02-23'],
      ['04-04', '04-06'],
      ['05-01', '05-05'],
      ['06-19', '06-21'],
      ['09-25', '09-27'],
      ['10-01', '10-07'],
    ],
    work: ['01-04', '02-14', '02-28', '05-09', '09-20', '10-10'],
  },
});

let daySets: { off: Set<DayKey>; work: Set<DayKey> } | null = null;

/** Built on first use from the table. */
function chinaDaySets(): { off: Set<DayKey>; work: Set<DayKey> } {
  if (daySets) return daySets;
  const off = new Set<DayKey>();
  const work = new Set<DayKey>();
  for (const key of Object.keys(chinaHolidayCalendar)) {
    const year = Number(key);
    const entry = chinaHolidayCalendar[year];
    for (const [first, last] of entry.off) {
      const date = new Date(Date.UTC(year, Number(first.slice(0, 2)) - 1, Number(first.slice(3))));
      const end = Date.UTC(year, Number(last.slice(0, 2)) - 1, Number(last.slice(3)));
      for (; date.getTime() <= end; date.setUTCDate(date.getUTCDate() + 1))
        off.add(date.toISOString().slice(0, 10));
    }
    for (const day of entry.work) work.add(`${year}-${day}`);
  }
  daySets = { off, work };
  return daySets;
}

/** The last year the table holds. */
export function lastChinaHolidayYear(): number {
  return Math.max(...Object.keys(chinaHolidayCalendar).map(Number));
}

export function hasChinaHolidayYear(year: number): boolean {
  return Object.prototype.hasOwnProperty.call(chinaHolidayCalendar, year);
}

function weekdayOf(day: DayKey): number {
  const date = new Date(Date.UTC(2000, 0, 1));
  date.setUTCFullYear(Number(day.slice(0, 4)), Number(day.slice(5, 7)) - 1, Number(day.slice(8, 10)));
  return date.getUTCDay();
}

/** A make-up working day, else not a statutory day off and Monday to Friday. */
export function isChinaWorkday(day: DayKey): boolean {
  const { off, work } = chinaDaySets();
  if (work.has(day)) return true;
  if (off.has(day)) return false;
  const weekday = weekdayOf(day);
  return weekday >= 1 && weekday <= 5;
}

/** Only statutory days off; ordinary weekends are not holidays. */
export function isChinaHoliday(day: DayKey): boolean {
  return chinaDaySets().off.has(day);
}
