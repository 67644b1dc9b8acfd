// i18n-zh: inline-texts
// The one component that fills the main window: title bar, sidebar, page
// area, focus footer and dialogs. It owns the current page (plain state,
// "today" at every load), the keyboard shortcuts, companion mode, the notice
// line and the requests that open a task editor on the task pages.

import { ChevronRight, Package } from 'lucide-react';
import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from 'react';
import { applyCategoryChange } from '../../model/categories';
import { toDayKey } from '../../model/dayKey';
import { todayCountsTally } from '../../model/agenda';
import type { LocalAttachments } from '../../model/localAttachments';
import { applyTaskEdit } from '../../model/mutations';
import { createTask, type Task } from '../../model/task';
import type { Account, AssistantPermissions, WorkspaceDocument } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import {
  isDesktop,
  isMacPlatform,
  quitDesktop,
  readOwnApiKey,
  setAlwaysOnTop,
  setCompanionMode,
  setWorkspaceMode,
  shortcutLabel,
} from '../../bridge';
import { localeDirection, translate, useLocale } from '../../i18n';
import { APP_VERSION } from '../settings/appVersion';
import { DesktopBanners, UpdateSettings } from '../updates';
import { storedReminderPrefs } from '../settings/reminderPrefs';
import type { SettingsFocus, SettingsSection } from '../settings/SettingsPage';
import { useNow, usePatched, WorkspaceProvider } from '../store';
import {
  completeFromTimer,
  endTimer,
  newTimer,
  ownerTimer,
  remainingMs,
  toggleTimer,
} from '../timer/focusTimer';
import { FocusFooter } from '../timer/FocusFooter';
import { NoticeFocusContext, type NoticeFocus, type NoticeFocusReturn } from '../kit';
import { resolveWidgetAction } from '../payloads';
import { toggleTaskCompletion } from '../../model/mutations';
import { sidebarPicture, syncStatusText, userDisplayName } from './account';
import { ownPeriodMarkers } from '../../account';
import { CalendarToolbar } from './CalendarToolbar';
import { ComingPanel } from './ComingPanel';
import { Companion } from './Companion';
import { isTaskPage, navigationEntries, pageLabel, shortcutPages, type ShellPage } from './navigation';
import { NoticeLine } from './NoticeLine';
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
import { cloudClient, type ShellCloud } from './shellCloud';
import { rememberBootFrame } from './bootFrame';
import { Sidebar } from './Sidebar';
import { pick } from './texts';
import { TitleBar } from './TitleBar';
import styles from './AppShell.module.css';
import { setCloudPreference, updateOwnerAccount, useDataActions, type ImportPreview } from './useDataActions';
import { trashItems } from '../actions/trash';
import { useHostFeeds } from './useHostFeeds';
import { usePageHeadingFocus } from './usePageHeadingFocus';
import type { DeleteUndo } from '../actions/trash';

export interface AppShellProps {
  store: WorkspaceStore;
  cloud: ShellCloud;
  attachments: LocalAttachments;
  /** asks the user a yes/no question; the window's own dialog by default */
  confirm?: (question: string) => boolean;
}

/** Remembers across reloads of this window that it was left in companion size. */
export const COMPANION_SESSION_KEY = 'quillora.shell.companion';

interface OpenTaskRequest {
  owner: string;
  id?: string;
}

function isModalOpen(): boolean {
  return document.querySelector('[aria-modal="true"], dialog[open]') !== null;
}

function sessionFlag(read: boolean, value?: boolean): boolean {
  try {
    if (read) return window.sessionStorage.getItem(COMPANION_SESSION_KEY) === '1';
    if (value) window.sessionStorage.setItem(COMPANION_SESSION_KEY, '1');
    else window.sessionStorage.removeItem(COMPANION_SESSION_KEY);
  } catch {
    // storage unavailable: the window simply is not restored after a reload
  }
  return false;
}

const clock = () => Date.now();

/** The goals page's "Habits & Wishlist" tab: habits, check-ins and the wishlist over the store. */
const HabitsPanel = lazy(() =>
  import('../../tools/habits').then((module) => ({ default: module.HabitsWishlistModule })),
);

/** The calendar page's diary tab: one text and photos per day. */
const DiaryPanel = lazy(() => import('../../tools/diary').then((module) => ({ default: module.DiaryPanel })));

/**
 * The today page's count of pickup codes still waiting, patched per change. It is loaded after the
 * first paint rather than with the shell, from the parcel ledger's own module: the parcels page
 * itself (its parser, controller and screens) loads only when that page opens.
 */
const loadPendingParcelCount = () =>
  import('../../tools/parcels/ledger').then((module) => module.patchedPendingParcels);

type ParcelCounter = Awaited<ReturnType<typeof loadPendingParcelCount>>;
type PendingParcels = ReturnType<ParcelCounter>;

/** The parcels still waiting once their counter has loaded, patched from the last count. */
function pendingParcelsWith(
  last: PendingParcels | null,
  count: ParcelCounter | null,
  account: Account,
): PendingParcels | null {
  return count ? count(last, account) : null;
}

/** The cloud client as the tool panels use it: only a client that can make requests. */
function requestingCloud(cloud: ShellCloud): (ShellCloud & { request(...args: never[]): unknown }) | null {
  return typeof (cloud as { request?: unknown }).request === 'function'
    ? (cloud as ShellCloud & { request(...args: never[]): unknown })
    : null;
}

/**
 * Holds a page's place with its loading line until the cloud client it is handed has loaded (the
 * shell draws again then); the page's own code is fetched meanwhile. It does not suspend: the
 * shell's own effects (shortcuts, host feeds) must not wait for the client.
 */
function AwaitCloud({ locale, page }: { locale: string; page: ShellPage }) {
  useEffect(() => fetchPageCode(page), [page]);
  return <PageLoading locale={locale} />;
}

const ImportTasksDialog = lazy(() =>
  import('../../tasks/interchange').then((module) => ({ default: module.ImportTasksDialog })),
);

export function AppShell({ store, cloud, attachments, confirm = (q) => window.confirm(q) }: AppShellProps) {
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const cloudSnapshot = useSyncExternalStore(cloud.subscribe, cloud.getSnapshot);
  // The client itself, for the pages and panels; null while its code is still loading after start.
  const client = useSyncExternalStore(cloud.subscribe, () => cloudClient(cloud));
  const data = snapshot.data;
  const locale = useLocale(data.settings.locale);
  const mac = isMacPlatform();
  const timer = ownerTimer(data);
  const now = useNow(timer?.endsAt ?? null);
  const today = toDayKey(new Date(now));
  const account = data.accounts[data.owner];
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
  const [companion, setCompanion] = useState(false);
  const [paletteOwner, setPaletteOwner] = useState<string | null>(null);
  const openRequest = useRef<OpenTaskRequest | null>(null);
  const [editorRequests, setEditorRequests] = useState(0);
  const pendingNewTask = useRef(false);
  const [notice, setNoticeText] = useState('');
  // Raised for a notice that must be brought into view (the line sits above the page, which may be
  // scrolled far down to the control whose result it reports).
  const [noticeReveal, setNoticeReveal] = useState(0);
  const setNotice = useCallback((text: string, reveal = false) => {
    setNoticeText(text);
    if (reveal && text !== '') setNoticeReveal((count) => count + 1);
  }, []);
  const [undo, setUndo] = useState<DeleteUndo | null>(null);
  // Where the keyboard focus goes around a delete: the page asks for Undo, the line hands it back.
  const undoButton = useRef<HTMLButtonElement>(null);
  const noticeReturn = useRef<((why: NoticeFocusReturn) => void) | null>(null);
  const noticeFocus = useMemo<NoticeFocus>(
    () => ({
      focusUndo: () => {
        const button = undoButton.current;
        if (!button?.isConnected || button.closest('[inert]')) return false;
        button.focus();
        return document.activeElement === button;
      },
      onReturn: (place) => {
        noticeReturn.current = place;
        return () => {
          if (noticeReturn.current === place) noticeReturn.current = null;
        };
      },
    }),
    [],
  );
  const returnFocusFromNotice = useCallback((why: NoticeFocusReturn) => noticeReturn.current?.(why), []);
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
  const [ownKey, setOwnKey] = useState<{ owner: string; key: string } | null>(null);
  const [parcelCount, setParcelCount] = useState<ParcelCounter | null>(null);

  const actions = useDataActions({
    store,
    attachments,
    locale,
    confirm,
    showNotice: setNotice,
    undo,
    setUndo,
    setImportPreview,
    setPage,
    openDiaryTab: () => setMoodTab('diary'),
    setClearing,
    now: () => clock(),
  });

  // The today page's parcel entry counts the codes still waiting.
  useEffect(() => {
    let live = true;
    loadPendingParcelCount().then(
      (select) => live && setParcelCount(() => select),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const pendingParcels =
    usePatched<PendingParcels | null, [ParcelCounter | null, Account]>(
      pendingParcelsWith,
      parcelCount,
      account,
    )?.count ?? 0;

  // The user's own AI key for the weekly portrait, read from the protected store whenever a page that
  // asks for a portrait opens; it stays in memory only.
  const wantsOwnKey = page === 'tools' || page === 'moods';
  const keyOwner = data.owner;
  useEffect(() => {
    if (!wantsOwnKey || !isDesktop()) return;
    let live = true;
    readOwnApiKey(keyOwner).then(
      (key) => live && setOwnKey({ owner: keyOwner, key }),
      () => live && setOwnKey({ owner: keyOwner, key: '' }),
    );
    return () => {
      live = false;
    };
  }, [wantsOwnKey, keyOwner]);
  const ownKeyNow = ownKey !== null && ownKey.owner === data.owner ? ownKey.key : '';

  // Document attributes follow the locale, theme and platform.
  useEffect(() => {
    const root = document.documentElement;
    root.lang = locale;
    root.dir = localeDirection(locale);
    root.dataset.theme = data.settings.theme;
    root.dataset.platform = mac ? 'macos' : 'windows';
  }, [locale, data.settings.theme, mac]);

  // The next start's first frame draws this frame before any script runs.
  useEffect(() => {
    rememberBootFrame({
      v: 1,
      lang: locale,
      dir: localeDirection(locale),
      theme: data.settings.theme,
      platform: mac ? 'macos' : 'windows',
      search: pick(locale, '快速指令', 'Search'),
      shortcut: shortcutLabel('k'),
      nav: entries.map((entry, index) => ({
        label: entry.label,
        selected: entry.page === 'today',
        groupStart: index === 5,
      })),
    });
  }, [locale, data.settings.theme, mac, entries]);

  const label = entries.some((entry) => entry.page === page) ? pageLabel(locale, page) : '';
  useEffect(() => {
    document.title = label ? `Quillora · ${label}` : 'Quillora';
  }, [label]);

  // Companion mode.
  const enterCompanion = async () => {
    try {
      if (isDesktop()) await setCompanionMode();
      sessionFlag(false, true);
      setCompanion(true);
    } catch {
      setNotice(pick(locale, '無法調整視窗，請重試。', 'Could not resize the window.'));
    }
  };
  const leaveCompanion = async () => {
    try {
      if (isDesktop()) await setWorkspaceMode(store.getSnapshot().data.settings.alwaysOnTop);
      sessionFlag(false, false);
      setCompanion(false);
    } catch {
      setNotice(pick(locale, '無法調整視窗，請重試。', 'Could not resize the window.'));
    }
  };

  // A reload while the window had the companion's size brings back a usable window.
  useEffect(() => {
    if (!sessionFlag(true)) return;
    if (!isDesktop()) {
      sessionFlag(false, false);
      return;
    }
    setWorkspaceMode(store.getSnapshot().data.settings.alwaysOnTop)
      .then(() => sessionFlag(false, false))
      .catch(() => undefined);
  }, [store]);

  const toggleOnTop = async () => {
    const next = !store.getSnapshot().data.settings.alwaysOnTop;
    try {
      await setAlwaysOnTop(next);
      store.update((doc) => ({ ...doc, settings: { ...doc.settings, alwaysOnTop: next } }));
    } catch {
      setNotice(pick(locale, '無法置頂視窗，請重試。', 'Could not keep the window on top. Please retry.'));
    }
  };

  // Keyboard shortcuts.
  const shortcutState = useRef({ page, companion, owner: data.owner });
  useLayoutEffect(() => {
    shortcutState.current = { page, companion, owner: data.owner };
  });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      const key = event.key.toLowerCase();
      const state = shortcutState.current;
      const modal = isModalOpen();
      if (key === 'k') {
        event.preventDefault();
        if (!state.companion && !modal && paletteModule) setPaletteOwner(state.owner);
        return;
      }
      if (key === 'n' || key === 'f') {
        if (isTaskPage(state.page)) return;
        event.preventDefault();
        if (key === 'n' && !state.companion && !modal) {
          pendingNewTask.current = true;
          setPage('today');
        }
        return;
      }
      if (modal) return;
      if (/^[1-9]$/.test(key)) {
        event.preventDefault();
        navigate(shortcutPages[Number(key) - 1]);
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, [navigate]);

  // Whether a task page listens for the requests below: its code (and the cloud client it is
  // handed) may still be loading when a request comes, which then waits for it. Attached before any
  // page's effects run, so a page that starts listening in the same commit is heard.
  const [taskPageListening, setTaskPageListening] = useState(false);
  useLayoutEffect(() => {
    const onListening = (event: Event) =>
      setTaskPageListening((event as CustomEvent<unknown>).detail === true);
    window.addEventListener('quillora:task-page-listening', onListening);
    return () => window.removeEventListener('quillora:task-page-listening', onListening);
  }, []);

  // Ctrl+N from another page: once a task page shows, it gets the key as if pressed there.
  useEffect(() => {
    if (!pendingNewTask.current || !isTaskPage(page) || !taskPageListening) return;
    pendingNewTask.current = false;
    document.dispatchEvent(
      new KeyboardEvent('keydown', {
        key: 'n',
        ctrlKey: !mac,
        metaKey: mac,
        bubbles: true,
        cancelable: true,
      }),
    );
  });

  // Open-task requests wait for a task page with no palette and no companion.
  useEffect(() => {
    const request = openRequest.current;
    if (!request || companion || paletteOwner !== null || !isTaskPage(page) || !taskPageListening) return;
    openRequest.current = null;
    if (request.owner !== data.owner) return;
    const event = request.id
      ? new CustomEvent('quillora:open-task', { detail: { id: request.id } })
      : new CustomEvent('quillora:new-task', { detail: { id: undefined } });
    window.dispatchEvent(event);
  }, [companion, paletteOwner, page, data.owner, editorRequests, taskPageListening]);

  /** Records an open-task request; it is carried out once a task page can take it. */
  const requestEditor = (request: OpenTaskRequest) => {
    openRequest.current = request;
    setEditorRequests((value) => value + 1);
  };

  // A palette opened for one owner is not shown for another.
  const paletteOpen = paletteOwner !== null && paletteOwner === data.owner;

  const onWidgetAction = (payload: unknown) => {
    const current = store.getSnapshot().data;
    const tasks = current.accounts[current.owner].tasks;
    const plan = resolveWidgetAction(payload, tasks, toDayKey(new Date(clock())));
    if (plan.kind === 'ignore') {
      if (plan.republish) feeds.publishAgain();
      return;
    }
    if (plan.kind === 'toggle') {
      actions.guardedAction(() => {
        const at = clock();
        updateOwnerAccount(store, current.owner, (acc) => toggleTaskCompletion(acc, plan.task, at, plan.day));
        actions.endTimerIfFor([plan.task], plan.day);
      });
      return;
    }
    if (companion) void leaveCompanion();
    if (plan.newTask || plan.taskId) {
      setPaletteOwner(null);
      requestEditor({ owner: current.owner, ...(plan.taskId ? { id: plan.taskId } : {}) });
      setPage('today');
    }
  };

  // A newly signed-in user's picture is asked for once.
  const userId = cloudSnapshot.user?.id ?? null;
  const lastAvatarUser = useRef<string | null>(null);
  useEffect(() => {
    if (!userId || userId === lastAvatarUser.current) return;
    lastAvatarUser.current = userId;
    cloud.fetchProfileAvatar?.().catch(() => undefined);
  }, [userId, cloud]);

  const feeds = useHostFeeds({ document: data, locale, now, showNotice: setNotice, onWidgetAction });

  // Focus timer operations.
  const startFocusTimer = (task: Task) => {
    const current = store.getSnapshot().data;
    const running = ownerTimer(current);
    if (running && remainingMs(running, clock()) > 0) {
      if (!confirm(pick(locale, '結束目前倒數並切換任務？', 'End the current timer and switch tasks?')))
        return;
    }
    store.update((doc) => ({ ...doc, timer: newTimer(doc, task, clock()) }));
  };
  const remaining = remainingMs(timer, now);
  const timerTask = timer ? account.tasks.find((task) => task.id === timer.taskId) : undefined;

  const openSettings = () => {
    setPage('settings');
    setProfileFocus((value) => value + 1);
  };
  const openSettingsSection = (section: SettingsSection) => {
    setPage('settings');
    setSettingsFocus((current) => ({ section, request: (current?.request ?? 0) + 1 }));
  };

  // Settings changes.
  const updateSettings = (
    change: (settings: WorkspaceDocument['settings']) => WorkspaceDocument['settings'],
  ) => store.update((doc) => ({ ...doc, settings: change(doc.settings) }));
  const owner = data.owner;
  const settingsActions = {
    setLocale: (code: string) => updateSettings((s) => ({ ...s, locale: code })),
    setTheme: (theme: WorkspaceDocument['settings']['theme']) => updateSettings((s) => ({ ...s, theme })),
    setLunarDates: (on: boolean) =>
      updateOwnerAccount(store, owner, (acc) => ({ ...acc, calendarLunarDates: on })),
    setNotifications: (on: boolean) => updateSettings((s) => ({ ...s, notifications: on })),
    setAccountFlag: (key: 'desktopMorningBriefEnabled' | 'desktopMoodReminderEnabled', on: boolean) =>
      updateOwnerAccount(store, owner, (acc) => ({ ...acc, [key]: on })),
    setReminderPref: (key: string, value: string | boolean) =>
      updateOwnerAccount(store, owner, (acc) => ({
        ...acc,
        cloudPreferences: {
          ...(acc.cloudPreferences ?? {}),
          reminderPrefs: { ...storedReminderPrefs(acc), [key]: value },
        },
      })),
    setAutostart: feeds.setAutostart,
    setWidget: feeds.setWidget,
    setPermission: (key: keyof AssistantPermissions, on: boolean) =>
      store.update((doc) => {
        if (doc.owner !== owner) return doc;
        const permissions = { ...doc.settings.assistantPermissions, [key]: on };
        const acc = doc.accounts[owner];
        return {
          ...doc,
          accounts: { ...doc.accounts, [owner]: { ...acc, assistantPermissions: permissions } },
          settings: {
            ...doc.settings,
            assistantPermissions: { ...doc.settings.assistantPermissions, [key]: on },
          },
        };
      }),
    exportData: (format: 'json' | 'csv') => void actions.exportData(format),
    importFile: (input: HTMLInputElement) => void actions.importFromFile(input),
    clearLocalData: () => void actions.clearLocalData(),
    openLink: (url: string) => void actions.openLink(url),
    quit: () => {
      quitDesktop().catch(() =>
        setNotice(
          pick(
            locale,
            '資料尚未保存，請重試後再退出。',
            'Changes could not be saved. Retry before quitting.',
          ),
        ),
      );
    },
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
      updateOwnerAccount(store, data.owner, (acc) => applyTaskEdit(acc, goal, at));
    });

  const toolsCloud = client && requestingCloud(client);
  const taskPanels =
    page === 'goals'
      ? {
          habitsPanel: !client ? (
            <PageLoading locale={locale} />
          ) : (
            <Suspense fallback={null}>
              <HabitsPanel
                locale={locale}
                cloud={toolsCloud}
                setCloudPreference={(key: string, value: unknown) =>
                  setCloudPreference(store, data.owner, key, value)
                }
                setCheckIns={actions.setCheckIns}
                onConvertWish={convertWishToGoal}
              />
            </Suspense>
          ),
        }
      : page === 'calendar'
        ? {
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
                  key={`${data.owner}:${cloudSnapshot.user?.id ?? ''}`}
                  cloud={toolsCloud as never}
                  locale={locale}
                  userId={cloudSnapshot.user?.id ?? null}
                  cloudSyncEnabled={account.cloudSyncEnabled !== false}
                  journal={account.diaryJournal ?? null}
                  onJournalChange={(journal) =>
                    updateOwnerAccount(store, data.owner, (acc) => ({ ...acc, diaryJournal: journal }))
                  }
                />
              </Suspense>
            ),
          }
        : {};

  const PageModule = pageModules[page];
  // Boot hands the shell the whole client; the shell reads its few members and the pages the rest.
  // The task pages read only the snapshot of the client, which the stand-in has from the start, so
  // the today page does not wait for the client's code; their panels that make requests do.
  const pageCloud = (client ?? (isTaskPage(page) ? cloud : null)) as unknown as PageCloud;
  const AccountPanelModule = accountPanelModule;
  const FeedbackPanelModule = feedbackPanelModule;
  const CategoryManager = categoryManagerModule;
  const Palette = paletteModule;
  const user = cloudSnapshot.user;
  const syncStatus = syncStatusText(locale, cloudSnapshot, data, now);
  const syncOn = user !== null && account.cloudSyncEnabled !== false;
  const showQuotaNotice = syncOn && cloudSnapshot.attachmentQuotaExceeded === true && page !== 'settings';
  const undoShown = undo !== null && undo.owner === data.owner && undo.notice === notice;
  // A delete's notice speaks for the owner who deleted: after a sign-out, another sign-in or an
  // account deletion it would tell the next user that something of theirs was deleted and could
  // be undone. It stays hidden while another owner is shown, like its Undo button.
  const noticeShown = undo !== null && undo.owner !== data.owner && undo.notice === notice ? '' : notice;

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
            syncStatus={syncStatus}
            syncError={cloudSnapshot.sync === 'error'}
            syncEnabled={syncOn && cloudSnapshot.sync !== 'error'}
            userName={userDisplayName(locale, user)}
            signedIn={user !== null}
            avatarUrl={sidebarPicture(cloud, cloudSnapshot.avatarUrl)}
            saveStatus={snapshot.status}
            onNavigate={navigate}
            onOpenPalette={() => {
              if (paletteModule) setPaletteOwner(data.owner);
            }}
            onOpenAccount={openSettings}
          />
          <main ref={mainRef} className={`workspace-main${page === 'assistant' ? ' is-fill' : ''}`}>
            {snapshot.status === 'error' && (
              <div className="workspace-notice workspace-error" role="alert">
                <span dir="auto">
                  {pick(
                    locale,
                    '資料尚未保存，請重試後再離開。',
                    'Changes are not saved. Retry before leaving.',
                  )}
                  {snapshot.lastError && <small className={styles.hostSentence}>{snapshot.lastError}</small>}
                </span>
                <button type="button" onClick={() => void store.flush()}>
                  {translate(locale, 'common.retry', 'Retry')}
                </button>
              </div>
            )}
            {/* Kept in the page while quiet, so a quota found full mid-session is announced. */}
            <div className="workspace-notice live-idle" role="status">
              {showQuotaNotice && (
                <>
                  <span dir="auto">
                    {pick(
                      locale,
                      '雲端附件空間已滿（500 MB），新附件暫停上傳；本機原檔保留，文字資料繼續同步。',
                      'Cloud attachment storage is full (500 MB). New uploads are paused; local originals stay safe and text sync continues.',
                    )}
                  </span>
                  <button type="button" onClick={() => navigate('settings')}>
                    {pick(locale, '前往清理', 'Manage')}
                  </button>
                </>
              )}
            </div>
            <NoticeLine
              locale={locale}
              text={noticeShown}
              reveal={noticeReveal}
              canUndo={undoShown}
              undoRef={undoButton}
              onUndo={actions.undoDelete}
              onClose={() => setNotice('')}
              onFocusLeave={returnFocusFromNotice}
            />
            {page === 'today' && <DesktopBanners locale={locale} store={store} />}
            {page === 'today' && pendingParcels > 0 && (
              <button type="button" className="workspace-parcel-entry" onClick={() => navigate('parcels')}>
                <Package size={18} aria-hidden="true" />
                <span>
                  {translate(locale, 'parcel.sectionTitle', pick(locale, '待取件', 'Parcels to pick up'))}
                </span>{' '}
                <span>
                  <strong>{pendingParcels}</strong>
                  <ChevronRight size={16} className="rtl-mirror" aria-hidden="true" />
                </span>
              </button>
            )}
            {(page === 'settings' || PageModule) && pageCloud === null ? (
              <PageFrame page={page} locale={locale}>
                <AwaitCloud locale={locale} page={page} />
              </PageFrame>
            ) : page === 'settings' ? (
              <PageFrame page={page} locale={locale}>
                <SettingsPageModule
                  key={data.owner}
                  locale={locale}
                  document={data}
                  desktop={feeds.desktop}
                  widgetOffered={feeds.widgetOffered}
                  autostart={feeds.autostart}
                  widget={feeds.widget}
                  clearing={clearing}
                  actions={settingsActions}
                  focus={settingsFocus}
                  slots={{
                    about: <UpdateSettings locale={locale} store={store} />,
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
                            updateOwnerAccount(store, data.owner, (acc) =>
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
                <NoticeFocusContext value={noticeFocus}>
                  <PageModule
                    key={data.owner}
                    page={page}
                    locale={locale}
                    store={store}
                    cloud={pageCloud}
                    tasks={account.tasks}
                    actions={actions}
                    startFocusTimer={startFocusTimer}
                    trashItems={trashItems(account)}
                    setCloudPreference={(key: string, value: unknown) =>
                      setCloudPreference(store, data.owner, key, value)
                    }
                    onNavigate={navigate}
                    onOpenSettings={openSettings}
                    onOpenSettingsSection={openSettingsSection}
                    periodMarkers={(from: string, to: string) =>
                      ownPeriodMarkers(account, userDisplayName(locale, user), from, to, today)
                    }
                    ownKey={wantsOwnKey ? ownKeyNow : undefined}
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
            title={timerTask?.title ?? ''}
            taskExists={timerTask !== undefined}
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
                requestEditor({ owner: data.owner });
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
                if (target !== 'parcels') requestEditor({ owner: data.owner, id: task.id });
                setPage(target);
              }}
            />
          </Suspense>
        )}
        {importPreview && importPreview.owner === data.owner && (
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
