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

/**
 * A regular expression that parses its source on first use. The word lists
 * make a few hundred large Unicode patterns; parsing them all when the module
 * loads cost the first assistant call (and the page) tens of milliseconds,
 * most of it for patterns that call never reaches. It behaves as the
 * expression itself everywhere a RegExp is taken (test, exec, the string
 * methods, `source`, `lastIndex`); only an invalid source fails later, at
 * first use, instead of at load. `new RegExp(lazy)` would copy the base's
 * empty pattern (the engine reads it from an internal slot): copy one with
 * `new RegExp(lazy.source, lazy.flags)`.
 */
class LazyRegExp extends RegExp {
  readonly #source: string;
  #compiled: RegExp | null = null;

  // Also how `split` and `matchAll` copy it (the inherited species is this class).
  constructor(source: string | RegExp, flags?: string) {
    const text = typeof source === 'string' ? source : source.source;
    const shown = flags ?? (typeof source === 'string' ? '' : source.flags);
    // The base holds only the flags; the real expression is built by `exec`.
    super('(?:)', shown);
    this.#source = text;
  }

  override get source(): string {
    return this.#source;
  }

  override exec(text: string): RegExpExecArray | null {
    this.#compiled ??= new RegExp(this.#source, this.flags);
    this.#compiled.lastIndex = this.lastIndex;
    const match = this.#compiled.exec(text);
    this.lastIndex = this.#compiled.lastIndex;
    return match;
  }
}

/** A regular expression built when first used; what the module-level tables hold. */
export function lazyRegExp(source: string, flags = ''): RegExp {
  return new LazyRegExp(source, flags);
}

/** A regular expression over canonical text (Unicode mode), built when first used. */
export function pattern(source: string, flags = ''): RegExp {
  return lazyRegExp(source, `u${flags}`);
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
