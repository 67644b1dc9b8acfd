// A transport the tests script answer by answer, recording every call, and
// a clock whose timers fire only when the test moves time on.

import type { CloudFetch, Timers } from '../types';

export interface RecordedCall {
  url: string;
  method: string;
  headers: Headers;
  body: string | undefined;
  signal: AbortSignal;
}

export type Step = (call: RecordedCall) => Response | Promise<Response>;

export interface ScriptedTransport {
  fetch: CloudFetch;
  calls: RecordedCall[];
  /** Adds further steps to the end of the script. */
  then(...steps: Step[]): void;
}

/** Answers each call with the next step; a call beyond the script fails the test loudly. */
export function scriptedTransport(...steps: Step[]): ScriptedTransport {
  const queue = [...steps];
  const calls: RecordedCall[] = [];
  const fetch: CloudFetch = async (url, init) => {
    const call: RecordedCall = {
      url,
      method: init.method ?? 'GET',
      headers: new Headers(init.headers),
      body: typeof init.body === 'string' ? init.body : undefined,
      signal: init.signal ?? new AbortController().signal,
    };
    calls.push(call);
    const step = queue.shift();
    if (!step) throw new Error(`unscripted request ${call.method} ${url}`);
    return step(call);
  };
  return { fetch, calls, then: (...more) => queue.push(...more) };
}

export function json(status: number, body: unknown, headers: Record<string, string> = {}): Step {
  return () =>
    new Response(JSON.stringify(body), {
      status,
      headers: { 'content-type': 'application/json', ...headers },
    });
}

export function text(status: number, body: string, headers: Record<string, string> = {}): Step {
  return () => new Response(body === '' ? null : body, { status, headers });
}

/** The connection drops before an answer, as a browser's fetch reports it. */
export const dropped: Step = () => Promise.reject(new TypeError('Failed to fetch'));

/** The head arrives, then the connection drops while the body is read. */
export const droppedInBody: Step = () => {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      controller.enqueue(new TextEncoder().encode('{"partial":'));
      controller.error(new TypeError('network error'));
    },
  });
  return new Response(body, { status: 200 });
};

/** Never answers; fails the way fetch does once its signal aborts. */
export const hang: Step = (call) =>
  new Promise<Response>((_, reject) => {
    const fail = () => reject(call.signal.reason ?? new DOMException('aborted', 'AbortError'));
    if (call.signal.aborted) fail();
    else call.signal.addEventListener('abort', fail, { once: true });
  });

/** A transport that ignores aborts: answers only when the test says so. */
export function late(): { step: Step; answer(response: Response): void } {
  let answer: (response: Response) => void = () => {};
  const step: Step = () =>
    new Promise<Response>((resolve) => {
      answer = resolve;
    });
  return { step, answer: (response) => answer(response) };
}

export interface ManualClock {
  now: () => number;
  timers: Timers;
  /** Moves time on, firing every timer that falls due, in order. */
  advance(ms: number): void;
  pending(): number;
}

export function manualClock(start = 1_800_000_000_000): ManualClock {
  let time = start;
  let nextId = 1;
  const due = new Map<number, { at: number; callback: () => void }>();
  return {
    now: () => time,
    timers: {
      setTimeout(callback, ms) {
        const id = nextId++;
        due.set(id, { at: time + ms, callback });
        return id;
      },
      clearTimeout(handle) {
        due.delete(handle as number);
      },
    },
    advance(ms) {
      const end = time + ms;
      for (;;) {
        let first: [number, { at: number; callback: () => void }] | undefined;
        for (const entry of due)
          if (entry[1].at <= end && (!first || entry[1].at < first[1].at)) first = entry;
        if (!first) break;
        due.delete(first[0]);
        time = first[1].at;
        first[1].callback();
      }
      time = end;
    },
    pending: () => due.size,
  };
}

/** Lets every settled promise run its continuations. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
}
