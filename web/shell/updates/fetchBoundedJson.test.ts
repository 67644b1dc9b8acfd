import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchBoundedJson, type JsonFetch } from './fetchBoundedJson';
import { jsonResponse } from './testing';

const URL_ = 'https://quillora.example/downloads/notice.json';

function answering(response: Response): JsonFetch {
  return async () => response;
}

function streamed(pieces: Uint8Array[], headers: Record<string, string> = {}): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const piece of pieces) controller.enqueue(piece);
      controller.close();
    },
  });
  const response = new Response(body, { headers: { 'Content-Type': 'application/json', ...headers } });
  Object.defineProperty(response, 'url', { value: URL_ });
  return response;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('fetchBoundedJson', () => {
  it('asks for JSON without credentials or redirects and parses the answer', async () => {
    const seen: RequestInit[] = [];
    const value = await fetchBoundedJson(URL_, 'Notice', async (_, init) => {
      seen.push(init);
      return jsonResponse(URL_, { a: 1 }, { headers: { 'Content-Type': 'Application/JSON; charset=utf-8' } });
    });
    expect(value).toEqual({ a: 1 });
    expect(seen[0]).toMatchObject({
      method: 'GET',
      credentials: 'omit',
      redirect: 'error',
      headers: { Accept: 'application/json', 'Cache-Control': 'no-cache' },
    });
    expect(seen[0].signal?.aborted).toBe(true);
  });

  it.each<[string, () => Response, string]>([
    ['a Content-Length above the limit', () => streamed([new Uint8Array(2)], { 'Content-Length': '16385' }), 'Notice too large'],
    ['a Content-Length that is not digits', () => streamed([new Uint8Array(2)], { 'Content-Length': '12x' }), 'Notice too large'],
    ['a streamed body past the limit', () => streamed([new Uint8Array(16_000), new Uint8Array(385)]), 'Notice too large'],
    ['plain text', () => jsonResponse(URL_, {}, { headers: { 'Content-Type': 'text/plain' } }), 'Invalid Notice response'],
    ['a failed status', () => jsonResponse(URL_, {}, { status: 503 }), 'Invalid Notice response'],
    [
      'a redirected answer',
      () => {
        const r = jsonResponse(URL_, {});
        Object.defineProperty(r, 'redirected', { value: true });
        return r;
      },
      'Invalid Notice response',
    ],
    ['an answer for another address', () => jsonResponse(`${URL_}?x`, {}), 'Invalid Notice response'],
    ['no body', () => Object.defineProperty(new Response(null, { headers: { 'Content-Type': 'application/json' } }), 'url', { value: URL_ }), 'Empty Notice response'],
  ])('fails on %s', async (_, make, message) => {
    await expect(fetchBoundedJson(URL_, 'Notice', answering(make()))).rejects.toThrow(message);
  });

  it('accepts exactly the limit and refuses invalid UTF-8', async () => {
    const exact = new TextEncoder().encode(JSON.stringify('x'.repeat(16_382)));
    expect(exact.byteLength).toBe(16_384);
    await expect(fetchBoundedJson(URL_, 'Notice', answering(streamed([exact])))).resolves.toHaveLength(16_382);
    await expect(
      fetchBoundedJson(URL_, 'Notice', answering(streamed([new Uint8Array([0x22, 0xff, 0x22])]))),
    ).rejects.toThrow();
  });

  it('gives up after 8 seconds and aborts the request', async () => {
    vi.useFakeTimers();
    let signal: AbortSignal | undefined;
    const stalled: JsonFetch = (_, init) => {
      signal = init.signal ?? undefined;
      return new Promise(() => {});
    };
    const result = fetchBoundedJson(URL_, 'Version manifest', stalled, 8_192);
    const outcome = expect(result).rejects.toThrow('Version manifest timeout');
    await vi.advanceTimersByTimeAsync(7_999);
    expect(signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
    expect(signal?.aborted).toBe(true);
  });
});
