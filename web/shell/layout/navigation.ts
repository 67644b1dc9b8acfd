// i18n-zh: inline-texts
// The pages of the main window and the order in which the sidebar, the
// palette and the digit shortcuts list them.

import type { LucideIcon } from 'lucide-react';
import {
  CalendarDays,
  House,
  Leaf,
  Package,
  RotateCcwClock,
  Settings,
  Sparkles,
  Target,
  Users,
  Wallet,
  Wrench,
} from 'lucide-react';
import { translate } from '../../i18n';
import { pick } from './texts';

export type ShellPage =
  | 'today'
  | 'calendar'
  | 'goals'
  | 'assistant'
  | 'friends'
  | 'history'
  | 'moods'
  | 'settings'
  | 'parcels'
  | 'expenses'
  | 'tools';

/** Ctrl+1 … Ctrl+9, in order. */
export const shortcutPages: readonly ShellPage[] = [
  'today',
  'calendar',
  'goals',
  'assistant',
  'friends',
  'history',
  'moods',
  'settings',
  'parcels',
];

export const taskPages: readonly ShellPage[] = ['today', 'calendar', 'goals', 'history'];

export function isTaskPage(page: ShellPage): boolean {
  return taskPages.includes(page);
}

interface NavigationRow {
  page: ShellPage;
  icon: LucideIcon;
  key: string | null;
  zh: string;
  en: string;
}

const rows: readonly NavigationRow[] = [
  { page: 'today', icon: House, key: 'common.today', zh: '今天', en: 'Today' },
  { page: 'calendar', icon: CalendarDays, key: 'tabs.calendar', zh: '日曆', en: 'Calendar' },
  { page: 'goals', icon: Target, key: 'goalsPage.title', zh: '目標', en: 'Goals' },
  { page: 'assistant', icon: Sparkles, key: 'zorvi.title', zh: '圓圓', en: 'ZorVi' },
  { page: 'friends', icon: Users, key: 'tabs.friends', zh: '好友', en: 'Friends' },
  { page: 'history', icon: RotateCcwClock, key: 'history.title', zh: '任務紀錄', en: 'History' },
  { page: 'moods', icon: Leaf, key: null, zh: '心情與回顧', en: 'Mood and review' },
  { page: 'settings', icon: Settings, key: 'tabs.settings', zh: '設定', en: 'Settings' },
  { page: 'parcels', icon: Package, key: 'parcel.sectionTitle', zh: '待取件', en: 'Parcels to pick up' },
  { page: 'expenses', icon: Wallet, key: null, zh: '記帳', en: 'Expenses' },
  { page: 'tools', icon: Wrench, key: null, zh: '工具', en: 'Tools' },
];

export interface NavigationEntry {
  page: ShellPage;
  icon: LucideIcon;
  label: string;
  /** 1 to 9 for the pages with a digit shortcut, else null */
  digit: number | null;
}

export function pageLabel(locale: string, page: ShellPage): string {
  const row = rows.find((entry) => entry.page === page);
  if (!row) return '';
  const fallback = pick(locale, row.zh, row.en);
  return row.key ? translate(locale, row.key, fallback) : fallback;
}

/** The navigation list; the expenses row is left out when the user hid that section. */
export function navigationEntries(locale: string, showExpenses: boolean): NavigationEntry[] {
  return rows
    .filter((row) => showExpenses || row.page !== 'expenses')
    .map((row) => {
      const index = shortcutPages.indexOf(row.page);
      return {
        page: row.page,
        icon: row.icon,
        label: pageLabel(locale, row.page),
        digit: index >= 0 ? index + 1 : null,
      };
    });
}
