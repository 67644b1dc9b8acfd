// Simplified Chinese for texts written inline in Traditional Chinese. Each text
// (or each literal piece of a composed text) is replaced whole through a fixed
// phrase table that also carries mainland wording; there is no per-character
// mapping, so a text without a row stays as written.

//
// The table is large and only Simplified-Chinese locales need it, so it is a
// chunk of its own: loadSimplifiedPhrases brings it in, and the locale
// runtime does so before a Simplified locale counts as ready. Until then a
// text stays as written.

let phraseTable: ReadonlyMap<string, string> | null = null;
let phrasesLoading: Promise<ReadonlyMap<string, string>> | null = null;

/**
 * Loads the phrase table once. A table that cannot be loaded counts as empty
 * (texts stay as written), with no retry until the interface reloads.
 */
export function loadSimplifiedPhrases(): Promise<ReadonlyMap<string, string>> {
  phrasesLoading ??= import('./zhPhrases.json').then(
    (m) => (phraseTable = new Map(m.default as [string, string][])),
    () => (phraseTable = new Map()),
  );
  return phrasesLoading;
}

/** zh-CN, zh-SG and zh-Hans (with any subtags), in any letter case. */
export function isSimplifiedChinese(locale: string): boolean {
  return /^zh-(cn|sg|hans)/i.test(locale);
}

export function localizeZh(locale: string, text: string): string {
  if (!isSimplifiedChinese(locale)) return text;
  return phraseTable?.get(text) ?? text;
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
