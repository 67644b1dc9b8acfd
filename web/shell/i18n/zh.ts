// Simplified Chinese for texts written inline in Traditional Chinese. Each text
// (or each literal piece of a composed text) is replaced whole through a fixed
// phrase table that also carries mainland wording; there is no per-character
// mapping, so a text without a row stays as written.

import phraseRows from './zhPhrases.json';

export const simplifiedPhraseTable: ReadonlyMap<string, string> = new Map(phraseRows as [string, string][]);

/** zh-CN, zh-SG and zh-Hans (with any subtags), in any letter case. */
export function isSimplifiedChinese(locale: string): boolean {
  return /^zh-(cn|sg|hans)/i.test(locale);
}

export function localizeZh(locale: string, text: string): string {
  if (!isSimplifiedChinese(locale)) return text;
  return simplifiedPhraseTable.get(text) ?? text;
}

/**
 * A template tag for inline Chinese texts: literal pieces go through the table,
 * inserted values (numbers, titles the user typed, dates) never do.
 *   zhTemplate(locale)`今天還有 ${n} 件`
 */
export function zhTemplate(locale: string) {
  return (pieces: TemplateStringsArray | readonly string[], ...values: unknown[]): string => {
    let out = '';
    pieces.forEach((piece, i) => {
      out += localizeZh(locale, piece);
      if (i < values.length) out += String(values[i]);
    });
    return out;
  };
}
