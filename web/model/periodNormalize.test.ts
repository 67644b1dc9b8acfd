import { describe, expect, it } from 'vitest';
import { defaultPeriodSettings, normalizePeriodLog, normalizePeriodSettings } from './periodNormalize';

describe('normalizePeriodLog', () => {
  it('accepts anything and keeps only clean records', () => {
    for (const value of [null, 5, [], { records: 'x' }])
      expect(normalizePeriodLog(value)).toEqual({ records: [] });
    const log = normalizePeriodLog({
      records: [
        { start: '2025-01-10', end: '2025-01-09' },
        { start: '2025-02-01', end: '2025-02-16' },
        {
          start: '2025-03-01',
          end: '2025-03-01',
          flow: 'medium',
          symptoms: ['cramps', 'x', 'cramps', 'fatigue'],
          updatedAt: '2025-03-02T00:00:00Z',
        },
        {
          start: '2025-04-01',
          flow: 'torrent',
          symptoms: ['x'],
          note: '\u0000\n \u2028 ',
          updatedAt: 'later',
        },
        { start: '1899-12-31' },
        { start: '2025-02-30' },
        'junk',
      ],
    });
    expect(log.records).toEqual([
      { start: '2025-01-10', end: null },
      { start: '2025-02-01', end: null },
      {
        start: '2025-03-01',
        end: '2025-03-01',
        flow: 'medium',
        symptoms: ['cramps', 'fatigue'],
        updatedAt: '2025-03-02T00:00:00Z',
      },
      { start: '2025-04-01', end: null },
    ]);
  });

  it('keeps the later record of a start, sorts, and keeps the latest 36', () => {
    const records = Array.from({ length: 40 }, (_, i) => ({
      start: `2020-${String((i % 12) + 1).padStart(2, '0')}-${String(Math.floor(i / 12) + 1).padStart(2, '0')}`,
    }));
    records.push({ start: '2020-01-01', note: 'second' } as never);
    const log = normalizePeriodLog({ records });
    expect(log.records).toHaveLength(36);
    expect(log.records.map((r) => r.start)).toEqual([...log.records.map((r) => r.start)].sort());
    expect(log.records.find((r) => r.start === '2020-01-01')).toBeUndefined();
    const repeated = normalizePeriodLog({
      records: [
        { start: '2025-01-01', note: 'first' },
        { start: '2025-01-01', flow: 'light' },
      ],
    });
    expect(repeated.records).toEqual([{ start: '2025-01-01', end: null, flow: 'light' }]);
  });

  it('cuts notes to 120 code points', () => {
    const note = '😀'.repeat(130);
    const [record] = normalizePeriodLog({ records: [{ start: '2025-01-01', note }] }).records;
    expect(Array.from(record.note ?? '')).toHaveLength(120);
  });
});

describe('normalizePeriodSettings', () => {
  it('fills defaults and refuses values out of range', () => {
    expect(normalizePeriodSettings([])).toEqual(defaultPeriodSettings);
    expect(
      normalizePeriodSettings({
        gender: 'other',
        ovulationEnabled: true,
        personalEnabled: 'yes',
        reminderDaysBefore: 8,
        cycleLengthOverride: 28.5,
        periodLengthOverride: 12,
      }),
    ).toEqual({ ...defaultPeriodSettings, ovulationEnabled: true, periodLengthOverride: 12 });
    expect(normalizePeriodSettings({ cycleLengthOverride: 51, gender: 'female' })).toMatchObject({
      cycleLengthOverride: null,
      gender: 'female',
    });
  });
});
