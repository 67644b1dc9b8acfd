// The panels and toolbar the shell makes for the task pages: the goals page's
// habits and wishlist tab, the calendar's import and export toolbar and its
// diary tab. The tools' panels load with their own code, once the cloud
// client they make requests with has loaded.

import { lazy, Suspense, type ReactNode } from 'react';
import { applyTaskEdit } from '../../model/mutations';
import { createTask } from '../../model/task';
import type { Account } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { CalendarToolbar } from './CalendarToolbar';
import type { ShellPage } from './navigation';
import { PageLoading } from './PageFrame';
import type { ShellCloud } from './shellCloud';
import type { DataActions } from './dataActions';
import { setCloudPreference, updateOwnerAccount } from './dataActionSupport';

/** The goals page's "Habits & Wishlist" tab: habits, check-ins and the wishlist over the store. */
const HabitsPanel = lazy(() =>
  import('../../tools/habits').then((module) => ({ default: module.HabitsWishlistModule })),
);

/** The calendar page's diary tab: one text and photos per day. */
const DiaryPanel = lazy(() => import('../../tools/diary').then((module) => ({ default: module.DiaryPanel })));

/** The cloud client as the tool panels use it: only a client that can make requests. */
function requestingCloud(cloud: ShellCloud): (ShellCloud & { request(...args: never[]): unknown }) | null {
  return typeof (cloud as { request?: unknown }).request === 'function'
    ? (cloud as ShellCloud & { request(...args: never[]): unknown })
    : null;
}

export interface TaskPanelContext {
  locale: string;
  store: WorkspaceStore;
  /** the loaded cloud client, null while its code loads */
  client: ShellCloud | null;
  owner: string;
  account: Account;
  userId: string | null;
  actions: Pick<DataActions, 'guardedAction' | 'setCheckIns' | 'importFromFile' | 'exportData'>;
  clock(): number;
}

export interface TaskPanels {
  toolbar?: ReactNode;
  habitsPanel?: ReactNode;
  diaryPanel?: ReactNode;
}

export function taskPanelsFor(page: ShellPage, context: TaskPanelContext): TaskPanels {
  const { locale, store, client, owner, account, userId, actions, clock } = context;
  const toolsCloud = client && requestingCloud(client);
  const convertWishToGoal = (wish: { title: string; note?: string }) =>
    actions.guardedAction(() => {
      const at = clock();
      const goal = createTask(
        {
          title: wish.title,
          note: wish.note ?? '',
          structure: { kind: 'goal', goal: { target: wish.title } },
        },
        at,
      );
      updateOwnerAccount(store, owner, (acc) => applyTaskEdit(acc, goal, at));
    });
  if (page === 'goals')
    return {
      habitsPanel: !client ? (
        <PageLoading locale={locale} />
      ) : (
        <Suspense fallback={null}>
          <HabitsPanel
            locale={locale}
            cloud={toolsCloud}
            setCloudPreference={(key: string, value: unknown) => setCloudPreference(store, owner, key, value)}
            setCheckIns={actions.setCheckIns}
            onConvertWish={convertWishToGoal}
          />
        </Suspense>
      ),
    };
  if (page === 'calendar')
    return {
      toolbar: (
        <CalendarToolbar
          locale={locale}
          onImport={(input) => void actions.importFromFile(input)}
          onExport={() => void actions.exportData('ics')}
        />
      ),
      diaryPanel: !client ? (
        <PageLoading locale={locale} />
      ) : (
        <Suspense fallback={null}>
          <DiaryPanel
            key={`${owner}:${userId ?? ''}`}
            cloud={toolsCloud as never}
            locale={locale}
            userId={userId}
            cloudSyncEnabled={account.cloudSyncEnabled !== false}
            journal={account.diaryJournal ?? null}
            onJournalChange={(journal) =>
              updateOwnerAccount(store, owner, (acc) => ({ ...acc, diaryJournal: journal }))
            }
          />
        </Suspense>
      ),
    };
  return {};
}
