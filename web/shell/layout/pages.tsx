// The page modules of the main window. A page whose module is not part of the
// program yet shows the "coming" panel; a later page adds one lazy entry here.

import {
  lazy,
  type ComponentType,
  type FunctionComponent,
  type LazyExoticComponent,
  type ReactNode,
} from 'react';
import type { AccountPanelProps } from '../../account';
import { loadAccountPanel } from '../../account';
import { withCloudTexts, type DesktopCloudClient } from '../../cloud';
import { retryingLazy } from '../../lazy';
import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import type { WorkspaceStore } from '../../model/workspaceStore';
import type { PeriodMarker } from '../../account';
import type { TrashItem } from '../actions/trash';
import type { ShellPage } from './navigation';
import type { DataActions } from './dataActions';
import type { SettingsSection } from '../settings/SettingsPage';

/**
 * The cloud client as the pages get it. The shell itself reads only a few of
 * its members (`ShellCloud`); the pages call more of the same client, the one
 * boot made.
 */
export type PageCloud = DesktopCloudClient;

/**
 * What the shell hands every page module. Each page declares the members it
 * reads with their types; `shellPage` below holds each page to this list, so a
 * member renamed on either side, or given another type, fails to compile.
 */
export interface PageProps {
  page: ShellPage;
  locale: string;
  store: WorkspaceStore;
  cloud: PageCloud;
  tasks: readonly Task[];
  actions: DataActions;
  startFocusTimer(task: Task): void;
  trashItems: readonly TrashItem[];
  setCloudPreference(key: string, value: unknown): void;
  onNavigate(page: ShellPage): void;
  onOpenSettings(): void;
  /** Opens the settings page at one of its sections. */
  onOpenSettingsSection(section: SettingsSection): void;
  periodMarkers(from: DayKey, to: DayKey): ReadonlyMap<DayKey, readonly PeriodMarker[]>;
  /** the user's own AI key while a page that asks for a portrait shows */
  ownKey: string | undefined;
  /** a tab the mood page should open, such as the diary after the assistant's diary action */
  moodTab: 'diary' | null;
  /** the panels and toolbar the shell makes for the goals and calendar pages */
  toolbar?: ReactNode;
  habitsPanel?: ReactNode;
  diaryPanel?: ReactNode;
}

/** The page's members the shell does not pass: each is a name one side renamed. */
type NotPassed<P> = Exclude<keyof P, keyof PageProps>;
/** Empty when the shell's members fit the page; otherwise names what does not. */
type FitsTheShell<P> = [NotPassed<P>] extends [never]
  ? PageProps extends P
    ? []
    : [error: 'the shell passes a member this page takes with another type, or misses one it needs']
  : [error: 'this page takes a member the shell does not pass', members: NotPassed<P>];

/**
 * A lazily loaded page of the main window. Every page may show cloud texts
 * (sign-in prompts, cloud errors), so each waits for its locale's.
 */
export function shellPage<P extends { locale: string }>(
  load: () => Promise<ComponentType<P>>,
  ...fits: FitsTheShell<P>
): FunctionComponent<P> {
  void fits;
  return withCloudTexts(load);
}

type PageModule = ComponentType<PageProps>;

// Each page's code, fetched once by the module loader however often it is asked for.
const pageCode = {
  // The four task pages are one module.
  tasks: () => import('../../tasks/workspace').then((module) => module.TaskPageModule),
  moods: () => import('../../tools/moods').then((module) => module.MoodPageModule),
  tools: () => import('../../tools/page').then((module) => module.ToolsPageModule),
  assistant: () => import('../../assistant/page').then((module) => module.AssistantPageModule),
  expenses: () => import('../../tools/expenses').then((module) => module.ExpensesPageModule),
  parcels: () => import('../../tools/parcels').then((module) => module.ParcelsPageModule),
  friends: () => import('../../account/friends').then((module) => module.FriendsPageModule),
};

const taskPageModule = shellPage(pageCode.tasks);

export const pageModules: Partial<Record<ShellPage, PageModule>> = {
  today: taskPageModule,
  calendar: taskPageModule,
  goals: taskPageModule,
  history: taskPageModule,
  moods: shellPage(pageCode.moods),
  tools: shellPage(pageCode.tools),
  assistant: shellPage(pageCode.assistant),
  expenses: shellPage(pageCode.expenses),
  parcels: shellPage(pageCode.parcels),
  friends: shellPage(pageCode.friends),
};

const codeOfPage: Partial<Record<ShellPage, () => Promise<unknown>>> = {
  today: pageCode.tasks,
  calendar: pageCode.tasks,
  goals: pageCode.tasks,
  history: pageCode.tasks,
  moods: pageCode.moods,
  tools: pageCode.tools,
  assistant: pageCode.assistant,
  expenses: pageCode.expenses,
  parcels: pageCode.parcels,
  friends: pageCode.friends,
  settings: () => import('../settings/SettingsPage'),
};

/**
 * Starts fetching a page's code before it can render (while the cloud client it needs is still
 * loading), so the two arrive side by side; a failure shows when the page itself loads.
 */
export function fetchPageCode(page: ShellPage): void {
  codeOfPage[page]?.().catch(() => undefined);
}

/** The account section the settings page shows above its own settings. */
export const accountPanelModule: ComponentType<AccountPanelProps> = withCloudTexts(loadAccountPanel);

/** Settings load when first opened. */
export const SettingsPageModule = retryingLazy(() =>
  import('../settings/SettingsPage').then((module) => module.SettingsPage),
);

/** The settings page's card that adds, renames, nests and deletes task categories. */
export const categoryManagerModule = lazy(() =>
  import('../../tasks/categories').then((module) => ({ default: module.CategoryManager })),
);

/** The question wall and bug reports, shown in the settings page's feedback section. */
export const feedbackPanelModule: ComponentType<{ locale: string; cloud?: unknown; appVersion?: string }> =
  withCloudTexts(() => import('../../tools/feedback').then((module) => module.FeedbackPanelModule));

/** What the command palette receives while it is open. */
export interface PaletteProps {
  locale: string;
  commands: ReadonlyArray<{ id: string; label: string; run(): void }>;
  onClose(): void;
}

/** The command palette's module, loaded the first time it opens. */
export const paletteModule: LazyExoticComponent<ComponentType<PaletteProps>> | null = lazy(() =>
  import('../../tasks/palette').then((module) => ({ default: module.CommandPalette })),
);
