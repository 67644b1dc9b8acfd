// Choosing among the backend's endpoints. A machine outside mainland China
// always uses the one backend origin; a mainland machine uses only the relay
// list and moves on to the next relay while one is penalised for failing.
// Plain functions: the penalties, the clock and the locale facts come in.

import { PROJECT_REF_HEADER, type HostedBackendConfig } from './config';

const MAINLAND_TIME_ZONES = new Set([
  'Asia/Shanghai',
  'Asia/Chongqing',
  'Asia/Chungking',
  'Asia/Harbin',
  'Asia/Urumqi',
  'Asia/Kashgar',
  'PRC',
]);

const MAINLAND_LANGUAGE = /^[a-z]{2,3}(-[a-z]{4})?-cn$/i;
const RELAY_ORIGIN = /^https:\/\/[^/\s@,]+$/i;

/** An origin with its trailing slashes removed. */
export function trimOrigin(text: string): string {
  return text.replace(/\/+$/, '');
}

/** The https origins of a comma-separated list, in order, each once. */
export function parseEndpointList(text: string): string[] {
  const origins: string[] = [];
  for (const piece of text.split(',')) {
    const origin = trimOrigin(piece.trim());
    if (RELAY_ORIGIN.test(origin) && !origins.includes(origin)) origins.push(origin);
  }
  return origins;
}

export interface LocaleFacts {
  /** The system's resolved time zone. */
  timeZone: string | undefined;
  /** The web view's preferred languages, first first. */
  languages: readonly string[];
  /** The single language, for web views without a list. */
  language?: string;
}

/** Whether the machine looks mainland-Chinese, by its time zone or else its first language. */
export function isMainlandChina(facts: LocaleFacts): boolean {
  if (facts.timeZone !== undefined && MAINLAND_TIME_ZONES.has(facts.timeZone)) return true;
  const first = facts.languages[0] ?? facts.language ?? '';
  return MAINLAND_LANGUAGE.test(first);
}

/** The running system's locale facts; a system that cannot answer counts as not mainland. */
export function systemMainlandChina(): boolean {
  try {
    const nav = typeof navigator === 'undefined' ? undefined : navigator;
    return isMainlandChina({
      timeZone: Intl.DateTimeFormat().resolvedOptions().timeZone,
      languages: nav?.languages ?? [],
      language: nav?.language,
    });
  } catch {
    return false;
  }
}

export function endpointCandidates(config: HostedBackendConfig, mainland: boolean): string[] {
  const relays = parseEndpointList(config.chinaUrl);
  if (relays.length > 0 && mainland) return relays;
  return [trimOrigin(config.url)];
}

/** Origin -> time in ms until which it is avoided. */
export type EndpointPenalties = Map<string, number>;

/**
 * The endpoint to use now: the first candidate not penalised, else the one whose
 * penalty ends first (the earlier in the list on a tie). Undefined for an empty list.
 */
export function pickEndpoint(
  candidates: readonly string[],
  penalties: EndpointPenalties,
  now: number,
): string | undefined {
  if (candidates.length <= 1) return candidates[0];
  let best: string | undefined;
  let bestUntil = Infinity;
  for (const origin of candidates) {
    const until = penalties.get(origin) ?? 0;
    if (until <= now) return origin;
    if (until < bestUntil) {
      best = origin;
      bestUntil = until;
    }
  }
  return best;
}

/** Whether an endpoint may be used at all: an https URL, with a key to send. */
export function isUsableEndpoint(origin: string | undefined, anonKey: string): origin is string {
  if (origin === undefined || anonKey === '') return false;
  try {
    return new URL(origin).protocol === 'https:';
  } catch {
    return false;
  }
}

export function markEndpoint(
  penalties: EndpointPenalties,
  origin: string,
  ok: boolean,
  now: number,
  penaltyMs: number,
): void {
  if (ok) penalties.delete(origin);
  else penalties.set(origin, now + penaltyMs);
}

/** A 502, 503 or 504 that the backend itself did not give (no project header). */
export function isGatewayFailure(response: {
  status: number;
  headers: { has(name: string): boolean };
}): boolean {
  return (
    (response.status === 502 || response.status === 503 || response.status === 504) &&
    !response.headers.has(PROJECT_REF_HEADER)
  );
}

/**
 * A URL stored while another configured origin was in use, moved onto `current`.
 * A URL on any other host comes back unchanged.
 */
export function rewriteOntoEndpoint(url: string, config: HostedBackendConfig, current: string): string {
  const origins = [trimOrigin(config.url), ...parseEndpointList(config.chinaUrl)];
  for (const origin of origins) {
    if (origin === '' || origin === current) continue;
    if (url === origin || url.startsWith(origin + '/')) return current + url.slice(origin.length);
  }
  return url;
}
