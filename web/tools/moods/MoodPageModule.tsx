// The mood page as the app shell mounts it: the live document from the store,
// the signed-in user from the cloud client, the week start and diary
// visibility from the account's view preferences, and the weekly portrait
// request over the cloud client with the user's own key from the shell.

import { useMemo, useSyncExternalStore } from 'react';
import { cloudCopy, cloudErrorText } from '../../cloud';
import { isRecord } from '../../model/util';
import { useWorkspace, useWorkspaceStore, type WorkspaceSnapshot } from '../../shell/store';
import { askWeeklyPortrait, type AskPortrait, type PortraitClient } from '../portrait';
import { MoodPage, type MoodPageCloud, type MoodPageTab } from './MoodPage';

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

/** The full client, which can also carry a portrait request. */
function isPortraitClient(value: unknown): value is PortraitClient {
  return isRecord(value) && isRecord(value.core) && typeof value.request === 'function';
}

const noSubscription = () => () => undefined;
const noUser = () => null;
const documentOf = (snapshot: WorkspaceSnapshot) => snapshot.data;

export interface MoodPageModuleProps {
  locale: string;
  cloud?: unknown;
  /** the user's own AI key (from the protected store) */
  ownKey?: string;
  /** a tab the shell asks to open, such as the diary after the assistant's diary action */
  moodTab?: MoodPageTab | null;
}

const TABS: readonly MoodPageTab[] = ['mood', 'diary', 'portrait'];

export function MoodPageModule({ locale, cloud, ownKey, moodTab }: MoodPageModuleProps) {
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
  const askPortrait = useMemo<AskPortrait | null>(
    () =>
      isPortraitClient(cloud) ? (text, key, signal) => askWeeklyPortrait(cloud, text, key, { signal }) : null,
    [cloud],
  );
  const initialTab = TABS.find((tab) => tab === moodTab);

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
      askPortrait={askPortrait}
      ownKey={typeof ownKey === 'string' ? ownKey : ''}
      initialTab={initialTab}
      signedOutText={cloudCopy(locale, 'noLogin') ?? ''}
      errorText={(error) => cloudErrorText(locale, error)}
    />
  );
}
