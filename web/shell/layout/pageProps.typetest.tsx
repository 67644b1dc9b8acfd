// Compile-time checks of the page modules' typed members; `tsc -b` reads this
// file and nothing runs it. Each `@ts-expect-error` line must stay an error: a
// page that again took any member by name, or a shell element that lost a
// member, turns the expected error into an unused directive and fails the
// type-check.

import type { ComponentType } from 'react';
import type { AccountCloud, loadAccountPanel } from '../../account';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { pageModules, shellPage, type PageProps } from './pages';

// The shell reaches the pages by dynamic import, and so do these checks.
type Pages = {
  task: typeof import('../../tasks/workspace').TaskPageModule;
  moods: typeof import('../../tools/moods').MoodPageModule;
  tools: typeof import('../../tools/page').ToolsPageModule;
  assistant: typeof import('../../assistant/page').AssistantPageModule;
  expenses: typeof import('../../tools/expenses').ExpensesPageModule;
  parcels: typeof import('../../tools/parcels').ParcelsPageModule;
  friends: typeof import('../../account/friends').FriendsPageModule;
  account: Awaited<ReturnType<typeof loadAccountPanel>>;
};

const page = <P,>(component: ComponentType<P>) => component;

export function pagePropsFixtures(
  props: PageProps,
  store: WorkspaceStore,
  account: AccountCloud,
  pages: Pages,
) {
  const {
    task: TaskPageModule,
    moods: MoodPageModule,
    tools: ToolsPageModule,
    assistant: AssistantPageModule,
    expenses: ExpensesPageModule,
    parcels: ParcelsPageModule,
    friends: FriendsPageModule,
    account: AccountPanel,
  } = pages;
  const Today = pageModules.today!;
  const byId = (id: number) => id;
  const { actions, ...withoutActions } = props;
  return [
    // The shell's element needs every member it hands over, under its own name.
    <Today key="all" {...props} />,
    // @ts-expect-error the task pages' data actions are missing
    <Today key="missing" {...withoutActions} />,
    // @ts-expect-error a member the pages do not know
    <Today key="renamed" {...props} onOpenSetting={props.onOpenSettings} />,

    // Each page names its members: a made-up one is refused, a required one is needed.
    // @ts-expect-error no such member
    <TaskPageModule key="task" page="today" locale="en" actions={actions} unknownMember />,
    // @ts-expect-error the data actions are required
    <TaskPageModule key="task-actions" page="today" locale="en" />,
    // @ts-expect-error the focus timer takes a task
    <TaskPageModule key="timer" page="today" locale="en" actions={actions} startFocusTimer={byId} />,
    // @ts-expect-error no such member
    <MoodPageModule key="moods" locale="en" unknownMember />,
    // @ts-expect-error the mood page's tab is one of its tabs
    <MoodPageModule key="moods-tab" locale="en" moodTab="settings" />,
    // @ts-expect-error no such member
    <ToolsPageModule key="tools" locale="en" unknownMember />,
    // @ts-expect-error no such member
    <AssistantPageModule key="assistant" locale="en" store={store} cloud={props.cloud} unknownMember />,
    // @ts-expect-error the assistant needs the store
    <AssistantPageModule key="assistant-store" locale="en" cloud={props.cloud} />,
    // @ts-expect-error no such member
    <ExpensesPageModule key="expenses" locale="en" unknownMember />,
    // @ts-expect-error no such member
    <ParcelsPageModule key="parcels" locale="en" unknownMember />,
    // @ts-expect-error no such member
    <FriendsPageModule key="friends" locale="en" unknownMember />,
    // @ts-expect-error no such member
    <AccountPanel key="account" locale="en" store={store} cloud={account} unknownMember />,
  ];
}

export const shellPageFixtures = [
  // A page whose members the shell passes, with types the shell's values fit.
  shellPage(() =>
    Promise.resolve(page((p: { locale: string; page: string; onOpenSettings?(): void }) => p.page)),
  ),
  // @ts-expect-error a member the shell does not pass (renamed on one side)
  shellPage(() => Promise.resolve(page((p: { locale: string; onOpenSetting?(): void }) => p.locale))),
  // @ts-expect-error a member the shell passes with another type
  shellPage(() => Promise.resolve(page((p: { locale: string; page: number }) => String(p.page)))),
];
