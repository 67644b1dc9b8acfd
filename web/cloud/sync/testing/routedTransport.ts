// A stand-in backend for unit tests of the sync engine: requests are answered
// by the first route whose method and path pattern match, and every request is
// recorded. Unrouted reads of the tables a cycle touches answer an empty list.

import type { CloudFetch } from '../../types';

export interface RoutedCall {
  method: string;
  /** Path and query after the origin, as sent (still percent-encoded). */
  path: string;
  body: unknown;
}

export type RouteAnswer = { status: number; body?: unknown } | Promise<{ status: number; body?: unknown }>;

export interface Route {
  method: string;
  path: RegExp;
  answer(call: RoutedCall): RouteAnswer;
  /** Answers this many calls, then stands aside (default: every call). */
  times?: number;
}

export interface RoutedTransport {
  fetch: CloudFetch;
  calls: RoutedCall[];
  route(route: Route): void;
  /** The calls of one method whose path matches. */
  find(method: string, path: RegExp): RoutedCall[];
}

const EMPTY_READS = /^\/rest\/v1\/(tasks|task_assignments|user_preferences|diary_entries|expense_entries)\b/;

export function routedTransport(origin: string): RoutedTransport {
  const routes: Route[] = [];
  const calls: RoutedCall[] = [];
  const fetch: CloudFetch = async (url, init) => {
    const path = url.slice(origin.length);
    const method = init.method ?? 'GET';
    const body = typeof init.body === 'string' ? (JSON.parse(init.body) as unknown) : undefined;
    const call: RoutedCall = { method, path, body };
    calls.push(call);
    const index = routes.findIndex((route) => route.method === method && route.path.test(path));
    let answer: { status: number; body?: unknown };
    if (index >= 0) {
      const route = routes[index];
      if (route.times !== undefined && --route.times <= 0) routes.splice(index, 1);
      answer = await route.answer(call);
    } else if (method === 'GET' && EMPTY_READS.test(path)) {
      answer = { status: 200, body: [] };
    } else {
      throw new Error(`unrouted request ${method} ${path}`);
    }
    return new Response(answer.body === undefined ? null : JSON.stringify(answer.body), {
      status: answer.status,
      headers: { 'content-type': 'application/json', 'sb-project-ref': 'test' },
    });
  };
  return {
    fetch,
    calls,
    route: (route) => routes.push(route),
    find: (method, path) => calls.filter((call) => call.method === method && path.test(call.path)),
  };
}

/** Answers a write with its body as the one returned row (what the backend does when it applies it). */
export const echoRow = (call: RoutedCall): RouteAnswer => ({
  status: 201,
  body: Array.isArray(call.body) ? call.body : [call.body],
});
