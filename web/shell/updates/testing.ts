// Stand-ins for the update views' tests: a download site answering from a
// table, a host answering the three update commands and sending its events,
// memory storage and a settable visibility.

import type { UpdateDeps } from './deps';

export type SiteAnswer = Response | (() => Response | Promise<Response>);

export function jsonResponse(url: string, value: unknown, init: ResponseInit = {}): Response {
  const response = new Response(JSON.stringify(value), {
    status: 200,
    ...init,
    headers: { 'Content-Type': 'application/json', ...(init.headers ?? {}) },
  });
  Object.defineProperty(response, 'url', { value: url });
  return response;
}

export interface TestDeps extends UpdateDeps {
  site: Map<string, SiteAnswer>;
  requests: string[];
  commands: string[];
  answers: Map<string, () => unknown>;
  emit(event: string, payload: unknown): void;
  listening(event: string): number;
  stored: Map<string, string>;
  setHidden(hidden: boolean): void;
}

export function testDeps(userAgent = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15'): TestDeps {
  const site = new Map<string, SiteAnswer>();
  const requests: string[] = [];
  const commands: string[] = [];
  const answers = new Map<string, () => unknown>();
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const stored = new Map<string, string>();
  let hidden = false;
  const storage = {
    getItem: (key: string) => stored.get(key) ?? null,
    setItem: (key: string, value: string) => void stored.set(key, value),
  } as Storage;
  return {
    site,
    requests,
    commands,
    answers,
    stored,
    fetch: async (input) => {
      requests.push(input);
      const answer = site.get(input);
      if (!answer) throw new TypeError('network failure');
      if (typeof answer === 'function') return answer();
      const copy = answer.clone();
      Object.defineProperty(copy, 'url', { value: answer.url });
      return copy;
    },
    now: () => Date.now(),
    invoke: async (command) => {
      commands.push(command);
      const answer = answers.get(command);
      return answer ? answer() : null;
    },
    listen: async (event, handler) => {
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
    emit(event, payload) {
      for (const handler of [...(handlers.get(event) ?? [])]) handler(payload);
    },
    listening: (event) => handlers.get(event)?.size ?? 0,
    isDesktop: () => true,
    userAgent: () => userAgent,
    storage: () => storage,
    hidden: () => hidden,
    setHidden(value) {
      hidden = value;
    },
  };
}
