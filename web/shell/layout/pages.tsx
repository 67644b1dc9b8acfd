// The page modules of the main window. A page whose module is not part of the
// program yet shows the "coming" panel; a later page adds one lazy entry here.

import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import { loadAccountPanel } from '../../account';
import { withCloudTexts } from '../../cloud';
import type { ShellPage } from './navigation';

/** What every page module receives; each page reads the members it needs. */
export interface PageProps {
  page: ShellPage;
  locale: string;
  [member: string]: unknown;
}

// Every page may show cloud texts (sign-in prompts, cloud errors), so each waits for its locale's.
type PageModule = ComponentType<PageProps>;

// The four task pages are one module, which receives the shell's data actions as `actions`.
const taskPageModule: PageModule = withCloudTexts(() =>
  import('../../tasks/workspace').then(
    (module) => module.TaskPageModule as unknown as ComponentType<PageProps>,
  ),
);

const moodPageModule: PageModule = withCloudTexts(() =>
  import('../../tools/moods').then((module) => module.MoodPageModule as unknown as ComponentType<PageProps>),
);

const toolsPageModule: PageModule = withCloudTexts(() =>
  import('../../tools/page').then((module) => module.ToolsPageModule as unknown as ComponentType<PageProps>),
);

const assistantPageModule: PageModule = withCloudTexts(() =>
  import('../../assistant/page').then(
    (module) => module.AssistantPageModule as unknown as ComponentType<PageProps>,
  ),
);

const expensesPageModule: PageModule = withCloudTexts(() =>
  import('../../tools/expenses').then((module) => module.ExpensesPageModule),
);

const parcelsPageModule: PageModule = withCloudTexts(() =>
  import('../../tools/parcels').then(
    (module) => module.ParcelsPageModule as unknown as ComponentType<PageProps>,
  ),
);

const friendsPageModule: PageModule = withCloudTexts(() =>
  import('../../account/friends').then(
    (module) => module.FriendsPageModule as unknown as ComponentType<PageProps>,
  ),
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
export const accountPanelModule: PageModule = withCloudTexts(() =>
  loadAccountPanel().then((panel) => panel as unknown as ComponentType<PageProps>),
);

/** The settings page's card that adds, renames, nests and deletes task categories. */
/** Settings load when first opened. */
export const SettingsPageModule = lazy(() =>
  import('../settings/SettingsPage').then((module) => ({ default: module.SettingsPage })),
);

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
