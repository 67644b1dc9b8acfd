// i18n-zh: inline-texts
// The settings page's commands: each writes one setting of the document or of
// its owner's account, or hands the request to the host feeds or the data
// actions.

import type { AssistantPermissions, WorkspaceDocument } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { quitDesktop } from '../../bridge';
import { storedReminderPrefs } from '../settings/reminderPrefs';
import type { SettingsActions } from '../settings/SettingsPage';
import { pick } from './texts';
import { updateOwnerAccount } from './dataActionSupport';

/** What the settings page hands on: the host's switches and the data commands. */
export interface SettingsDelegates {
  setAutostart(on: boolean): void;
  setWidget(on: boolean): void;
  exportData(format: 'json' | 'csv'): Promise<void>;
  importFromFile(input: HTMLInputElement): Promise<void>;
  clearLocalData(): Promise<void>;
  openLink(url: string): Promise<void>;
}

export function settingsActions(
  store: WorkspaceStore,
  owner: string,
  locale: string,
  delegates: SettingsDelegates,
  showNotice: (text: string) => void,
): SettingsActions {
  const updateSettings = (
    change: (settings: WorkspaceDocument['settings']) => WorkspaceDocument['settings'],
  ) => store.update((doc) => ({ ...doc, settings: change(doc.settings) }));
  return {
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
    setAutostart: delegates.setAutostart,
    setWidget: delegates.setWidget,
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
    exportData: (format: 'json' | 'csv') => void delegates.exportData(format),
    importFile: (input: HTMLInputElement) => void delegates.importFromFile(input),
    clearLocalData: () => void delegates.clearLocalData(),
    openLink: (url: string) => void delegates.openLink(url),
    quit: () => {
      quitDesktop().catch(() =>
        showNotice(
          pick(
            locale,
            '資料尚未保存，請重試後再退出。',
            'Changes could not be saved. Retry before quitting.',
          ),
        ),
      );
    },
  };
}
