// The task pages as the app shell mounts them: reads the owner's account from
// the store and hands the workspace page its inputs, with every change routed
// through the shell's data actions or a store update. The panels of the
// personal tools (habits and wishlist, diary) come ready-made from the shell.

import { Suspense, useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { patchedCategoryModel } from '../../model/categories';
import { toDayKey, type DayKey } from '../../model/dayKey';
import { readTaskDraft, writeTaskDraft, type DraftFormName, type TaskDraft } from '../../model/drafts';
import { toggleTaskCompletion, type EditScope, type TaskEditOptions } from '../../model/mutations';
import type { Task } from '../../model/task';
import { setTodayOrder, todayOrderFor } from '../../model/todayOrder';
import { GUEST_OWNER, type Account } from '../../model/workspace';
import type { UpdateOptions } from '../../model/workspaceStore';
import { isMacPlatform } from '../../bridge';
import {
  useNow,
  usePatched,
  useWorkspace,
  useWorkspaceStore,
  type WorkspaceSnapshot,
} from '../../shell/store';
import { retryingLazy } from '../../lazy';
import type { TaskPage } from '../lists';
import { TaskWorkspacePage, type TaskWorkspacePageProps, type UiPreferences } from './TaskWorkspacePage';

/** What the page needs of the shell's data actions. */
export interface TaskPageActions {
  guardedAction(action: () => void): void;
  endTimerIfFor(tasks: readonly Pick<Task, 'id'>[], day?: DayKey): void;
  saveEditedTask(
    task: Task,
    scope?: EditScope,
    day?: DayKey,
    options?: TaskEditOptions,
  ): void | Promise<void>;
  deleteTasksWithUndo(tasks: readonly Task[], scope?: EditScope, day?: DayKey): void;
}

/** What the task pages take from the shell. */
export interface TaskPageModuleProps {
  page: string;
  locale: string;
  actions: TaskPageActions;
  startFocusTimer?(task: Task): void;
  onNavigate?(page: 'expenses' | 'moods'): void;
  /** the client is read only for whether someone is signed in */
  cloud?: { getSnapshot(): { user: unknown } };
  onOpenSettings?(): void;
  periodMarkers?: TaskWorkspacePageProps['periodMarkers'];
  habitsPanel?: ReactNode;
  diaryPanel?: ReactNode;
  toolbar?: ReactNode;
}

/** The app's view preferences as stored, over their defaults (24-hour clock, Monday, a week ahead). */
export function viewPreferences(stored: unknown): UiPreferences {
  const value = (stored !== null && typeof stored === 'object' ? stored : {}) as Record<string, unknown>;
  const sections = value.sectionVisibility;
  return {
    timeFormat: value.timeFormat === '12h' ? '12h' : '24h',
    weekStart: value.weekStart === 'sunday' ? 'sunday' : 'monday',
    homeRecentRange: typeof value.homeRecentRange === 'string' ? value.homeRecentRange : 'week',
    sectionVisibility:
      sections !== null && typeof sections === 'object'
        ? (sections as UiPreferences['sectionVisibility'])
        : {},
  };
}

// From their own files, not the editor's index: the editor itself loads when a task is first opened.
// Neither is needed for the page's first showing, so both load after it.
const loadCaptureService = () => import('../editor/captureService');
const TaskAttachmentPanel = retryingLazy(() =>
  import('../editor/TaskAttachmentPanel').then((module) => module.TaskAttachmentPanel),
);

const ownerAccount = (snapshot: WorkspaceSnapshot): Account => snapshot.data.accounts[snapshot.data.owner];
const draftFormOf = (page: TaskPage): DraftFormName =>
  page === 'goals' ? 'goal' : page === 'calendar' ? 'calendar' : 'add';

export function TaskPageModule(props: TaskPageModuleProps) {
  const { page, locale, actions, startFocusTimer, onNavigate, cloud, onOpenSettings } = props;
  const store = useWorkspaceStore();
  const account = useWorkspace(ownerAccount);
  const now = useNow();
  const today = toDayKey(new Date(now));
  const taskPage = (['today', 'calendar', 'goals', 'history'].includes(page) ? page : 'today') as TaskPage;
  const model = usePatched(patchedCategoryModel, account).model;
  const stored = account.cloudPreferences?.appViewPrefs;
  const prefs = useMemo(() => viewPreferences(stored), [stored]);
  const draft = readTaskDraft(account, draftFormOf(taskPage));
  const orders = account.todayTaskOrders;
  const todayOrder = useMemo(() => todayOrderFor({ todayTaskOrders: orders }, today), [orders, today]);

  const changeOwner = useCallback(
    (change: (account: Account) => Account, options?: UpdateOptions) => {
      const owner = store.getSnapshot().data.owner;
      store.update((document) => {
        if (document.owner !== owner) return document;
        return { ...document, accounts: { ...document.accounts, [owner]: change(document.accounts[owner]) } };
      }, options);
    },
    [store],
  );

  const onTodayOrderChange = useCallback(
    async (day: DayKey, order: string[] | null) => {
      changeOwner((current) => setTodayOrder(current, day, order));
      if (!(await store.flush())) throw new Error('today-order-not-saved');
    },
    [changeOwner, store],
  );

  const draftForm = draftFormOf(taskPage);
  // The form's text is written once typing pauses (a close or quit writes it at once), so that the
  // task's own save never waits behind a keystroke's; a cleared draft is written at once, so that a
  // saved task's form does not come back after a crash.
  const onDraftChange = useCallback(
    (next: TaskDraft | null) =>
      changeOwner((current) => writeTaskDraft(current, draftForm, next), { whenQuiet: next !== null }),
    [changeOwner, draftForm],
  );
  const owner = useWorkspace((snapshot) => snapshot.data.owner);
  // Until the capture code has arrived a new task's editor shows no capture buttons.
  const [captureCode, setCaptureCode] = useState<Awaited<ReturnType<typeof loadCaptureService>> | null>(null);
  useEffect(() => {
    let live = true;
    loadCaptureService()
      .then((module) => {
        if (live) setCaptureCode(module);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  const capture = useMemo(
    () =>
      captureCode?.createStandInCaptureService({
        locale,
        signedIn: () => Boolean(cloud?.getSnapshot().user) && store.getSnapshot().data.owner !== GUEST_OWNER,
        aiConsent: () => store.getSnapshot().data.settings.aiConsent === true,
        openSettings: onOpenSettings,
      }),
    [captureCode, locale, cloud, onOpenSettings, store],
  );
  const renderExtras = useCallback(
    (task: Task, setTask: (task: Task) => void) => (
      <Suspense fallback={null}>
        <TaskAttachmentPanel
          key={`${owner}|${task.id}`}
          owner={owner}
          task={task}
          locale={locale}
          onChange={setTask}
        />
      </Suspense>
    ),
    [owner, locale],
  );

  // Reminders show only while the desktop's task and timer notifications are on; the editor says so.
  const notificationsOn = useWorkspace((snapshot) => snapshot.data.settings.notifications);
  const reminders = useMemo(
    () => ({
      on: notificationsOn,
      turnOn: () =>
        store.update((document) => ({
          ...document,
          settings: { ...document.settings, notifications: true },
        })),
    }),
    [notificationsOn, store],
  );

  const onToggle = useCallback(
    (task: Task, day?: DayKey) =>
      actions.guardedAction(() => {
        changeOwner((current) => toggleTaskCompletion(current, task, Date.now(), day));
        actions.endTimerIfFor([task], day);
      }),
    [actions, changeOwner],
  );

  return (
    <TaskWorkspacePage
      tasks={account.tasks}
      locale={locale}
      page={taskPage}
      platform={isMacPlatform() ? 'macos' : 'windows'}
      onSave={(task, scope, day, options) => actions.saveEditedTask(task, scope, day, options)}
      onDelete={(task, scope, day) => actions.deleteTasksWithUndo([task], scope, day)}
      onDeleteMany={(tasks) => actions.deleteTasksWithUndo(tasks)}
      onToggle={onToggle}
      onFocus={(task) => startFocusTimer?.(task)}
      onTodayOrderChange={onTodayOrderChange}
      onQuickNavigate={onNavigate ? (target) => onNavigate(target) : undefined}
      categories={model.categories}
      categoryParents={model.categoryParents}
      todayOrderIds={todayOrder}
      newTaskDraft={draft}
      onDraftChange={onDraftChange}
      capture={capture}
      renderExtras={renderExtras}
      uiPreferences={prefs}
      calendarLunarDates={account.calendarLunarDates === true}
      periodMarkers={props.periodMarkers}
      habitsPanel={props.habitsPanel}
      diaryPanel={props.diaryPanel}
      toolbar={props.toolbar}
      reminders={reminders}
    />
  );
}
