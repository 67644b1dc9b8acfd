// The one way to call the backend, and the endpoint choice it uses. Every
// failure comes out as a `DesktopCloudError`; an answer that arrives after the
// account changed is never handed on (the guard is checked after every wait).

import {
  AI_CONSENT_HEADER,
  DEFAULT_REQUEST_TIMEOUT_MS,
  ENDPOINT_PENALTY_MS,
  HEALTH_PROBE_TIMEOUT_MS,
  VERSION_HEADER,
  VERSION_HEADER_VALUE,
  ownerOf,
} from './config';
import { ensure, userId, type CloudCore } from './core';
import {
  endpointCandidates,
  isGatewayFailure,
  isUsableEndpoint,
  markEndpoint as setPenalty,
  pickEndpoint,
  rewriteOntoEndpoint,
} from './endpoints';
import {
  DesktopCloudError,
  cloudError,
  serverProblem,
  type CloudErrorCode,
  type StorageFailure,
} from './errors';
import { awaitServer, failWithoutServer, noticeServerTrouble } from './serverChoice';

export interface RequestOptions {
  method?: string;
  /** Sent as JSON text. */
  body?: unknown;
  /** Sent as it is (uploads); wins over `body`. */
  rawBody?: BodyInit;
  /** Extra headers; they override the defaults. */
  headers?: Record<string, string>;
  /** The caller's abort signal; its abort fails the request with `accountChanged`. */
  signal?: AbortSignal;
  /** Milliseconds per attempt. */
  timeout?: number;
  /** Authenticate with the anonymous key and skip the owner check (sign-in calls). */
  anonymous?: boolean;
  /** On an OK answer, answer the body as a blob. */
  binary?: boolean;
  /** For a GET of "/auth/v1/user": the user's token, but only the epoch is guarded. */
  identityCheck?: boolean;
}

const PASSWORD_GRANT = '/auth/v1/token?grant_type=password';
const USER_PATH = '/auth/v1/user';
const HEALTH_PATH = '/auth/v1/health';

// ---------------------------------------------------------------------------
// Endpoints

export function candidates(core: CloudCore): string[] {
  return endpointCandidates(core.config, core.mainlandChina());
}

/** The endpoint to use now; `server` when there is no https endpoint or no anonymous key. */
export function base(core: CloudCore): string {
  failWithoutServer(core);
  const origin = pickEndpoint(candidates(core), core.endpointFailedUntil, core.now());
  if (!isUsableEndpoint(origin, core.config.anonKey)) throw cloudError('server');
  return origin;
}

function baseOrUndefined(core: CloudCore): string | undefined {
  try {
    return base(core);
  } catch {
    return undefined;
  }
}

/** ok clears the origin's penalty; not ok avoids the origin for five minutes. */
export function markEndpoint(core: CloudCore, origin: string, ok: boolean): void {
  setPenalty(core.endpointFailedUntil, origin, ok, core.now(), ENDPOINT_PENALTY_MS);
}

/**
 * Asks every candidate's health path at once, once per client: any answer but
 * a gateway failure marks an origin good, a gateway failure, transport error or
 * time-out penalises it. Never fails.
 */
export function probeEndpoints(core: CloudCore): Promise<void> {
  if (core.endpointProbe) return core.endpointProbe;
  const origins = candidates(core);
  if (origins.length < 2) return Promise.resolve();
  core.endpointProbe = Promise.all(origins.map((origin) => probeOne(core, origin))).then(() => undefined);
  return core.endpointProbe;
}

async function probeOne(core: CloudCore, origin: string): Promise<void> {
  const controller = new AbortController();
  const timer = core.timers.setTimeout(() => controller.abort(), HEALTH_PROBE_TIMEOUT_MS);
  try {
    const response = await core.fetcher(origin + HEALTH_PATH, { method: 'HEAD', signal: controller.signal });
    markEndpoint(core, origin, !isGatewayFailure(response));
  } catch {
    markEndpoint(core, origin, false);
  } finally {
    core.timers.clearTimeout(timer);
  }
}

/** A URL stored while another endpoint was in use, moved onto the endpoint in use now. */
export function reachableUrl(core: CloudCore, url: string): string {
  const current = baseOrUndefined(core);
  return current === undefined ? url : rewriteOntoEndpoint(url, core.config, current);
}

// ---------------------------------------------------------------------------
// The request

function pathOf(path: string): string {
  const query = path.indexOf('?');
  return query < 0 ? path : path.slice(0, query);
}

function hasConsentHeader(headers: Record<string, string> | undefined): boolean {
  if (!headers) return false;
  const wanted = AI_CONSENT_HEADER.toLowerCase();
  return Object.keys(headers).some((name) => name.toLowerCase() === wanted && headers[name] === '1');
}

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

function text(value: unknown): string {
  return typeof value === 'string' || typeof value === 'number' ? String(value) : '';
}

function firstText(value: unknown, keys: readonly string[]): string {
  for (const key of keys) {
    const found = member(value, key);
    if (typeof found === 'string' || typeof found === 'number') return String(found);
  }
  return '';
}

function isEmailChange(method: string, path: string, body: unknown): boolean {
  return method === 'PUT' && pathOf(path) === USER_PATH && member(body, 'email') !== undefined;
}

/** The code of a non-OK answer whose body was JSON. */
export function httpFailureCode(
  status: number,
  method: string,
  path: string,
  sent: unknown,
  answer: unknown,
): CloudErrorCode {
  const code = firstText(answer, ['error_code', 'code']);
  if (isEmailChange(method, path, sent)) {
    if (status === 429) return 'rateLimit';
    if (code === 'email_exists' || code === 'user_already_exists') return 'emailTaken';
  }
  if (status === 401) return 'auth';
  if (status === 400 && code === 'invalid_credentials' && method === 'POST' && path === PASSWORD_GRANT)
    return 'auth';
  if (status === 409) return 'conflict';
  if (status === 400 || status === 422) return 'invalid';
  return 'server';
}

function storageFailure(answer: unknown): StorageFailure {
  return {
    statusCode: text(member(answer, 'statusCode')),
    error: text(member(answer, 'error')),
    message: text(member(answer, 'message')),
  };
}

function parseJson(body: string): { ok: true; value: unknown } | { ok: false } {
  if (body === '') return { ok: true, value: null };
  try {
    return { ok: true, value: JSON.parse(body) as unknown };
  } catch {
    return { ok: false };
  }
}

/** Calls the backend at `path` (query included); answers the parsed JSON, null for an empty body, or the blob. */
export async function request<T = unknown>(
  core: CloudCore,
  path: string,
  options: RequestOptions = {},
): Promise<T> {
  // A server being looked up is waited for; the request then belongs to the epoch after it.
  if (core.serverHost) await awaitServer(core);
  const method = (options.method ?? 'GET').toUpperCase();
  const anonymous = options.anonymous === true;
  const identityCheck =
    !anonymous && options.identityCheck === true && method === 'GET' && path === USER_PATH;

  // 1. The epoch and owner this request belongs to.
  const epoch = core.epoch;
  const owner = anonymous || identityCheck ? undefined : ownerOf(core.session?.user.id ?? '');
  const guard = () => ensure(core, epoch, owner);
  if (!anonymous) guard();

  // 2. The request's controller, aborted by the caller's signal and by `cancelRequests`.
  const controller = new AbortController();
  const callerSignal = options.signal;
  const onCallerAbort = () => controller.abort();
  if (callerSignal?.aborted) controller.abort();
  else callerSignal?.addEventListener('abort', onCallerAbort);
  core.controllers.add(controller);
  if (hasConsentHeader(options.headers)) core.aiControllers.add(controller);

  // 3. Only reads of the authentication service and the password grant may move to another endpoint.
  const sendsJson = options.rawBody === undefined && options.body !== undefined;
  const mayFailOver =
    (method === 'GET' && path.startsWith('/auth/v1/')) ||
    (method === 'POST' && path === PASSWORD_GRANT && sendsJson);
  const tried = new Set<string>();
  let lastOrigin: string | undefined;
  let timedOut = false;
  let timer: unknown;
  let detachAttempt = () => {};
  const stopAttempt = () => {
    core.timers.clearTimeout(timer);
    timer = undefined;
    detachAttempt();
    detachAttempt = () => {};
  };
  const untriedBase = (): boolean => {
    const next = baseOrUndefined(core);
    return mayFailOver && next !== undefined && !tried.has(next);
  };

  try {
    // 4. The bearer token.
    const token = anonymous ? core.config.anonKey : await core.hooks.token(core);
    guard();
    if (core.consentRevoked.has(controller)) throw cloudError('consent');

    const headers = new Headers({
      apikey: core.config.anonKey,
      Authorization: `Bearer ${token}`,
      'Content-Type': 'application/json',
      [VERSION_HEADER]: VERSION_HEADER_VALUE,
    });
    for (const [name, value] of Object.entries(options.headers ?? {})) headers.set(name, value);
    const body = options.rawBody ?? (options.body === undefined ? undefined : JSON.stringify(options.body));

    for (;;) {
      // 5. One attempt, on a fresh controller and timer.
      const origin = base(core);
      tried.add(origin);
      lastOrigin = origin;
      const attempt = new AbortController();
      const onRequestAbort = () => attempt.abort();
      if (controller.signal.aborted) attempt.abort();
      else controller.signal.addEventListener('abort', onRequestAbort);
      detachAttempt = () => controller.signal.removeEventListener('abort', onRequestAbort);
      timedOut = false;
      timer = core.timers.setTimeout(() => {
        timedOut = true;
        attempt.abort();
      }, options.timeout ?? DEFAULT_REQUEST_TIMEOUT_MS);

      let response: Response;
      let answer = '';
      try {
        response = await core.fetcher(origin + path, { method, headers, body, signal: attempt.signal });
        if (!(response.ok && options.binary)) answer = await response.text();
      } catch (error) {
        // 6. The transport failed: a changed account wins over everything else.
        stopAttempt();
        guard();
        if (!controller.signal.aborted && !core.consentRevoked.has(controller)) {
          markEndpoint(core, origin, false);
          if (untriedBase()) continue;
        }
        throw error;
      }

      // 7. An answer.
      guard();
      const gateway = isGatewayFailure(response);
      markEndpoint(core, origin, !gateway);
      if (gateway && untriedBase()) {
        stopAttempt();
        continue;
      }

      // 8. A binary answer.
      if (response.ok && options.binary) {
        const blob = await response.blob();
        guard();
        return blob as T;
      }

      // 9. A JSON answer, or the failure it reports.
      const parsed = parseJson(answer);
      if (!parsed.ok) throw cloudError(response.ok ? 'format' : 'server', response.status);
      if (response.ok) return parsed.value as T;
      const code = httpFailureCode(response.status, method, path, options.body, parsed.value);
      const storage = path.startsWith('/storage/v1/') ? storageFailure(parsed.value) : undefined;
      throw cloudError(code, response.status, storage);
    }
  } catch (error) {
    // 10. Every failure: the guard first, then what ended the attempt.
    guard();
    if (error instanceof DesktopCloudError) throw error;
    if (core.consentRevoked.has(controller)) throw cloudError('consent');
    const callerAborted = callerSignal?.aborted === true;
    if (!callerAborted && lastOrigin !== undefined) markEndpoint(core, lastOrigin, false);
    if (callerAborted) throw cloudError('accountChanged');
    // A server found at run time that gave no answer is looked at again: a certificate other than
    // the confirmed one, or a server that stopped, is then said as such rather than as the network.
    const problem = await noticeServerTrouble(core);
    guard();
    if (problem) throw serverProblem(problem);
    if (controller.signal.aborted || timedOut) throw cloudError('timeout');
    throw cloudError('network');
  } finally {
    // 11. Leave nothing behind.
    stopAttempt();
    callerSignal?.removeEventListener('abort', onCallerAbort);
    core.controllers.delete(controller);
    core.aiControllers.delete(controller);
  }
}

/** A remote procedure of the signed-in user. */
export async function rpc<T = unknown>(core: CloudCore, name: string, body: unknown): Promise<T> {
  userId(core);
  return request<T>(core, '/rest/v1/rpc/' + encodeURIComponent(name), { method: 'POST', body });
}
