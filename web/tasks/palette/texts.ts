// i18n-zh: inline-texts
// The palette's own texts, in Traditional Chinese ("zh" locales, Simplified
// through the phrase table) and English.

import { localizeZh, translate } from '../../i18n';

const pick = (locale: string, zh: string, en: string) =>
  locale.toLowerCase().startsWith('zh') ? localizeZh(locale, zh) : en;

export const paletteTexts = (locale: string) => ({
  title: pick(locale, '快速指令', 'Quick commands'),
  close: translate(locale, 'common.close', 'Close'),
  search: pick(locale, '搜尋指令或任務', 'Search commands or tasks'),
  placeholder: pick(locale, '搜尋指令或任務…', 'Search commands or tasks…'),
  noResults: translate(locale, 'common.noResults', pick(locale, '找不到相符結果', 'No matching results')),
  footer: pick(locale, '↑ ↓ 選擇 · Enter 開啟 · Esc 關閉', '↑ ↓ to choose · Enter to open · Esc to close'),
});
