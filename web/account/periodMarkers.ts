// The current user's own period markers for the task calendar, under the
// tracker's switches.

import type { DayKey } from '../model/dayKey';
import type { Account } from '../model/workspace';
import {
  normalizePeriodLog,
  normalizePeriodSettings,
  periodCalendarMarkers,
  type PeriodMarker,
} from './period';

/** Markers by day for the days from..to; empty unless the tracker is on, shown on the calendar and has records. */
export function ownPeriodMarkers(
  account: Account | undefined,
  ownerName: string,
  from: DayKey,
  to: DayKey,
  today: DayKey,
): Map<DayKey, PeriodMarker[]> {
  const settings = normalizePeriodSettings(account?.periodSettings);
  // A user who never chose a gender still sees the markers of records they logged.
  if (settings.gender === 'male' || !settings.personalEnabled || !settings.showOnCalendar) return new Map();
  const log = normalizePeriodLog(account?.periodLog);
  if (log.records.length === 0) return new Map();
  const overrides =
    settings.cycleLengthOverride !== null || settings.periodLengthOverride !== null
      ? {
          cycleLengthOverride: settings.cycleLengthOverride,
          periodLengthOverride: settings.periodLengthOverride,
        }
      : null;
  return periodCalendarMarkers(
    [
      {
        owner: 'self',
        ownerName,
        log,
        config: overrides,
        showPredicted: settings.predictionEnabled && settings.showPredictedOnCalendar,
        showOvulation: settings.ovulationEnabled && settings.showOvulationOnCalendar,
      },
    ],
    from,
    to,
    today,
  );
}
