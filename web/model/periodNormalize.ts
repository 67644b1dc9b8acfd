// Tolerant readers of the period tracker's stored log and settings. Every
// reader of an account's `periodLog` and `periodSettings` passes them through
// these; the editing operations of the tracker build on the same helpers.

import { dayKeyDistance, dayKeyParts, type DayKey } from './dayKey';
import { isRecord } from './util';

export type PeriodFlow = 'light' | 'medium' | 'heavy';
export type PeriodSymptom = 'cramps' | 'fatigue' | 'headache' | 'bloating' | 'moodSwings' | 'backache';

export interface PeriodRecord {
  start: DayKey;
  end: DayKey | null;
  flow?: PeriodFlow;
  symptoms?: PeriodSymptom[];
  note?: string;
  updatedAt?: string;
}

export interface PeriodLog {
  records: PeriodRecord[];
}

export interface PeriodSettings {
  gender: 'female' | 'male' | null;
  personalEnabled: boolean;
  showOnCalendar: boolean;
  predictionEnabled: boolean;
  showPredictedOnCalendar: boolean;
  ovulationEnabled: boolean;
  showOvulationOnCalendar: boolean;
  symptomsEnabled: boolean;
  reminderEnabled: boolean;
  reminderDaysBefore: number;
  cycleLengthOverride: number | null;
  periodLengthOverride: number | null;
  showPartnerOnCalendar: boolean;
}

export const PERIOD_RECORDS_KEPT = 36;
export const PERIOD_MAX_END_DAYS = 14;
export const PERIOD_NOTE_LENGTH = 120;

export const periodFlows: readonly PeriodFlow[] = ['light', 'medium', 'heavy'];
export const periodSymptoms: readonly PeriodSymptom[] = [
  'cramps',
  'fatigue',
  'headache',
  'bloating',
  'moodSwings',
  'backache',
];

export const emptyPeriodLog: PeriodLog = Object.freeze({
  records: Object.freeze([]) as unknown as PeriodRecord[],
});

export const defaultPeriodSettings: PeriodSettings = Object.freeze({
  gender: null,
  personalEnabled: true,
  showOnCalendar: true,
  predictionEnabled: true,
  showPredictedOnCalendar: true,
  ovulationEnabled: false,
  showOvulationOnCalendar: true,
  symptomsEnabled: true,
  reminderEnabled: false,
  reminderDaysBefore: 2,
  cycleLengthOverride: null,
  periodLengthOverride: null,
  showPartnerOnCalendar: true,
});

/** A day key from 1900-01-01 to 2100-12-31 naming a real date. */
export function isValidPeriodDay(value: unknown): value is DayKey {
  return dayKeyParts(value) !== null;
}

/** The end when it is a valid day 0 to 14 days after the start, else null (an open record). */
export function cleanPeriodEnd(start: DayKey, end: unknown): DayKey | null {
  if (!isValidPeriodDay(end)) return null;
  const days = dayKeyDistance(start, end);
  return days >= 0 && days <= PERIOD_MAX_END_DAYS ? end : null;
}

export function cleanPeriodFlow(value: unknown): PeriodFlow | undefined {
  return periodFlows.includes(value as PeriodFlow) ? (value as PeriodFlow) : undefined;
}

/** Known symptoms, first occurrence only, in their order; undefined when none remain. */
export function cleanPeriodSymptoms(value: unknown): PeriodSymptom[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const kept: PeriodSymptom[] = [];
  for (const entry of value) {
    if (periodSymptoms.includes(entry as PeriodSymptom) && !kept.includes(entry as PeriodSymptom)) {
      kept.push(entry as PeriodSymptom);
    }
  }
  return kept.length > 0 ? kept : undefined;
}

/** Control characters and line separators become spaces; trimmed; the first 120 code points. */
export function cleanPeriodNote(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  const text = value.replace(/[\p{Cc}\u2028\u2029]/gu, ' ').trim();
  const cut = Array.from(text).slice(0, PERIOD_NOTE_LENGTH).join('');
  return cut.length > 0 ? cut : undefined;
}

function normalizeRecord(value: unknown): PeriodRecord | null {
  if (!isRecord(value) || typeof value.start !== 'string' || !isValidPeriodDay(value.start)) return null;
  const record: PeriodRecord = { start: value.start, end: cleanPeriodEnd(value.start, value.end) };
  const flow = cleanPeriodFlow(value.flow);
  if (flow) record.flow = flow;
  const symptoms = cleanPeriodSymptoms(value.symptoms);
  if (symptoms) record.symptoms = symptoms;
  const note = cleanPeriodNote(value.note);
  if (note) record.note = note;
  if (typeof value.updatedAt === 'string' && Number.isFinite(new Date(value.updatedAt).getTime())) {
    record.updatedAt = value.updatedAt;
  }
  return record;
}

/** A clean log from anything: one record per start (the later one wins), sorted, the last 36. */
export function normalizePeriodLog(value: unknown): PeriodLog {
  const list = isRecord(value) && Array.isArray(value.records) ? value.records : [];
  const byStart = new Map<DayKey, PeriodRecord>();
  for (const entry of list) {
    const record = normalizeRecord(entry);
    if (record) byStart.set(record.start, record);
  }
  const records = [...byStart.values()].sort((a, b) => (a.start < b.start ? -1 : a.start > b.start ? 1 : 0));
  return { records: records.slice(-PERIOD_RECORDS_KEPT) };
}

export function normalizeGender(value: unknown): 'female' | 'male' | null {
  return value === 'female' || value === 'male' ? value : null;
}

const integerIn = (value: unknown, min: number, max: number) =>
  typeof value === 'number' && Number.isInteger(value) && value >= min && value <= max;

/** A complete settings record from anything; each invalid field takes its default. */
export function normalizePeriodSettings(value: unknown): PeriodSettings {
  const source = isRecord(value) ? value : {};
  const flag = (key: keyof PeriodSettings): boolean =>
    typeof source[key] === 'boolean' ? (source[key] as boolean) : (defaultPeriodSettings[key] as boolean);
  return {
    gender: normalizeGender(source.gender),
    personalEnabled: flag('personalEnabled'),
    showOnCalendar: flag('showOnCalendar'),
    predictionEnabled: flag('predictionEnabled'),
    showPredictedOnCalendar: flag('showPredictedOnCalendar'),
    ovulationEnabled: flag('ovulationEnabled'),
    showOvulationOnCalendar: flag('showOvulationOnCalendar'),
    symptomsEnabled: flag('symptomsEnabled'),
    reminderEnabled: flag('reminderEnabled'),
    reminderDaysBefore: integerIn(source.reminderDaysBefore, 1, 7)
      ? (source.reminderDaysBefore as number)
      : 2,
    cycleLengthOverride: integerIn(source.cycleLengthOverride, 18, 50)
      ? (source.cycleLengthOverride as number)
      : null,
    periodLengthOverride: integerIn(source.periodLengthOverride, 1, 12)
      ? (source.periodLengthOverride as number)
      : null,
    showPartnerOnCalendar: flag('showPartnerOnCalendar'),
  };
}
