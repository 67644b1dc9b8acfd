// The cloud texts in the languages beyond Chinese and English: the error
// sentences, this platform's voice-input note and the copy rows. Each language
// is a module of its own, fetched the first time a page shows that language,
// so the window's first chunk carries none of them. A language's texts are
// absent until it has loaded (they show in English, as the built-in table
// gives them); the pages that show them wait through `useCloudTextsLocale`.

import type { LanguageTexts } from './rows/types';

export type { CopyRows, LanguageTexts as CloudTranslation } from './rows/types';

type Loader = () => Promise<{ default: LanguageTexts }>;

const loaders: ReadonlyMap<string, Loader> = new Map<string, Loader>([
  ['ar', () => import('./rows/ar')],
  ['bn', () => import('./rows/bn')],
  ['ca', () => import('./rows/ca')],
  ['cs', () => import('./rows/cs')],
  ['da', () => import('./rows/da')],
  ['de', () => import('./rows/de')],
  ['el', () => import('./rows/el')],
  ['es', () => import('./rows/es')],
  ['fi', () => import('./rows/fi')],
  ['fr', () => import('./rows/fr')],
  ['gu', () => import('./rows/gu')],
  ['he', () => import('./rows/he')],
  ['hi', () => import('./rows/hi')],
  ['hr', () => import('./rows/hr')],
  ['hu', () => import('./rows/hu')],
  ['id', () => import('./rows/id')],
  ['it', () => import('./rows/it')],
  ['ja', () => import('./rows/ja')],
  ['kn', () => import('./rows/kn')],
  ['ko', () => import('./rows/ko')],
  ['ml', () => import('./rows/ml')],
  ['mr', () => import('./rows/mr')],
  ['ms', () => import('./rows/ms')],
  ['nl', () => import('./rows/nl')],
  ['no', () => import('./rows/no')],
  ['or', () => import('./rows/or')],
  ['pa', () => import('./rows/pa')],
  ['pl', () => import('./rows/pl')],
  ['pt-BR', () => import('./rows/ptBR')],
  ['pt-PT', () => import('./rows/ptPT')],
  ['ro', () => import('./rows/ro')],
  ['ru', () => import('./rows/ru')],
  ['sk', () => import('./rows/sk')],
  ['sl', () => import('./rows/sl')],
  ['sv', () => import('./rows/sv')],
  ['ta', () => import('./rows/ta')],
  ['te', () => import('./rows/te')],
  ['th', () => import('./rows/th')],
  ['tr', () => import('./rows/tr')],
  ['uk', () => import('./rows/uk')],
  ['ur', () => import('./rows/ur')],
  ['vi', () => import('./rows/vi')],
]);

const loaded = new Map<string, LanguageTexts | null>();
const pending = new Map<string, Promise<void>>();
const listeners = new Set<() => void>();
let version = 0;

/** The codes that have their own cloud texts. */
export const translatedLanguages: readonly string[] = [...loaders.keys()];

/** The code whose texts a locale shows: its own code first, then its language (fr-CA takes fr); none for Chinese and English. */
export function translationCode(locale: string): string | undefined {
  if (loaders.has(locale)) return locale;
  const language = locale.split(/[-_]/)[0].toLowerCase();
  if (loaders.has(language)) return language;
  return language === 'pt' ? 'pt-BR' : undefined;
}

/** The loaded cloud texts for a locale; undefined before they have loaded and for Chinese and English. */
export function translationFor(locale: string): LanguageTexts | undefined {
  const code = translationCode(locale);
  return code === undefined ? undefined : (loaded.get(code) ?? undefined);
}

/** Whether a locale's cloud texts are settled: loaded, failed to load, or built in. */
export function cloudTextsReady(locale: string): boolean {
  const code = translationCode(locale);
  return code === undefined || loaded.has(code);
}

/** Loads a locale's cloud texts once; resolves when they are settled and never rejects. */
export function loadCloudTexts(locale: string): Promise<void> {
  const code = translationCode(locale);
  const loader = code === undefined ? undefined : loaders.get(code);
  if (code === undefined || loader === undefined || loaded.has(code)) return Promise.resolve();
  const existing = pending.get(code);
  if (existing) return existing;
  const promise = loader()
    .then(
      (module) => {
        loaded.set(code, module.default);
      },
      (error: unknown) => {
        // A missing chunk leaves the English texts in place until the interface reloads.
        console.error(`cloud texts for ${code} did not load`, error);
        loaded.set(code, null);
      },
    )
    .then(() => {
      pending.delete(code);
      version += 1;
      for (const listener of [...listeners]) listener();
    });
  pending.set(code, promise);
  return promise;
}

/** Calls the listener whenever a language's texts have settled. */
export function subscribeCloudTexts(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Grows by one each time a language's texts settle. */
export function cloudTextsVersion(): number {
  return version;
}
