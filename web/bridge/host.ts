// The page's host object and the answer of calls that need one where there is
// none. Only the bridge's own modules import this file.

import type { QuilloraHostShim } from './hostShim';

/** What a call that needs the host answers where there is none. */
export const HOST_UNAVAILABLE = 'unavailable';

export function host(): QuilloraHostShim | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUILLORA_HOST__;
}
