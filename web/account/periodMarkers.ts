// The current user's own period markers for the task calendar, under the
// tracker's switches.

import type { DayKey } from '../model/dayKey';
import type { Account } from '../model/workspace';
import { normalizePeriodLog, normalizePeriodSettings, periodCalendarMarkers, type PeriodMarker } from './period';

/** Markers by day for the days from..to; empty unless the tracker is on and shown on the calendar. */
export function ownPeriodMarkers(
  account: Account | undefined,
  ownerName: string,
  from: DayKey,
  to: DayKey,
  today: DayKey,
): Map<DayKey, PeriodMarker[]> {
  const settings = normalizePeriodSettings(account?.periodSettings);
  if (settings.gender !== 'female' || !settings.personalEnabled || !settings.showOnCalendar || !account?.periodLog)
    return new Map();
  const overrides =
    settings.cycleLengthOverride !== null || settings.periodLengthOverride !== null
      ? { cycleLengthOverride: settings.cycleLengthOverride, periodLengthOverride: settings.periodLengthOverride }
      : null;
  return periodCalendarMarkers(
    [
      {
        owner: 'self',
        ownerName,
        log: normalizePeriodLog(account.periodLog),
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
