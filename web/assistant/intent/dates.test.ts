import { expect, it } from 'vitest';
import { describeInTimeZones } from '../../testing/timeZones';
import {
  dateKeyOf,
  isOnlyDatePhrase,
  mentionedDays,
  normaliseDateNotation,
  offerDays,
  parseDayOrDate,
  resolveDayPhrase,
} from './dates';

const ZONES = ['Asia/Taipei', 'America/New_York', 'Pacific/Kiritimati'];
// Thursday 5 March 2026, mid-morning local time; built inside the tests, after the zone is set.
const thursday = () => new Date(2026, 2, 5, 10, 0);

describeInTimeZones(
  'day phrases',
  () => {
    it('reads days as local midnights and refuses dates the calendar lacks', () => {
      const day = parseDayOrDate('2026-03-05');
      expect(
        day && [day.getFullYear(), day.getMonth(), day.getDate(), day.getHours(), day.getMinutes()],
      ).toEqual([2026, 2, 5, 0, 0]);
      expect(parseDayOrDate('2026-03-05T08:00:00Z')?.toISOString()).toBe('2026-03-05T08:00:00.000Z');
      for (const text of ['2026-02-30', '2026-13-01', '', 'tomorrow', '2026-3-5', '5/3/2026']) {
        expect(parseDayOrDate(text), text).toBeUndefined();
      }
      expect(dateKeyOf(new Date(2026, 0, 9, 23, 59))).toBe('2026-01-09');
      expect(dateKeyOf(new Date(Number.NaN))).toBe('');
    });

    it.each([
      ['下週一', '2026-03-09'],
      ['週一', '2026-03-09'],
      ['這週一', '2026-03-02'],
      ['上週五', '2026-02-27'],
      ['上上週四', '2026-02-19'],
      ['下下星期日', '2026-03-22'],
      ['禮拜天', '2026-03-08'],
      ['星期四', '2026-03-05'],
      ['this friday', '2026-03-06'],
      ['last friday', '2026-02-27'],
      ['last monday', '2026-03-02'],
      ['next monday', '2026-03-09'],
      ['coming tuesday', '2026-03-10'],
      ['過三天', '2026-03-08'],
      ['過 10 日', '2026-03-15'],
      ['3天後', '2026-03-08'],
      ['in two days', '2026-03-07'],
      ['大後天', '2026-03-08'],
      ['後天', '2026-03-07'],
      ['聽日', '2026-03-06'],
      ['今晚', '2026-03-05'],
      ['tonight', '2026-03-05'],
      ['yesterday', '2026-03-04'],
      ['3/9', '2026-03-09'],
      ['3月9', '2026-03-09'],
      ['12月31號', '2026-12-31'],
      ['2027年1月2日', '2027-01-02'],
      ['2026-3-9', '2026-03-09'],
      ['2024/2/29', '2024-02-29'],
    ])('%j is %s', (phrase, day) => {
      expect(resolveDayPhrase(phrase, thursday())).toBe(day);
    });

    it.each(['過400天', '過1.5天', '2026/2/30', '2月30日', 'someday', '', '十一天後'])(
      '%j names no day',
      (phrase) => {
        expect(resolveDayPhrase(phrase, thursday())).toBeUndefined();
      },
    );

    it('names nothing without a valid reference time', () => {
      expect(resolveDayPhrase('明天', new Date(Number.NaN))).toBeUndefined();
      expect(mentionedDays('明天', 'not a time')).toEqual([null]);
    });

    it('takes the reference day on the local calendar', () => {
      const lateUtc = new Date(Date.UTC(2026, 2, 5, 23, 30));
      const expected = lateUtc.getDate() === 6 ? '2026-03-07' : '2026-03-06';
      expect(resolveDayPhrase('明天', lateUtc)).toBe(expected);
      expect(mentionedDays('tomorrow', lateUtc.getTime())).toEqual([expected]);
    });

    it.each([
      ['13/4/2026', '2026/4/13'],
      ['4/13/2026', '2026/4/13'],
      ['4/4/2026', '2026/4/4'],
      ['3/4/2026', '\uFFFD'],
      ['3/4/26', '\uFFFD'],
      ['13-4-2026', '2026/4/13'],
      ['2026 年 3 月 5 日', '2026年3月5日'],
      ['March 5th, 2026', '2026/3/5'],
      ['5 mar. 2026', '2026/3/5'],
      ['sep 9', '9/9'],
      ['１３／４／２０２６', '2026/4/13'],
    ])('date notation %j becomes %j', (text, normalised) => {
      expect(normaliseDateNotation(text)).toBe(normalised);
    });

    it.each([
      ['明天交報告', ['2026-03-06']],
      ['明天或者後天', ['2026-03-06', '2026-03-07']],
      ['明天 明天', ['2026-03-06']],
      ['13/4/2026 交報告', ['2026-04-13']],
      ['4/13/2026', ['2026-04-13']],
      ['3/4/2026 交報告', [null]],
      ['3/4/26', [null]],
      ['2026-02-30 交報告', [null]],
      ['2026 年 明天', [null]],
      ['明天 2026', [null]],
      ['2026-3-9-10', [null]],
      ['明天 12/', [null]],
      ['明天 10-12點', [null]],
      ['2026年3月9日', ['2026-03-09']],
      ['3/9 and 3/10', ['2026-03-09', '2026-03-10']],
      ['交報告', []],
      ['room 2026', []],
      ['', []],
    ])('%j mentions %j', (text, days) => {
      expect(mentionedDays(text, thursday())).toEqual(days);
    });

    it.each([
      ['明天', true],
      ['截止日期應該是明天', true],
      ["it's due on friday!", true],
      ['I think 3/9', true],
      ['明天交報告', false],
      ['', true],
    ])('only a date phrase: %j is %s', (text, only) => {
      expect(isOnlyDatePhrase(text)).toBe(only);
    });

    it('reads a quoted phrase of the user from the day the user wrote it', () => {
      const user = { content: '明天要交報告', createdAt: new Date(2026, 2, 5, 22).toISOString() };
      const nextMorning = new Date(2026, 2, 6, 8);
      // Written the next day, the offer's own 明天 would be the 7th; the quote means the 6th.
      expect(offerDays('要唔要我將「明天」(2026-03-06) 交報告加入待辦？', nextMorning, user)).toEqual([
        '2026-03-06',
      ]);
      expect(offerDays('要唔要我將「明天」交報告加入待辦？', nextMorning, user)).toEqual([
        '2026-03-06',
        '2026-03-07',
      ]);
      expect(offerDays('「明天」交報告，要唔要加入待辦？', new Date(2026, 2, 5, 23), user)).toEqual([
        '2026-03-06',
      ]);
      expect(offerDays('“後天”交報告？', nextMorning, user)).toEqual(['2026-03-08']);
      expect(offerDays('明天交報告？', nextMorning, { content: 'x', createdAt: 'broken' })).toEqual([
        '2026-03-07',
      ]);
    });
  },
  ZONES,
);
