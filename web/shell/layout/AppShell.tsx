// i18n-zh: inline-texts
// The one component that fills the main window: title bar, sidebar, page
// area, focus footer and dialogs. It owns the current page (plain state,
// "today" at every load) and the palette, and composes the rest from hooks
// and modules named for their concern: the companion size, the notice line,
// the keyboard shortcuts, requests for the task pages, the host feeds, the
// cloud status, the focus timer, the data actions and the settings commands.

import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from 'react';
import { applyCategoryChange } from '../../model/categories';
import { toDayKey } from '../../model/dayKey';
import { todayCountsTally } from '../../model/agenda';
import type { LocalAttachments } from '../../model/localAttachments';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { isMacPlatform } from '../../bridge';
import { useLocale } from '../../i18n';
import { APP_VERSION } from '../settings/appVersion';
import type { SettingsFocus, SettingsSection } from '../settings/SettingsPage';
import { useNow, usePatched, WorkspaceProvider } from '../store';
import { completeFromTimer, endTimer, ownerTimer, toggleTimer } from '../timer/focusTimer';
import { FocusFooter } from '../timer/FocusFooter';
import { NoticeFocusContext } from '../kit';
import { sidebarPicture, userDisplayName } from './account';
import { ownPeriodMarkers } from '../../account';
import { ComingPanel } from './ComingPanel';
import { Companion } from './Companion';
import { isTaskPage, navigationEntries, pageLabel, type ShellPage } from './navigation';
import {
  accountPanelModule,
  categoryManagerModule,
  feedbackPanelModule,
  fetchPageCode,
  pageModules,
  paletteModule,
  SettingsPageModule,
  type PageCloud,
} from './pages';
import { PageFrame, PageLoading } from './PageFrame';
import { PaletteHost } from './PaletteHost';
import { taskCommandTarget } from './paletteCommands';
import type { ShellCloud } from './shellCloud';
import { Sidebar } from './Sidebar';
import { TitleBar } from './TitleBar';
import { settingsActions } from './settingsActions';
import { taskPanelsFor } from './taskPanels';
import type { DataActions } from './dataActions';
import {
  setCloudPreference,
  updateOwnerAccount,
  type DataActionContext,
  type ImportPreview,
} from './dataActionSupport';
import { useDataFiles } from './useDataFiles';
import { useDeleteUndo } from './useDeleteUndo';
import { useLinks } from './useLinks';
import { useTaskEdits } from './useTaskEdits';
import { useToolActions } from './useToolActions';
import { trashItems } from '../actions/trash';
import { useCloudStatus } from './useCloudStatus';
import { useCompanion } from './useCompanion';
import { useDocumentFrame } from './useDocumentFrame';
import { useFocusTimer } from './useFocusTimer';
import { useHostFeeds } from './useHostFeeds';
import { useNoticeLine } from './useNoticeLine';
import { useOwnApiKey } from './useOwnApiKey';
import { usePageHeadingFocus } from './usePageHeadingFocus';
import { usePendingParcels } from './usePendingParcels';
import { useShortcuts } from './useShortcuts';
import { useTaskPageRequests } from './useTaskPageRequests';
import { runWidgetAction } from './widgetActions';
import { WorkspaceBanners } from './WorkspaceBanners';

export interface AppShellProps {
  store: WorkspaceStore;
  cloud: ShellCloud;
  attachments: LocalAttachments;
  /** asks the user a yes/no question; the window's own dialog by default */
  confirm?: (question: string) => boolean;
}

const clock = () => Date.now();

/**
 * Holds a page's place with its loading line until the cloud client it is handed has loaded (the
 * shell draws again then); the page's own code is fetched meanwhile. It does not suspend: the
 * shell's own effects (shortcuts, host feeds) must not wait for the client.
 */
function AwaitCloud({ locale, page }: { locale: string; page: ShellPage }) {
  useEffect(() => fetchPageCode(page), [page]);
  return <PageLoading locale={locale} />;
}

/** The settings' update panel: loaded after the shell's first render. */
const UpdateSettings = lazy(() =>
  import('../updates').then((module) => ({ default: module.UpdateSettings })),
);
const ImportTasksDialog = lazy(() =>
  import('../../tasks/interchange').then((module) => ({ default: module.ImportTasksDialog })),
);

export function AppShell({ store, cloud, attachments, confirm = (q) => window.confirm(q) }: AppShellProps) {
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const data = snapshot.data;
  const owner = data.owner;
  const locale = useLocale(data.settings.locale);
  const mac = isMacPlatform();
  const now = useNow(ownerTimer(data)?.endsAt ?? null);
  const today = toDayKey(new Date(now));
  const account = data.accounts[owner];
  const [left, done] = usePatched(todayCountsTally, account.tasks, today).totals;
  const viewPrefs = account.cloudPreferences?.appViewPrefs as
    { sectionVisibility?: { expenses?: boolean; period?: boolean } } | undefined;
  const showExpenses = viewPrefs?.sectionVisibility?.expenses !== false;
  const entries = useMemo(() => navigationEntries(locale, showExpenses), [locale, showExpenses]);

  const [page, setPage] = useState<ShellPage>('today');
  const mainRef = useRef<HTMLElement>(null);
  const focusHeadingOf = usePageHeadingFocus(mainRef, page);
  /** A page switch the user asked for, which leaves the focus on the new page's heading. */
  const navigate = useCallback(
    (target: ShellPage) => {
      focusHeadingOf(target);
      setPage(target);
    },
    [focusHeadingOf, setPage],
  );
  const [paletteOwner, setPaletteOwner] = useState<string | null>(null);
  // A palette opened for one owner is not shown for another.
  const paletteOpen = paletteOwner !== null && paletteOwner === owner;
  const openPalette = (forOwner: string) => {
    if (paletteModule) setPaletteOwner(forOwner);
  };
  const notices = useNoticeLine(owner);
  const setNotice = notices.setNotice;
  const [importPreview, setImportPreview] = useState<ImportPreview | null>(null);
  const [clearing, setClearing] = useState(false);
  const [profileFocus, setProfileFocus] = useState(0);
  const [settingsFocus, setSettingsFocus] = useState<SettingsFocus | null>(null);
  // The mood page opens on its diary tab after the assistant's diary action, until another page shows.
  const [moodTab, setMoodTab] = useState<'diary' | null>(null);
  const [tabPage, setTabPage] = useState<ShellPage>(page);
  if (tabPage !== page) {
    setTabPage(page);
    if (page !== 'moods' && moodTab !== null) setMoodTab(null);
  }

  const actionContext: DataActionContext = {
    store,
    attachments,
    locale,
    confirm,
    showNotice: setNotice,
    undo: notices.undo,
    setUndo: notices.setUndo,
    setImportPreview,
    setPage,
    openDiaryTab: () => setMoodTab('diary'),
    setClearing,
    now: () => clock(),
  };
  // The pages take the data actions together (`PageProps.actions`); each concern keeps its own hook.
  const actions: DataActions = {
    ...useTaskEdits(actionContext),
    ...useDeleteUndo(actionContext),
    ...useToolActions(actionContext),
    ...useDataFiles(actionContext),
    ...useLinks(actionContext),
  };

  const pendingParcels = usePendingParcels(account);
  const ownKey = useOwnApiKey(page, owner);
  const label = entries.some((entry) => entry.page === page) ? pageLabel(locale, page) : '';
  useDocumentFrame(locale, data.settings.theme, mac, entries, label);
  const { companion, enterCompanion, leaveCompanion, toggleOnTop } = useCompanion(store, locale, setNotice);
  const taskRequests = useTaskPageRequests({
    page,
    setPage,
    companion,
    paletteShown: paletteOwner !== null,
    owner,
    mac,
  });
  const requestEditor = taskRequests.requestEditor;
  useShortcuts(
    { page, companion, owner, openPalette, newTaskOnTaskPage: taskRequests.newTaskOnTaskPage },
    navigate,
  );
  const cloudStatus = useCloudStatus(cloud, data, locale, now, page);
  const { cloudSnapshot, client } = cloudStatus;

  const feeds = useHostFeeds({
    document: data,
    locale,
    now,
    showNotice: setNotice,
    onWidgetAction: (payload: unknown) =>
      runWidgetAction(payload, {
        store,
        clock,
        actions,
        publishAgain: () => feeds.publishAgain(),
        showWindow: (request) => {
          if (companion) void leaveCompanion();
          if (!request) return;
          setPaletteOwner(null);
          requestEditor(request);
          setPage('today');
        },
      }),
  });
  const focusTimer = useFocusTimer(store, data, now, locale, confirm, clock);
  const { timer, remaining } = focusTimer;

  const openSettings = () => {
    setPage('settings');
    setProfileFocus((value) => value + 1);
  };
  const openSettingsSection = (section: SettingsSection) => {
    setPage('settings');
    setSettingsFocus((current) => ({ section, request: (current?.request ?? 0) + 1 }));
  };

  if (companion) {
    return (
      <WorkspaceProvider store={store} attachments={attachments}>
        <Companion
          locale={locale}
          hasTimer={timer !== null}
          remaining={remaining}
          left={left}
          done={done}
          onOpen={() => void leaveCompanion()}
        />
      </WorkspaceProvider>
    );
  }

  const user = cloudSnapshot.user;
  const taskPanels = taskPanelsFor(page, {
    locale,
    store,
    client,
    owner,
    account,
    userId: user?.id ?? null,
    actions,
    clock,
  });
  const PageModule = pageModules[page];
  // Boot hands the shell the whole client; the shell reads its few members and the pages the rest.
  // The task pages read only the snapshot of the client, which the stand-in has from the start, so
  // the today page does not wait for the client's code; their panels that make requests do.
  const pageCloud = (client ?? (isTaskPage(page) ? cloud : null)) as unknown as PageCloud;
  const AccountPanelModule = accountPanelModule;
  const FeedbackPanelModule = feedbackPanelModule;
  const CategoryManager = categoryManagerModule;
  const Palette = paletteModule;

  return (
    <WorkspaceProvider store={store} attachments={attachments}>
      <div className="desktop-workspace" data-testid="app-root">
        <TitleBar
          locale={locale}
          mac={mac}
          alwaysOnTop={data.settings.alwaysOnTop}
          onCompanion={() => void enterCompanion()}
          onToggleOnTop={() => void toggleOnTop()}
        />
        <div className="workspace-body">
          <Sidebar
            locale={locale}
            page={page}
            entries={entries}
            left={left}
            done={done}
            hour={new Date(now).getHours()}
            syncStatus={cloudStatus.syncStatus}
            syncError={cloudSnapshot.sync === 'error'}
            syncEnabled={cloudStatus.syncOn && cloudSnapshot.sync !== 'error'}
            userName={userDisplayName(locale, user)}
            signedIn={user !== null}
            avatarUrl={sidebarPicture(cloud, cloudSnapshot.avatarUrl)}
            saveStatus={snapshot.status}
            onNavigate={navigate}
            onOpenPalette={() => openPalette(owner)}
            onOpenAccount={openSettings}
          />
          <main ref={mainRef} className={`workspace-main${page === 'assistant' ? ' is-fill' : ''}`}>
            <WorkspaceBanners
              locale={locale}
              store={store}
              page={page}
              save={snapshot}
              showQuotaNotice={cloudStatus.showQuotaNotice}
              notice={notices.line}
              onUndo={actions.undoDelete}
              onCloseNotice={() => setNotice('')}
              pendingParcels={pendingParcels}
              onNavigate={navigate}
            />
            {(page === 'settings' || PageModule) && pageCloud === null ? (
              <PageFrame page={page} locale={locale}>
                <AwaitCloud locale={locale} page={page} />
              </PageFrame>
            ) : page === 'settings' ? (
              <PageFrame page={page} locale={locale}>
                <SettingsPageModule
                  key={owner}
                  locale={locale}
                  document={data}
                  desktop={feeds.desktop}
                  widgetOffered={feeds.widgetOffered}
                  autostart={feeds.autostart}
                  widget={feeds.widget}
                  clearing={clearing}
                  actions={settingsActions(store, owner, locale, { ...feeds, ...actions }, setNotice)}
                  focus={settingsFocus}
                  slots={{
                    about: (
                      <Suspense fallback={null}>
                        <UpdateSettings locale={locale} store={store} />
                      </Suspense>
                    ),
                    account: (
                      <Suspense fallback={null}>
                        <AccountPanelModule
                          locale={locale}
                          cloud={pageCloud}
                          store={store}
                          profileFocusRequest={profileFocus}
                          hidePeriod={viewPrefs?.sectionVisibility?.period === false}
                        />
                      </Suspense>
                    ),
                    categories: (
                      <Suspense fallback={null}>
                        <CategoryManager
                          account={account}
                          locale={locale}
                          // A refused change throws out of the update, and the card shows its text.
                          onChange={(change) =>
                            updateOwnerAccount(store, owner, (acc) =>
                              applyCategoryChange(acc, change, clock()),
                            )
                          }
                        />
                      </Suspense>
                    ),
                    feedback: (
                      <Suspense fallback={null}>
                        <FeedbackPanelModule locale={locale} cloud={client} appVersion={APP_VERSION} />
                      </Suspense>
                    ),
                  }}
                />
              </PageFrame>
            ) : PageModule ? (
              <PageFrame page={page} locale={locale}>
                <NoticeFocusContext value={notices.noticeFocus}>
                  <PageModule
                    key={owner}
                    page={page}
                    locale={locale}
                    store={store}
                    cloud={pageCloud}
                    tasks={account.tasks}
                    actions={actions}
                    startFocusTimer={focusTimer.startFocusTimer}
                    trashItems={trashItems(account)}
                    setCloudPreference={(key: string, value: unknown) =>
                      setCloudPreference(store, owner, key, value)
                    }
                    onNavigate={navigate}
                    onOpenSettings={openSettings}
                    onOpenSettingsSection={openSettingsSection}
                    periodMarkers={(from: string, to: string) =>
                      ownPeriodMarkers(account, userDisplayName(locale, user), from, to, today)
                    }
                    ownKey={ownKey}
                    moodTab={moodTab}
                    {...taskPanels}
                  />
                </NoticeFocusContext>
              </PageFrame>
            ) : (
              <ComingPanel locale={locale} title={label || pageLabel(locale, page)} />
            )}
          </main>
        </div>
        {timer && (
          <FocusFooter
            locale={locale}
            timer={timer}
            remaining={remaining}
            title={focusTimer.timerTask?.title ?? ''}
            taskExists={focusTimer.timerTask !== undefined}
            onToggle={() => store.update((doc) => toggleTimer(doc, clock()))}
            onEnd={() => store.update(endTimer)}
            onComplete={() =>
              actions.guardedAction(() => store.update((doc) => completeFromTimer(doc, clock())))
            }
          />
        )}
        {paletteOpen && Palette && (
          <Suspense fallback={null}>
            <PaletteHost
              Palette={Palette}
              locale={locale}
              entries={entries}
              tasks={account.tasks}
              onClose={() => setPaletteOwner(null)}
              onNewTask={() => {
                setPaletteOwner(null);
                requestEditor({ owner: owner });
                setPage('today');
              }}
              onNavigate={(target) => {
                setPaletteOwner(null);
                navigate(target);
              }}
              onCompanion={() => {
                setPaletteOwner(null);
                void enterCompanion();
              }}
              onOpenTask={(task) => {
                setPaletteOwner(null);
                const target = taskCommandTarget(task);
                if (target !== 'parcels') requestEditor({ owner: owner, id: task.id });
                setPage(target);
              }}
            />
          </Suspense>
        )}
        {importPreview && importPreview.owner === owner && (
          <Suspense fallback={null}>
            <ImportTasksDialog
              tasks={importPreview.result.tasks}
              locale={locale}
              onClose={() => setImportPreview(null)}
              onConfirm={() => actions.confirmImport(importPreview)}
            />
          </Suspense>
        )}
      </div>
    </WorkspaceProvider>
  );
}
