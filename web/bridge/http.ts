// The page's fetch for outside addresses. Inside the desktop host, requests
// leave through the host's HTTP plugin (no browser CORS in the way; the host
// lets through only the addresses of its allow list); in a plain browser the
// browser's own fetch is used.
//
// The host's five commands, as this client uses them:
//   "plugin:http|fetch"             {clientConfig: ClientConfig} -> request id
//   "plugin:http|fetch_send"        {rid: request id} -> ResponseHead (once the final head arrived)
//   "plugin:http|fetch_read_body"   {rid: body id} -> BodyPiece (the next piece, or done)
//   "plugin:http|fetch_cancel"      {rid: request id} -> null (stops a request before its head)
//   "plugin:http|fetch_cancel_body" {rid: body id} -> null (stops a body and frees it)
// A refused or failed request rejects with one text; this client turns it
// into the TypeError a browser's fetch throws for a network failure.

import { invokeHost } from './commands';
import { isDesktop } from './platform';

export interface ClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  /** the request body in base64, or null */
  data: string | null;
  redirect: 'follow' | 'error' | 'manual';
  /** the body fails once more than this many bytes arrived */
  maxResponseBytes?: number;
  /** milliseconds to wait for a connection */
  connectTimeout?: number;
}

export interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  redirected: boolean;
  headers: [string, string][];
  /** the body's id for fetch_read_body and fetch_cancel_body */
  rid: number;
}

export interface BodyPiece {
  /** base64 of the next bytes; empty at the end */
  data: string;
  done: boolean;
}

export interface HostRequestInit extends RequestInit {
  maxResponseBytes?: number;
  connectTimeout?: number;
}

export type HostInvoke = <T>(command: `plugin:http|${string}`, args: Record<string, unknown>) => Promise<T>;
export type HostFetch = (input: RequestInfo | URL, init?: HostRequestInit) => Promise<Response>;

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

function networkError(error: unknown): TypeError {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
  return new TypeError(text);
}

function ignore(): void {
  // a cancellation that fails has nothing left to stop
}

function buildHeaders(pairs: [string, string][]): Headers {
  const headers = new Headers();
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value);
    } catch {
      // a header the page's Headers cannot hold is left out, as a browser does
    }
  }
  return headers;
}

/** A fetch over the given host invoke; see the commands above. */
export function createHostFetch(invoke: HostInvoke): HostFetch {
  return async function hostFetch(input, init) {
    const request = new Request(input, init);
    const signal = init?.signal ?? request.signal;
    if (signal.aborted) throw abortReason(signal);

    const body = request.body === null ? null : new Uint8Array(await request.arrayBuffer());
    const clientConfig: ClientConfig = {
      method: request.method,
      url: request.url,
      headers: [...request.headers],
      data: body === null ? null : bytesToBase64(body),
      redirect: request.redirect,
    };
    if (init?.maxResponseBytes !== undefined) clientConfig.maxResponseBytes = init.maxResponseBytes;
    if (init?.connectTimeout !== undefined) clientConfig.connectTimeout = init.connectTimeout;

    let rid: number;
    try {
      rid = await invoke<number>('plugin:http|fetch', { clientConfig });
    } catch (error) {
      throw networkError(error);
    }

    // Until the head arrives an abort stops the request itself.
    let onAbort: () => void = ignore;
    const aborted = new Promise<never>((_, reject) => {
      onAbort = () => {
        invoke('plugin:http|fetch_cancel', { rid }).catch(ignore);
        reject(abortReason(signal));
      };
    });
    aborted.catch(ignore);
    if (signal.aborted) onAbort();
    signal.addEventListener('abort', onAbort, { once: true });

    let head: ResponseHead;
    try {
      head = await Promise.race([invoke<ResponseHead>('plugin:http|fetch_send', { rid }), aborted]);
    } catch (error) {
      if (signal.aborted) throw abortReason(signal);
      throw networkError(error);
    } finally {
      signal.removeEventListener('abort', onAbort);
    }

    const bodyRid = head.rid;
    const cancelBody = () => invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(ignore);
    let stream: ReadableStream<Uint8Array<ArrayBuffer>> | null = null;

    if (NULL_BODY_STATUSES.has(head.status)) {
      void cancelBody();
    } else {
      let finished = false;
      let abortBody: () => void = ignore;
      stream = new ReadableStream<Uint8Array<ArrayBuffer>>({
        start(controller) {
          abortBody = () => {
            if (finished) return;
            finished = true;
            void cancelBody();
            controller.error(abortReason(signal));
          };
          if (signal.aborted) abortBody();
          else signal.addEventListener('abort', abortBody, { once: true });
        },
        async pull(controller) {
          let piece: BodyPiece;
          try {
            piece = await invoke<BodyPiece>('plugin:http|fetch_read_body', { rid: bodyRid });
          } catch (error) {
            if (finished) return;
            finished = true;
            signal.removeEventListener('abort', abortBody);
            controller.error(networkError(error));
            return;
          }
          if (finished) return;
          if (piece.done) {
            finished = true;
            signal.removeEventListener('abort', abortBody);
            controller.close();
          } else if (piece.data !== '') {
            controller.enqueue(base64ToBytes(piece.data));
          }
        },
        cancel() {
          if (finished) return;
          finished = true;
          signal.removeEventListener('abort', abortBody);
          void cancelBody();
        },
      });
    }

    let statusText = head.statusText;
    if (!/^[\t !-~\u0080-\u00ff]*$/.test(statusText)) statusText = '';
    const response = new Response(stream, {
      status: head.status,
      statusText,
      headers: buildHeaders(head.headers),
    });
    Object.defineProperty(response, 'url', { value: head.url });
    Object.defineProperty(response, 'redirected', { value: head.redirected });
    return response;
  };
}

const throughHost = createHostFetch(invokeHost);

/**
 * fetch for outside addresses: through the desktop host when the page runs in
 * it, else the browser's own fetch. Besides the usual options it takes
 * `maxResponseBytes` (the body fails beyond it) and `connectTimeout` (ms),
 * which only the host honours.
 */
export function httpFetch(input: RequestInfo | URL, init?: HostRequestInit): Promise<Response> {
  if (isDesktop()) return throughHost(input, init);
  return fetch(input, init);
}
