// The weekly portrait: the request to the AI service and the tools page's tab.

export * from './askWeeklyPortrait';
export { PortraitTab, portraitRequestText, type AskPortrait } from './PortraitTab';
