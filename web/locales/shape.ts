import type zhTW from './zh-TW';

type Widen<T> = T extends string
  ? string
  : T extends readonly string[]
    ? readonly string[]
    : { readonly [K in keyof T]: Widen<T[K]> };

/**
 * The shape every dictionary must have: exactly the paths of the zh-TW base,
 * with any text in place of the Traditional Chinese one. Typing a locale module
 * with it makes a missing or misspelt key a compile error.
 */
export type LocaleDictionary = Widen<typeof zhTW>;
