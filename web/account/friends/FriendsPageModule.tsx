// The friends page as the app shell mounts it: the shell's cloud client,
// store and locale, and its way to the settings page for signing in.

import type { WorkspaceStore } from '../../model/workspaceStore';
import { useWorkspaceStore } from '../../shell/store';
import { FriendsPage } from './FriendsPage';
import { isFriendsCloud } from './socialCloud';

export interface FriendsPageModuleProps {
  locale: string;
  cloud?: unknown;
  store?: WorkspaceStore;
  onOpenSettings?: () => void;
}

export function FriendsPageModule({ locale, cloud, store, onOpenSettings }: FriendsPageModuleProps) {
  const provided = useWorkspaceStore();
  return (
    <FriendsPage
      cloud={isFriendsCloud(cloud) ? cloud : null}
      store={store ?? provided}
      locale={locale}
      onSignIn={onOpenSettings}
    />
  );
}
