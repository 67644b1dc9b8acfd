// External pages: which addresses the interface may hand to the user's
// browser, and handing them over.

import { invokeCommand } from './commands';
import { AUTHORIZE_HOSTS, AUTHORIZE_PATH, WEB_HOST } from './hosts';
import { isDesktop } from './platform';

const URL_NOT_PERMITTED = 'This external URL is not permitted.';

/**
 * Whether the interface may hand this address to the browser. A text that is
 * not an absolute URL throws the URL parser's own error.
 */
export function isPermittedExternalUrl(url: string): boolean {
  const parsed = new URL(url);
  if (parsed.protocol !== 'https:') return false;
  if (parsed.username !== '' || parsed.password !== '') return false;
  // The parser drops the scheme's default port, so "" covers an explicit 443.
  if (parsed.port !== '') return false;
  const hostname = parsed.hostname;
  if (hostname === WEB_HOST || hostname === `www.${WEB_HOST}`) return true;
  return AUTHORIZE_HOSTS.includes(hostname) && parsed.pathname === AUTHORIZE_PATH;
}

export async function openExternal(url: string): Promise<void> {
  if (!isPermittedExternalUrl(url)) throw new Error(URL_NOT_PERMITTED);
  if (isDesktop()) {
    await invokeCommand('open_external', { url });
    return;
  }
  window.open(url, '_blank', 'noopener,noreferrer');
}
