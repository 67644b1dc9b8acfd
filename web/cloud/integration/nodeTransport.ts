// The client's transport for tests against the local backend: Node's HTTPS
// client trusting the test certificate, answering like fetch (the body is a
// stream, so a connection dropped after the head fails while it is read).

import https from 'node:https';
import { Readable } from 'node:stream';
import type { CloudFetch } from '../types';

const NULL_BODY = new Set([101, 204, 205, 304]);

export function nodeHttpsFetch(ca: string): CloudFetch {
  return (url, init) =>
    new Promise<Response>((resolve, reject) => {
      const headers = Object.fromEntries(new Headers(init.headers));
      const request = https.request(
        url,
        { method: init.method ?? 'GET', headers, ca, signal: init.signal ?? undefined },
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
      request.on('error', reject);
      const body = init.body;
      if (typeof body === 'string' || body instanceof Uint8Array) request.end(body);
      else if (body === undefined || body === null) request.end();
      else if (body instanceof Blob) {
        body.arrayBuffer().then((bytes) => request.end(Buffer.from(bytes)), reject);
      } else reject(new TypeError('unsupported test body'));
    });
}
