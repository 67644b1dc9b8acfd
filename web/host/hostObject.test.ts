// @vitest-environment jsdom
// The page-side host object as the host embeds it: the file's text evaluated
// in a page, then installQuilloraHost(window, config).
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HostObjectConfig, HostWindow, InstallQuilloraHost } from './hostObject';

const source = readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), 'hostObject.js'), 'utf8');
const load = (): InstallQuilloraHost =>
  new Function(`${source}\nreturn installQuilloraHost;`)() as InstallQuilloraHost;

const SECRET = '0123456789abcdef0123456789abcdef';
const config: HostObjectConfig = {
  label: 'main',
  binary: { save_attachment: 'bytes', read_attachment: '' },
  secret: SECRET,
};

// A fresh page: jsdom's window with the host's message handlers, and the
// properties the host object defines for good removed again afterwards.
function page(reply: (message: string) => unknown = () => ({ ok: null })) {
  const posted: string[] = [];
  const logged: string[] = [];
  const win = window as HostWindow;
  win.webkit = {
    messageHandlers: {
      quillora: { postMessage: (m: string) => (posted.push(m), Promise.resolve(JSON.stringify(reply(m)))) },
      quillora_log: { postMessage: (m: string) => (logged.push(m), Promise.resolve(undefined)) },
    },
  };
  return { win, posted, logged };
}

// The object is defined non-configurable on the window, as in a real page; each
// test gets a fresh window object of its own that inherits jsdom's, at the
// app's own address (jsdom itself cannot hold an opaque origin).
function freshWindow(base: HostWindow): HostWindow {
  const win = Object.create(base) as HostWindow;
  Object.defineProperty(win, 'top', { value: win, configurable: true });
  Object.defineProperty(win, 'location', {
    value: new URL('app://localhost/index.html'),
    configurable: true,
  });
  Object.defineProperty(win, 'console', { value: { ...console, log: vi.fn(), error: vi.fn() } });
  return win;
}

/**
 * Replaces the page's fetch with one that keeps every request and answers with `answerOf(url)`:
 * a text as its UTF-8 bytes, bytes as they are; an answer that throws fails the fetch.
 */
function recordFetches(own: HostWindow, answerOf: (url: string) => string | Uint8Array) {
  const requests: { url: string; body: Uint8Array }[] = [];
  Object.defineProperty(own, 'fetch', {
    // A text body leaves the page as its UTF-8 bytes, as the engine sends it.
    value: (url: string, init: { body: Uint8Array | string }) => {
      const body = typeof init.body === 'string' ? new TextEncoder().encode(init.body) : init.body;
      requests.push({ url, body });
      let answer: string | Uint8Array;
      try {
        answer = answerOf(url);
      } catch (error) {
        return Promise.reject(error);
      }
      const all = typeof answer === 'string' ? new TextEncoder().encode(answer) : answer;
      return Promise.resolve({ arrayBuffer: () => Promise.resolve(all.buffer) });
    },
  });
  return requests;
}

describe('host object', () => {
  let install: InstallQuilloraHost;
  beforeEach(() => {
    install = load();
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('is installed once, frozen, in the top frame of the app origin only', () => {
    const { win } = page();
    const own = freshWindow(win);
    const host = install(own, config);
    expect(host).toBeDefined();
    expect(own.__QUILLORA_HOST__).toBe(host);
    expect(Object.isFrozen(host)).toBe(true);
    expect(host?.platform).toBe('linux');
    expect(host?.windowLabel).toBe('main');
    expect(install(own, config)).toBeUndefined(); // a second install leaves the first

    const sub = freshWindow(win);
    Object.defineProperty(sub, 'top', { value: own });
    expect(install(sub, config)).toBeUndefined();

    for (const href of ['https://localhost/index.html', 'app://elsewhere/index.html']) {
      const other = freshWindow(win);
      Object.defineProperty(other, 'location', { value: new URL(href) });
      expect(install(other, config)).toBeUndefined();
    }

    const noHandler = freshWindow(win);
    Object.defineProperty(noHandler, 'webkit', { value: { messageHandlers: {} } });
    expect(install(noHandler, config)).toBeUndefined();
  });

  it('sends each call with the secret and settles with the answer', async () => {
    const { win, posted } = page((m) =>
      m.includes('"bad"') ? { err: 'Command bad not allowed by ACL' } : { ok: [1, 'x'] },
    );
    const host = install(freshWindow(win), config)!;
    await expect(host.invoke('notify', { title: 't', body: 'b' })).resolves.toEqual([1, 'x']);
    await expect(host.invoke('bad')).rejects.toBe('Command bad not allowed by ACL');
    expect(posted).toEqual([`${SECRET}"notify"{"title":"t","body":"b"}`, `${SECRET}"bad"{}`]);
    // Arguments that cannot be JSON reject before anything is sent.
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    await expect(host.invoke('notify', cyclic)).rejects.toMatch(/circular/i);
    expect(posted).toHaveLength(2);
  });

  it('sends byte arrays as raw bytes to the ipc path under the secret, and reads bytes back', async () => {
    const { win, posted } = page();
    const own = freshWindow(win);
    const answer = (text: string, tail: number[] = []) => {
      const head = new TextEncoder().encode(text + '\n');
      const all = new Uint8Array(head.length + tail.length);
      all.set(head);
      all.set(tail, head.length);
      return all;
    };
    const requests = recordFetches(own, (url) =>
      url.endsWith('read_attachment')
        ? answer('{"ok":{"mimeType":"image/png"},"binary":"bytes"}', [0, 255, 10])
        : answer('{"ok":{"id":"i","size":3}}'),
    );
    const host = install(own, config)!;
    await expect(host.invoke('save_attachment', { id: 'i', bytes: [0, 10, 255] })).resolves.toEqual({
      id: 'i',
      size: 3,
    });
    // The host is told how many bytes follow, so that it can write them as they arrive.
    expect(requests[0].url).toBe(`ipc://localhost/${SECRET}/save_attachment?length=3`);
    const body = requests[0].body;
    const line = body.indexOf(10);
    expect(new TextDecoder().decode(body.subarray(0, line))).toBe('{"id":"i","bytes":[]}');
    expect([...body.subarray(line + 1)]).toEqual([0, 10, 255]);

    const read = (await host.invoke('read_attachment', { id: 'i' })) as {
      mimeType: string;
      bytes: Uint8Array;
    };
    expect(read.mimeType).toBe('image/png');
    expect(Object.prototype.toString.call(read.bytes)).toBe('[object Uint8Array]');
    expect([...read.bytes]).toEqual([0, 255, 10]);
    // Bytes given as a Uint8Array travel the same way.
    await host.invoke('save_attachment', { id: 'i', bytes: new Uint8Array([7, 8]) });
    const sent = requests.at(-1)!.body;
    expect([...sent.subarray(sent.indexOf(10) + 1)]).toEqual([7, 8]);
    expect(requests.at(-1)!.url).toBe(`ipc://localhost/${SECRET}/save_attachment?length=2`);
    requests.pop();
    // Values that are not bytes go the message way, where the host names the fault.
    await host.invoke('save_attachment', { id: 'i', bytes: [256] });
    expect(requests).toHaveLength(2);
    expect(posted).toEqual([`${SECRET}"save_attachment"{"id":"i","bytes":[256]}`]);
  });

  it('sends large bytes in pieces of 2 MB, each after the host took the one before, and stops at the answer', async () => {
    const { win, posted } = page();
    const own = freshWindow(win);
    // Answers each piece with the next one wanted, the last with the command's answer;
    // `refuseAt` answers that piece with a refusal instead.
    let refuseAt = -1;
    const requests = recordFetches(own, (url) => {
      const seq = Number(/[?&]seq=(\d+)/.exec(url)?.[1] ?? -2);
      const text =
        seq === refuseAt
          ? '{"err":"Changes could not be flushed; previous data was preserved."}'
          : url.includes('&last=1')
            ? '{"ok":{"id":"i","size":5242881}}'
            : `{"next":${seq + 1}}`;
      return text + '\n';
    });
    const host = install(own, config)!;
    const mb = 1024 * 1024;
    const bytes = new Uint8Array(5 * mb + 1).map((_, i) => (i * 7) & 255);
    await expect(host.invoke('save_attachment', { id: 'i', bytes })).resolves.toEqual({
      id: 'i',
      size: 5242881,
    });
    const base = `ipc://localhost/${SECRET}/save_attachment`;
    expect(requests.map((r) => r.url)).toEqual([
      `${base}?length=5242881&piece=1&seq=0`,
      `${base}?piece=1&seq=1`,
      `${base}?piece=1&seq=2&last=1`,
    ]);
    const first = requests[0].body;
    const line = first.indexOf(10);
    expect(new TextDecoder().decode(first.subarray(0, line))).toBe('{"id":"i","bytes":[]}');
    const pieces = [first.subarray(line + 1), requests[1].body, requests[2].body];
    expect(pieces.map((p) => p.length)).toEqual([2 * mb, 2 * mb, mb + 1]);
    const joined = new Uint8Array(bytes.length);
    pieces.reduce((at, p) => (joined.set(p, at), at + p.length), 0);
    expect(joined.findIndex((b, i) => b !== bytes[i])).toBe(-1);

    // A refusal on a piece ends the call there; the next call has its own number.
    requests.length = 0;
    refuseAt = 1;
    await expect(host.invoke('save_attachment', { id: 'j', bytes })).rejects.toBe(
      'Changes could not be flushed; previous data was preserved.',
    );
    expect(requests.map((r) => r.url)).toEqual([
      `${base}?length=5242881&piece=2&seq=0`,
      `${base}?piece=2&seq=1`,
    ]);
    // Exactly 4 MB still goes whole.
    requests.length = 0;
    refuseAt = -1;
    await host
      .invoke('save_attachment', { id: 'k', bytes: bytes.subarray(0, 4 * mb) })
      .catch(() => undefined);
    expect(requests.map((r) => r.url)).toEqual([`${base}?length=4194304`]);
    expect(posted).toEqual([]);
  });

  it('reads large answer bytes in pieces, each asked for where the one before ended, into one buffer', async () => {
    const { win, posted } = page((m) =>
      m.includes('"read_attachment"') ? { ok: { mimeType: 'image/png', bytes: [9] } } : { ok: null },
    );
    const own = freshWindow(win);
    const bytes = new Uint8Array(10).map((_, i) => i * 3);
    // The host gives 4 bytes first and then what each request asks for, at most 4; `bad`
    // changes the piece at one offset.
    let bad: { at: number; piece: Uint8Array } | null = null;
    const requests = recordFetches(own, (url) => {
      const at = /[?&]offset=(\d+)/.exec(url);
      if (!at) {
        const head = new TextEncoder().encode(
          '{"ok":{"mimeType":"image/png"},"binary":"bytes","more":{"id":3,"length":10}}\n',
        );
        const first = new Uint8Array(head.length + 4);
        first.set(head);
        first.set(bytes.subarray(0, 4), head.length);
        return first;
      }
      const from = Number(at[1]);
      return bad?.at === from ? bad.piece : bytes.slice(from, from + 4);
    });
    const host = install(own, config)!;
    const read = (await host.invoke('read_attachment', { id: 'i' })) as Record<string, unknown>;
    expect(Object.keys(read).sort()).toEqual(['bytes', 'mimeType']);
    expect([...(read.bytes as Uint8Array)]).toEqual([...bytes]);
    const base = `ipc://localhost/${SECRET}/read_attachment`;
    expect(requests.map((r) => r.url)).toEqual([
      base,
      `${base}?answer=3&offset=4`,
      `${base}?answer=3&offset=8`,
    ]);
    expect(requests.slice(1).every((r) => r.body === undefined)).toBe(true);
    expect(posted).toEqual([]);

    // A piece that is empty or goes past the length fails the bytes' way; the call is
    // then answered the message way, as any failed byte call is.
    for (const piece of [new Uint8Array(0), new Uint8Array(7)]) {
      bad = { at: 8, piece };
      posted.length = 0;
      await expect(host.invoke('read_attachment', { id: 'i' })).resolves.toEqual({
        mimeType: 'image/png',
        bytes: [9],
      });
      expect(posted).toEqual([`${SECRET}"read_attachment"{"id":"i"}`]);
    }
  });

  it('sends the workspace value as its JSON text to the ipc path, reads the stored text back, and falls back to a message', async () => {
    const { win, posted } = page();
    const own = freshWindow(win);
    let failNext = false;
    const requests = recordFetches(own, (url) => {
      if (failNext) throw new Error('no ipc');
      return url.endsWith('read_workspace') ? '{"ok":{"version":2,"title":"讀 ✓"}}\n' : '{"ok":null}\n';
    });
    const host = install(own, {
      ...config,
      binary: { ...config.binary, write_workspace: 'value', read_workspace: '' },
      text: ['write_workspace'],
    })!;
    const document = { version: 2, title: 'Pemby 🐧 "quoted"', lone: '\ud83d' };
    await expect(host.invoke('write_workspace', { value: document })).resolves.toBeNull();
    expect(requests[0].url).toBe(`ipc://localhost/${SECRET}/write_workspace`);
    const body = requests[0].body;
    const line = body.indexOf(10);
    expect(new TextDecoder().decode(body.subarray(0, line))).toBe('{"value":[]}');
    expect(new TextDecoder().decode(body.subarray(line + 1))).toBe(JSON.stringify(document));
    await expect(host.invoke('read_workspace')).resolves.toEqual({ version: 2, title: '讀 ✓' });
    expect(posted).toEqual([]);

    // Without the ipc path the same value goes in a message, the given text in the value's place.
    failNext = true;
    await host.invoke('write_workspace', { value: document });
    await host.invoke('write_workspace', { value: new TextEncoder().encode('{"version":2}') });
    expect(posted).toEqual([
      `${SECRET}"write_workspace"${JSON.stringify({ value: document })}`,
      `${SECRET}"write_workspace"{"value":{"version":2}}`,
    ]);
    // A value without JSON text is never sent as bytes: the host names the fault.
    failNext = false;
    const before = requests.length;
    await host.invoke('write_workspace', {});
    expect(requests).toHaveLength(before + 1);
    expect(new TextDecoder().decode(requests.at(-1)!.body)).toBe('{}\n');

    // What changed since a kept text: the delta in the argument line, the new bytes after it.
    const delta = { save: 'w-2', base: 'w-1', runs: [0, 0, 10, 3, 10, 4, 0] };
    await host.invoke('write_workspace', { value: new TextEncoder().encode('"é"'), delta });
    const sent = requests.at(-1)!.body;
    const end = sent.indexOf(10);
    expect(JSON.parse(new TextDecoder().decode(sent.subarray(0, end)))).toEqual({ value: [], delta });
    expect(new TextDecoder().decode(sent.subarray(end + 1))).toBe('"é"');
    // It has no other way to the host: without the ipc path it is refused as the host refuses a
    // delta it cannot use (the caller then sends the whole text), never sent as a message.
    failNext = true;
    const messages = posted.length;
    await expect(
      host.invoke('write_workspace', { value: new TextEncoder().encode('"é"'), delta }),
    ).rejects.toBe('delta refused: not sent');
    await expect(host.invoke('write_workspace', { value: 'not bytes', delta })).rejects.toBe(
      'delta refused: not sent',
    );
    expect(posted).toHaveLength(messages);
    // A whole text named for keeping still goes in a message.
    await host.invoke('write_workspace', {
      value: new TextEncoder().encode('{"version":2}'),
      delta: { save: 'w-3' },
    });
    expect(posted.at(-1)).toBe(`${SECRET}"write_workspace"{"delta":{"save":"w-3"},"value":{"version":2}}`);
  });

  it('answers a named read with the bytes of its text, and sends a large text in one body', async () => {
    const { win, posted } = page();
    const own = freshWindow(win);
    let answer = '{"ok":{"version":2,"title":"讀 ✓"}}\n';
    // A page that cannot inflate: its reads are answered as they are.
    Object.defineProperty(own, 'DecompressionStream', { value: undefined });
    const requests = recordFetches(own, (url) => (url.endsWith('read_workspace') ? answer : '{"ok":null}\n'));
    const host = install(own, {
      ...config,
      binary: { ...config.binary, write_workspace: 'value', read_workspace: '' },
      text: ['write_workspace'],
    })!;
    const named = await host.invoke('read_workspace', { delta: { save: 'read-1' } });
    expect(named).toBeInstanceOf(Uint8Array);
    expect(new TextDecoder().decode(named as Uint8Array)).toBe('{"version":2,"title":"讀 ✓"}');
    expect(new TextDecoder().decode(requests[0].body)).toBe('{"delta":{"save":"read-1"}}\n');
    // Unnamed, the read answers the value; a refusal is the host's sentence either way.
    await expect(host.invoke('read_workspace')).resolves.toEqual({ version: 2, title: '讀 ✓' });
    answer = '{"ok":null}\n';
    expect(new TextDecoder().decode(await host.invoke('read_workspace', { delta: { save: 'r' } }))).toBe(
      'null',
    );
    answer = '{"err":"Workspace file is not valid JSON."}\n';
    await expect(host.invoke('read_workspace', { delta: { save: 'r' } })).rejects.toBe(
      'Workspace file is not valid JSON.',
    );
    // A text given as bytes goes whole in one body, however large: the host reads texts whole.
    requests.length = 0;
    const large = new Uint8Array(5 * 1024 * 1024 + 1).fill(0x20);
    large[0] = 0x7b;
    large[large.length - 1] = 0x7d;
    await host.invoke('write_workspace', { value: large, delta: { save: 'w-1' } });
    expect(requests.map((r) => r.url)).toEqual([`ipc://localhost/${SECRET}/write_workspace`]);
    expect(requests[0].body.length).toBe('{"delta":{"save":"w-1"},"value":[]}\n'.length + large.length);
    expect(posted).toEqual([]);
  });

  it('asks for a named read compressed where the page can inflate it, and gives exactly the text bytes', async () => {
    const { win, posted } = page();
    const own = freshWindow(win);
    const urls: string[] = [];
    let answer: Response = new Response();
    Object.defineProperty(own, 'fetch', {
      value: (url: string) => (urls.push(url), Promise.resolve(answer)),
    });
    Object.defineProperty(own, 'Response', { value: Response });
    Object.defineProperty(own, 'DecompressionStream', { value: DecompressionStream, writable: true });
    const host = install(own, { ...config, binary: { ...config.binary, read_workspace: '' } })!;
    // The host gives the inflated size; an answer without it is gathered as any body.
    const zlib = (text: string, length: number | string | null = Buffer.byteLength(text)) =>
      new Response(deflateSync(Buffer.from(text, 'utf8'), { level: 1 }), {
        headers: {
          'Content-Type': 'application/zlib',
          ...(length === null ? {} : { 'X-Inflated-Length': String(length) }),
        },
      });
    // 20 MB of tasks unlike one another, with text outside ASCII, split across many blocks.
    const tasks: string[] = [];
    for (let i = 0, size = 0; size < 20_000_000; i++) {
      const task = `{"id":"${(i * 2654435761) % 4294967296}","title":"買牛奶 ✓ ${i % 977}","note":"🐧 café"}`;
      tasks.push(task);
      size += Buffer.byteLength(task) + 1;
    }
    const texts = [
      'null',
      '{}',
      '{"version":2,"title":"讀 ✓ 🐧","note":"\\ud83d"}',
      `{"tasks":[${tasks.join(',')}]}`,
    ];
    for (const sized of [true, false]) {
      for (const text of texts) {
        const envelope = `{"ok":${text}}\n`;
        answer = zlib(envelope, sized ? Buffer.byteLength(envelope) : null);
        const got = await host.invoke('read_workspace', { delta: { save: 'read' } });
        expect(urls.at(-1)).toBe(`ipc://localhost/${SECRET}/read_workspace?deflate=1`);
        expect(got).toBeInstanceOf(Uint8Array);
        expect(Buffer.from(got as Uint8Array).equals(Buffer.from(text, 'utf8'))).toBe(true);
      }
    }
    // Inflated bytes of another size than the one given fail as a stream that is not zlib does:
    // the call goes the ordinary way.
    const large = `{"ok":{"tasks":[${tasks.slice(0, 50_000).join(',')}]}}\n`;
    for (const wrong of [Buffer.byteLength(large) - 1, Buffer.byteLength(large) + 1, 0, '1e9', '-5']) {
      posted.length = 0;
      answer = zlib(large, wrong);
      await host.invoke('read_workspace', { delta: { save: 'wrong' } });
      // '1e9' and '-5' are no size: those answers are gathered as any body, not sent again.
      expect(posted).toEqual(
        typeof wrong === 'string' ? [] : [`${SECRET}"read_workspace"{"delta":{"save":"wrong"}}`],
      );
    }
    posted.length = 0;
    // A refusal comes as it is, with its sentence.
    answer = new Response('{"err":"Workspace file is not valid JSON."}\n', {
      headers: { 'Content-Type': 'application/octet-stream' },
    });
    await expect(host.invoke('read_workspace', { delta: { save: 'r' } })).rejects.toBe(
      'Workspace file is not valid JSON.',
    );
    // A stream that is not zlib fails the fetch: the call goes the ordinary way, as after any failed fetch.
    answer = new Response('{"ok":null}\n', { headers: { 'Content-Type': 'application/zlib' } });
    await host.invoke('read_workspace', { delta: { save: 'r' } });
    expect(posted).toEqual([`${SECRET}"read_workspace"{"delta":{"save":"r"}}`]);
    // Unnamed reads and pages without DecompressionStream ask for the answer as it is.
    answer = new Response('{"ok":{"version":2}}\n');
    await expect(host.invoke('read_workspace')).resolves.toEqual({ version: 2 });
    expect(urls.at(-1)).toBe(`ipc://localhost/${SECRET}/read_workspace`);
    own.DecompressionStream = undefined as unknown as typeof DecompressionStream;
    answer = new Response('{"ok":{"version":2}}\n');
    expect(new TextDecoder().decode(await host.invoke('read_workspace', { delta: { save: 'r' } }))).toBe(
      '{"version":2}',
    );
    expect(urls.at(-1)).toBe(`ipc://localhost/${SECRET}/read_workspace`);
  });

  it('delivers events to their listeners until they unlisten', async () => {
    const { win, posted, logged } = page((m) => ({ ok: m.includes('listen') ? 1 : null }));
    const own = freshWindow(win);
    const host = install(own, config)!;
    const got: unknown[] = [];
    const id = await host.listen('desktop-x', (e) => got.push([e.event, e.payload]));
    await host.listen('desktop-y', () => {
      throw new Error('listener broke');
    });
    const deliver = (own as unknown as Record<string, (e: string, p: string) => void>)
      .__QUILLORA_HOST_EVENT__;
    deliver('desktop-x', '{"kind":"new","taskId":null,"date":null}');
    deliver('desktop-y', 'null');
    expect(got).toEqual([['desktop-x', { kind: 'new', taskId: null, date: null }]]);
    expect(logged.some((l) => l.includes('listener broke'))).toBe(true);
    await host.unlisten('desktop-x', id);
    await host.unlisten('desktop-x', id); // harmless twice: nothing more is sent
    deliver('desktop-x', '2');
    expect(got).toHaveLength(1);
    expect(posted.filter((m) => m.includes('unlisten'))).toEqual([
      `${SECRET}"plugin:event|unlisten"{"event":"desktop-x","eventId":1}`,
    ]);
  });

  it('asks every close handler in turn and reports whether one prevented the close', async () => {
    const { win } = page();
    const own = freshWindow(win);
    const host = install(own, config)!;
    const close = (own as unknown as Record<string, () => Promise<boolean>>).__QUILLORA_HOST_CLOSE__;
    await expect(close()).resolves.toBe(false);
    const order: string[] = [];
    const off = host.onCloseRequested(async (e) => {
      order.push('first');
      e.preventDefault();
    });
    host.onCloseRequested(() => {
      order.push('second');
    });
    await expect(close()).resolves.toBe(true);
    expect(order).toEqual(['first', 'second']);
    off();
    await expect(close()).resolves.toBe(false);
  });
});
