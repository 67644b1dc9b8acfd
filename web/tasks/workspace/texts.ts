// i18n-zh: inline-texts
// Texts of the task pages that no dictionary holds, in Traditional Chinese
// (every "zh" locale, Simplified through the phrase table) and English.

import { localizeZh, translate } from '../../i18n';

export function pick(locale: string, zh: string, en: string): string {
  return locale.toLowerCase().startsWith('zh') ? localizeZh(locale, zh) : en;
}

export const workspaceTexts = (locale: string) => ({
  left: pick(locale, '待辦', 'Left'),
  done: pick(locale, '已完成', 'Done'),
  memos: translate(locale, 'memos.title', pick(locale, '備忘錄', 'Memos')),
  expenses: pick(locale, '記帳', 'Expenses'),
  diary: pick(locale, '日記', 'Diary'),
});
