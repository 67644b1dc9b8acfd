// The period tracker's model: day arithmetic, the stored log and settings, editing,
// forecasts and calendar markers.

export * from './periodDays';
export * from './periodModel';
export {
  defaultPeriodSettings,
  emptyPeriodLog,
  normalizeGender,
  normalizePeriodLog,
  normalizePeriodSettings,
  type PeriodFlow,
  type PeriodLog,
  type PeriodRecord,
  type PeriodSettings,
  type PeriodSymptom,
} from '../../model/periodNormalize';
