// Texts the payloads carry that no dictionary holds: written here in
// Traditional Chinese (every "zh" locale) and English (every other locale).
// Simplified Chinese goes through the shared phrase table; the few phrases the
// table has no row for yet are converted by the small table below.

import { isSimplifiedChinese, localizeZh, translate } from '../i18n';

export interface InlineText {
  zh: string;
  en: string;
}

const simplifiedSupplement: ReadonlyMap<string, string> = new Map([
  ['打開 Quillora', '打开 Quillora'],
  ['開啟 Quillora', '开启 Quillora'],
  ['完全退出 Quillora', '完全退出 Quillora'],
  ['別讓連續紀錄中斷', '别让连续纪录中断'],
  ['已連續 {count} 天 — 午夜前記得打卡。', '已连续 {count} 天 — 午夜前记得打卡。'],
  ['圓圓來關心你', '圆圆来关心你'],
  ['今天還有 {count} 件事。', '今天还有 {count} 件事。'],
]);

const isChinese = (locale: string) => /^zh/i.test(locale);

/** The inline text for a locale: Traditional for "zh" (converted where Simplified), else English. */
export function inlineText(locale: string, text: InlineText): string {
  if (!isChinese(locale)) return text.en;
  if (!isSimplifiedChinese(locale)) return text.zh;
  const converted = localizeZh(locale, text.zh);
  return converted !== text.zh ? converted : (simplifiedSupplement.get(text.zh) ?? text.zh);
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
