import { afterEach, describe, expect, it } from 'vitest';
import { collator, dateTimeFormat, displayNames, numberFormat } from './intl';

const zone = process.env.TZ;
afterEach(() => {
  if (zone === undefined) delete process.env.TZ;
  else process.env.TZ = zone;
});

describe('kept Intl objects', () => {
  it('makes one object per locale and options, and another for other options', () => {
    const month = dateTimeFormat('de', { month: 'long' });
    expect(dateTimeFormat('de', { month: 'long' })).toBe(month);
    expect(dateTimeFormat('de', { month: 'short' })).not.toBe(month);
    expect(dateTimeFormat('fr', { month: 'long' })).not.toBe(month);
    expect(numberFormat('de').format(1234.5)).toBe('1.234,5');
    expect(collator('de')).toBe(collator('de'));
  });

  it('falls back to English for a locale the engine refuses, or throws when asked to be exact', () => {
    expect(dateTimeFormat('not a locale!', { month: 'long' }).format(new Date(2026, 2, 10, 12))).toBe('March');
    expect(() => numberFormat('not a locale!', undefined, 'exact')).toThrow(RangeError);
    expect(() => displayNames('not a locale!', { type: 'language' })).toThrow(RangeError);
    // Invalid options are the caller's fault whatever the fallback.
    expect(() => numberFormat('en', { style: 'currency' })).toThrow(TypeError);
  });

  it('formats in the zone in force, also after the zone changed', () => {
    const at = Date.UTC(2026, 0, 15, 12, 0);
    const options: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' };
    process.env.TZ = 'Asia/Taipei';
    expect(dateTimeFormat('en', options).format(at)).toBe('20:00');
    process.env.TZ = 'America/New_York';
    expect(dateTimeFormat('en', options).format(at)).toBe('07:00');
    // A format with a zone of its own is kept whatever the system's zone.
    const utc = dateTimeFormat('en', { ...options, timeZone: 'UTC' });
    process.env.TZ = 'Asia/Taipei';
    expect(dateTimeFormat('en', { ...options, timeZone: 'UTC' })).toBe(utc);
  });

  it('keeps a bounded number, the oldest leaving first', () => {
    const first = numberFormat('en', { minimumIntegerDigits: 1 });
    for (let digits = 2; digits <= 21; digits++) {
      for (const grouping of [true, false]) {
        for (const sign of ['auto', 'always', 'never', 'exceptZero'] as const) {
          numberFormat('en', { minimumIntegerDigits: digits, useGrouping: grouping, signDisplay: sign });
        }
      }
    }
    expect(numberFormat('en', { minimumIntegerDigits: 1 })).not.toBe(first);
  });
});
