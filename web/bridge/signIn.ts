// Signing in through the user's browser (a loopback listener in the host)
// and the macOS re-authorisation.

import { invokeCommand, listen, type UnlistenFn } from './commands';
import { HOST_UNAVAILABLE } from './host';
import type { HostEvent } from './hostShim';
import { isDesktop, isMacPlatform } from './platform';

const BROWSER_LOGIN = 'Browser login requires the installed desktop application.';

export async function startOAuthLoopback(): Promise<{ redirectUri: string }> {
  if (!isDesktop()) throw new Error(BROWSER_LOGIN);
  return invokeCommand<{ redirectUri: string }>('start_oauth_loopback');
}

export async function cancelOAuthLoopback(): Promise<void> {
  if (!isDesktop()) return;
  await invokeCommand('cancel_oauth_loopback');
}

/** The handler receives the full callback URL text. */
export function onOAuthCallback(handler: (url: string) => void): Promise<UnlistenFn> {
  return listen<string>('desktop-oauth-callback', (event) => handler(event.payload));
}

export function onOAuthTimeout(handler: (event: HostEvent<null>) => void): Promise<UnlistenFn> {
  return listen<null>('desktop-oauth-timeout', handler);
}

/** Rejects with the plain text "unavailable", without asking the host, outside a macOS host. */
export async function reauthorizeApple(): Promise<unknown> {
  if (!isDesktop() || !isMacPlatform()) throw HOST_UNAVAILABLE;
  return invokeCommand('apple_reauthorize');
}
