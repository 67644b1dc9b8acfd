// The page modules of the main window. A page whose module is not part of the
// program yet shows the "coming" panel; a later page adds one lazy entry here.

import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import type { ShellPage } from './navigation';

/** What every page module receives; each page reads the members it needs. */
export interface PageProps {
  page: ShellPage;
  locale: string;
  [member: string]: unknown;
}

type PageModule = LazyExoticComponent<ComponentType<PageProps>>;

// The four task pages are one module, which receives the shell's data actions as `actions`.
const taskPageModule: PageModule = lazy(() =>
  import('../../tasks/workspace').then((module) => ({
    default: module.TaskPageModule as unknown as ComponentType<PageProps>,
  })),
);

const moodPageModule: PageModule = lazy(() =>
  import('../../tools/moods').then((module) => ({
    default: module.MoodPageModule as unknown as ComponentType<PageProps>,
  })),
);

const toolsPageModule: PageModule = lazy(() =>
  import('../../tools/page').then((module) => ({
    default: module.ToolsPageModule as unknown as ComponentType<PageProps>,
  })),
);

const assistantPageModule: PageModule = lazy(() =>
  import('../../assistant/page').then((module) => ({
    default: module.AssistantPageModule as unknown as ComponentType<PageProps>,
  })),
);

const expensesPageModule: PageModule = lazy(() =>
  import('../../tools/expenses').then((module) => ({ default: module.ExpensesPageModule })),
);

const parcelsPageModule: PageModule = lazy(() =>
  import('../../tools/parcels').then((module) => ({
    default: module.ParcelsPageModule as unknown as ComponentType<PageProps>,
  })),
);

const friendsPageModule: PageModule = lazy(() =>
  import('../../account/friends').then((module) => ({
    default: module.FriendsPageModule as unknown as ComponentType<PageProps>,
  })),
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
export const accountPanelModule: LazyExoticComponent<ComponentType<PageProps>> = lazy(() =>
  import('../../account').then((module) => ({
    default: module.AccountPanel as unknown as ComponentType<PageProps>,
  })),
);

/** The settings page's card that adds, renames, nests and deletes task categories. */
export const categoryManagerModule = lazy(() =>
  import('../../tasks/categories').then((module) => ({ default: module.CategoryManager })),
);

/** The question wall and bug reports, shown in the settings page's feedback section. */
export const feedbackPanelModule: LazyExoticComponent<
  ComponentType<{ locale: string; cloud?: unknown; appVersion?: string }>
> = lazy(() => import('../../tools/feedback').then((module) => ({ default: module.FeedbackPanelModule })));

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
