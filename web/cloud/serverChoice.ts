// The client's side of the run-time server: finding it at start-up, the
// member the account page uses to choose another one, and the confirmation of
// a certificate the user compared with the one the server printed. Changing
// the server signs the user out of the old one; the data on this computer
// stays under its owner.

import { publish, type CloudCore } from './core';
import { serverProblem, type ServerProblem } from './errors';
import {
  examineServer,
  findServer,
  initialServerState,
  parseServerAddress,
  relayListFor,
  serverFileAddress,
  type AddressProblem,
  type ServerFound,
  type ServerState,
} from './server';
import { logout } from './signIn';
import { retryRestore, signedOutNotice, storedSessionUser } from './session';

/** A typed address the page refuses before asking the host. */
export class ServerAddressError extends Error {
  override readonly name = 'ServerAddressError';
  constructor(readonly problem: AddressProblem) {
    super(problem);
  }
}

export function serverState(core: CloudCore): ServerState | null {
  return core.serverHost ? (core.state.server ?? initialServerState) : null;
}

/** What keeps requests from being sent, or nothing when the server is usable (or fixed). */
export function serverProblemOf(core: CloudCore): ServerProblem | null {
  const state = serverState(core);
  if (!state || state.status === 'ready') return null;
  if (state.status === 'resolving') return 'unreachable';
  return state.status;
}

export function failWithoutServer(core: CloudCore): void {
  const problem = serverProblemOf(core);
  if (problem) throw serverProblem(problem);
}

async function applyFound(core: CloudCore, found: ServerFound): Promise<void> {
  const state = found.state;
  if (state.status === 'ready' && state.url !== null && state.source !== 'setting') {
    // A default joins the host's allow list for this run only; the setting stays unset.
    await core.serverHost!.set(state.url, null, false);
  }
  const url = state.status === 'ready' && state.url !== null ? state.url : '';
  core.config = {
    ...core.config,
    url,
    anonKey: state.status === 'ready' ? found.anonKey : '',
    chinaUrl: relayListFor(url, core.buildConfig.url, core.buildConfig.chinaUrl),
  };
  core.endpointFailedUntil.clear();
  core.endpointProbe = null;
  publish(core, { server: state });
}

/** No server to use was found: none is set up, or the one there is does not answer. */
function missing(state: ServerState | undefined): boolean {
  return state?.status === 'none' || state?.status === 'unreachable';
}

/**
 * Finds the server (single flight); a client without a host keeps its fixed
 * settings. A server found after none was is marked as found, so the card can
 * say so.
 */
export function lookUpServer(core: CloudCore): Promise<void> {
  if (!core.serverHost) return Promise.resolve();
  core.serverLookup ??= (async () => {
    const host = core.serverHost!;
    if (!(await host.available().catch(() => false))) {
      core.serverHost = null;
      return;
    }
    const wasMissing = missing(core.state.server);
    if (!core.state.server) publish(core, { server: initialServerState });
    try {
      const found = await findServer(host, core.buildConfig.url);
      await applyFound(core, { ...found, state: { ...found.state, found: wasMissing && !missing(found.state) } });
    } catch {
      publish(core, { server: { ...initialServerState, status: 'unreachable', problem: 'silent' } });
    }
  })().finally(() => {
    core.serverLookup = null;
  });
  return core.serverLookup;
}

/** Before a request: wait for a running lookup, and look again for a server that did not answer. */
export async function awaitServer(core: CloudCore): Promise<void> {
  if (core.serverLookup) return core.serverLookup;
  if (core.serverHost && core.state.server?.status === 'unreachable') return lookUpServer(core);
}

/**
 * While no server is found, looks again (the scheduler calls this every
 * minute and when the window comes back). A server that is set up and
 * answered stays as it is: its own requests tell when that changes.
 */
export function lookForMissingServer(core: CloudCore): Promise<void> {
  return missing(core.state.server) ? lookUpServer(core) : Promise.resolve();
}

/**
 * After a request or a picture of the server got no answer: looks at the
 * server again, so that a certificate other than the confirmed one, or a
 * server that stopped, is shown at once (and by name) instead of a network
 * failure. Answers what keeps requests from being sent now, if anything.
 */
export async function noticeServerTrouble(core: CloudCore): Promise<ServerProblem | null> {
  if (!core.serverHost) return null;
  await lookUpServer(core);
  return serverProblemOf(core);
}

/**
 * The address a page shows a picture of the server by: on the server in use,
 * the host's own scheme (see `serverFileAddress`); anything else unchanged.
 */
export function pictureUrl(core: CloudCore, url: string): string {
  const state = core.serverHost ? core.state.server : undefined;
  if (state?.status !== 'ready' || state.url === null) return url;
  return serverFileAddress(url, state.url);
}

/**
 * Makes a typed address the server: refused addresses throw a
 * `ServerAddressError` and a server that does not answer leaves everything as
 * it was (its state answers the sentence). Another server than the current one
 * signs the user out of the current one first.
 */
export async function chooseServer(core: CloudCore, typed: string): Promise<ServerState> {
  const host = core.serverHost;
  if (!host) throw serverProblem('none');
  const parsed = parseServerAddress(typed);
  if ('problem' in parsed) throw new ServerAddressError(parsed.problem);
  await core.serverLookup;
  const found = await examineServer(host, parsed.origin, 'setting');
  if (found.state.status === 'unreachable') return found.state;
  const current = core.state.server?.url ?? null;
  if (current !== found.state.url) {
    // Signed in, or about to be once the old server answers again: that account is signed out.
    // Without one, what an earlier change said stays until the user signs in.
    const user = core.state.user ?? (core.restorePending ? await storedSessionUser(core) : null);
    const notice = user ? signedOutNotice('serverChanged', user) : (core.state.signedOut ?? null);
    await logout(core);
    publish(core, { signedOut: notice });
  }
  await host.set(parsed.origin, null, true);
  await applyFound(core, found);
  return found.state;
}

/**
 * Trusts the certificate the server shows now, after the user compared its
 * fingerprint with the one the server printed at its start.
 */
export async function confirmServerCertificate(core: CloudCore, fingerprint: string): Promise<ServerState> {
  const host = core.serverHost;
  const state = core.state.server;
  if (!host || !state || state.url === null || state.fingerprint !== fingerprint) throw serverProblem('unconfirmed');
  await host.set(state.url, fingerprint, true);
  const found = await examineServer(host, state.url, 'setting');
  await applyFound(core, found);
  // A session kept from an earlier start can be restored now that the server is usable.
  if (found.state.status === 'ready' && core.restorePending) await retryRestore(core);
  return found.state;
}
