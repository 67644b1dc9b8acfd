// Texts the payloads carry that no dictionary holds: written where they are
// used in Traditional Chinese (every "zh" locale) and English (every other
// locale). Simplified Chinese goes through the shared phrase table, which
// holds a row for each of them (the files that write them carry the
// inline-texts marker, so the table's generator and test find them).

import { localizeZh, translate } from '../../i18n';

export interface InlineText {
  zh: string;
  en: string;
}

const isChinese = (locale: string) => /^zh/i.test(locale);

/** The inline text for a locale: Chinese for "zh" locales (Simplified where the locale is), else English. */
export function inlineText(locale: string, text: InlineText): string {
  return isChinese(locale) ? localizeZh(locale, text.zh) : text.en;
}

/** A dictionary text (the locale's, else zh-TW's), else the inline text in the user's language. */
export function localText(locale: string, path: string, fallback: InlineText): string {
  return translate(locale, path, inlineText(locale, fallback));
}

/** The first `limit` code points of a text. */
export function firstCodePoints(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let out = '';
  let count = 0;
  for (const point of text) {
    if (count === limit) break;
    out += point;
    count += 1;
  }
  return out;
}
