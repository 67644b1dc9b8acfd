// The parcels page as the app shell mounts it: the page runs its own parcel
// controller while it is shown (the today page's count reads the stored
// parcels on its own).

import { useEffect, useState } from 'react';
import { useWorkspaceStore } from '../../shell/store';
import {
  createParcelController,
  type ParcelController,
  type ParcelControllerCloud,
} from './parcelController';
import { parcelError } from './parcelErrors';
import { ParcelsPage } from './ParcelsPage';

export interface ParcelsPageModuleProps {
  locale: string;
  cloud?: unknown;
  onOpenSettings?: () => void;
}

function isParcelCloud(value: unknown): value is ParcelControllerCloud {
  if (typeof value !== 'object' || value === null) return false;
  const cloud = value as Record<string, unknown>;
  return (
    typeof cloud.getSnapshot === 'function' &&
    typeof cloud.subscribe === 'function' &&
    typeof cloud.userId === 'function' &&
    typeof cloud.ensure === 'function' &&
    typeof cloud.request === 'function' &&
    typeof cloud.core === 'object' &&
    cloud.core !== null
  );
}

/** Stands in for a missing cloud client: nobody is signed in. */
const signedOut: ParcelControllerCloud = {
  getSnapshot: () => ({ user: null }),
  subscribe: () => () => undefined,
  userId: () => {
    throw parcelError('auth');
  },
  ensure: () => undefined,
  request: () => Promise.reject(parcelError('auth')),
  core: { epoch: 0 },
};

export function ParcelsPageModule({ locale, cloud, onOpenSettings }: ParcelsPageModuleProps) {
  const store = useWorkspaceStore();
  const client = isParcelCloud(cloud) ? cloud : null;
  const [controller, setController] = useState<ParcelController | null>(null);
  useEffect(() => {
    const controller = createParcelController(store, client ?? signedOut);
    controller.start();
    // The controller lives exactly as long as this effect (so a remount gets a fresh one); the page
    // renders once it exists.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setController(controller);
    return () => controller.dispose();
  }, [store, client]);
  if (!controller) return null;
  return (
    <ParcelsPage controller={controller} cloud={client} locale={locale} onSignIn={() => onOpenSettings?.()} />
  );
}
