// The registry of locale dictionaries. Every code gets its own module so the
// build emits one chunk per locale (assets/<code>-<hash>.js) that is fetched
// only when that locale is first needed. Codes that share one content (the
// English variants, Spanish, French, and the Traditional Chinese regions)
// re-export a single module, so each text is written once.
//
// Adding a key: add it to zh-TW.ts first (the base and fallback), then to every
// other content module (en, zh-CN, and each language file). `tsc -b` refuses a
// module that lacks the key or has one too many, and locales.test.ts checks that
// every text keeps exactly the placeholders of the zh-TW text and that plural
// families stay complete. Inline Chinese texts that are not dictionary keys go
// through the Simplified phrase table instead (see tools/i18n-zh-phrases.mjs).

export type DictionaryValue = string | readonly string[] | Dictionary;
export interface Dictionary {
  readonly [key: string]: DictionaryValue;
}

export type LocaleLoader = () => Promise<Dictionary>;

/** The 53 supported codes and their loaders. */
export const localeLoaders: ReadonlyMap<string, LocaleLoader> = new Map<string, LocaleLoader>([
  ['ar', () => import('./ar').then((m) => m.default)],
  ['bn', () => import('./bn').then((m) => m.default)],
  ['ca', () => import('./ca').then((m) => m.default)],
  ['cs', () => import('./cs').then((m) => m.default)],
  ['da', () => import('./da').then((m) => m.default)],
  ['de', () => import('./de').then((m) => m.default)],
  ['el', () => import('./el').then((m) => m.default)],
  ['en-AU', () => import('./en-AU').then((m) => m.default)],
  ['en-CA', () => import('./en-CA').then((m) => m.default)],
  ['en-GB', () => import('./en-GB').then((m) => m.default)],
  ['en-US', () => import('./en-US').then((m) => m.default)],
  ['en', () => import('./en').then((m) => m.default)],
  ['es-ES', () => import('./es-ES').then((m) => m.default)],
  ['es-MX', () => import('./es-MX').then((m) => m.default)],
  ['fi', () => import('./fi').then((m) => m.default)],
  ['fr-CA', () => import('./fr-CA').then((m) => m.default)],
  ['fr-FR', () => import('./fr-FR').then((m) => m.default)],
  ['gu', () => import('./gu').then((m) => m.default)],
  ['he', () => import('./he').then((m) => m.default)],
  ['hi', () => import('./hi').then((m) => m.default)],
  ['hr', () => import('./hr').then((m) => m.default)],
  ['hu', () => import('./hu').then((m) => m.default)],
  ['id', () => import('./id').then((m) => m.default)],
  ['it', () => import('./it').then((m) => m.default)],
  ['ja', () => import('./ja').then((m) => m.default)],
  ['kn', () => import('./kn').then((m) => m.default)],
  ['ko', () => import('./ko').then((m) => m.default)],
  ['ml', () => import('./ml').then((m) => m.default)],
  ['mr', () => import('./mr').then((m) => m.default)],
  ['ms', () => import('./ms').then((m) => m.default)],
  ['nl', () => import('./nl').then((m) => m.default)],
  ['no', () => import('./no').then((m) => m.default)],
  ['or', () => import('./or').then((m) => m.default)],
  ['pa', () => import('./pa').then((m) => m.default)],
  ['pl', () => import('./pl').then((m) => m.default)],
  ['pt-BR', () => import('./pt-BR').then((m) => m.default)],
  ['pt-PT', () => import('./pt-PT').then((m) => m.default)],
  ['ro', () => import('./ro').then((m) => m.default)],
  ['ru', () => import('./ru').then((m) => m.default)],
  ['sk', () => import('./sk').then((m) => m.default)],
  ['sl', () => import('./sl').then((m) => m.default)],
  ['sv', () => import('./sv').then((m) => m.default)],
  ['ta', () => import('./ta').then((m) => m.default)],
  ['te', () => import('./te').then((m) => m.default)],
  ['th', () => import('./th').then((m) => m.default)],
  ['tr', () => import('./tr').then((m) => m.default)],
  ['uk', () => import('./uk').then((m) => m.default)],
  ['ur', () => import('./ur').then((m) => m.default)],
  ['vi', () => import('./vi').then((m) => m.default)],
  ['zh-CN', () => import('./zh-CN').then((m) => m.default)],
  ['zh-HK', () => import('./zh-HK').then((m) => m.default)],
  ['zh-MO', () => import('./zh-MO').then((m) => m.default)],
  ['zh-TW', () => import('./zh-TW').then((m) => m.default)],
]);
