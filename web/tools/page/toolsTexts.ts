// Texts of the tools pages: inline pairs, Traditional Chinese (through the
// Simplified phrase table for Simplified locales) for Chinese locales and
// English for every other locale.

import { localizeZh } from '../../i18n';

export const isZh = (locale: string) => /^zh/i.test(locale);
export const pick = (locale: string, zh: string, en: string) => (isZh(locale) ? localizeZh(locale, zh) : en);
