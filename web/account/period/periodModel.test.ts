import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { describeInTimeZones } from '../../testing/timeZones';
import {
  addDaysToKey,
  cycleLengths,
  cyclePhase,
  cycleStats,
  dayKeyFromEpochDay,
  daysBetweenKeys,
  deletePeriodRecord,
  editPeriodRecord,
  epochDayOfDate,
  logPeriodEnd,
  logPeriodStart,
  normalizePeriodLog,
  normalizePeriodSettings,
  periodCalendarMarkers,
  periodStatus,
  predictCycles,
  recentPeriodRecords,
  type PeriodLog,
  type PeriodMarkerSource,
} from './index';

const ZONES = ['Pacific/Kiritimati', 'America/Los_Angeles'];

/** A log from [start, end] pairs (end null for an open record). */
const logOf = (...records: [string, string | null][]): PeriodLog =>
  normalizePeriodLog({ records: records.map(([start, end]) => ({ start, end })) });

// Four periods 28, 30 and 29 days apart, each five days long: cycle 29, period 5.
const REGULAR = logOf(
  ['2026-01-01', '2026-01-05'],
  ['2026-01-29', '2026-02-02'],
  ['2026-02-28', '2026-03-04'],
  ['2026-03-29', '2026-04-02'],
);

const dayArb = fc
  .integer({ min: epochDayOfDate('1920-01-01')!, max: epochDayOfDate('2080-12-31')! })
  .map((n) => dayKeyFromEpochDay(n));

describeInTimeZones(
  'period day arithmetic',
  () => {
    it('answers its fallbacks for bad input', () => {
      const cases: [unknown, unknown][] = [
        [epochDayOfDate('1970-01-01'), 0],
        [epochDayOfDate('2026-03-08'), 20520],
        [epochDayOfDate('2026-02-30'), null],
        [epochDayOfDate('1899-12-31'), null],
        [epochDayOfDate('2026-3-8'), null],
        [epochDayOfDate(20520), null],
        [dayKeyFromEpochDay(20520.9), '2026-03-08'],
        [dayKeyFromEpochDay(-0.5), '1970-01-01'],
        [dayKeyFromEpochDay(-25568), '1899-12-31'],
        [dayKeyFromEpochDay('20520'), '1970-01-01'],
        [dayKeyFromEpochDay(Number.NaN), '1970-01-01'],
        [dayKeyFromEpochDay(1e12), '1970-01-01'],
        [daysBetweenKeys('2026-03-01', '2026-02-01'), -28],
        [daysBetweenKeys('2026-03-01', 'soon'), 0],
        [addDaysToKey('2100-12-31', 1), '2100-12-31'],
        [addDaysToKey('1900-01-01', -1), '1900-01-01'],
        [addDaysToKey('2026-03-07', 1.9), '2026-03-08'],
        [addDaysToKey('2026-03-08', -1.9), '2026-03-07'],
        [addDaysToKey('2026-03-08', Number.POSITIVE_INFINITY), '2026-03-08'],
        [addDaysToKey('2026-03-08', 1e15), '2026-03-08'],
        [addDaysToKey('2026-02-30', 1), '2026-02-30'],
        // The US clock change on 2026-03-08 and Kiritimati's +14 hours do not shift a day.
        [addDaysToKey('2026-03-07', 2), '2026-03-09'],
        [addDaysToKey('2024-02-28', 366), '2025-02-28'],
      ];
      for (const [actual, expected] of cases) expect(actual).toBe(expected);
    });

    it('adds and counts days consistently', () => {
      fc.assert(
        fc.property(dayArb, fc.integer({ min: -4000, max: 4000 }), (day, n) => {
          const later = addDaysToKey(day, n);
          expect(daysBetweenKeys(day, later)).toBe(n);
          expect(dayKeyFromEpochDay(epochDayOfDate(later)!)).toBe(later);
        }),
      );
    });
  },
  ZONES,
);

describeInTimeZones(
  'period model',
  () => {
    it('averages the last six valid samples and applies whole overrides', () => {
      const gaps = (...starts: string[]) => logOf(...starts.map((s) => [s, null] as [string, null]));
      const cases: [PeriodLog, unknown, { cycleDays: number; periodDays: number }][] = [
        [REGULAR, null, { cycleDays: 29, periodDays: 5 }],
        [logOf(), null, { cycleDays: 28, periodDays: 5 }],
        // gaps of 17 and 51 days are no samples
        [gaps('2026-01-01', '2026-01-18', '2026-03-10'), null, { cycleDays: 28, periodDays: 5 }],
        // 28 and 29: 28.5 rounds up
        [gaps('2026-01-01', '2026-01-29', '2026-02-27'), null, { cycleDays: 29, periodDays: 5 }],
        // only the last six of seven gaps (50, then six of 20)
        [
          gaps(...[0, 50, 70, 90, 110, 130, 150, 170].map((n) => addDaysToKey('2025-01-01', n))),
          null,
          { cycleDays: 20, periodDays: 5 },
        ],
        // an 11-day recorded period is no sample; one of 12 days as an override is fine
        [logOf(['2026-01-01', '2026-01-11']), null, { cycleDays: 28, periodDays: 5 }],
        [REGULAR, { periodLengthOverride: 12, cycleLengthOverride: 35 }, { cycleDays: 35, periodDays: 12 }],
        [REGULAR, { cycleLengthOverride: 28.5, periodLengthOverride: 13 }, { cycleDays: 29, periodDays: 5 }],
        [REGULAR, { cycleLengthOverride: 51, periodLengthOverride: '3' }, { cycleDays: 29, periodDays: 5 }],
      ];
      for (const [log, overrides, expected] of cases)
        expect(cycleLengths(log, overrides as never)).toEqual(expected);
    });

    it('logs starts: joins a running period, extends, moves or adds', () => {
      const ended = logOf(['2026-03-01', '2026-03-05']);
      const cases: [string, PeriodLog, string, [string, string | null][]][] = [
        ['third day of a running period', logOf(['2026-03-01', null]), '2026-03-03', [['2026-03-01', null]]],
        ['9 days after, ended on day 5: extended', ended, '2026-03-10', [['2026-03-01', '2026-03-10']]],
        [
          '15 days after: a new period',
          ended,
          '2026-03-16',
          [
            ['2026-03-01', '2026-03-05'],
            ['2026-03-16', null],
          ],
        ],
        ['3 days before: moved, end kept', ended, '2026-02-26', [['2026-02-26', '2026-03-05']]],
        [
          '12 days before a 5-day period: moved, end dropped (16 days out)',
          ended,
          '2026-02-17',
          [['2026-02-17', null]],
        ],
        ['an invalid day', ended, '2026-02-30', [['2026-03-01', '2026-03-05']]],
      ];
      for (const [name, log, day, expected] of cases) {
        const result = logPeriodStart(log, day);
        expect(
          result.records.map((r) => [r.start, r.end]),
          name,
        ).toEqual(expected);
      }
      const before = structuredClone(ended);
      logPeriodStart(ended, '2026-03-10');
      expect(ended).toEqual(before);
    });

    it('logs ends only within 14 days of the record in effect', () => {
      const open = logOf(['2026-03-01', null]);
      expect(logPeriodEnd(open, '2026-03-01').records[0].end).toBe('2026-03-01');
      expect(logPeriodEnd(open, '2026-03-15').records[0].end).toBe('2026-03-15');
      expect(logPeriodEnd(open, '2026-03-16')).toBe(open);
      expect(logPeriodEnd(open, '2026-02-28')).toBe(open);
      expect(logPeriodEnd(open, 'tomorrow')).toBe(open);
    });

    it('edits details with a stamp from the given time, and deletes', () => {
      const log = normalizePeriodLog({
        records: [{ start: '2026-03-01', end: null, flow: 'light', note: 'x' }],
      });
      const now = Date.UTC(2026, 2, 2, 8);
      const edited = editPeriodRecord(
        log,
        '2026-03-01',
        { flow: 'heavy', symptoms: ['cramps', 'cramps', 'nope'], note: '\u0007 ' },
        now,
      );
      expect(edited.records[0]).toEqual({
        start: '2026-03-01',
        end: null,
        flow: 'heavy',
        symptoms: ['cramps'],
        updatedAt: '2026-03-02T08:00:00.000Z',
      });
      expect(editPeriodRecord(edited, '2026-03-01', { flow: '', symptoms: [] }, now).records[0]).toEqual({
        start: '2026-03-01',
        end: null,
        updatedAt: '2026-03-02T08:00:00.000Z',
      });
      expect(editPeriodRecord(log, '2026-03-02', { flow: 'heavy' }, now)).toBe(log);
      expect(deletePeriodRecord(edited, '2026-03-01').records).toEqual([]);
      expect(recentPeriodRecords(REGULAR, 2).map((r) => r.start)).toEqual(['2026-03-29', '2026-02-28']);
      for (const count of [0, 0.5, -1, Number.NaN]) expect(recentPeriodRecords(REGULAR, count)).toEqual([]);
      expect(recentPeriodRecords(REGULAR)).toHaveLength(4);
    });

    it('tells the status of a day', () => {
      const open = logOf(['2026-03-01', null]);
      const cases: [PeriodLog, string, unknown][] = [
        [open, '2026-03-03', { kind: 'period', day: 3, start: '2026-03-01', end: '2026-03-05' }],
        [open, '2026-03-06', { kind: 'upcoming', next: '2026-03-29', daysUntil: 23 }],
        [open, '2026-03-29', { kind: 'upcoming', next: '2026-03-29', daysUntil: 0 }],
        [open, '2026-05-13', { kind: 'late', next: '2026-03-29', daysLate: 45 }],
        [open, '2026-05-14', { kind: 'none' }],
        [open, '2026-02-28', { kind: 'none' }],
        [open, 'bad', { kind: 'none' }],
      ];
      for (const [log, day, expected] of cases) expect(periodStatus(log, day)).toEqual(expected);
    });

    it('forecasts cycles from the anchor up to 60 days late', () => {
      const [first] = predictCycles(REGULAR, '2026-04-10');
      expect(first).toEqual({
        periodStart: '2026-04-27',
        periodEnd: '2026-05-01',
        ovulationDay: '2026-04-13',
        fertileStart: '2026-04-08',
        fertileEnd: '2026-04-14',
        pmsStart: '2026-04-22',
        pmsEnd: '2026-04-26',
      });
      expect(predictCycles(REGULAR, '2026-04-10').map((p) => p.periodStart)).toEqual([
        '2026-04-27',
        '2026-05-26',
        '2026-06-24',
      ]);
      // a day before the first record forecasts from the latest one
      expect(predictCycles(REGULAR, '2025-12-01', 1)[0].periodStart).toBe('2026-04-27');
      expect(predictCycles(REGULAR, addDaysToKey('2026-04-27', 60))).toHaveLength(3);
      expect(predictCycles(REGULAR, addDaysToKey('2026-04-27', 61))).toEqual([]);
      expect(predictCycles(REGULAR, '2026-04-10', 100)).toHaveLength(36);
      for (const count of [0.5, 0, -2, Number.NaN, '3'])
        expect(predictCycles(REGULAR, '2026-04-10', count)).toEqual([]);
      expect(predictCycles(logOf(), '2026-04-10')).toEqual([]);
    });

    it('names the phase of a day', () => {
      // REGULAR: last start 2026-03-29, next 2026-04-27, ovulation 04-13, fertile 04-08..04-14
      const cases: [string, string | null, number | null][] = [
        ['2026-03-31', 'menstrual', 3],
        ['2026-04-02', 'menstrual', 5],
        ['2026-04-03', 'follicular', 6],
        ['2026-04-08', 'fertile', 11],
        ['2026-04-13', 'ovulation', 16],
        ['2026-04-14', 'fertile', 17],
        ['2026-04-15', 'luteal', 18],
        ['2026-05-20', 'luteal', 53],
        [addDaysToKey('2026-04-27', 61), null, null],
        ['2025-12-31', null, null],
      ];
      for (const [day, phase, cycleDay] of cases) {
        const result = cyclePhase(REGULAR, day);
        expect(result?.phase ?? null, day).toBe(phase);
        expect(result?.cycleDay ?? null, day).toBe(cycleDay);
      }
      expect(cyclePhase(REGULAR, '2026-04-01')?.nextPeriodStart).toBe('2026-04-27');
    });

    it('gives statistics over all samples', () => {
      expect(cycleStats(logOf())).toBeNull();
      expect(cycleStats(REGULAR)).toEqual({
        avgCycle: 29,
        avgPeriod: 5,
        minCycle: 28,
        maxCycle: 30,
        cycleCount: 3,
        recordCount: 4,
      });
      expect(cycleStats(logOf(['2026-01-01', null]), { cycleLengthOverride: 40 })).toEqual({
        avgCycle: 40,
        avgPeriod: 5,
        minCycle: null,
        maxCycle: null,
        cycleCount: 0,
        recordCount: 1,
      });
    });

    describe('calendar markers', () => {
      const me: PeriodMarkerSource = {
        owner: 'me',
        ownerName: 'Me',
        log: logOf(['2026-03-01', null]),
        config: null,
        showPredicted: true,
        showOvulation: true,
      };
      const kinds = (map: ReturnType<typeof periodCalendarMarkers>, day: string) =>
        (map.get(day) ?? []).map((m) => `${m.owner}:${m.kind}${m.dayOfPeriod ? m.dayOfPeriod : ''}`);

      it('marks actual, predicted, ovulation and fertile days of one person', () => {
        const map = periodCalendarMarkers([me], '2026-03-01', '2026-04-30', '2026-03-10');
        expect(kinds(map, '2026-03-01')).toEqual(['me:actual1']);
        expect(kinds(map, '2026-03-05')).toEqual(['me:actual5']);
        expect(kinds(map, '2026-03-06')).toEqual([]);
        expect(kinds(map, '2026-03-15')).toEqual(['me:ovulation']);
        expect(kinds(map, '2026-03-10')).toEqual(['me:fertile']);
        expect(kinds(map, '2026-03-16')).toEqual(['me:fertile']);
        expect(kinds(map, '2026-03-29')).toEqual(['me:predicted1']);
        expect(kinds(map, '2026-04-02')).toEqual(['me:predicted5']);
        // premenstrual days are not marked
        expect(kinds(map, '2026-03-25')).toEqual([]);
        expect([...map.keys()].every((day) => day >= '2026-03-01' && day <= '2026-04-30')).toBe(true);
      });

      it('keeps the strongest marker per owner and owners in source order', () => {
        // With a 14-day cycle override the forecast's period overlaps the actual open record.
        const overlapping = {
          ...me,
          config: { cycleLengthOverride: 18 },
          log: logOf(['2026-03-01', '2026-03-14']),
        };
        const map = periodCalendarMarkers([overlapping], '2026-03-01', '2026-03-31', '2026-03-02');
        expect(kinds(map, '2026-03-05')).toEqual(['me:actual5']);
        const partner: PeriodMarkerSource = {
          owner: 'p',
          ownerName: 'Partner',
          share: { since: '2026-03-04', days: 3, next: '2026-03-31' },
          config: null,
          showPredicted: true,
          showOvulation: false,
        };
        const both = periodCalendarMarkers([partner, me], '2026-03-01', '2026-04-30', '2026-03-02');
        expect(kinds(both, '2026-03-04')).toEqual(['p:actual1', 'me:actual4']);
        expect(kinds(both, '2026-03-10')).toEqual(['me:fertile']);
        expect(kinds(both, '2026-04-02')).toEqual(['p:predicted3', 'me:predicted5']);
      });

      it('reads shares tolerantly and answers nothing for a bad range', () => {
        const share = (value: unknown): PeriodMarkerSource => ({
          owner: 's',
          ownerName: 'S',
          share: value as never,
          config: null,
          showPredicted: true,
          showOvulation: true,
        });
        const zero = periodCalendarMarkers(
          [share({ since: '2026-03-01', days: 0, next: '2026-03-20' })],
          '2026-03-01',
          '2026-03-31',
        );
        expect([...zero.keys()]).toEqual([
          '2026-03-20',
          '2026-03-21',
          '2026-03-22',
          '2026-03-23',
          '2026-03-24',
        ]);
        const huge = periodCalendarMarkers(
          [share({ since: '2026-03-30', days: 1e12 })],
          '2026-03-01',
          '2026-04-02',
        );
        expect([...huge.keys()]).toEqual(['2026-03-30', '2026-03-31', '2026-04-01', '2026-04-02']);
        expect(huge.get('2026-04-02')?.[0].dayOfPeriod).toBe(4);
        for (const bad of [null, [], 'x', { since: 5, days: 'x', next: '2026-02-30' }])
          expect(periodCalendarMarkers([share(bad)], '2026-03-01', '2026-03-31').size).toBe(0);
        expect(periodCalendarMarkers([me], '2026-03-31', '2026-03-01').size).toBe(0);
        expect(periodCalendarMarkers([me], 'x', '2026-03-01').size).toBe(0);
      });

      it('stops forecasting 60 days past the expected start', () => {
        const marks = (today: string) =>
          [...periodCalendarMarkers([me], '2026-01-01', '2026-12-31', today).values()]
            .flat()
            .filter((m) => m.kind !== 'actual').length;
        expect(marks(addDaysToKey('2026-03-29', 60))).toBeGreaterThan(0);
        expect(marks(addDaysToKey('2026-03-29', 61))).toBe(0);
      });
    });

    it('keeps its invariants under any sequence of edits', () => {
      const action = fc.oneof(
        fc.record({ kind: fc.constant('start' as const), day: dayArb }),
        fc.record({ kind: fc.constant('end' as const), day: dayArb }),
        fc.record({ kind: fc.constant('delete' as const), index: fc.nat(40) }),
      );
      fc.assert(
        fc.property(fc.array(action, { maxLength: 60 }), (actions) => {
          let log = normalizePeriodLog(undefined);
          for (const step of actions) {
            if (step.kind === 'start') log = logPeriodStart(log, step.day);
            else if (step.kind === 'end') log = logPeriodEnd(log, step.day);
            else if (log.records.length > 0)
              log = deletePeriodRecord(log, log.records[step.index % log.records.length].start);
          }
          expect(normalizePeriodLog(log)).toEqual(log);
          expect(log.records.length).toBeLessThanOrEqual(36);
          for (const record of log.records) {
            if (record.end !== null)
              expect(daysBetweenKeys(record.start, record.end)).toBeLessThanOrEqual(14);
          }
        }),
      );
    });

    it('answers every day query without throwing, with statuses in their ranges', () => {
      fc.assert(
        fc.property(fc.array(dayArb, { maxLength: 12 }), dayArb, (starts, day) => {
          const log = logOf(...starts.map((s) => [s, null] as [string, null]));
          const status = periodStatus(log, day);
          if (status.kind === 'late') expect(status.daysLate).toBeGreaterThanOrEqual(1);
          if (status.kind === 'late') expect(status.daysLate).toBeLessThanOrEqual(45);
          if (status.kind === 'period') expect(status.day).toBeGreaterThanOrEqual(1);
          const phase = cyclePhase(log, day);
          if (phase) expect(phase.cycleDay).toBeGreaterThanOrEqual(1);
          for (const p of predictCycles(log, day, 5)) expect(p.fertileStart < p.ovulationDay).toBe(true);
        }),
      );
    });
  },
  ZONES,
);

describe('period normalisers on damaged input', () => {
  it('never throw and always answer clean records', () => {
    fc.assert(
      fc.property(fc.anything(), (value) => {
        const log = normalizePeriodLog(value);
        expect(log.records.length).toBeLessThanOrEqual(36);
        const settings = normalizePeriodSettings(value);
        expect(settings.cycleLengthOverride === null || Number.isInteger(settings.cycleLengthOverride)).toBe(
          true,
        );
      }),
    );
    const wrapped = fc.record({
      records: fc.array(
        fc.record({ start: fc.oneof(dayArb, fc.anything()), end: fc.anything(), note: fc.anything() }),
        { maxLength: 45 },
      ),
    });
    fc.assert(
      fc.property(wrapped, (value) => {
        const log = normalizePeriodLog(value);
        expect(log.records.length).toBeLessThanOrEqual(36);
        for (const record of log.records) {
          if (record.end !== null)
            expect(daysBetweenKeys(record.start, record.end)).toBeGreaterThanOrEqual(0);
          if (record.note !== undefined) expect(record.note.trim()).toBe(record.note);
        }
      }),
    );
  });
});
