// The feedback panel as the settings page mounts it: the members over the
// cloud client, the signed-in user from the client's snapshot, and the cloud
// texts' sign-in sentence for guests. Built afresh per owner and user.

import { useMemo, useSyncExternalStore } from 'react';
import { cloudCopy, type DesktopCloudClient } from '../../cloud';
import { isRecord } from '../../model/util';
import { feedbackMembers } from './feedbackClient';
import { FeedbackPanel } from './FeedbackPanel';

export interface FeedbackPanelModuleProps {
  locale: string;
  cloud?: unknown;
  appVersion?: string;
}

const noSubscription = () => () => undefined;
const noUser = () => null;

function isClient(value: unknown): value is DesktopCloudClient {
  return (
    isRecord(value) &&
    typeof value.request === 'function' &&
    typeof value.userId === 'function' &&
    typeof value.getSnapshot === 'function' &&
    typeof value.subscribe === 'function'
  );
}

export function FeedbackPanelModule({ locale, cloud, appVersion }: FeedbackPanelModuleProps) {
  const client = isClient(cloud) ? cloud : null;
  const userId = useSyncExternalStore(
    client ? client.subscribe : noSubscription,
    client ? () => client.getSnapshot().user?.id ?? null : noUser,
  );
  const members = useMemo(() => (client ? feedbackMembers(client) : null), [client]);
  return (
    <FeedbackPanel
      key={userId ?? 'guest'}
      locale={locale}
      members={members}
      userId={userId}
      appVersion={appVersion}
      signedOutText={cloudCopy(locale, 'noLogin') ?? ''}
    />
  );
}
