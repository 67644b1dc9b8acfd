// A small JSON document from the download site, read with strict limits.

import { hostFetch } from '../../bridge';

export type JsonFetch = (input: string, init: RequestInit) => Promise<Response>;

export const FETCH_TIMEOUT_MS = 8_000;
export const DEFAULT_JSON_LIMIT = 16_384;

async function readLimited(response: Response, label: string, limit: number): Promise<Uint8Array> {
  const body = response.body;
  if (body === null) throw new Error(`Empty ${label} response`);
  const reader = body.getReader();
  const pieces: Uint8Array[] = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.byteLength;
      if (size > limit) throw new Error(`${label} too large`);
      pieces.push(value);
    }
  } finally {
    reader.releaseLock();
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.byteLength;
  }
  return bytes;
}

/**
 * GETs `url` and parses its body as JSON: a successful, not redirected
 * answer for exactly that address with the content type application/json,
 * at most `limit` bytes of strict UTF-8, all within 8 seconds. Errors carry
 * "Invalid <label> response", "<label> too large", "Empty <label> response"
 * or "<label> timeout".
 */
export async function fetchBoundedJson(
  url: string,
  label: string,
  fetch: JsonFetch = (input, init) => hostFetch(input, init),
  limit: number = DEFAULT_JSON_LIMIT,
): Promise<unknown> {
  const controller = new AbortController();
  let timedOut = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
      reject(new Error(`${label} timeout`));
    }, FETCH_TIMEOUT_MS);
  });
  timeout.catch(() => {});
  const work = (async () => {
    const response = await fetch(url, {
      method: 'GET',
      credentials: 'omit',
      redirect: 'error',
      headers: { Accept: 'application/json', 'Cache-Control': 'no-cache' },
      signal: controller.signal,
    });
    const contentType = (response.headers.get('content-type') ?? '').split(';')[0].trim().toLowerCase();
    if (!response.ok || response.redirected || response.url !== url || contentType !== 'application/json') {
      throw new Error(`Invalid ${label} response`);
    }
    const length = response.headers.get('content-length');
    if (length !== null && (!/^\d+$/.test(length) || Number(length) > limit)) throw new Error(`${label} too large`);
    const bytes = await readLimited(response, label, limit);
    const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return JSON.parse(text) as unknown;
  })();
  try {
    return await Promise.race([work, timeout]);
  } catch (error) {
    if (timedOut) throw new Error(`${label} timeout`);
    throw error;
  } finally {
    clearTimeout(timer);
    controller.abort();
  }
}
