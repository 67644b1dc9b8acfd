// Anniversaries, the life clock and the work countdown: their stored records,
// the normalisers every reader applies, and the date arithmetic. Dates are local
// calendar dates; whole-day counts use UTC day numbers so that no time zone or
// clock change can shift them. Every function takes the time as an argument.

import {
  epochDayOf,
  lunarMonthLength,
  lunarToEpochDay,
  solarToLunar,
  ymdFromEpochDay,
} from '../../model/lunar';
import { isRecord } from '../../model/util';

export const anniversaryColors = ['mint', 'pink', 'coral', 'amber', 'sky', 'violet'] as const;
export type AnniversaryColor = (typeof anniversaryColors)[number];
const EPOCH_ISO = '1970-01-01T00:00:00.000Z';

export interface Anniversary {
  id: string;
  title: string;
  date: string;
  mode: 'countdown' | 'countUp';
  repeatsYearly: boolean;
  lunar: boolean;
  emoji?: string;
  color?: AnniversaryColor;
  reminderTime?: string;
  createdAt: string;
  updatedAt: string;
  [other: string]: unknown;
}

export interface LifeClock {
  birthDate: string;
  lifespanYears: number;
}

export interface WorkShift {
  id: string;
  name: string;
  start: string;
  end: string;
}

export interface WorkCountdown {
  start: string;
  end: string;
  workdays: number[];
  mode: 'fixed' | 'weekly' | 'rotation' | 'custom';
  shifts: WorkShift[];
  weekly: string[];
  rotationStart: string;
  rotation: string[];
  custom: Record<string, string>;
  payday: number | null;
  paydayShift: 'none' | 'early' | 'late';
  paydayAvoidDays: number[];
  monthlySalary?: number;
  currencyCode?: string;
  salaryStartMonth?: string;
}

export const defaultLifeClock: LifeClock = { birthDate: '1995-01-01', lifespanYears: 80 };

export function defaultWorkCountdown(): WorkCountdown {
  return {
    start: '09:00',
    end: '18:00',
    workdays: [1, 2, 3, 4, 5],
    mode: 'fixed',
    shifts: [],
    weekly: ['', '', '', '', '', '', ''],
    rotationStart: '',
    rotation: [],
    custom: {},
    payday: null,
    paydayShift: 'none',
    paydayAvoidDays: [0, 6],
  };
}

// ---- dates and times ----

interface Ymd {
  year: number;
  month: number;
  day: number;
}

const DATE_PATTERN = /^(\d{4})-(\d{2})-(\d{2})$/;
const TIME_PATTERN = /^(\d{2}):(\d{2})$/;

const isLeapYear = (year: number) => (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;

function daysInMonth(year: number, month: number): number {
  return [31, isLeapYear(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1];
}

function realYmd(text: unknown): Ymd | null {
  if (typeof text !== 'string') return null;
  const match = DATE_PATTERN.exec(text.trim());
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return null;
  return { year, month, day };
}

const pad = (value: number, width = 2) => String(value).padStart(width, '0');
export const formatYmd = ({ year, month, day }: Ymd) => `${pad(year, 4)}-${pad(month)}-${pad(day)}`;

/** A real date from 1900-01-01 to 2100-12-31, else null. */
export function parseAnniversaryDate(text: unknown): Ymd | null {
  const ymd = realYmd(text);
  return ymd && ymd.year >= 1900 && ymd.year <= 2100 ? ymd : null;
}

/** Minutes after midnight of "HH:MM" (00:00 to 23:59), else null. */
export function parseClockTime(text: unknown): number | null {
  if (typeof text !== 'string') return null;
  const match = TIME_PATTERN.exec(text.trim());
  if (!match) return null;
  const [hours, minutes] = [Number(match[1]), Number(match[2])];
  return hours <= 23 && minutes <= 59 ? hours * 60 + minutes : null;
}

export const formatClockMinutes = (minutes: number) =>
  `${pad(Math.floor(minutes / 60))}:${pad(minutes % 60)}`;

const dayNumber = (ymd: Ymd) => epochDayOf(ymd.year, ymd.month, ymd.day);

/** The local calendar day of a moment. */
export function localYmd(now: number): Ymd {
  const date = new Date(now);
  return { year: date.getFullYear(), month: date.getMonth() + 1, day: date.getDate() };
}

/** Local midnight of a day number (a moment). */
function localMidnight(day: number): number {
  const { year, month, day: date } = ymdFromEpochDay(day);
  return new Date(year, month - 1, date).getTime();
}

const localDayNumber = (now: number) => dayNumber(localYmd(now));

/** Month and day in another year; 29 February becomes 28 February in a common year. */
function inYear(ymd: Ymd, year: number): Ymd {
  const day = ymd.month === 2 && ymd.day === 29 && !isLeapYear(year) ? 28 : ymd.day;
  return { year, month: ymd.month, day };
}

/** Proleptic Gregorian days since 1970-01-01 from 400-year cycles, March as the first month. */
export function civilDayNumber(year: number, month: number, day: number): number {
  const y = year - (month <= 2 ? 1 : 0);
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5) + day - 1;
  const dayOfEra = yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// ---- anniversaries ----

export function lunarDateOf(text: unknown) {
  const ymd = parseAnniversaryDate(text);
  return ymd ? solarToLunar(ymd.year, ymd.month, ymd.day) : null;
}

function trimmedText(value: unknown, max?: number): string | undefined {
  if (typeof value !== 'string') return undefined;
  const text = value.trim();
  if (text === '' || (max !== undefined && text.length > max)) return undefined;
  return text;
}

const isoOr = (value: unknown, fallback: string) =>
  typeof value === 'string' && Number.isFinite(Date.parse(value)) ? value : fallback;

export function normalizeAnniversary(value: unknown): Anniversary | undefined {
  if (!isRecord(value)) return undefined;
  const id = trimmedText(value.id, 128);
  const title = typeof value.title === 'string' ? value.title.trim().slice(0, 60) : '';
  const ymd = parseAnniversaryDate(value.date);
  if (!id || !title || !ymd) return undefined;
  const date = formatYmd(ymd);
  const createdAt = isoOr(value.createdAt, EPOCH_ISO);
  const record: Anniversary = {
    ...value,
    id,
    title,
    date,
    mode: value.mode === 'countdown' ? 'countdown' : 'countUp',
    repeatsYearly: value.repeatsYearly !== false,
    lunar: value.lunar === true && lunarDateOf(date) !== null,
    createdAt,
    updatedAt: isoOr(value.updatedAt, createdAt),
  };
  delete record.emoji;
  delete record.color;
  delete record.reminderTime;
  if (typeof value.emoji === 'string' && value.emoji.length <= 16 && value.emoji.trim() !== '')
    record.emoji = value.emoji.trim();
  if (anniversaryColors.includes(value.color as AnniversaryColor))
    record.color = value.color as AnniversaryColor;
  if (parseClockTime(value.reminderTime) !== null) record.reminderTime = value.reminderTime as string;
  return record;
}

export function normalizeAnniversaries(value: unknown): Anniversary[] {
  const byId = new Map<string, Anniversary>();
  for (const entry of Array.isArray(value) ? value : []) {
    const record = normalizeAnniversary(entry);
    if (!record) continue;
    const kept = byId.get(record.id);
    if (!kept || record.updatedAt > kept.updatedAt) byId.set(record.id, record);
  }
  return [...byId.values()].sort((a, b) => compareText(a.createdAt, b.createdAt) || compareText(a.id, b.id));
}

const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export interface Occurrence {
  day: number;
  years: number;
}

/** The first occurrence on or after the given day number. */
export function nextAnniversaryOccurrence(
  anniversary: Pick<Anniversary, 'date' | 'lunar'>,
  from: number,
): Occurrence | null {
  const own = parseAnniversaryDate(anniversary.date);
  if (!own) return null;
  const start = Math.max(from, dayNumber(own));
  const startYmd = ymdFromEpochDay(start);
  if (anniversary.lunar) {
    const lunarOwn = solarToLunar(own.year, own.month, own.day);
    const lunarStart = solarToLunar(startYmd.year, startYmd.month, startYmd.day);
    if (lunarOwn && lunarStart) {
      for (let year = lunarStart.year - 1; year <= lunarStart.year + 1; year += 1) {
        if (year < lunarOwn.year) continue;
        const length = lunarMonthLength(year, lunarOwn.month, false);
        if (length === 0) continue;
        const day = lunarToEpochDay({
          year,
          month: lunarOwn.month,
          day: Math.min(lunarOwn.day, length),
          leap: false,
        });
        if (day !== null && day >= start) return { day, years: year - lunarOwn.year };
      }
      return null;
    }
  }
  for (let year = Math.max(startYmd.year, own.year); year <= startYmd.year + 1; year += 1) {
    const day = dayNumber(inYear(own, year));
    if (day >= start) return { day, years: year - own.year };
  }
  return null;
}

export function isDayMilestone(days: number): boolean {
  return days > 0 && (days % 100 === 0 || days === 520 || days === 1314);
}

export function nextDayMilestone(days: number): number {
  const hundred = (Math.floor(days / 100) + 1) * 100;
  return Math.min(...[hundred, 520, 1314].filter((value) => value > days));
}

export interface AnniversaryStatus {
  days: number;
  daysUntilNext: number | null;
}

/** Days shown for an anniversary on a day number, and the days until its next moment. */
export function anniversaryStatus(anniversary: Anniversary, today: number): AnniversaryStatus | null {
  const own = parseAnniversaryDate(anniversary.date);
  if (!own || !Number.isInteger(today)) return null;
  const date = dayNumber(own);
  if (anniversary.mode === 'countUp') {
    if (today < date) return { days: date - today, daysUntilNext: date - today };
    const days = today - date + 1;
    const yearly = (from: number) => {
      const next = nextAnniversaryOccurrence(anniversary, from);
      return next && next.years >= 1 ? next : null;
    };
    const todayYear = yearly(today);
    if ((todayYear && todayYear.day === today) || isDayMilestone(days)) return { days, daysUntilNext: 0 };
    const byDays = nextDayMilestone(days) - days;
    const nextYear = yearly(today + 1);
    const byYear = nextYear ? nextYear.day - today : Infinity;
    return { days, daysUntilNext: Math.min(byDays, byYear) };
  }
  if (anniversary.repeatsYearly) {
    const next = nextAnniversaryOccurrence(anniversary, today);
    if (next) return { days: next.day - today, daysUntilNext: next.day - today };
    return { days: Math.max(1, today - date), daysUntilNext: null };
  }
  if (today <= date) return { days: date - today, daysUntilNext: date - today };
  return { days: today - date, daysUntilNext: null };
}

export function sortAnniversaries(list: readonly Anniversary[], today: number): Anniversary[] {
  const until = (record: Anniversary) => anniversaryStatus(record, today)?.daysUntilNext ?? Infinity;
  return list
    .map((record) => ({ record, until: until(record) }))
    .sort(
      (a, b) =>
        (a.until === b.until ? 0 : a.until < b.until ? -1 : 1) ||
        compareText(a.record.createdAt, b.record.createdAt) ||
        compareText(a.record.id, b.record.id),
    )
    .map((entry) => entry.record);
}

/** The day number of a moment's local day. */
export const dayNumberOf = localDayNumber;

// ---- life clock ----

export function clampLifespan(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 80;
  return Math.min(100, Math.max(60, Math.round(value)));
}

export function normalizeLifeClock(value: unknown): LifeClock | undefined {
  if (!isRecord(value)) return undefined;
  const ymd = realYmd(value.birthDate);
  if (!ymd || ymd.year < 1900) return undefined;
  return { birthDate: formatYmd(ymd), lifespanYears: clampLifespan(value.lifespanYears) };
}

export type LifeClockStatus =
  | { state: 'invalid' }
  | { state: 'overtime'; age: number; overtimeYear: number }
  | { state: 'running'; age: number; minutes: number; lifePercent: number };

const civil = (ymd: Ymd) => civilDayNumber(ymd.year, ymd.month, ymd.day);

function ageOn(birth: Ymd, today: Ymd): number {
  const beforeBirthday = today.month < birth.month || (today.month === birth.month && today.day < birth.day);
  return today.year - birth.year - (beforeBirthday ? 1 : 0);
}

export function lifeClockStatus(birthDate: unknown, lifespan: unknown, now: number): LifeClockStatus {
  const birth = realYmd(birthDate);
  const today = localYmd(now);
  if (!birth || birth.year < 1900 || civil(birth) > civil(today)) return { state: 'invalid' };
  const years = clampLifespan(lifespan);
  const age = ageOn(birth, today);
  if (age >= years) return { state: 'overtime', age, overtimeYear: age - years + 1 };
  const last = civil(inYear(birth, birth.year + age));
  const cycle = civil(inYear(birth, birth.year + age + 1)) - last;
  const elapsed = age * cycle + (civil(today) - last);
  const total = years * cycle;
  return {
    state: 'running',
    age,
    minutes: Math.floor((elapsed * 1440) / total),
    lifePercent: Math.floor((elapsed * 100) / total),
  };
}

/** Age in years with the fraction of the current year, from local midnights. */
export function preciseAge(birthDate: unknown, now: number): number | undefined {
  const birth = realYmd(birthDate);
  if (!birth || birth.year < 1900) return undefined;
  const today = localYmd(now);
  if (civil(birth) > civil(today)) return undefined;
  const age = ageOn(birth, today);
  const midnight = (ymd: Ymd) => new Date(ymd.year, ymd.month - 1, ymd.day).getTime();
  const last = midnight(inYear(birth, birth.year + age));
  const next = midnight(inYear(birth, birth.year + age + 1));
  return age + (now - last) / (next - last);
}

// ---- work countdown ----

function weekdayList(value: unknown, allowEmpty: boolean): number[] | undefined {
  if (!Array.isArray(value)) return undefined;
  if (!allowEmpty && value.length === 0) return undefined;
  for (let index = 0; index < value.length; index += 1) {
    const day: unknown = value[index];
    if (typeof day !== 'number' || !Number.isInteger(day) || day < 0 || day > 6) return undefined;
    if (index > 0 && day <= (value[index - 1] as number)) return undefined;
  }
  return [...(value as number[])];
}

function timeText(value: unknown): string | undefined {
  const minutes = parseClockTime(value);
  return minutes === null ? undefined : formatClockMinutes(minutes);
}

export function normalizeShifts(value: unknown): WorkShift[] {
  const shifts: WorkShift[] = [];
  const taken = new Set<string>();
  for (const entry of Array.isArray(value) ? value : []) {
    if (shifts.length === 6) break;
    if (!isRecord(entry)) continue;
    const id = trimmedText(entry.id, 40);
    const name = typeof entry.name === 'string' ? entry.name.trim().slice(0, 20) : '';
    const start = timeText(entry.start);
    const end = timeText(entry.end);
    if (!id || taken.has(id) || !name || !start || !end || start === end) continue;
    taken.add(id);
    shifts.push({ id, name, start, end });
  }
  return shifts;
}

/** The salary pair when both parts are valid. */
export function salaryOf(value: { monthlySalary?: unknown; currencyCode?: unknown }) {
  const amount = value.monthlySalary;
  const code = value.currencyCode;
  if (typeof amount !== 'number' || !Number.isFinite(amount) || amount <= 0 || amount > 1_000_000_000)
    return undefined;
  if (typeof code !== 'string' || !/^[A-Z]{3}$/.test(code)) return undefined;
  return { monthlySalary: amount, currencyCode: code };
}

export function normalizeWorkCountdown(value: unknown): WorkCountdown | undefined {
  if (!isRecord(value)) return undefined;
  const start = timeText(value.start);
  const end = timeText(value.end);
  const workdays = weekdayList(value.workdays, false);
  const payday = value.payday ?? null;
  if (!start || !end || start === end || !workdays) return undefined;
  if (
    payday !== null &&
    !(typeof payday === 'number' && Number.isInteger(payday) && payday >= 1 && payday <= 31)
  )
    return undefined;
  const shifts = normalizeShifts(value.shifts);
  const ids = new Set(shifts.map((shift) => shift.id));
  const reference = (entry: unknown) => (typeof entry === 'string' && ids.has(entry) ? entry : '');
  const weekly =
    Array.isArray(value.weekly) && value.weekly.length === 7
      ? value.weekly.map(reference)
      : defaultWorkCountdown().weekly;
  const rotation =
    Array.isArray(value.rotation) && value.rotation.length <= 28 ? value.rotation.map(reference) : [];
  const rotationYmd = realYmd(value.rotationStart);
  const rotationStart = rotationYmd ? formatYmd(rotationYmd) : '';
  const customEntries = isRecord(value.custom)
    ? Object.entries(value.custom)
        .filter(([day, shift]) => realYmd(day) !== null && DATE_PATTERN.test(day) && reference(shift) !== '')
        .sort(([a], [b]) => compareText(a, b))
        .slice(-400)
    : [];
  const custom: Record<string, string> = Object.create(null) as Record<string, string>;
  for (const [day, shift] of customEntries) custom[day] = shift as string;
  const modes = ['fixed', 'weekly', 'rotation', 'custom'] as const;
  let mode: WorkCountdown['mode'] = modes.includes(value.mode as WorkCountdown['mode'])
    ? (value.mode as WorkCountdown['mode'])
    : 'fixed';
  if (mode !== 'fixed' && shifts.length === 0) mode = 'fixed';
  if (mode === 'rotation' && (rotation.length === 0 || rotationStart === '')) mode = 'fixed';
  const paydayShift =
    value.paydayShift === 'none' || value.paydayShift === 'early' || value.paydayShift === 'late'
      ? value.paydayShift
      : value.paydayEarlyOnWeekend === true
        ? 'early'
        : 'none';
  const result: WorkCountdown = {
    start,
    end,
    workdays,
    mode,
    shifts,
    weekly,
    rotationStart,
    rotation,
    custom,
    payday: payday as number | null,
    paydayShift,
    paydayAvoidDays: weekdayList(value.paydayAvoidDays, true) ?? [0, 6],
  };
  const salary = salaryOf(value);
  if (salary) {
    Object.assign(result, salary);
    const month =
      typeof value.salaryStartMonth === 'string' ? /^(\d{4})-(\d{2})$/.exec(value.salaryStartMonth) : null;
    if (month && Number(month[2]) >= 1 && Number(month[2]) <= 12)
      result.salaryStartMonth = value.salaryStartMonth as string;
  }
  return result;
}

/** The shift of a day number, or null. */
export function shiftOfDay(
  settings: WorkCountdown,
  day: number,
): { id: string; name: string; start: string; end: string } | null {
  const weekday = (((day + 4) % 7) + 7) % 7;
  const named = (id: string | undefined) =>
    id ? (settings.shifts.find((shift) => shift.id === id) ?? null) : null;
  switch (settings.mode) {
    case 'fixed':
      return settings.workdays.includes(weekday)
        ? { id: '', name: '', start: settings.start, end: settings.end }
        : null;
    case 'weekly':
      return named(settings.weekly[weekday]);
    case 'rotation': {
      const start = realYmd(settings.rotationStart);
      if (!start || settings.rotation.length === 0) return null;
      const length = settings.rotation.length;
      return named(settings.rotation[(((day - dayNumber(start)) % length) + length) % length]);
    }
    case 'custom': {
      const key = formatYmd(ymdFromEpochDay(day));
      return named(
        Object.prototype.hasOwnProperty.call(settings.custom, key) ? settings.custom[key] : undefined,
      );
    }
  }
}

export interface ShiftInterval {
  start: number;
  end: number;
}

export function shiftInterval(settings: WorkCountdown, day: number): ShiftInterval | null {
  const shift = shiftOfDay(settings, day);
  if (!shift) return null;
  const startMinutes = parseClockTime(shift.start) ?? 0;
  const endMinutes = parseClockTime(shift.end) ?? 0;
  const crosses = endMinutes <= startMinutes;
  const at = (dayOffset: number, minutes: number) => {
    const { year, month, day: date } = ymdFromEpochDay(day + dayOffset);
    return new Date(year, month - 1, date, Math.floor(minutes / 60), minutes % 60).getTime();
  };
  const start = at(0, startMinutes);
  let end = at(crosses ? 1 : 0, endMinutes);
  if (end <= start) end = start + (endMinutes - startMinutes + (crosses ? 1440 : 0)) * 60_000;
  return { start, end };
}

export type WorkPhase = 'working' | 'beforeWork' | 'afterWork' | 'restDay';

export function workStatus(settings: WorkCountdown, now: number): { phase: WorkPhase; nextChange: number } {
  const today = localDayNumber(now);
  const yesterday = shiftInterval(settings, today - 1);
  const current = shiftInterval(settings, today);
  const midnightToday = localMidnight(today);
  const contains = (interval: ShiftInterval | null) =>
    interval !== null && interval.start <= now && now < interval.end;
  let phase: WorkPhase;
  if (contains(yesterday) || contains(current)) phase = 'working';
  else if (current) {
    if (now < current.start)
      phase =
        yesterday && yesterday.end >= midnightToday && yesterday.end <= now ? 'afterWork' : 'beforeWork';
    else phase = 'afterWork';
  } else phase = 'restDay';
  const candidates = [yesterday?.end, current?.start, current?.end, localMidnight(today + 1)].filter(
    (moment): moment is number => moment !== undefined && moment > now,
  );
  return { phase, nextChange: Math.min(...candidates) };
}

/** The payday of a month as a day number, or null. */
export function paydayOfMonth(settings: WorkCountdown, year: number, month: number): number | null {
  if (settings.payday === null) return null;
  let day = dayNumber({ year, month, day: Math.min(settings.payday, daysInMonth(year, month)) });
  const avoid = settings.paydayAvoidDays;
  if (settings.paydayShift === 'none' || avoid.length === 0 || avoid.length >= 7) return day;
  const step = settings.paydayShift === 'early' ? -1 : 1;
  while (avoid.includes((((day + 4) % 7) + 7) % 7)) day += step;
  return day;
}

export function nextPayday(settings: WorkCountdown, now: number): number | null {
  const today = localYmd(now);
  const todayNumber = dayNumber(today);
  for (let offset = -1; offset <= 2; offset += 1) {
    const index = today.year * 12 + today.month - 1 + offset;
    const day = paydayOfMonth(settings, Math.floor(index / 12), (index % 12) + 1);
    if (day === null) return null;
    if (day >= todayNumber) return day;
  }
  return null;
}

export function workdaysInMonth(settings: WorkCountdown, year: number, month: number): number {
  let count = 0;
  const first = dayNumber({ year, month, day: 1 });
  for (let day = first; day < first + daysInMonth(year, month); day += 1)
    if (shiftOfDay(settings, day)) count += 1;
  return count;
}

/** Pay earned since local midnight, unrounded, or undefined without a salary. */
export function earnedToday(value: unknown, now: number): number | undefined {
  const settings = normalizeWorkCountdown(value);
  if (!settings || settings.monthlySalary === undefined) return undefined;
  const today = localDayNumber(now);
  const midnight = localMidnight(today);
  let total = 0;
  for (const day of [today - 1, today]) {
    const interval = shiftInterval(settings, day);
    if (!interval) continue;
    const part = Math.min(interval.end, now) - Math.max(interval.start, midnight);
    if (part <= 0) continue;
    const { year, month } = ymdFromEpochDay(day);
    const days = workdaysInMonth(settings, year, month);
    if (days === 0) continue;
    total += (settings.monthlySalary / days) * (part / (interval.end - interval.start));
  }
  return total;
}
