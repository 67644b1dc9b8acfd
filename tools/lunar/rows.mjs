// Packs the almanac data of `lunar-javascript` into one integer per lunar year
// (layout in generate.mjs). Shared by the generator and the interface test that
// checks the committed table against the package.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { LunarYear, Lunar } = require('lunar-javascript');

export const FIRST_YEAR = 1900;
export const LAST_YEAR = 2100;

export function lunarYearRow(year) {
  const months = LunarYear.fromYear(year).getMonthsInYear();
  if (months.length !== 12 && months.length !== 13) {
    throw new Error(`lunar year ${year} has ${months.length} months`);
  }
  let leap = 0;
  let lengths = 0;
  months.forEach((month, k) => {
    const days = month.getDayCount();
    if (days !== 29 && days !== 30) throw new Error(`lunar ${year}/${month.getMonth()} has ${days} days`);
    if (month.getMonth() < 0) leap = -month.getMonth();
    if (days === 30) lengths |= 1 << (4 + k);
  });
  if ((months.length === 13) !== (leap !== 0)) throw new Error(`lunar year ${year}: leap month mismatch`);
  const solar = Lunar.fromYmd(year, 1, 1).getSolar();
  if (solar.getYear() !== year) throw new Error(`lunar new year ${year} falls in ${solar.getYear()}`);
  const offset = Math.round(
    (Date.UTC(year, solar.getMonth() - 1, solar.getDay()) - Date.UTC(year, 0, 1)) / 86_400_000,
  );
  return (offset << 17) | lengths | leap;
}

export function lunarYearRows() {
  const rows = [];
  for (let year = FIRST_YEAR; year <= LAST_YEAR; year += 1) rows.push(lunarYearRow(year));
  return rows;
}
