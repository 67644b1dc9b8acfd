// The tools page and the view preferences it edits.

export { ToolsPage, TOOLS_CLOCK_MS, type ToolsPageProps, type TrashItem } from './ToolsPage';
export { ToolsPageModule, currencyForLocale, type ToolsPageModuleProps } from './ToolsPageModule';
export * from './viewPrefs';
