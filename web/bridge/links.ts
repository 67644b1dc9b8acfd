// External pages: which addresses the interface may hand to the user's
// browser, and handing them over.

import { invokeCommand } from './commands';
import { AUTHORIZE_HOSTS, AUTHORIZE_PATH, WEB_HOST } from './hosts';
import { isDesktop } from './platform';

const URL_NOT_PERMITTED = 'This external URL is not permitted.';

/**
 * Whether the interface may hand this address to the browser. A text that is
 * not an absolute URL throws the URL parser's own error. `serverOrigin` is the
 * cloud server the user chose: its sign-in page opens too (the host checks it
 * again against the server it has on record).
 */
export function isPermittedExternalUrl(url: string, serverOrigin?: string): boolean {
  const parsed = new URL(url);
  if (parsed.username !== '' || parsed.password !== '') return false;
  if (serverOrigin && parsed.origin === serverOrigin && parsed.pathname === AUTHORIZE_PATH) return true;
  if (parsed.protocol !== 'https:') return false;
  // The parser drops the scheme's default port, so "" covers an explicit 443.
  if (parsed.port !== '') return false;
  const hostname = parsed.hostname;
  if (hostname === WEB_HOST || hostname === `www.${WEB_HOST}`) return true;
  return AUTHORIZE_HOSTS.includes(hostname) && parsed.pathname === AUTHORIZE_PATH;
}

export async function openExternal(url: string, serverOrigin?: string): Promise<void> {
  if (!isPermittedExternalUrl(url, serverOrigin)) throw new Error(URL_NOT_PERMITTED);
  if (isDesktop()) {
    await invokeCommand('open_external', { url });
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
