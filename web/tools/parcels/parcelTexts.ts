// The parcels page's words: dictionary texts by key with their English
// fallbacks and their placeholders filled.

import { fillPlaceholders, translate } from '../../i18n';

/** The locale's text of a dictionary key, with its placeholders filled. */
export function parcelText(
  locale: string,
  key: string,
  fallback: string,
  values: Readonly<Record<string, string | number>> = {},
): string {
  return fillPlaceholders(translate(locale, key, fallback), values);
}
