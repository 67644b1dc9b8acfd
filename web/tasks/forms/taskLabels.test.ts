import { afterEach, describe, expect, it } from 'vitest';
import { createTask } from '../../model/task';
import { describeInTimeZones } from '../../testing/timeZones';
import { clockText, dayLabel, shortDateLabel, timeRangeLabel, type TimeFormat } from './taskLabels';

// The kept formatters must write exactly what a formatter built for the call in the device zone
// writes: the reference below is that formatter.
function reference(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  try {
    return new Intl.DateTimeFormat(locale, options);
  } catch {
    return new Intl.DateTimeFormat('en', options);
  }
}

const clockOptions: Record<string, Intl.DateTimeFormatOptions> = {
  '12h': { hour: 'numeric', minute: '2-digit', hour12: true },
  '24h': { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' },
  locale: { hour: 'numeric', minute: '2-digit' },
};
const formats: TimeFormat[] = ['12h', '24h', undefined];
const locales = ['en-US', 'zh-TW', 'ar-EG', 'de-DE', 'th-TH-u-ca-buddhist', 'fa-IR', 'not a locale!'];
// Around the 2026 daylight-saving changes of New York, Auckland and Lord Howe (half an hour), at
// local midnight and noon of far years, and the last millisecond of a day.
const instants = [
  '2026-03-08T06:30:00Z',
  '2026-03-08T07:30:00Z',
  '2026-11-01T05:30:00Z',
  '2026-11-01T06:30:00Z',
  '2026-04-04T13:30:00Z',
  '2026-04-04T14:30:00Z',
  '2026-09-26T13:59:59.999Z',
  '2026-10-03T15:30:00Z',
  '1901-06-30T12:00:00Z',
  '2099-12-31T23:59:59.999Z',
];
const days = ['2026-03-08', '2026-11-01', '2024-02-29', '1900-01-01', '2100-12-31', '2026-12-31'];

describeInTimeZones(
  'date and clock labels',
  () => {
    it('write what a formatter in the device zone writes, for every locale and time format', () => {
      for (const locale of locales) {
        for (const iso of instants) {
          const date = new Date(iso);
          for (const format of formats) {
            const expected = reference(locale, clockOptions[format ?? 'locale']).format(date);
            expect(clockText(date, locale, format), `${locale} ${iso} ${format}`).toBe(expected);
          }
          const otherYear = String(date.getFullYear() + 1);
          expect(shortDateLabel(date, locale, `${otherYear}-01-01`), `${locale} ${iso}`).toBe(
            reference(locale, { month: 'short', day: 'numeric', year: 'numeric' }).format(date),
          );
        }
        for (const day of days) {
          const [year, month, dayOfMonth] = day.split('-').map(Number);
          const noon = new Date(year, month - 1, dayOfMonth, 12);
          expect(dayLabel(day, locale), `${locale} ${day}`).toBe(
            reference(locale, { month: 'short', day: 'numeric' }).format(noon),
          );
          expect(dayLabel(day, locale, true), `${locale} ${day} long`).toBe(
            reference(locale, { month: 'long', day: 'numeric', weekday: 'long' }).format(noon),
          );
          expect(shortDateLabel(day, locale, day), `${locale} ${day}`).toBe(
            reference(locale, { month: 'short', day: 'numeric' }).format(noon),
          );
        }
      }
    });

    it('writes a range across a daylight-saving change as the locale writes it', () => {
      const ranges: [string, string][] = [
        ['2026-03-08T01:15:00', '2026-03-08T03:45:00'],
        ['2026-04-05T01:30:00', '2026-04-05T04:00:00'],
        ['2026-10-04T01:45:00', '2026-10-04T02:45:00'],
      ];
      for (const [from, to] of ranges) {
        const meeting = createTask(
          { id: 'm', title: 'Meeting', scheduledStart: from, scheduledEnd: to },
          Date.UTC(2026, 0, 1),
        );
        for (const locale of ['en-US', 'zh-TW', 'de-DE']) {
          for (const format of formats) {
            const expected = reference(locale, clockOptions[format ?? 'locale']).formatRange(
              new Date(from),
              new Date(to),
            );
            expect(timeRangeLabel(meeting, locale, format), `${from} ${locale} ${format}`).toBe(expected);
          }
        }
      }
    });

    it('keeps a day text that is no day as it is', () => {
      expect(dayLabel('someday', 'en-US')).toBe('someday');
      expect(shortDateLabel('not a date', 'en-US', '2026-01-01')).toBe('');
    });
  },
  ['UTC', 'America/New_York', 'Pacific/Auckland', 'Australia/Lord_Howe', 'Pacific/Kiritimati', 'Asia/Tehran'],
);

describe('a change of the device zone', () => {
  const previous = process.env.TZ;
  afterEach(() => {
    if (previous === undefined) delete process.env.TZ;
    else process.env.TZ = previous;
  });

  it('shows at once in labels written before and after it', () => {
    const instant = new Date(Date.UTC(2026, 2, 5, 1, 0));
    const texts = (zone: string) => {
      process.env.TZ = zone;
      return [
        clockText(instant, 'en-US', '24h'),
        clockText(instant, 'en-US', undefined),
        shortDateLabel(instant, 'en-US', '2026-01-01'),
      ].map((text) => text.replace(/[\u2009\u202f]/g, ' '));
    };
    expect(texts('Asia/Taipei')).toEqual(['09:00', '9:00 AM', 'Mar 5']);
    expect(texts('America/New_York')).toEqual(['20:00', '8:00 PM', 'Mar 4']);
    expect(texts('Asia/Taipei')).toEqual(['09:00', '9:00 AM', 'Mar 5']);
  });
});
