// The mood page as the app shell mounts it: the live document from the store,
// the signed-in user from the cloud client, and the week start and diary
// visibility from the account's view preferences.

import { useSyncExternalStore } from 'react';
// The cloud texts are shared by every page that talks to the backend; the cloud folder has no index yet.
// eslint-disable-next-line no-restricted-imports
import { cloudCopy, cloudErrorText } from '../../cloud/copy';
import { isRecord } from '../../model/util';
import { useWorkspace, useWorkspaceStore, type WorkspaceSnapshot } from '../../shell/store';
import { MoodPage, type MoodPageCloud } from './MoodPage';

interface ModuleCloud extends MoodPageCloud {
  getSnapshot(): { user: { id: string } | null };
  subscribe(listener: () => void): () => void;
}

function isModuleCloud(value: unknown): value is ModuleCloud {
  if (!isRecord(value)) return false;
  return (
    typeof value.request === 'function' &&
    typeof value.getSnapshot === 'function' &&
    typeof value.subscribe === 'function'
  );
}

const noSubscription = () => () => undefined;
const noUser = () => null;
const documentOf = (snapshot: WorkspaceSnapshot) => snapshot.data;

export interface MoodPageModuleProps {
  locale: string;
  cloud?: unknown;
  [member: string]: unknown;
}

export function MoodPageModule({ locale, cloud }: MoodPageModuleProps) {
  const store = useWorkspaceStore();
  const document = useWorkspace(documentOf);
  const client = isModuleCloud(cloud) ? cloud : null;
  const userId = useSyncExternalStore(
    client ? client.subscribe : noSubscription,
    client ? () => client.getSnapshot().user?.id ?? null : noUser,
  );
  const account = Object.prototype.hasOwnProperty.call(document.accounts, document.owner)
    ? document.accounts[document.owner]
    : undefined;
  const prefs = account?.cloudPreferences?.appViewPrefs;
  const weekStart = isRecord(prefs) && prefs.weekStart === 'sunday' ? 'sunday' : 'monday';
  const sections = isRecord(prefs) ? prefs.sectionVisibility : undefined;
  const showDiary = !(isRecord(sections) && sections.diary === false);

  return (
    <MoodPage
      key={document.owner}
      store={store}
      document={document}
      cloud={client}
      userId={userId}
      cloudSyncEnabled={account?.cloudSyncEnabled !== false}
      weekStart={weekStart}
      showDiary={showDiary}
      locale={locale}
      signedOutText={cloudCopy(locale, 'noLogin') ?? ''}
      errorText={(error) => cloudErrorText(locale, error)}
    />
  );
}
