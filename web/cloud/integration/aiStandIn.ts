// A scripted stand-in for the OpenAI-compatible AI service the backend's
// proxies forward to, on a loopback port of the test run. Tests script its
// next answers and read back what the backend sent it, over its own small
// control paths; no test reaches the internet.
//
//   POST /script   {replies: [{status?, body, delay_ms?}]}  queued in order
//   GET  /requests  what arrived since the last read: {path, authorization, body}
//   POST /v1/chat/completions, POST /v1/audio/transcriptions  answered from the queue

import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

export const STAND_IN_KEY = 'stand-in-service-key';

interface Reply {
  status?: number;
  body: unknown;
  delay_ms?: number;
}

interface Received {
  path: string;
  authorization: string;
  contentType: string;
  body: string;
}

function readBody(request: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    request.on('data', (chunk: Buffer) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    request.on('error', reject);
  });
}

export async function startAiStandIn(): Promise<{ origin: string; close(): Promise<void> }> {
  const queue: Reply[] = [];
  let received: Received[] = [];
  const server: Server = createServer((request, response) => {
    void (async () => {
      const body = await readBody(request);
      const path = request.url ?? '/';
      const send = (status: number, value: unknown) => {
        response.writeHead(status, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify(value));
      };
      if (path === '/script' && request.method === 'POST') {
        queue.push(...(JSON.parse(body) as { replies: Reply[] }).replies);
        return send(200, { queued: queue.length });
      }
      if (path === '/requests' && request.method === 'GET') {
        const out = received;
        received = [];
        return send(200, out);
      }
      if (path.startsWith('/v1/') && request.method === 'POST') {
        received.push({
          path,
          authorization: request.headers.authorization ?? '',
          contentType: request.headers['content-type'] ?? '',
          body,
        });
        const reply = queue.shift();
        if (!reply) return send(500, { error: { message: 'nothing scripted' } });
        if (reply.delay_ms) await new Promise((done) => setTimeout(done, reply.delay_ms));
        return send(reply.status ?? 200, reply.body);
      }
      send(404, { error: 'not found' });
    })();
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
