// Texts of the shell that are written where they are used, in Traditional
// Chinese and English. Chinese is shown for every locale starting with "zh"
// (Simplified locales through the phrase table), English for all others.

import { localizeZh } from '../../i18n';

export function isChineseLocale(locale: string): boolean {
  return locale.toLowerCase().startsWith('zh');
}

/** The inline text for a locale: the Chinese version for "zh…" locales, else the English one. */
export function pick(locale: string, zh: string, en: string): string {
  return isChineseLocale(locale) ? localizeZh(locale, zh) : en;
}
