import { describe, expect, it } from 'vitest';
import {
  base64ToBytes,
  bytesToBase64,
  createHostFetch,
  type ClientConfig,
  type HostInvoke,
  type ResponseHead,
} from './http';

interface FakeResponse {
  status?: number;
  statusText?: string;
  url?: string;
  redirected?: boolean;
  headers?: [string, string][];
  pieces?: (string | Uint8Array)[];
  /** the body fails with this text after its pieces */
  bodyError?: string;
  /** fetch_send waits until released */
  holdHead?: boolean;
  /** fetch_read_body waits after the pieces until released */
  holdBody?: boolean;
}

// A stand-in for the host's five commands, recording every call.
function fakeHost(answer: FakeResponse | string) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  let config: ClientConfig | undefined;
  let pieceIndex = 0;
  const waiting: (() => void)[] = [];
  const never = () =>
    new Promise<never>((_, reject) => {
      waiting.push(() => reject('request cancelled'));
    });

  const invoke: HostInvoke = async <T>(command: string, args: Record<string, unknown>): Promise<T> => {
    calls.push({ command, args });
    await Promise.resolve();
    switch (command) {
      case 'plugin:http|fetch':
        config = args.clientConfig as ClientConfig;
        if (typeof answer === 'string') throw answer;
        return 1 as T;
      case 'plugin:http|fetch_send': {
        const a = answer as FakeResponse;
        if (a.holdHead) return never();
        const head: ResponseHead = {
          status: a.status ?? 200,
          statusText: a.statusText ?? 'OK',
          url: a.url ?? config!.url,
          redirected: a.redirected ?? false,
          headers: a.headers ?? [],
          rid: 2,
        };
        return head as T;
      }
      case 'plugin:http|fetch_read_body': {
        const a = answer as FakeResponse;
        const pieces = a.pieces ?? [];
        if (pieceIndex < pieces.length) {
          const piece = pieces[pieceIndex++];
          const bytes = typeof piece === 'string' ? new TextEncoder().encode(piece) : piece;
          return { data: bytesToBase64(bytes), done: false } as T;
        }
        if (a.holdBody) return never();
        if (a.bodyError) throw a.bodyError;
        return { data: '', done: true } as T;
      }
      case 'plugin:http|fetch_cancel':
      case 'plugin:http|fetch_cancel_body':
        waiting.splice(0).forEach((reject) => reject());
        return null as T;
      default:
        throw new Error(`unexpected command ${command}`);
    }
  };
  return { invoke, calls, config: () => config, commands: () => calls.map((c) => c.command) };
}

describe('host fetch', () => {
  it('sends method, headers, binary body and options, and reads a streamed response', async () => {
    const host = fakeHost({
      status: 201,
      statusText: 'Created',
      url: 'https://api.example.test/final',
      redirected: true,
      headers: [
        ['Content-Type', 'application/json'],
        ['X-Many', 'a'],
        ['X-Many', 'b'],
      ],
      pieces: ['{"ok":', 'true}'],
    });
    const fetch = createHostFetch(host.invoke);
    const body = new Uint8Array([0, 1, 255, 254]);
    const response = await fetch('https://api.example.test/start', {
      method: 'post',
      headers: { Authorization: 'Bearer k', 'Content-Type': 'application/octet-stream' },
      body,
      redirect: 'error',
      maxResponseBytes: 1000,
      connectTimeout: 5000,
    });

    const config = host.config()!;
    expect(config.method).toBe('POST');
    expect(config.url).toBe('https://api.example.test/start');
    expect(config.headers).toEqual(
      expect.arrayContaining([
        ['authorization', 'Bearer k'],
        ['content-type', 'application/octet-stream'],
      ]),
    );
    expect([...base64ToBytes(config.data!)]).toEqual([0, 1, 255, 254]);
    expect(config.redirect).toBe('error');
    expect(config.maxResponseBytes).toBe(1000);
    expect(config.connectTimeout).toBe(5000);

    expect(response.status).toBe(201);
    expect(response.statusText).toBe('Created');
    expect(response.ok).toBe(true);
    expect(response.url).toBe('https://api.example.test/final');
    expect(response.redirected).toBe(true);
    expect(response.headers.get('x-many')).toBe('a, b');
    expect(await response.json()).toEqual({ ok: true });
    expect(host.commands().filter((c) => c.endsWith('fetch_read_body'))).toHaveLength(3);
  });

  it('reads text, binary and blob bodies', async () => {
    const bytes = new Uint8Array(70000).map((_, i) => i % 256);
    const fetch = createHostFetch(
      fakeHost({ pieces: [bytes.subarray(0, 65536), bytes.subarray(65536)] }).invoke,
    );
    const buffer = new Uint8Array(await (await fetch('https://a.test/bin')).arrayBuffer());
    expect(buffer).toEqual(bytes);

    const textFetch = createHostFetch(fakeHost({ pieces: ['grüß', ' dich'] }).invoke);
    expect(await (await textFetch('https://a.test/t')).text()).toBe('grüß dich');

    const blobFetch = createHostFetch(
      fakeHost({ headers: [['Content-Type', 'image/png']], pieces: [new Uint8Array([137, 80])] }).invoke,
    );
    const blob = await (await blobFetch('https://a.test/b')).blob();
    expect(blob.type).toBe('image/png');
    expect(blob.size).toBe(2);
  });

  it('sends string bodies as UTF-8 with their content type and no body for GET', async () => {
    const host = fakeHost({});
    await createHostFetch(host.invoke)('https://a.test/', { method: 'PUT', body: 'héllo' });
    expect(new TextDecoder().decode(base64ToBytes(host.config()!.data!))).toBe('héllo');
    expect(host.config()!.headers).toContainEqual(['content-type', 'text/plain;charset=UTF-8']);

    const get = fakeHost({});
    await createHostFetch(get.invoke)('https://a.test/');
    expect(get.config()!.data).toBeNull();
    expect(get.config()!.method).toBe('GET');
    expect(get.config()!.redirect).toBe('follow');
  });

  it('turns host refusals and body failures into network errors', async () => {
    const refused = createHostFetch(fakeHost('url not allowed on the configured scope').invoke);
    await expect(refused('https://evil.test/')).rejects.toThrow(TypeError);
    await expect(refused('https://evil.test/')).rejects.toThrow('url not allowed');

    const failing = createHostFetch(
      fakeHost({ pieces: ['part'], bodyError: 'response body exceeds the limit' }).invoke,
    );
    const response = await failing('https://a.test/');
    await expect(response.text()).rejects.toThrow('response body exceeds the limit');
  });

  it('frees bodiless responses at once', async () => {
    const host = fakeHost({ status: 204, statusText: 'No Content' });
    const response = await createHostFetch(host.invoke)('https://a.test/');
    expect(response.status).toBe(204);
    expect(response.body).toBeNull();
    expect(host.commands()).toContain('plugin:http|fetch_cancel_body');
  });

  describe('abort', () => {
    it('refuses to start with an aborted signal', async () => {
      const host = fakeHost({});
      const controller = new AbortController();
      controller.abort();
      await expect(
        createHostFetch(host.invoke)('https://a.test/', { signal: controller.signal }),
      ).rejects.toMatchObject({ name: 'AbortError' });
      expect(host.calls).toHaveLength(0);
    });

    it('cancels the request while waiting for the head', async () => {
      const host = fakeHost({ holdHead: true });
      const controller = new AbortController();
      const pending = createHostFetch(host.invoke)('https://a.test/', { signal: controller.signal });
      await new Promise((resolve) => setTimeout(resolve, 0));
      controller.abort();
      await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
      expect(host.calls.at(-1)).toEqual({ command: 'plugin:http|fetch_cancel', args: { rid: 1 } });
    });

    it('cancels the body in the middle of reading', async () => {
      const host = fakeHost({ pieces: ['first'], holdBody: true });
      const controller = new AbortController();
      const response = await createHostFetch(host.invoke)('https://a.test/', { signal: controller.signal });
      const reader = response.body!.getReader();
      const first = await reader.read();
      expect(new TextDecoder().decode(first.value)).toBe('first');
      const next = reader.read();
      controller.abort();
      await expect(next).rejects.toMatchObject({ name: 'AbortError' });
      expect(host.commands()).toContain('plugin:http|fetch_cancel_body');
      expect(host.calls.find((c) => c.command === 'plugin:http|fetch_cancel_body')?.args).toEqual({ rid: 2 });
    });

    it('frees the body when the reader cancels it', async () => {
      const host = fakeHost({ pieces: ['a', 'b', 'c'] });
      const response = await createHostFetch(host.invoke)('https://a.test/');
      await response.body!.cancel();
      expect(host.commands()).toContain('plugin:http|fetch_cancel_body');
    });
  });
});

describe('base64', () => {
  it('round-trips bytes of every value and long arrays', () => {
    const all = new Uint8Array(256).map((_, i) => i);
    expect(base64ToBytes(bytesToBase64(all))).toEqual(all);
    const long = new Uint8Array(100000).fill(7);
    expect(base64ToBytes(bytesToBase64(long))).toEqual(long);
    expect(bytesToBase64(new TextEncoder().encode('hello'))).toBe('aGVsbG8=');
  });
});
