// The test transport over a TLS server on loopback that closes a kept-alive
// connection the moment the next request arrives on it, as a server does whose
// idle time ran out just then, and then over one that resets new connections.

import https from 'node:https';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { AddressInfo, Socket } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { nodeHttpsFetch } from './nodeTransport';

let folder: string;
let cert: string;
let key: string;

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), 'transport-'));
  execFileSync(
    'openssl',
    ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1']
      .concat(['-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1'])
      .concat(['-keyout', join(folder, 'key.pem'), '-out', join(folder, 'cert.pem')]),
    { stdio: 'ignore' },
  );
  cert = readFileSync(join(folder, 'cert.pem'), 'utf8');
  key = readFileSync(join(folder, 'key.pem'), 'utf8');
});
afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** A server that answers with the request count; `drop` decides which requests it closes unanswered. */
async function server(drop: (socketRequests: number) => boolean) {
  const handled: string[] = [];
  const seen = new WeakMap<Socket, number>();
  const instance = https.createServer({ cert, key, keepAliveTimeout: 60_000 }, (req, res) => {
    const count = (seen.get(req.socket) ?? 0) + 1;
    seen.set(req.socket, count);
    if (drop(count)) {
      req.socket.destroy();
      return;
    }
    handled.push(`${req.method} ${req.url}`);
    res.setHeader('content-type', 'application/json');
    res.end(JSON.stringify(handled.length));
  });
  await new Promise<void>((resolve) => instance.listen(0, '127.0.0.1', resolve));
  const origin = `https://127.0.0.1:${(instance.address() as AddressInfo).port}`;
  return { origin, handled, close: () => new Promise((resolve) => instance.close(resolve)) };
}

describe('the Node transport', () => {
  it('sends a request again on a new connection when the kept-alive one was closed as it arrived', async () => {
    // The second request on any connection finds it closed, as after the server's idle time.
    const { origin, handled, close } = await server((n) => n === 2);
    const agent = new https.Agent({ keepAlive: true, maxSockets: 1 });
    const fetch = nodeHttpsFetch(cert, agent);
    try {
      expect(await (await fetch(`${origin}/first`, { method: 'GET' })).json()).toBe(1);
      const write = await fetch(`${origin}/write`, { method: 'POST', body: '{}' });
      expect([write.status, await write.json()]).toEqual([200, 2]);
      // The write reached the server once.
      expect(handled).toEqual(['GET /first', 'POST /write']);
    } finally {
      agent.destroy();
      await close();
    }
  });

  it('fails, without a second try, when a new connection is closed before the answer', async () => {
    const { origin, handled, close } = await server(() => true);
    const agent = new https.Agent({ keepAlive: true });
    try {
      await expect(
        nodeHttpsFetch(cert, agent)(`${origin}/x`, { method: 'POST', body: '{}' }),
      ).rejects.toThrow();
      expect(handled).toEqual([]);
    } finally {
      agent.destroy();
      await close();
    }
  });
});
