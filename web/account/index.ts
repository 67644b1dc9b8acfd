// The account page: the account section of the settings page (loaded when that
// page first shows it), the text functions the window header shares, and the
// period markers the task calendar shows.

import type { ComponentType } from 'react';
import type { AccountPanelProps } from './AccountPanel';

export type { AccountPanelProps } from './AccountPanel';
export type { AccountCloud } from './accountCloud';
export { avatarInitials, linkedProviders, playerId, visibleEmail, type LinkedProvider } from './accountText';
export { ownPeriodMarkers } from './periodMarkers';
export type { PeriodMarker, PeriodMarkerKind } from './period';

/** The account section's component, fetched with its period card and texts on first use. */
export function loadAccountPanel(): Promise<ComponentType<AccountPanelProps>> {
  return import('./AccountPanel').then((module) => module.AccountPanel);
}
