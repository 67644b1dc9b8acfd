import { describe, expect, it } from 'vitest';
import { holidayDatesForPrompt } from './lunarHolidays';

const at = (day: string) => new Date(`${day}T10:00:00`);
const find = (text: string, day: string, timeZone = 'Asia/Shanghai') =>
  holidayDatesForPrompt(text, at(day), { timeZone }).map(
    (entry) => `${entry.name} ${entry.date} ${entry.weekday}`,
  );

describe('holiday finder', () => {
  it('finds nothing in an empty text', () => {
    expect(find('', '2026-09-20')).toEqual([]);
  });

  it('dates lunar dates written in the text, this lunar year or the next', () => {
    expect(find('农历八月十五聚餐', '2026-10-01')).toEqual([
      '农历八月十五 (lunar date, one occurrence) 2027-09-15 Wed',
    ]);
    expect(find('农历八月十五聚餐', '2026-09-20')).toEqual([
      '农历八月十五 (lunar date, one occurrence) 2026-09-25 Fri',
    ]);
    expect(find('正月十五日 and 正月十五日 again, 農曆初一', '2026-02-10')).toEqual([
      '正月十五日 (lunar date, one occurrence) 2026-03-03 Tue',
      '農曆初一 (lunar date, one occurrence) 2026-02-17 Tue',
    ]);
    expect(find('阴历12月8号', '2026-01-10')).toEqual([
      '阴历12月8号 (lunar date, one occurrence) 2026-01-26 Mon',
    ]);
  });

  it('does not read a month or a clock time as a lunar day', () => {
    expect(find('农历十二月', '2026-01-10')).toEqual([]);
    expect(find('农历12:30', '2026-01-10')).toEqual([]);
    expect(find('农历31', '2026-01-10')).toEqual([]);
  });

  it.each([
    ['Thanksgiving dinner', '2025-12-01', 'Thanksgiving 2026-11-26 Thu'],
    ['black friday sale', '2026-11-01', 'Black Friday 2026-11-27 Fri'],
    ['Mothers Day', '2026-05-01', "Mother's Day 2026-05-10 Sun"],
    ['父親節', '2026-05-01', "Father's Day 2026-06-21 Sun"],
    ['memorial day', '2026-05-01', 'Memorial Day 2026-05-25 Mon'],
    ['Labor Day weekend', '2026-05-01', 'Labor Day 2026-09-07 Mon'],
    ['easter brunch', '2026-03-01', 'Easter 2026-04-05 Sun'],
    ['受难日', '2026-03-01', 'Good Friday 2026-04-03 Fri'],
    ['tomb sweeping', '2026-03-01', '清明 Qingming 2026-04-05 Sun'],
    ['元宵', '2026-02-10', '元宵 2026-03-03 Tue'],
    ['dragon boat race', '2026-03-01', '端午 2026-06-19 Fri'],
    ['七夕', '2026-03-01', '七夕 2026-08-19 Wed'],
    ['Mid-Autumn', '2026-10-01', '中秋 2027-09-15 Wed'],
    ['重阳', '2026-03-01', '重陽 2026-10-18 Sun'],
  ])('dates %s', (text, day, expected) => {
    expect(find(text, day, 'Europe/Paris')).toEqual([expected]);
  });

  it('dates the eve and Laba of the lunar year that is about to end', () => {
    expect(find('除夕 and 腊八', '2026-01-10', 'UTC')).toEqual([
      "除夕 Lunar New Year's Eve 2026-02-16 Mon",
      '腊八 (lunar 12/8) 2026-01-26 Mon',
    ]);
    expect(find("lunar new year's eve", '2026-03-01', 'UTC')).toEqual([
      "除夕 Lunar New Year's Eve 2027-02-05 Fri",
    ]);
    expect(find('Chinese New Year', '2026-03-01', 'UTC')).toEqual(['春節 Lunar New Year 2027-02-06 Sat']);
  });

  it('answers working-day questions about a named holiday on the mainland', () => {
    expect(find('国庆节后第一天上班是哪天', '2026-09-20')).toEqual([
      '中国大陆节后第一个上班日 2026-10-08 Thu',
    ]);
    expect(find('國慶假期最後一天', '2026-09-20')).toEqual(['中国大陆法定放假最后一天 2026-10-07 Wed']);
    // "…前最后一天" also reads as asking for the holiday's last day.
    expect(find('国庆前最后一天上班', '2026-09-20')).toEqual([
      '中国大陆放假前最后一个上班日 2026-09-30 Wed',
      '中国大陆法定放假最后一天 2026-10-07 Wed',
    ]);
    expect(find('五一之前的最後一個工作日', '2026-04-20')).toEqual([
      '中国大陆放假前最后一个上班日 2026-04-30 Thu',
    ]);
    expect(find('国庆要补班吗', '2026-09-20')).toEqual(['中国大陆调休补班日（周末要上班） 2026-09-20 Sun']);
  });

  it('uses the next holiday block when none is named', () => {
    expect(find('放假最后一天是哪天', '2026-02-10')).toEqual(['中国大陆法定放假最后一天 2026-02-23 Mon']);
    expect(find('收假开工', '2026-02-17')).toEqual(['中国大陆节后第一个上班日 2026-02-24 Tue']);
  });

  it('answers working-day questions outside the mainland only when the text asks about it', () => {
    expect(find('国庆节后第一天上班', '2026-09-20', 'Asia/Taipei')).toEqual([]);
    expect(find('大陆国庆节后第一天上班', '2026-09-20', 'Asia/Taipei')).toEqual([
      '中国大陆节后第一个上班日 2026-10-08 Thu',
    ]);
    expect(find('內地十一假期最後一天', '2026-09-20', 'America/New_York')).toEqual([
      '中国大陆法定放假最后一天 2026-10-07 Wed',
    ]);
  });

  it('takes the mainland arrangement it is given', () => {
    const noHolidays = {
      isChinaHoliday: () => false,
      isChinaWorkday: () => true,
      hasChinaHolidayYear: () => true,
    };
    const mentions = holidayDatesForPrompt('补班', at('2026-09-20'), {
      chinaCalendar: noHolidays,
      timeZone: 'PRC',
    });
    expect(mentions).toEqual([
      { name: '中国大陆调休补班日（周末要上班）', date: '2026-09-20', weekday: 'Sun' },
    ]);
  });

  it('stays quiet without a question or outside the table years', () => {
    expect(find('国庆快乐', '2026-09-20')).toEqual([]);
    expect(find('十一月开工', '2026-09-20')).toEqual([]);
    expect(find('国庆节后第一天上班', '2027-09-20')).toEqual([]);
  });

  it('lists working days, lunar dates, then fixed holidays', () => {
    expect(find('中秋节后上班? 农历八月十五', '2026-09-01')).toEqual([
      '中国大陆节后第一个上班日 2026-09-28 Mon',
      '农历八月十五 (lunar date, one occurrence) 2026-09-25 Fri',
      '中秋 2026-09-25 Fri',
    ]);
  });
});
