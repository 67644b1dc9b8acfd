import { describe, expect, it } from 'vitest';
import {
  epochDayOf,
  lunarMonthLength,
  lunarToEpochDay,
  solarToLunar,
  ymdFromEpochDay,
} from '../../model/lunar';
import { describeInTimeZones } from '../../testing/timeZones';
import {
  anniversaryStatus,
  civilDayNumber,
  defaultWorkCountdown,
  earnedToday,
  formatClockMinutes,
  lifeClockStatus,
  nextAnniversaryOccurrence,
  nextPayday,
  normalizeAnniversaries,
  normalizeLifeClock,
  normalizeWorkCountdown,
  paydayOfMonth,
  preciseAge,
  sortAnniversaries,
  workStatus,
  type Anniversary,
  type WorkCountdown,
} from './lifeTools';

const day = (text: string) => {
  const [y, m, d] = text.split('-').map(Number);
  return epochDayOf(y, m, d);
};
const text = (dayNumber: number) => {
  const { year, month, day: date } = ymdFromEpochDay(dayNumber);
  return `${year}-${String(month).padStart(2, '0')}-${String(date).padStart(2, '0')}`;
};
const local = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();
const at = (parts: readonly number[]) => local(parts[0], parts[1], parts[2], parts[3] ?? 0, parts[4] ?? 0);
const anniversary = (fields: Partial<Anniversary>): Anniversary => ({
  id: 'a',
  title: 'A',
  date: '2020-01-01',
  mode: 'countdown',
  repeatsYearly: true,
  lunar: false,
  createdAt: '2020-01-01T00:00:00.000Z',
  updatedAt: '2020-01-01T00:00:00.000Z',
  ...fields,
});

describe('anniversary normaliser', () => {
  it('drops invalid records, keeps the later update per id and sorts by creation', () => {
    const list = normalizeAnniversaries([
      {
        id: 'x',
        title: 'Old',
        date: '2020-05-01',
        updatedAt: '2021-01-01T00:00:00.000Z',
        createdAt: '2020-02-01T00:00:00.000Z',
      },
      {
        id: 'x',
        title: 'New',
        date: '2020-05-01',
        updatedAt: '2022-01-01T00:00:00.000Z',
        createdAt: '2020-02-01T00:00:00.000Z',
      },
      {
        id: 'y',
        title: '  Early  ',
        date: '1999-12-31',
        createdAt: '2019-01-01T00:00:00.000Z',
        mode: 'countdown',
      },
      { id: 'z', title: 'Too early', date: '1899-12-31' },
      { id: 'z', title: 'Too late', date: '2101-01-01' },
      { id: 'z', title: 'Unreal', date: '2021-02-29' },
      { id: ' ', title: 'No id', date: '2020-01-01' },
      { id: 'w', title: '   ', date: '2020-01-01' },
      'junk',
    ]);
    expect(list.map((record) => [record.id, record.title])).toEqual([
      ['y', 'Early'],
      ['x', 'New'],
    ]);
    expect(list[1].mode).toBe('countUp');
    expect(list[0].mode).toBe('countdown');
    expect(normalizeAnniversaries({ not: 'a list' })).toEqual([]);
  });

  it('cleans the optional fields and carries unknown ones', () => {
    const [record] = normalizeAnniversaries([
      {
        id: 'a',
        title: 'x'.repeat(80),
        date: '2020-01-01',
        emoji: ' 🎂 ',
        color: 'pink',
        reminderTime: '25:00',
        lunar: true,
        extra: 7,
        updatedAt: 'bad',
      },
    ]);
    expect(record.title).toHaveLength(60);
    expect(record).toMatchObject({ emoji: '🎂', color: 'pink', lunar: true, extra: 7, repeatsYearly: true });
    expect(record.reminderTime).toBeUndefined();
    expect(record.createdAt).toBe('1970-01-01T00:00:00.000Z');
    expect(record.updatedAt).toBe(record.createdAt);
    // Mid-January 1900 lies before the lunar table's first year: the lunar flag cannot stand.
    expect(normalizeAnniversaries([{ id: 'b', title: 'B', date: '1900-01-15', lunar: true }])[0].lunar).toBe(
      false,
    );
  });
});

describe('anniversary arithmetic', () => {
  it.each([
    // [case, record, today, days, daysUntilNext]
    ['29 Feb recurs on 28 Feb in a common year', { date: '2020-02-29' }, '2023-01-10', 49, 49],
    ['countdown on its day', { date: '2020-06-01' }, '2024-06-01', 0, 0],
    ['one-off countdown before its date', { date: '2030-01-11', repeatsYearly: false }, '2030-01-01', 10, 10],
    [
      'one-off countdown after its date shows days since',
      { date: '2030-01-01', repeatsYearly: false },
      '2030-01-11',
      10,
      null,
    ],
    ['count-up started today is day 1', { mode: 'countUp', date: '2024-03-05' }, '2024-03-05', 1, 99],
    ['count-up on day 100', { mode: 'countUp', date: '2024-01-01' }, '2024-04-09', 100, 0],
    ['count-up on day 520', { mode: 'countUp', date: '2020-01-01' }, text(day('2020-01-01') + 519), 520, 0],
    [
      'count-up on day 1314',
      { mode: 'countUp', date: '2020-01-01' },
      text(day('2020-01-01') + 1313),
      1314,
      0,
    ],
    ['count-up on a whole-year day', { mode: 'countUp', date: '2020-07-15' }, '2022-07-15', 731, 0],
    [
      'count-up: the year beats a farther day milestone',
      { mode: 'countUp', date: '2020-07-15' },
      '2021-07-10',
      361,
      5,
    ],
    ['count-up before its date counts down', { mode: 'countUp', date: '2030-01-05' }, '2030-01-01', 4, 4],
  ] as const)('%s', (_case, fields, today, days, until) => {
    expect(anniversaryStatus(anniversary(fields as Partial<Anniversary>), day(today))).toEqual({
      days,
      daysUntilNext: until,
    });
  });

  it('a lunar anniversary on a leap-month date recurs in the ordinary month of that number', () => {
    // 2023-03-22 is the first day of the leap second lunar month.
    expect(solarToLunar(2023, 3, 22)).toEqual({ year: 2023, month: 2, day: 1, leap: true });
    const next = nextAnniversaryOccurrence({ date: '2023-03-22', lunar: true }, day('2023-05-01'));
    expect(next).toEqual({ day: day('2024-03-10'), years: 1 });
  });

  it("a lunar 30th recurs on the 29th when this year's month is short", () => {
    // Find, through the table, a month with 30 days followed next year by 29 days.
    let found: { year: number; month: number } | undefined;
    for (let year = 2000; year < 2050 && !found; year += 1)
      for (let month = 1; month <= 12 && !found; month += 1)
        if (lunarMonthLength(year, month) === 30 && lunarMonthLength(year + 1, month) === 29)
          found = { year, month };
    if (!found) throw new Error('no fixture month');
    const born = lunarToEpochDay({ ...found, day: 30, leap: false })!;
    const expected = lunarToEpochDay({ year: found.year + 1, month: found.month, day: 29, leap: false })!;
    const record = anniversary({ date: text(born), lunar: true });
    expect(nextAnniversaryOccurrence(record, born + 1)).toEqual({ day: expected, years: 1 });
    expect(anniversaryStatus(record, born + 1)).toEqual({
      days: expected - born - 1,
      daysUntilNext: expected - born - 1,
    });
  });

  it('a yearly lunar countdown beyond the table has no next date and never passes', () => {
    const record = anniversary({ date: '2100-06-01', lunar: true });
    const status = anniversaryStatus(record, day('2100-12-30'));
    expect(status).toEqual({ days: day('2100-12-30') - day('2100-06-01'), daysUntilNext: null });
  });

  it('sorts by days until the next moment, then creation, then id; none counts as farthest', () => {
    const today = day('2024-01-01');
    const list = [
      anniversary({ id: 'past', date: '2020-01-01', repeatsYearly: false }),
      anniversary({ id: 'b', date: '2020-03-01', createdAt: '2021-01-01T00:00:00.000Z' }),
      anniversary({ id: 'a', date: '2020-03-01', createdAt: '2021-01-01T00:00:00.000Z' }),
      anniversary({ id: 'soon', date: '2020-01-02' }),
    ];
    expect(sortAnniversaries(list, today).map((record) => record.id)).toEqual(['soon', 'a', 'b', 'past']);
  });
});

describe('civil day numbers', () => {
  it.each([
    [1970, 1, 1],
    [1900, 3, 1],
    [2000, 2, 29],
    [2100, 12, 31],
    [1601, 1, 1],
  ])('%i-%i-%i agrees with the UTC calendar', (y, m, d) => {
    expect(civilDayNumber(y, m, d)).toBe(epochDayOf(y, m, d));
  });
});

describeInTimeZones('life clock', () => {
  it.each([
    // [birth date, lifespan, today, state fields]
    ['1984-06-15', 80, [2024, 6, 15], { state: 'running', minutes: 720, lifePercent: 50, age: 40 }],
    ['1984-06-15', 80, [2024, 6, 14], { state: 'running', age: 39 }],
    ['1944-06-15', 80, [2024, 6, 15], { state: 'overtime', overtimeYear: 1, age: 80 }],
    ['1930-01-01', 60, [2024, 6, 15], { state: 'overtime', overtimeYear: 35 }],
    ['2024-06-15', 80, [2024, 6, 15], { state: 'running', minutes: 0, lifePercent: 0, age: 0 }],
    ['2024-06-16', 80, [2024, 6, 15], { state: 'invalid' }],
    ['1899-12-31', 80, [2024, 6, 15], { state: 'invalid' }],
    ['2023-02-29', 80, [2024, 6, 15], { state: 'invalid' }],
  ] as const)('born %s, %i years, on %j', (birth, lifespan, [y, m, d], expected) => {
    const status = lifeClockStatus(birth, lifespan, local(y, m, d, 15, 30));
    expect(status).toMatchObject(expected);
  });

  it('half a life reads 12:00 and the lifespan is clamped', () => {
    const status = lifeClockStatus('1984-06-15', 80, local(2024, 6, 15, 9));
    expect(status.state === 'running' && formatClockMinutes(status.minutes)).toBe('12:00');
    expect(lifeClockStatus('1984-06-15', 250, local(2024, 6, 15))).toMatchObject({ lifePercent: 40 });
    expect(normalizeLifeClock({ birthDate: '1990-01-01', lifespanYears: 'x' })).toEqual({
      birthDate: '1990-01-01',
      lifespanYears: 80,
    });
    expect(normalizeLifeClock({ birthDate: '1850-01-01', lifespanYears: 80 })).toBeUndefined();
  });

  it('precise age runs from local midnight of the last birthday', () => {
    expect(preciseAge('2000-01-01', local(2024, 1, 1))).toBe(24);
    const mid = preciseAge('2000-01-01', local(2024, 7, 2))!;
    expect(mid).toBeGreaterThan(24.49);
    expect(mid).toBeLessThan(24.51);
    expect(preciseAge('2030-01-01', local(2024, 1, 1))).toBeUndefined();
  });
});

const night: WorkCountdown = {
  ...defaultWorkCountdown(),
  start: '22:00',
  end: '06:00',
  workdays: [0, 1, 2, 3, 4, 5, 6],
};

describeInTimeZones('work status', () => {
  it.each([
    // [case, settings, now, phase, next change]
    ["night shift at 02:00 is yesterday's", night, [2024, 3, 13, 2, 0], 'working', [2024, 3, 13, 6, 0]],
    ['night shift at 07:00 is after work', night, [2024, 3, 13, 7, 0], 'afterWork', [2024, 3, 13, 22, 0]],
    ['night shift at 21:00 is after work', night, [2024, 3, 13, 21, 0], 'afterWork', [2024, 3, 13, 22, 0]],
    ["night shift at 23:00 works today's", night, [2024, 3, 13, 23, 0], 'working', [2024, 3, 14, 0, 0]],
    // 2024-03-11 is a Monday, after a Sunday off.
    [
      'day shift at 08:00 after a day off',
      defaultWorkCountdown(),
      [2024, 3, 11, 8, 0],
      'beforeWork',
      [2024, 3, 11, 9, 0],
    ],
    ['day shift at 19:00', defaultWorkCountdown(), [2024, 3, 11, 19, 0], 'afterWork', [2024, 3, 12, 0, 0]],
    ['Sunday rests', defaultWorkCountdown(), [2024, 3, 10, 12, 0], 'restDay', [2024, 3, 11, 0, 0]],
  ] as const)('%s', (_case, settings, now, phase, next) => {
    const status = workStatus(settings, at(now));
    expect(status.phase).toBe(phase);
    expect(status.nextChange).toBe(at(next));
  });

  it("shift modes pick the day's shift", () => {
    const shifts = [
      { id: 'd', name: 'Day', start: '08:00', end: '16:00' },
      { id: 'n', name: 'Night', start: '20:00', end: '04:00' },
    ];
    const rotation = normalizeWorkCountdown({
      ...defaultWorkCountdown(),
      mode: 'rotation',
      shifts,
      rotation: ['d', 'n', ''],
      rotationStart: '2024-03-01',
    })!;
    expect(workStatus(rotation, local(2024, 3, 4, 10)).phase).toBe('working'); // day 3 → 'd'
    expect(workStatus(rotation, local(2024, 2, 29, 10)).phase).toBe('restDay'); // day -1 → ''
    const custom = normalizeWorkCountdown({
      ...defaultWorkCountdown(),
      mode: 'custom',
      shifts,
      custom: { '2024-03-05': 'n' },
    })!;
    expect(workStatus(custom, local(2024, 3, 6, 1)).phase).toBe('working');
    const weekly = normalizeWorkCountdown({
      ...defaultWorkCountdown(),
      mode: 'weekly',
      shifts,
      weekly: ['', 'd', '', '', '', '', 'gone'],
    })!;
    expect(weekly.weekly[6]).toBe('');
    expect(workStatus(weekly, local(2024, 3, 11, 9)).phase).toBe('working');
  });
});

describe('work countdown normaliser', () => {
  const base = defaultWorkCountdown();
  it.each([
    ['not a record', null],
    ['equal start and end', { ...base, start: '09:00', end: '09:00' }],
    ['bad time', { ...base, start: '9:00' }],
    ['empty workdays', { ...base, workdays: [] }],
    ['unordered workdays', { ...base, workdays: [2, 1] }],
    ['repeated workdays', { ...base, workdays: [1, 1] }],
    ['weekday 7', { ...base, workdays: [7] }],
    ['payday 32', { ...base, payday: 32 }],
    ['payday 1.5', { ...base, payday: 1.5 }],
  ])('refuses %s', (_case, value) => {
    expect(normalizeWorkCountdown(value)).toBeUndefined();
  });

  it('keeps the first 6 valid shifts, the latest 400 custom days, and drops a lone salary part', () => {
    const shifts = [
      { id: 'bad', name: 'Equal', start: '08:00', end: '08:00' },
      ...Array.from({ length: 8 }, (_, index) => ({
        id: `s${index}`,
        name: `S${index}`,
        start: '08:00',
        end: '16:00',
      })),
    ];
    const custom: Record<string, string> = { 'not-a-day': 's0', '2024-02-30': 's0' };
    for (let index = 0; index < 450; index += 1) custom[text(day('2023-01-01') + index)] = 's1';
    const result = normalizeWorkCountdown({
      ...base,
      mode: 'custom',
      shifts,
      custom,
      monthlySalary: 5000,
      paydayShift: 'sideways',
      paydayEarlyOnWeekend: true,
    })!;
    expect(result.shifts.map((shift) => shift.id)).toEqual(['s0', 's1', 's2', 's3', 's4', 's5']);
    const days = Object.keys(result.custom);
    expect(days).toHaveLength(400);
    expect(days[0]).toBe(text(day('2023-01-01') + 50));
    expect(result.monthlySalary).toBeUndefined();
    expect(result.paydayShift).toBe('early');
    expect(normalizeWorkCountdown({ ...base, mode: 'weekly' })!.mode).toBe('fixed');
    expect(normalizeWorkCountdown({ ...base, mode: 'rotation', shifts, rotation: ['s0'] })!.mode).toBe(
      'fixed',
    );
  });
});

describeInTimeZones('payday and pay', () => {
  const paying = (fields: Partial<WorkCountdown>): WorkCountdown => ({
    ...defaultWorkCountdown(),
    payday: 15,
    ...fields,
  });
  it.each([
    ['31 in a 30-day month', { payday: 31 }, [2024, 4], '2024-04-30'],
    ['Saturday moved early', { paydayShift: 'early' }, [2024, 6], '2024-06-14'],
    ['Saturday moved late', { paydayShift: 'late' }, [2024, 6], '2024-06-17'],
    ['no avoided days stays', { paydayShift: 'late', paydayAvoidDays: [] }, [2024, 6], '2024-06-15'],
    ['early may leave the month', { payday: 1, paydayShift: 'early' }, [2024, 6], '2024-05-31'],
  ] as const)('%s', (_case, fields, [year, month], expected) => {
    expect(text(paydayOfMonth(paying(fields as Partial<WorkCountdown>), year, month)!)).toBe(expected);
  });

  it('the next payday is the first on or after today', () => {
    expect(text(nextPayday(paying({}), local(2024, 6, 15, 23))!)).toBe('2024-06-15');
    expect(text(nextPayday(paying({}), local(2024, 6, 16))!)).toBe('2024-07-15');
    expect(nextPayday(defaultWorkCountdown(), local(2024, 6, 16))).toBeNull();
  });

  it("earns the shift's share of a day's pay, counting yesterday's night after midnight", () => {
    // March 2024 has 21 weekdays; half of Monday's shift is done at 13:30.
    const salaried = { ...defaultWorkCountdown(), monthlySalary: 21_000, currencyCode: 'USD' };
    expect(earnedToday(salaried, local(2024, 3, 11, 13, 30))).toBeCloseTo(500, 6);
    expect(earnedToday(salaried, local(2024, 3, 10, 13, 30))).toBe(0);
    expect(earnedToday(defaultWorkCountdown(), local(2024, 3, 11, 13))).toBeUndefined();
    const nights = { ...night, monthlySalary: 3100, currencyCode: 'EUR' };
    // Every March day has a shift: 100 a day, and two of yesterday's eight hours fall after midnight.
    expect(earnedToday(nights, local(2024, 3, 13, 2))).toBeCloseTo(25, 6);
  });
});
