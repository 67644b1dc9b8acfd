// The account page: the account section of the settings page, its period card,
// the text functions the window header shares, and the period markers the
// task calendar shows.

export { AccountPanel, type AccountCloud, type AccountPanelProps } from './AccountPanel';
export { avatarInitials, linkedProviders, playerId, visibleEmail, type LinkedProvider } from './accountText';
export { PeriodCard, type PeriodCardProps } from './PeriodCard';
export { formatPeriodDate, periodStatusText } from './periodText';
export { ownPeriodMarkers } from './periodMarkers';
export type { PeriodMarker, PeriodMarkerKind } from './period';
