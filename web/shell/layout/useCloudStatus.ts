// i18n-zh: inline-texts
// The cloud client as the shell shows it: its snapshot, the client itself once
// its code has loaded, the sidebar's sync line, whether the attachment quota
// notice shows, and the signed-in user's picture, asked for once per user.

import { useEffect, useRef, useSyncExternalStore } from 'react';
import type { WorkspaceDocument } from '../../model/workspace';
import { syncStatusText } from './account';
import type { ShellPage } from './navigation';
import { cloudClient, type ShellCloud } from './shellCloud';

export function useCloudStatus(
  cloud: ShellCloud,
  data: WorkspaceDocument,
  locale: string,
  now: number,
  page: ShellPage,
) {
  const cloudSnapshot = useSyncExternalStore(cloud.subscribe, cloud.getSnapshot);
  // The client itself, for the pages and panels; null while its code is still loading after start.
  const client = useSyncExternalStore(cloud.subscribe, () => cloudClient(cloud));

  // A newly signed-in user's picture is asked for once.
  const userId = cloudSnapshot.user?.id ?? null;
  const lastAvatarUser = useRef<string | null>(null);
  useEffect(() => {
    if (!userId || userId === lastAvatarUser.current) return;
    lastAvatarUser.current = userId;
    cloud.fetchProfileAvatar?.().catch(() => undefined);
  }, [userId, cloud]);

  const syncOn = cloudSnapshot.user !== null && data.accounts[data.owner].cloudSyncEnabled !== false;
  return {
    cloudSnapshot,
    client,
    syncStatus: syncStatusText(locale, cloudSnapshot, data, now),
    syncOn,
    showQuotaNotice: syncOn && cloudSnapshot.attachmentQuotaExceeded === true && page !== 'settings',
  };
}
