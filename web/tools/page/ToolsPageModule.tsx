// i18n-zh: inline-texts
// The tools page as the app shell mounts it: the owner's tasks and stored
// preferences from the store, the shell's data actions for memos, series and
// the trash, and the cloud client for the weekly portrait.

import { useCallback, useMemo, useSyncExternalStore } from 'react';
import {
  cloudCopy,
  cloudErrorText,
  collectorOptionsFor,
  runAttachmentGc,
  type DesktopCloudClient,
} from '../../cloud';
import { isRecord } from '../../model/util';
import type { Task } from '../../model/task';
import {
  useLocalAttachments,
  useWorkspace,
  useWorkspaceStore,
  type WorkspaceSnapshot,
} from '../../shell/store';
import { askWeeklyPortrait, type AskPortrait } from '../portrait';
import { ToolsPage, type TrashItem } from './ToolsPage';
import { pick } from './toolsTexts';
import { gcConfigOf, viewPrefsInForce } from './viewPrefs';

export interface ToolsActions {
  addMemo(title: string): void;
  toggleMemo(id: string): void;
  deleteMemo(id: string): void;
  deleteTasksWithUndo(tasks: readonly Task[], scope?: 'all'): void;
  restoreTrashItem(id: string): Promise<void> | void;
  purgeTrash(id: string): void;
}

export interface ToolsPageModuleProps {
  locale: string;
  cloud?: unknown;
  tasks?: readonly Task[];
  trashItems?: readonly TrashItem[];
  actions?: ToolsActions;
  setCloudPreference?(key: string, value: unknown): void;
  ownKey?: string;
}

const preferencesOf = (snapshot: WorkspaceSnapshot) => {
  const document = snapshot.data;
  const account = Object.prototype.hasOwnProperty.call(document.accounts, document.owner)
    ? document.accounts[document.owner]
    : undefined;
  return account?.cloudPreferences;
};

const ownerOf = (snapshot: WorkspaceSnapshot) => snapshot.data.owner;
// One function for the page's whole life, so that its minute timer is not restarted on every render.
const systemNow = () => Date.now();
const randomId = () => crypto.randomUUID();

function isClient(value: unknown): value is DesktopCloudClient {
  return isRecord(value) && isRecord(value.core) && typeof value.request === 'function';
}

const noSubscription = () => () => undefined;
const signedOut = () => false;

/** A currency for a monthly pay entered on the work tab, from the locale's region. */
export function currencyForLocale(locale: string): string {
  const region = /[-_]([A-Za-z]{2})$/.exec(locale)?.[1]?.toUpperCase();
  const byRegion: Record<string, string> = {
    TW: 'TWD',
    CN: 'CNY',
    HK: 'HKD',
    MO: 'MOP',
    SG: 'SGD',
    JP: 'JPY',
    KR: 'KRW',
    GB: 'GBP',
  };
  if (region && Object.prototype.hasOwnProperty.call(byRegion, region)) return byRegion[region];
  if (/^zh/i.test(locale)) return 'TWD';
  return 'USD';
}

export function ToolsPageModule(props: ToolsPageModuleProps) {
  const { locale, actions } = props;
  const store = useWorkspaceStore();
  const attachments = useLocalAttachments();
  const preferences = useWorkspace(preferencesOf);
  const owner = useWorkspace(ownerOf);
  const tasks = props.tasks ?? [];
  const client = isClient(props.cloud) ? props.cloud : null;
  const ownKey = typeof props.ownKey === 'string' ? props.ownKey : '';
  const prefs = isRecord(preferences) ? preferences : {};
  const setPreference = (key: string) => (value: unknown) => props.setCloudPreference?.(key, value);

  const signedIn = useSyncExternalStore(
    client ? client.subscribe : noSubscription,
    client ? () => client.getSnapshot().user !== null : signedOut,
  );
  const askPortrait = useMemo<AskPortrait | null>(
    () => (client ? (text, key, signal) => askWeeklyPortrait(client, text, key, { signal }) : null),
    [client],
  );
  const runCollector = useCallback(async () => {
    const result = await runAttachmentGc(store, collectorOptionsFor(attachments));
    return { removedCount: result.removed };
  }, [store, attachments]);
  const seriesTask = (id: string) => tasks.find((task) => task.id === id);

  return (
    <ToolsPage
      key={owner}
      locale={locale}
      tasks={tasks}
      ownKey={ownKey}
      anniversaries={prefs.anniversaries}
      lifeClock={prefs.lifeClock}
      workCountdown={prefs.workCountdown}
      trashItems={props.trashItems}
      gcConfig={gcConfigOf(prefs.attachmentGcConfig)}
      viewPrefs={viewPrefsInForce(prefs.appViewPrefs)}
      askPortrait={askPortrait}
      signedIn={signedIn}
      signedOutText={cloudCopy(locale, 'noLogin') ?? ''}
      errorText={(error) =>
        cloudErrorText(locale, error) || pick(locale, '產生週報失敗', 'Failed to generate portrait')
      }
      now={systemNow}
      newId={randomId}
      currencyCode={currencyForLocale(locale)}
      onAnniversaries={setPreference('anniversaries')}
      onLifeClock={setPreference('lifeClock')}
      onWorkCountdown={setPreference('workCountdown')}
      onViewPrefs={setPreference('appViewPrefs')}
      onGcConfig={setPreference('attachmentGcConfig')}
      onAddMemo={(title) => actions?.addMemo(title)}
      onToggleMemo={(id) => actions?.toggleMemo(id)}
      onDeleteMemo={(id) => actions?.deleteMemo(id)}
      onDeleteSeries={(id) => {
        const task = seriesTask(id);
        if (task) actions?.deleteTasksWithUndo([task], 'all');
      }}
      onRestoreTrash={(id) => actions?.restoreTrashItem(id)}
      onPurgeTrash={(id) => actions?.purgeTrash(id)}
      onRunCollector={runCollector}
    />
  );
}
