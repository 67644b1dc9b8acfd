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
import { retryingLazy } from '../kit';
import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import type { WorkspaceStore } from '../../model/workspaceStore';
import type { PeriodMarker } from '../../account';
import type { TrashItem } from '../actions/trash';
import type { ShellPage } from './navigation';
import type { DataActions } from './useDataActions';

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

// The four task pages are one module.
const taskPageModule = shellPage(() =>
  import('../../tasks/workspace').then((module) => module.TaskPageModule),
);

const moodPageModule = shellPage(() => import('../../tools/moods').then((module) => module.MoodPageModule));

const toolsPageModule = shellPage(() => import('../../tools/page').then((module) => module.ToolsPageModule));

const assistantPageModule = shellPage(() =>
  import('../../assistant/page').then((module) => module.AssistantPageModule),
);

const expensesPageModule = shellPage(() =>
  import('../../tools/expenses').then((module) => module.ExpensesPageModule),
);

const parcelsPageModule = shellPage(() =>
  import('../../tools/parcels').then((module) => module.ParcelsPageModule),
);

const friendsPageModule = shellPage(() =>
  import('../../account/friends').then((module) => module.FriendsPageModule),
);

export const pageModules: Partial<Record<ShellPage, PageModule>> = {
  today: taskPageModule,
  calendar: taskPageModule,
  goals: taskPageModule,
  history: taskPageModule,
  moods: moodPageModule,
  tools: toolsPageModule,
  assistant: assistantPageModule,
  expenses: expensesPageModule,
  parcels: parcelsPageModule,
  friends: friendsPageModule,
};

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
