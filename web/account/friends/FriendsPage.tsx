// The friends page: the view for the current (workspace owner, signed-in
// user) pair, created afresh whenever that pair changes so that nothing shown
// or typed survives a change of account.

import { useSyncExternalStore } from 'react';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { FriendsView } from './FriendsView';
import type { FriendsCloud, SpacesCloud } from './socialCloud';

export interface FriendsPageProps {
  cloud: (FriendsCloud & SpacesCloud) | null;
  store: WorkspaceStore;
  locale: string;
  todayDone?: number;
  todayTotal?: number;
  onSignIn?: () => void;
  confirm?: (question: string) => boolean;
  writeClipboard?: (text: string) => Promise<void>;
}

const noUser = () => null;
const never = () => () => undefined;

export function FriendsPage(props: FriendsPageProps) {
  const { cloud, store } = props;
  const owner = useSyncExternalStore(store.subscribe, () => store.getSnapshot().data.owner);
  const userId = useSyncExternalStore(
    cloud ? cloud.subscribe : never,
    cloud ? () => cloud.getSnapshot().user?.id ?? null : noUser,
  );
  return <FriendsView key={`${owner}\n${userId ?? ''}`} {...props} owner={owner} userId={userId} />;
}
