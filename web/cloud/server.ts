// Which server the client talks to, found at run time: the server the user
// chose (kept by the host), else the local server the README starts when one
// answers on this computer (the host knows its address), else the build's
// default when it has one, else none. The publishable key comes from the
// server's own info endpoint, never from the build. A server whose certificate
// no authority vouches for is used only once the user confirmed its
// fingerprint; a changed certificate is refused until the user reviews it.

import { parseEndpointList, trimOrigin } from './endpoints';
import { initialServerState, type ServerSource, type ServerState } from './serverState';

export { initialServerState, type ServerSource, type ServerState, type ServerStatus } from './serverState';

/** What the host keeps and checks; the bridge's commands by default. */
export interface ServerHost {
  /** False where there is no host (the browser preview keeps the build's settings). */
  available(): Promise<boolean>;
  read(): Promise<{ url: string | null; fingerprint: string | null; stored: boolean; local: string }>;
  check(url: string): Promise<{
    url: string;
    certificate: { state: string; fingerprint: string | null; confirmed: string | null } | null;
    info: { name: string; version: string; anonKey: string } | null;
    problem?: 'silent' | 'foreign';
  }>;
  set(url: string | null, fingerprint: string | null, remember: boolean): Promise<void>;
  /** Calls `handler` whenever the host could not fetch a file of the server because it did not answer. */
  onUnanswered(handler: () => void): Promise<() => void>;
}

type Bridge = typeof import('../bridge');
let bridge: Promise<Bridge> | null = null;
const loadBridge = () => (bridge ??= import('../bridge'));

export const bridgeServerHost: ServerHost = {
  available: async () => (await loadBridge()).isDesktop(),
  read: async () => (await loadBridge()).readCloudServer(),
  check: async (url) => (await loadBridge()).checkCloudServer(url),
  set: async (url, fingerprint, remember) => (await loadBridge()).setCloudServer(url, fingerprint, remember),
  onUnanswered: async (handler) => (await loadBridge()).onCloudServerUnanswered(() => handler()),
};

/** The scheme through which the pages load the server's files; the host fetches them with its own client. */
export const SERVER_FILE_SCHEME = 'cloud-file';

/**
 * The address a page loads a file of the server at `origin` by: `url` on that
 * server moved onto the host's scheme (the host alone trusts the server's
 * confirmed certificate, for exactly that origin). Other addresses come back
 * unchanged.
 */
export function serverFileAddress(url: string, origin: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return url;
  }
  if (parsed.origin !== origin || parsed.username !== '' || parsed.password !== '') return url;
  return `${SERVER_FILE_SCHEME}://${parsed.host}${parsed.pathname}${parsed.search}`;
}

/** Why a typed address is refused before anything is sent. */
export type AddressProblem = 'notHttps' | 'notOrigin' | 'invalid';

const LOOPBACK_HOSTS = new Set(['127.0.0.1', '[::1]']);

/**
 * The origin of a typed server address, or the reason it is refused: https
 * only (plain http for 127.0.0.1 and ::1), and nothing but the scheme, the
 * host and a port. The host checks the same rules again.
 */
export function parseServerAddress(typed: string): { origin: string } | { problem: AddressProblem } {
  const text = typed.trim();
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return { problem: 'invalid' };
  }
  if (url.hostname === '') return { problem: 'invalid' };
  if (url.protocol !== 'https:' && !(url.protocol === 'http:' && LOOPBACK_HOSTS.has(url.hostname)))
    return { problem: 'notHttps' };
  if (url.username !== '' || url.password !== '' || url.pathname !== '/' || url.search !== '' || url.hash !== '')
    return { problem: 'notOrigin' };
  // A written "?" or "#" with nothing after it leaves no trace in the URL record.
  if (/[?#]/.test(text)) return { problem: 'notOrigin' };
  return { origin: url.origin };
}

/**
 * The relays of a server: the maker's relay list follows only the build's own
 * server. A server the user chose has no relays, since a relay of another
 * backend would receive this server's tokens.
 */
export function relayListFor(origin: string, buildUrl: string, buildRelays: string): string {
  if (origin === '' || trimOrigin(buildUrl) !== origin) return origin;
  const relays = parseEndpointList(buildRelays).filter((relay) => relay !== origin);
  return [origin, ...relays].join(',');
}

export interface ServerFound {
  state: ServerState;
  /** The publishable key, when the state is ready. */
  anonKey: string;
}

function failed(url: string, source: ServerSource, problem: 'silent' | 'foreign'): ServerFound {
  return {
    state: { ...initialServerState, status: 'unreachable', url, source, problem },
    anonKey: '',
  };
}

/** What a check of `url` means for the client; a check the host could not make counts as no answer. */
export async function examineServer(host: ServerHost, url: string, source: ServerSource): Promise<ServerFound> {
  let checked: Awaited<ReturnType<ServerHost['check']>>;
  try {
    checked = await host.check(url);
  } catch {
    return failed(url, source, 'silent');
  }
  const certificate = checked.certificate;
  if (!certificate) return failed(checked.url, source, checked.problem ?? 'silent');
  const base = {
    ...initialServerState,
    url: checked.url,
    source,
    fingerprint: certificate.fingerprint,
    confirmed: certificate.confirmed,
  };
  if (certificate.state === 'unknown') return { state: { ...base, status: 'unconfirmed' }, anonKey: '' };
  if (certificate.state === 'changed') return { state: { ...base, status: 'changed' }, anonKey: '' };
  const info = checked.info;
  if (!info || typeof info.anonKey !== 'string' || info.anonKey === '')
    return failed(checked.url, source, 'foreign');
  return {
    state: { ...base, status: 'ready', fingerprint: null, version: info.version },
    anonKey: info.anonKey,
  };
}

/** The first of the setting, the answering local server and the build's default; none without any. */
export async function findServer(host: ServerHost, buildUrl: string): Promise<ServerFound> {
  const stored = await host.read().catch(() => null);
  if (stored?.url) return examineServer(host, stored.url, 'setting');
  if (stored?.local) {
    const local = await examineServer(host, stored.local, 'local');
    if (local.state.status !== 'unreachable') return local;
  }
  const built = trimOrigin(buildUrl.trim());
  if (built !== '') {
    const parsed = parseServerAddress(built);
    if ('origin' in parsed) return examineServer(host, parsed.origin, 'build');
  }
  return { state: { ...initialServerState, status: 'none' }, anonKey: '' };
}
