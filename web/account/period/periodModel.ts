// The period tracker: editing a log, lengths, the status and phase of a day,
// forecasts, statistics and calendar markers. Pure functions over normalised
// logs; each operation answers a new log and never changes its argument.

import type { DayKey } from '../../model/dayKey';
import {
  cleanPeriodEnd,
  cleanPeriodFlow,
  cleanPeriodNote,
  cleanPeriodSymptoms,
  isValidPeriodDay,
  normalizePeriodLog,
  PERIOD_MAX_END_DAYS,
  type PeriodLog,
  type PeriodRecord,
} from '../../model/periodNormalize';
import { isRecord } from '../../model/util';
import { addDaysToKey, dayKeyFromEpochDay, daysBetweenKeys, epochDayOfDate } from './periodDays';

export interface PeriodLengthOverrides {
  cycleLengthOverride?: unknown;
  periodLengthOverride?: unknown;
}
type Overrides = PeriodLengthOverrides | null | undefined;

export interface CycleLengths {
  cycleDays: number;
  periodDays: number;
}

export type PeriodStatus =
  | { kind: 'none' }
  | { kind: 'period'; day: number; start: DayKey; end: DayKey }
  | { kind: 'upcoming'; next: DayKey; daysUntil: number }
  | { kind: 'late'; next: DayKey; daysLate: number };

export interface CyclePrediction {
  periodStart: DayKey;
  periodEnd: DayKey;
  ovulationDay: DayKey;
  fertileStart: DayKey;
  fertileEnd: DayKey;
  pmsStart: DayKey;
  pmsEnd: DayKey;
}

export interface CyclePhase {
  phase: 'menstrual' | 'ovulation' | 'fertile' | 'follicular' | 'luteal';
  cycleDay: number;
  cycleDays: number;
  periodDays: number;
  ovulationDay: DayKey;
  fertileStart: DayKey;
  fertileEnd: DayKey;
  nextPeriodStart: DayKey;
}

export interface CycleStats {
  avgCycle: number;
  avgPeriod: number;
  minCycle: number | null;
  maxCycle: number | null;
  cycleCount: number;
  recordCount: number;
}

export interface PeriodPatch {
  flow?: unknown;
  symptoms?: unknown;
  note?: unknown;
}

export const DEFAULT_CYCLE_DAYS = 28;
export const DEFAULT_PERIOD_DAYS = 5;
const START_JOIN_DAYS = 14;
const CYCLE_SAMPLE = { min: 18, max: 50 };
const PERIOD_SAMPLE = { min: 1, max: 10 };
const SAMPLES_AVERAGED = 6;
const LATEST_LATE_DAYS = 45;
const FORECAST_HORIZON_DAYS = 60;
const MOST_PREDICTED_CYCLES = 36;
const OVULATION_BEFORE_START = 14;

const isWholeIn = (value: unknown, min: number, max: number): value is number =>
  typeof value === 'number' && Number.isInteger(value) && value >= min && value <= max;

function average(samples: number[], fallback: number): number {
  const last = samples.slice(-SAMPLES_AVERAGED);
  if (last.length === 0) return fallback;
  return Math.floor(last.reduce((sum, n) => sum + n, 0) / last.length + 0.5);
}

function cycleSamples(log: PeriodLog): number[] {
  const samples: number[] = [];
  for (let i = 1; i < log.records.length; i += 1) {
    const gap = daysBetweenKeys(log.records[i - 1].start, log.records[i].start);
    if (gap >= CYCLE_SAMPLE.min && gap <= CYCLE_SAMPLE.max) samples.push(gap);
  }
  return samples;
}

function periodSamples(log: PeriodLog): number[] {
  const samples: number[] = [];
  for (const record of log.records) {
    if (record.end === null) continue;
    const days = daysBetweenKeys(record.start, record.end) + 1;
    if (days >= PERIOD_SAMPLE.min && days <= PERIOD_SAMPLE.max) samples.push(days);
  }
  return samples;
}

/** Average cycle and period length of the last six samples, replaced by valid overrides. */
export function cycleLengths(log: PeriodLog, overrides?: Overrides): CycleLengths {
  let cycleDays = average(cycleSamples(log), DEFAULT_CYCLE_DAYS);
  let periodDays = average(periodSamples(log), DEFAULT_PERIOD_DAYS);
  if (isRecord(overrides)) {
    if (isWholeIn(overrides.cycleLengthOverride, 18, 50)) cycleDays = overrides.cycleLengthOverride;
    if (isWholeIn(overrides.periodLengthOverride, 1, 12)) periodDays = overrides.periodLengthOverride;
  }
  return { cycleDays, periodDays };
}

/** The recorded end, or for an open record its start plus the expected length less one day. */
export function periodEndOf(record: PeriodRecord, periodDays: number): DayKey {
  if (record.end !== null) return record.end;
  const days = Number.isFinite(periodDays) ? Math.max(1, Math.round(periodDays)) : DEFAULT_PERIOD_DAYS;
  return addDaysToKey(record.start, days - 1);
}

/** The record with the latest start on or before the day. */
export function recordInEffect(log: PeriodLog, day: DayKey): PeriodRecord | undefined {
  if (!isValidPeriodDay(day)) return undefined;
  let found: PeriodRecord | undefined;
  for (const record of log.records) {
    if (record.start <= day) found = record;
    else break;
  }
  return found;
}

export function replacePeriodRecord(log: PeriodLog, start: DayKey, record?: PeriodRecord): PeriodLog {
  const records: PeriodRecord[] = log.records.filter((entry) => entry.start !== start);
  if (record) records.push(record);
  return normalizePeriodLog({ records });
}

export function logPeriodStart(log: PeriodLog, day: DayKey, overrides?: Overrides): PeriodLog {
  if (!isValidPeriodDay(day)) return log;
  const { periodDays } = cycleLengths(log, overrides);
  const current = recordInEffect(log, day);
  if (current && daysBetweenKeys(current.start, day) <= START_JOIN_DAYS) {
    // A start inside a running period changes nothing; a little after it, the period is extended.
    if (day <= periodEndOf(current, periodDays)) return log;
    return replacePeriodRecord(log, current.start, { ...current, end: day });
  }
  const following = log.records.find(
    (record) => record.start > day && daysBetweenKeys(day, record.start) <= START_JOIN_DAYS,
  );
  if (following) {
    return replacePeriodRecord(log, following.start, {
      ...following,
      start: day,
      end: cleanPeriodEnd(day, following.end),
    });
  }
  return replacePeriodRecord(log, day, { start: day, end: null });
}

export function logPeriodEnd(log: PeriodLog, day: DayKey): PeriodLog {
  if (!isValidPeriodDay(day)) return log;
  const current = recordInEffect(log, day);
  if (!current || daysBetweenKeys(current.start, day) > PERIOD_MAX_END_DAYS) return log;
  return replacePeriodRecord(log, current.start, { ...current, end: day });
}

/** Sets or clears flow, symptoms and note of the record starting on that day, stamped at now. */
export function editPeriodRecord(log: PeriodLog, start: DayKey, patch: PeriodPatch, now: number): PeriodLog {
  const old = log.records.find((record) => record.start === start);
  if (!old || !isRecord(patch)) return log;
  const record: PeriodRecord = { ...old };
  if ('flow' in patch) {
    const flow = cleanPeriodFlow(patch.flow);
    if (flow) record.flow = flow;
    else delete record.flow;
  }
  if ('symptoms' in patch) {
    const symptoms = cleanPeriodSymptoms(patch.symptoms);
    if (symptoms) record.symptoms = symptoms;
    else delete record.symptoms;
  }
  if ('note' in patch) {
    const note = cleanPeriodNote(patch.note);
    if (note) record.note = note;
    else delete record.note;
  }
  const stamp = new Date(now);
  if (Number.isFinite(stamp.getTime())) record.updatedAt = stamp.toISOString();
  return replacePeriodRecord(log, start, record);
}

export function deletePeriodRecord(log: PeriodLog, start: DayKey): PeriodLog {
  return replacePeriodRecord(log, start);
}

export function periodStatus(log: PeriodLog, day: DayKey, overrides?: Overrides): PeriodStatus {
  const record = recordInEffect(log, day);
  if (!record) return { kind: 'none' };
  const { cycleDays, periodDays } = cycleLengths(log, overrides);
  const end = periodEndOf(record, periodDays);
  if (day <= end)
    return { kind: 'period', day: daysBetweenKeys(record.start, day) + 1, start: record.start, end };
  const next = addDaysToKey(record.start, cycleDays);
  const until = daysBetweenKeys(day, next);
  if (until >= 0) return { kind: 'upcoming', next, daysUntil: until };
  if (-until <= LATEST_LATE_DAYS) return { kind: 'late', next, daysLate: -until };
  return { kind: 'none' };
}

/** The last records, newest first. */
export function recentPeriodRecords(log: PeriodLog, count: unknown = 6): PeriodRecord[] {
  if (typeof count !== 'number' || !Number.isFinite(count)) return [];
  const n = Math.trunc(count);
  if (n <= 0) return [];
  return log.records.slice(-n).reverse();
}

/** The record in effect on the day, else the latest record. */
export function predictionAnchor(log: PeriodLog, day: DayKey): PeriodRecord | undefined {
  return recordInEffect(log, day) ?? log.records.at(-1);
}

/** Whether the day lies more than the horizon past the expected next start after the anchor. */
function pastHorizon(anchor: PeriodRecord, cycleDays: number, day: DayKey): boolean {
  return daysBetweenKeys(addDaysToKey(anchor.start, cycleDays), day) > FORECAST_HORIZON_DAYS;
}

export function predictCycles(
  log: PeriodLog,
  day: DayKey,
  count: unknown = 3,
  overrides?: Overrides,
): CyclePrediction[] {
  if (log.records.length === 0 || !isValidPeriodDay(day)) return [];
  if (typeof count !== 'number' || !Number.isFinite(count) || count <= 0) return [];
  const n = Math.min(MOST_PREDICTED_CYCLES, Math.trunc(count));
  const anchor = predictionAnchor(log, day);
  if (!anchor || n === 0) return [];
  const { cycleDays, periodDays } = cycleLengths(log, overrides);
  if (pastHorizon(anchor, cycleDays, day)) return [];
  const forecasts: CyclePrediction[] = [];
  for (let k = 1; k <= n; k += 1) {
    const periodStart = addDaysToKey(anchor.start, k * cycleDays);
    const ovulationDay = addDaysToKey(periodStart, -OVULATION_BEFORE_START);
    forecasts.push({
      periodStart,
      periodEnd: addDaysToKey(periodStart, Math.max(1, periodDays) - 1),
      ovulationDay,
      fertileStart: addDaysToKey(ovulationDay, -5),
      fertileEnd: addDaysToKey(ovulationDay, 1),
      pmsStart: addDaysToKey(periodStart, -5),
      pmsEnd: addDaysToKey(periodStart, -1),
    });
  }
  return forecasts;
}

export function cyclePhase(log: PeriodLog, day: DayKey, overrides?: Overrides): CyclePhase | null {
  if (!isValidPeriodDay(day)) return null;
  const anchor = predictionAnchor(log, day);
  if (!anchor || anchor.start > day) return null;
  const { cycleDays, periodDays } = cycleLengths(log, overrides);
  if (pastHorizon(anchor, cycleDays, day)) return null;
  const nextPeriodStart = addDaysToKey(anchor.start, cycleDays);
  const ovulationDay = addDaysToKey(nextPeriodStart, -OVULATION_BEFORE_START);
  const fertileStart = addDaysToKey(ovulationDay, -5);
  const fertileEnd = addDaysToKey(ovulationDay, 1);
  let phase: CyclePhase['phase'];
  if (day <= periodEndOf(anchor, periodDays)) phase = 'menstrual';
  else if (day === ovulationDay) phase = 'ovulation';
  else if (day >= fertileStart && day <= fertileEnd) phase = 'fertile';
  else if (day < fertileStart) phase = 'follicular';
  else phase = 'luteal';
  return {
    phase,
    cycleDay: daysBetweenKeys(anchor.start, day) + 1,
    cycleDays,
    periodDays,
    ovulationDay,
    fertileStart,
    fertileEnd,
    nextPeriodStart,
  };
}

export function cycleStats(log: PeriodLog, overrides?: Overrides): CycleStats | null {
  if (log.records.length === 0) return null;
  const { cycleDays, periodDays } = cycleLengths(log, overrides);
  const samples = cycleSamples(log);
  return {
    avgCycle: cycleDays,
    avgPeriod: periodDays,
    minCycle: samples.length > 0 ? Math.min(...samples) : null,
    maxCycle: samples.length > 0 ? Math.max(...samples) : null,
    cycleCount: samples.length,
    recordCount: log.records.length,
  };
}

// --- calendar markers ----------------------------------------------------------------------

export type PeriodMarkerKind = 'actual' | 'predicted' | 'ovulation' | 'fertile';

export interface PeriodMarker<Owner = string> {
  kind: PeriodMarkerKind;
  owner: Owner;
  ownerName: string;
  dayOfPeriod?: number;
}

export interface PartnerPeriodShare {
  since?: unknown;
  days?: unknown;
  next?: unknown;
}

export interface PeriodMarkerSource<Owner = string> {
  owner: Owner;
  ownerName: string;
  log?: PeriodLog;
  share?: PartnerPeriodShare;
  config: PeriodLengthOverrides | null;
  showPredicted: boolean;
  showOvulation: boolean;
}

export const periodMarkerPriority: Readonly<Record<PeriodMarkerKind, number>> = Object.freeze({
  actual: 4,
  predicted: 3,
  ovulation: 2,
  fertile: 1,
});

const SHARED_PERIOD_DAYS = 5;
const CALENDAR_CYCLES = { min: 3, max: 18 };

/** One marker per owner per day: a stronger marker replaces a weaker one, owners keep their arrival order. */
function addPeriodMarker<Owner>(
  map: Map<DayKey, PeriodMarker<Owner>[]>,
  day: DayKey,
  marker: PeriodMarker<Owner>,
) {
  const list = map.get(day);
  if (!list) {
    map.set(day, [marker]);
    return;
  }
  const index = list.findIndex((entry) => entry.owner === marker.owner);
  if (index < 0) list.push(marker);
  else if (periodMarkerPriority[marker.kind] > periodMarkerPriority[list[index].kind]) list[index] = marker;
}

/** Markers for every day of the range on which one of the people has an actual, predicted, ovulation or fertile day. */
export function periodCalendarMarkers<Owner>(
  sources: readonly PeriodMarkerSource<Owner>[],
  from: DayKey,
  to: DayKey,
  today?: DayKey,
): Map<DayKey, PeriodMarker<Owner>[]> {
  const map = new Map<DayKey, PeriodMarker<Owner>[]>();
  const first = epochDayOfDate(from);
  const last = epochDayOfDate(to);
  if (first === null || last === null || last < first) return map;
  const anchorDay = isValidPeriodDay(today) ? today : to;

  // Marks the days of a run of `length` days from `start` that lie in the range; only the
  // overlap is walked, so a shared length of any size costs at most the range.
  const markRun = (
    source: PeriodMarkerSource<Owner>,
    start: DayKey,
    length: number,
    kindOf: (day: DayKey) => PeriodMarkerKind,
  ) => {
    const runStart = epochDayOfDate(start);
    if (runStart === null) return;
    const lo = Math.max(first, runStart);
    const hi = Math.min(last, runStart + length - 1);
    for (let n = lo; n <= hi; n += 1) {
      const day = dayKeyFromEpochDay(n);
      const kind = kindOf(day);
      const marker: PeriodMarker<Owner> = { kind, owner: source.owner, ownerName: source.ownerName };
      if (kind === 'actual' || kind === 'predicted') marker.dayOfPeriod = n - runStart + 1;
      addPeriodMarker(map, day, marker);
    }
  };
  const always = (kind: PeriodMarkerKind) => () => kind;

  for (const source of sources) {
    const log = source.log ? normalizePeriodLog(source.log) : undefined;
    if (log && log.records.length > 0) {
      const { cycleDays, periodDays } = cycleLengths(log, source.config);
      for (const record of log.records) {
        const length = daysBetweenKeys(record.start, periodEndOf(record, periodDays)) + 1;
        markRun(source, record.start, length, always('actual'));
      }
      if (!source.showPredicted && !source.showOvulation) continue;
      const anchor = predictionAnchor(log, anchorDay);
      if (!anchor || pastHorizon(anchor, cycleDays, anchorDay)) continue;
      const span = (last - (epochDayOfDate(anchor.start) ?? last)) / Math.max(18, cycleDays);
      const count = Math.min(CALENDAR_CYCLES.max, Math.max(CALENDAR_CYCLES.min, Math.ceil(span) + 1));
      for (const forecast of predictCycles(log, anchorDay, count, source.config)) {
        if (source.showPredicted) {
          const length = daysBetweenKeys(forecast.periodStart, forecast.periodEnd) + 1;
          markRun(source, forecast.periodStart, length, always('predicted'));
        }
        if (source.showOvulation) {
          const length = daysBetweenKeys(forecast.fertileStart, forecast.fertileEnd) + 1;
          markRun(source, forecast.fertileStart, length, (day) =>
            day === forecast.ovulationDay ? 'ovulation' : 'fertile',
          );
        }
      }
      continue;
    }
    const share = source.share;
    if (!isRecord(share)) continue;
    const days =
      typeof share.days === 'number' && Number.isFinite(share.days) && share.days >= 1
        ? Math.trunc(share.days)
        : 0;
    if (isValidPeriodDay(share.since) && days >= 1) markRun(source, share.since, days, always('actual'));
    if (source.showPredicted && isValidPeriodDay(share.next)) {
      markRun(source, share.next, days >= 1 ? days : SHARED_PERIOD_DAYS, always('predicted'));
    }
  }
  return map;
}
