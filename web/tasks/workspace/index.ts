// The task workspace: the today, calendar, goals and history pages.
export { TaskWorkspacePage, type TaskWorkspacePageProps, type UiPreferences } from './TaskWorkspacePage';
export { TaskPageModule, type TaskPageActions, type TaskPageModuleProps } from './TaskPageModule';
