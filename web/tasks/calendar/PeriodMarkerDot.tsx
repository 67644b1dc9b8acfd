// The dot that marks a period day (actual, predicted, ovulation or fertile) in
// a month cell or a time-grid head. Only the day's first marker is drawn.

import type { ReactElement } from 'react';
import { translate } from '../../i18n';

export interface CalendarPeriodMarker {
  kind: 'actual' | 'predicted' | 'ovulation' | 'fertile';
  ownerName: string;
  /** 1-based day of the period, on actual and predicted markers */
  dayOfPeriod?: number;
}

/** The words of a marker, for its tooltip and for assistive technology. */
export function periodMarkerLabel(marker: CalendarPeriodMarker, locale: string): string {
  switch (marker.kind) {
    case 'actual':
      return translate(locale, 'couple.periodCalActual', 'Period day {count}').replace(
        '{count}',
        String(marker.dayOfPeriod ?? 1),
      );
    case 'predicted':
      return translate(locale, 'couple.periodCalPredicted', 'Expected period');
    case 'ovulation':
      return translate(locale, 'couple.periodCalOvulation', 'Est. ovulation');
    default:
      return translate(locale, 'couple.periodCalFertile', 'Fertile window');
  }
}

interface PeriodMarkerDotProps {
  markers: readonly CalendarPeriodMarker[] | undefined;
  locale: string;
}

/** The dot as plain markup (null on a day without markers), for a grid that builds its cells itself. */
export function periodMarkerDot({ markers, locale }: PeriodMarkerDotProps): ReactElement | null {
  const marker = markers?.[0];
  if (!marker) return null;
  const label = periodMarkerLabel(marker, locale);
  return (
    <span
      className={`tw-period-marker tw-period-marker--${marker.kind}`}
      data-period={marker.kind}
      role="img"
      aria-label={label}
      title={label}
    />
  );
}

export function PeriodMarkerDot(props: PeriodMarkerDotProps) {
  return periodMarkerDot(props);
}
