// Localisation runtime: which locales exist, loading their dictionaries on
// demand, looking texts up with zh-TW and then the call site's own text as
// fallbacks, switching language only once the new dictionary is present, and
// choosing a first locale from the system's languages.

import { useEffect, useState, useSyncExternalStore } from 'react';
import { localeLoaders, type Dictionary, type DictionaryValue, type LocaleLoader } from '../locales/index';
import { isSimplifiedChinese, loadSimplifiedPhrases } from './zh';
import { displayNames } from '../model/intl';

export type { Dictionary } from '../locales/index';

export const baseLocale = 'zh-TW';

/** The supported codes in plain code-unit order: the order of the language menu. */
export const supportedLocales: readonly string[] = [...localeLoaders.keys()].sort((a, b) =>
  a < b ? -1 : a > b ? 1 : 0,
);

/**
 * Built-in category names as tasks store them, with their keys in section
 * "categories": the defaults, the former defaults older accounts hold, and
 * "其他", which the cloud stores for a task without a category.
 */
export const builtInCategoryKeys: ReadonlyArray<readonly [name: string, key: string]> = [
  ['生活', 'life'],
  ['健康', 'health'],
  ['未分類', 'uncategorized'],
  ['學業', 'academic'],
  ['工作', 'work'],
  ['成長', 'growth'],
  ['其他', 'other'],
];

export interface LoadOptions {
  /**
   * Whether to load the zh-TW base alongside (the default). Every dictionary holds all of the base's
   * paths, so a screen can show before it; texts looked up until then fall back to the call site.
   */
  withBase?: boolean;
}

export interface LocaleRuntime {
  isLocaleReady(code: string): boolean;
  loadLocale(code: string, options?: LoadOptions): Promise<void>;
  subscribeLocales(listener: () => void): () => void;
  localeVersion(): number;
  lookupText(code: string, path: string): string | undefined;
  translate(code: string, path: string, fallback: string): string;
  /** The stored dictionary of a code, for the few readers of non-text values. */
  dictionary(code: string): Dictionary | undefined;
}

/**
 * Builds one runtime over a loader registry. The interface uses the single
 * instance below; tests build their own with stand-in loaders.
 */
export function createLocaleRuntime(loaders: ReadonlyMap<string, LocaleLoader>): LocaleRuntime {
  const loaded = new Map<string, Dictionary>();
  const pending = new Map<string, Promise<void>>();
  const listeners = new Set<() => void>();
  let version = 0;

  const isLocaleReady = (code: string) => loaded.has(code) || !loaders.has(code);

  const startLoad = (code: string, loader: LocaleLoader): Promise<void> => {
    const existing = pending.get(code);
    if (existing) return existing;
    const promise = (async () => {
      let dict: Dictionary;
      try {
        const value: unknown = await loader();
        dict =
          value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Dictionary) : {};
      } catch {
        // A missing or broken asset counts as an empty dictionary: texts fall
        // back to zh-TW and the call site. No retry until the interface reloads.
        dict = {};
      }
      loaded.set(code, dict);
      pending.delete(code);
      version += 1;
      for (const listener of [...listeners]) listener();
    })();
    pending.set(code, promise);
    return promise;
  };

  const loadLocale = async (code: string, options: LoadOptions = {}): Promise<void> => {
    const work: Promise<void>[] = [];
    const codes = options.withBase === false ? [code] : [code, baseLocale];
    for (const c of new Set(codes)) {
      const loader = loaders.get(c);
      if (loader && !loaded.has(c)) work.push(startLoad(c, loader));
    }
    await Promise.all(work);
  };

  const lookupText = (code: string, path: string): string | undefined => {
    let node: DictionaryValue | undefined = loaded.get(code);
    for (const part of path.split('.')) {
      if (node === undefined || typeof node !== 'object' || Array.isArray(node)) return undefined;
      const obj: Dictionary = node as Dictionary;
      node = Object.hasOwn(obj, part) ? obj[part] : undefined;
    }
    return typeof node === 'string' ? node : undefined;
  };

  return {
    isLocaleReady,
    loadLocale,
    subscribeLocales(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    localeVersion: () => version,
    lookupText,
    translate: (code, path, fallback) => lookupText(code, path) ?? lookupText(baseLocale, path) ?? fallback,
    dictionary: (code) => loaded.get(code),
  };
}

/** A Simplified-Chinese dictionary is ready only together with the phrase table its inline texts use. */
function withPhraseTable(loaders: ReadonlyMap<string, LocaleLoader>): ReadonlyMap<string, LocaleLoader> {
  return new Map(
    [...loaders].map(([code, load]): [string, LocaleLoader] =>
      isSimplifiedChinese(code)
        ? [code, () => Promise.all([load(), loadSimplifiedPhrases()]).then(([dictionary]) => dictionary)]
        : [code, load],
    ),
  );
}

const runtime = createLocaleRuntime(withPhraseTable(localeLoaders));

export const isLocaleReady = runtime.isLocaleReady;
export const loadLocale = runtime.loadLocale;
export const subscribeLocales = runtime.subscribeLocales;
export const localeVersion = runtime.localeVersion;
export const lookupText = runtime.lookupText;
export const localeDictionary = runtime.dictionary;

/** The locale's text for a dotted path, else zh-TW's, else the fallback. Substitutes nothing. */
export function translate(code: string, path: string, fallback: string): string {
  return runtime.translate(code, path, fallback);
}

/**
 * Rendering hook: the locale to render with. While the requested locale's
 * dictionary is missing it starts the load and keeps answering the locale it
 * answered before, so a page never shows a half-loaded language.
 */
export function useLocale(requested: string, source: LocaleRuntime = runtime): string {
  useSyncExternalStore(source.subscribeLocales, source.localeVersion, source.localeVersion);
  const [shown, setShown] = useState(requested);
  const ready = source.isLocaleReady(requested);
  if (ready && shown !== requested) setShown(requested);
  useEffect(() => {
    if (!ready) void source.loadLocale(requested);
  }, [requested, ready, source]);
  return ready ? requested : shown;
}

/** The shown name of a stored category: built-in names are translated, the user's own stay. */
export function categoryDisplayName(code: string, name: string): string {
  for (const [builtIn, key] of builtInCategoryKeys) {
    if (builtIn === name) return translate(code, `categories.${key}`, name);
  }
  return name;
}

/** The stored name for a shown one, so "Work" typed in English is stored as 工作. */
export function categoryNameFromDisplay(code: string, shown: string): string {
  for (const [builtIn] of builtInCategoryKeys) {
    if (builtIn === shown) continue;
    if (categoryDisplayName(code, builtIn) === shown) return builtIn;
  }
  return shown;
}

/** The language's own name for itself, or the code when the platform has none. */
export function localeDisplayName(code: string): string {
  try {
    const name = displayNames(code, { type: 'language' }).of(code);
    return name && name.length > 0 ? name : code;
  } catch {
    return code;
  }
}

/** Right-to-left for Arabic, Hebrew and Urdu. */
export function localeDirection(code: string): 'rtl' | 'ltr' {
  return /^(ar|he|ur)/.test(code) ? 'rtl' : 'ltr';
}

// Letters of the right-to-left scripts, and the Arabic-Indic digits, which read right to left as well.
const rightToLeftLetter =
  /[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}]/u;
const letterOrArabicDigit = /[\p{L}\u0660-\u0669\u06F0-\u06F9]/u;

/**
 * A value set into a sentence of the locale, kept in its own reading order. On a right-to-left page
 * "3 / 10 km" would otherwise be laid out among the sentence's words as "km 10 / 3", so there the
 * value is wrapped in invisible isolate marks whose direction its first letter decides; Arabic-Indic
 * digits count as right-to-left ("٣ / ١٠ km" reads from the right), figures without a letter read
 * left to right. Left-to-right texts stay as they are.
 */
export function isolateInSentence(locale: string, value: string): string {
  if (localeDirection(locale) !== 'rtl') return value;
  const first = letterOrArabicDigit.exec(value)?.[0];
  const rightToLeft = first !== undefined && rightToLeftLetter.test(first);
  return `${rightToLeft ? '\u2067' : '\u2066'}${value}\u2069`;
}

const regionDefaults: ReadonlyMap<string, string> = new Map([
  ['fr', 'fr-FR'],
  ['es', 'es-ES'],
  ['pt', 'pt-BR'],
]);

/** A supported locale for a list of system language tags; "en" when none fits. */
export function pickSupportedLocale(languages: readonly string[]): string {
  const byLower = new Map(supportedLocales.map((code) => [code.toLowerCase(), code]));
  const hasSubtag = (entry: string, tags: string) => new RegExp(`-(?:${tags})(?:-|$)`).test(entry);
  for (const raw of languages) {
    const entry = String(raw).trim().replace(/_/g, '-').toLowerCase();
    if (entry === '') continue;
    const primary = entry.split('-')[0];
    if (primary === 'zh') {
      if (hasSubtag(entry, 'hans|cn|sg')) return 'zh-CN';
      if (hasSubtag(entry, 'hk')) return 'zh-HK';
      if (hasSubtag(entry, 'mo')) return 'zh-MO';
      return 'zh-TW';
    }
    const whole = byLower.get(entry);
    if (whole) return whole;
    const language = primary === 'nb' || primary === 'nn' ? 'no' : primary;
    const exact = byLower.get(language);
    if (exact) return exact;
    const regional = regionDefaults.get(language);
    if (regional) return regional;
    const prefixed = supportedLocales.find((code) => code.startsWith(`${language}-`));
    if (prefixed) return prefixed;
  }
  return 'en';
}

export type PluralMember = 'One' | 'Two' | 'Few' | 'Many' | 'Other';

const pluralRules = new Map<string, Intl.PluralRules | null>();

/** The key suffix of a plural family for a number in a locale; "zero" takes Other. */
export function pluralMember(code: string, count: number): PluralMember {
  let rules = pluralRules.get(code);
  if (rules === undefined) {
    try {
      rules = new Intl.PluralRules(code);
    } catch {
      rules = null;
    }
    pluralRules.set(code, rules);
  }
  switch (rules?.select(count)) {
    case 'one':
      return 'One';
    case 'two':
      return 'Two';
    case 'few':
      return 'Few';
    case 'many':
      return 'Many';
    default:
      return 'Other';
  }
}

/**
 * The member of a plural family (a base path such as "historyHub.dayCount")
 * for a number: the locale's member, else its Other, else zh-TW's member and
 * Other, else the fallback. Placeholders are left for the caller.
 */
export function translatePlural(code: string, basePath: string, count: number, fallback: string): string {
  const member = pluralMember(code, count);
  return (
    lookupText(code, basePath + member) ??
    lookupText(code, `${basePath}Other`) ??
    lookupText(baseLocale, basePath + member) ??
    lookupText(baseLocale, `${basePath}Other`) ??
    fallback
  );
}

/** Replaces each supplied {name} with its value's text, every occurrence; others stay. */
export function fillPlaceholders(text: string, values: Readonly<Record<string, string | number>>): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}

/**
 * Makes the inline texts of a locale ready: the phrase table for a
 * Simplified-Chinese one (whatever its code), nothing for any other.
 */
export async function prepareInlineTexts(code: string): Promise<void> {
  if (isSimplifiedChinese(code)) await loadSimplifiedPhrases();
}

export { isSimplifiedChinese, loadSimplifiedPhrases, localizeZh, zhTemplate } from './zh';
