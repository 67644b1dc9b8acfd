// Building blocks for the word lists: alternations whose longest word is tried
// first (so a longer reading always wins over a word it contains) and whole
// words bounded by non-word characters. Han, Kana and Hangul count as non-word
// characters, so an English word is whole next to Chinese text ("幫我add milk").

const WORD_CHAR = String.raw`(?:(?![\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}\p{sc=Hangul}])[\p{L}\p{N}\p{M}_])`;
/** Not preceded by a word character. */
export const WORD_START = `(?<!${WORD_CHAR})`;
/** Not followed by a word character. */
export const WORD_END = `(?!${WORD_CHAR})`;

/** Characters written out as a regular-expression literal. */
export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

/** The alternation of the words (non-capturing), longest first. */
export function alt(words: readonly string[]): string {
  const sorted = [...new Set(words)].sort((a, b) => b.length - a.length || (a < b ? -1 : 1));
  return `(?:${sorted.map(escapeRegExp).join('|')})`;
}

/** The alternation of the words, each matched only as a whole word. */
export function whole(words: readonly string[]): string {
  return `${WORD_START}${alt(words)}${WORD_END}`;
}

/** A regular expression over canonical text (Unicode mode). */
export function pattern(source: string, flags = ''): RegExp {
  return new RegExp(source, `u${flags}`);
}

/** The words split at " / " as the vocabulary is written. */
export function list(words: string): string[] {
  return words
    .split('/')
    .map((word) => word.trim())
    .filter((word) => word !== '');
}

/** Separators written as a character class; a blank stands for any white space, line breaks included. */
export function chars(text: string): string {
  return `[${[...text].map((char) => (char === ' ' ? '\\s' : /[\]\\^-]/.test(char) ? `\\${char}` : char)).join('')}]`;
}
