// The client's transport for tests and benchmarks against the local backend:
// Node's HTTPS client trusting the test certificate, answering like fetch (the
// body is a stream, so a connection dropped after the head fails while it is
// read).
//
// Connections are kept alive between requests, and the server closes one that
// stayed idle for its keep-alive time (5 s). When the client was busy for that
// long (a first sync merging thousands of tasks on a loaded machine), the next
// request can go out on a connection the server has just closed, and fails
// before any answer with ECONNRESET. Like a browser, the transport then sends
// the request once more on a new connection: the server never saw it. A reset
// on a new connection, or after an answer began, is a real failure.

import https from 'node:https';
import { Readable } from 'node:stream';
import type { CloudFetch } from '../types';

const NULL_BODY = new Set([101, 204, 205, 304]);
const CLOSED_BEFORE_ANSWER = new Set(['ECONNRESET', 'EPIPE']);

export function nodeHttpsFetch(ca: string, agent?: https.Agent): CloudFetch {
  const send = (url: string, init: RequestInit, fresh: boolean): Promise<Response> =>
    new Promise<Response>((resolve, reject) => {
      const headers = Object.fromEntries(new Headers(init.headers));
      const request = https.request(
        url,
        {
          method: init.method ?? 'GET',
          headers,
          ca,
          signal: init.signal ?? undefined,
          // The repeat of a request the server dropped unread takes a connection of its own.
          ...(fresh ? { agent: false } : agent ? { agent } : {}),
        },
        (res) => {
          const responseHeaders = new Headers();
          for (const [name, value] of Object.entries(res.headers)) {
            if (Array.isArray(value)) value.forEach((v) => responseHeaders.append(name, v));
            else if (value !== undefined) responseHeaders.set(name, value);
          }
          const status = res.statusCode ?? 0;
          const empty = NULL_BODY.has(status) || init.method === 'HEAD';
          if (empty) res.resume();
          const body = empty ? null : (Readable.toWeb(res) as ReadableStream<Uint8Array>);
          resolve(new Response(body, { status, headers: responseHeaders }));
        },
      );
      request.on('error', (error: NodeJS.ErrnoException) => {
        const stale = request.reusedSocket && CLOSED_BEFORE_ANSWER.has(error.code ?? '');
        if (stale && !fresh && !init.signal?.aborted) resolve(send(url, init, true));
        else reject(error);
      });
      const body = init.body;
      if (typeof body === 'string' || body instanceof Uint8Array) request.end(body);
      else if (body === undefined || body === null) request.end();
      else if (body instanceof Blob) {
        body.arrayBuffer().then((bytes) => request.end(Buffer.from(bytes)), reject);
      } else reject(new TypeError('unsupported test body'));
    });
  return (url, init) => send(url, init, false);
}
