// The Intl objects the interface formats and sorts with, made once per locale
// and options and kept.
//
// Each new Intl object holds a formatter of the engine's locale library: a date
// format costs about 170 KB outside the script heap, which the collector does
// not see, so a page that made one per label (a year heatmap's 365 days, a
// list's rows) grew the web process by tens of megabytes a visit, given back
// only under memory pressure. Kept here, a label costs a lookup.
//
// A locale the engine refuses falls back to English with the same options, as
// most callers want; with `exact`, the engine's error is thrown instead, for the
// callers with a fallback of their own. Invalid options always throw.
//
// A date format without a time zone of its own takes the zone in force when it
// is made, so it is kept per zone (the offsets of the year's two halves tell
// zones apart well enough for formatting) and a change of the system's zone
// takes effect at the next label.

const LIMIT = 128;

// No locale (undefined) is the engine's default one.
type Locale = string | undefined;
export type Fallback = 'english' | 'exact';

function cached<T>(
  cache: Map<string, T>,
  key: string,
  locale: Locale,
  fallback: Fallback,
  make: (locale: Locale) => T,
): T {
  let made = cache.get(key);
  if (made !== undefined) return made;
  try {
    made = make(locale);
  } catch (error) {
    if (fallback === 'exact' || !(error instanceof RangeError) || locale === undefined || locale === 'en')
      throw error;
    made = make('en');
  }
  // Bounded: the oldest goes first (a handful of locales and options are in use at a time).
  if (cache.size >= LIMIT) cache.delete(cache.keys().next().value!);
  cache.set(key, made);
  return made;
}

const keyOf = (locale: Locale, options: object | undefined, fallback: Fallback) =>
  `${locale ?? ''}\u0000${fallback}\u0000${options === undefined ? '' : JSON.stringify(options)}`;

/** The device zone, told apart by its offsets from UTC in winter and in summer. */
export function zoneKey(): string {
  return `${new Date(2026, 0, 1).getTimezoneOffset()}/${new Date(2026, 6, 1).getTimezoneOffset()}`;
}

const dateTimeFormats = new Map<string, Intl.DateTimeFormat>();
const numberFormats = new Map<string, Intl.NumberFormat>();
const collators = new Map<string, Intl.Collator>();
const relativeTimeFormats = new Map<string, Intl.RelativeTimeFormat>();
const displayNamesByLocale = new Map<string, Intl.DisplayNames>();

export function dateTimeFormat(
  locale: Locale,
  options?: Intl.DateTimeFormatOptions,
  fallback: Fallback = 'english',
): Intl.DateTimeFormat {
  const zone = options?.timeZone === undefined ? zoneKey() : '';
  return cached(
    dateTimeFormats,
    `${zone}\u0000${keyOf(locale, options, fallback)}`,
    locale,
    fallback,
    (tag) => new Intl.DateTimeFormat(tag, options),
  );
}

export function numberFormat(
  locale: Locale,
  options?: Intl.NumberFormatOptions,
  fallback: Fallback = 'english',
): Intl.NumberFormat {
  return cached(
    numberFormats,
    keyOf(locale, options, fallback),
    locale,
    fallback,
    (tag) => new Intl.NumberFormat(tag, options),
  );
}

export function collator(locale: Locale, options?: Intl.CollatorOptions): Intl.Collator {
  return cached(
    collators,
    keyOf(locale, options, 'english'),
    locale,
    'english',
    (tag) => new Intl.Collator(tag, options),
  );
}

export function relativeTimeFormat(
  locale: Locale,
  options?: Intl.RelativeTimeFormatOptions,
): Intl.RelativeTimeFormat {
  return cached(
    relativeTimeFormats,
    keyOf(locale, options, 'english'),
    locale,
    'english',
    (tag) => new Intl.RelativeTimeFormat(tag, options),
  );
}

/** Names in the locale's language; a locale the engine refuses throws (the callers show the code). */
export function displayNames(locale: string, options: Intl.DisplayNamesOptions): Intl.DisplayNames {
  return cached(
    displayNamesByLocale,
    keyOf(locale, options, 'exact'),
    locale,
    'exact',
    (tag) => new Intl.DisplayNames(tag === undefined ? [] : [tag], options),
  );
}
