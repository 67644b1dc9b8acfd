// Equality, canonical text and the merges of account documents: what decides
// whether two copies of a document are the same, and how two changed copies
// become one. Everything here is pure; the time, where needed, is an argument.

import {
  defaultPeriodSettings,
  normalizePeriodLog,
  normalizePeriodSettings,
  type PeriodLog,
  type PeriodRecord,
  type PeriodSettings,
} from '../../model/periodNormalize';
import type { ChatThread } from '../../model/workspace';

export const MAX_CONVERSATION_MESSAGES = 500;
export const MAX_THREAD_MESSAGES = 120;
const EPOCH_ISO = '1970-01-01T00:00:00.000Z';
const UNSAFE_MEMBERS = new Set(['__proto__', 'constructor', 'prototype']);

type Json = unknown;
type Obj = Record<string, unknown>;

export const isObj = (value: unknown): value is Obj =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const own = (value: Obj, key: string) => Object.prototype.hasOwnProperty.call(value, key);

/** A value that counts as nothing: absent, null, or a number that JSON cannot hold. */
function nothing(value: unknown): boolean {
  return value === undefined || value === null || (typeof value === 'number' && !Number.isFinite(value));
}

function presentKeys(value: Obj): string[] {
  return Object.keys(value).filter((key) => value[key] !== undefined);
}

export function documentEquals(a: Json, b: Json): boolean {
  if (nothing(a) || nothing(b)) return nothing(a) && nothing(b);
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((element, index) => documentEquals(element, b[index]));
  }
  if (isObj(a) || isObj(b)) {
    if (!isObj(a) || !isObj(b)) return false;
    const keysA = presentKeys(a);
    const keysB = presentKeys(b);
    if (keysA.length !== keysB.length) return false;
    return keysA.every((key) => own(b, key) && b[key] !== undefined && documentEquals(a[key], b[key]));
  }
  return a === b;
}

export function canonicalJson(value: Json): string {
  if (nothing(value)) return 'null';
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  if (isObj(value)) {
    const keys = presentKeys(value).sort();
    return `{${keys.map((key) => `${JSON.stringify(key)}:${canonicalJson(value[key])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

export const PERIOD_KEYS = new Set(['periodLog', 'periodSettings']);

export function documentValuesEqual(collection: string, key: string, a: Json, b: Json): boolean {
  if (collection === 'preferences' && PERIOD_KEYS.has(key)) return canonicalJson(a) === canonicalJson(b);
  return documentEquals(a, b);
}

// ---------------------------------------------------------------------------
// Three-way merge

const byId = (list: unknown[]) => list.every((element) => isObj(element) && typeof element.id === 'string');

function mergeIdLists(base: Obj[], local: Obj[], remote: Obj[]): Obj[] {
  const index = (list: Obj[]) => new Map(list.map((element) => [element.id as string, element]));
  const b = index(base);
  const l = index(local);
  const r = index(remote);
  const ids: string[] = [];
  const seen = new Set<string>();
  for (const id of [...r.keys(), ...l.keys()]) {
    if (seen.has(id)) continue;
    seen.add(id);
    // A deletion on either side wins over an unchanged copy on the other.
    if (b.has(id) && (!l.has(id) || !r.has(id))) continue;
    ids.push(id);
  }
  const merged = ids.map((id) => threeWayMerge(b.get(id), l.get(id), r.get(id)) as Obj);
  const time = (element: Obj) => (typeof element.createdAt === 'string' ? element.createdAt : '');
  const sorted = merged
    .map((element, order) => ({ element, order }))
    .sort((x, y) => {
      const tx = time(x.element);
      const ty = time(y.element);
      return tx < ty ? -1 : tx > ty ? 1 : x.order - y.order;
    })
    .map((entry) => entry.element);
  return sorted.slice(-MAX_CONVERSATION_MESSAGES);
}

export function threeWayMerge(base: Json, local: Json, remote: Json): Json {
  if (documentEquals(local, base)) return remote;
  if (documentEquals(remote, base) || documentEquals(local, remote)) return local;
  if (Array.isArray(local) && Array.isArray(remote)) {
    const baseList = Array.isArray(base) ? base : [];
    if (byId(baseList) && byId(local) && byId(remote))
      return mergeIdLists(baseList as Obj[], local as Obj[], remote as Obj[]);
    return local;
  }
  if (isObj(local) && isObj(remote)) {
    const baseObj = isObj(base) ? base : {};
    const result: Obj = {};
    const keys = new Set([...Object.keys(baseObj), ...Object.keys(local), ...Object.keys(remote)]);
    for (const key of keys) {
      if (UNSAFE_MEMBERS.has(key)) continue;
      const value = threeWayMerge(baseObj[key], local[key], remote[key]);
      if (value !== undefined) result[key] = value;
    }
    return result;
  }
  if (local === undefined && base === undefined) return remote;
  return local;
}

// ---------------------------------------------------------------------------
// Period values

function plainCopy(value: Obj): Obj {
  const copy: Obj = {};
  for (const key of Object.keys(value)) if (!UNSAFE_MEMBERS.has(key)) copy[key] = value[key];
  return copy;
}

export function mergeObjects(base: Json, local: Json, remote: Json): Json {
  const same = (a: Json, b: Json) => canonicalJson(a) === canonicalJson(b);
  if (same(local, base)) return isObj(remote) ? plainCopy(remote) : remote;
  if (same(remote, base) || same(remote, local)) return isObj(local) ? plainCopy(local) : local;
  if (!isObj(local) || !isObj(remote)) return local;
  const baseObj = isObj(base) ? base : {};
  const result: Obj = {};
  const keys = new Set([...Object.keys(remote), ...Object.keys(local), ...Object.keys(baseObj)]);
  for (const key of keys) {
    if (UNSAFE_MEMBERS.has(key)) continue;
    const l = local[key];
    const r = remote[key];
    const b = baseObj[key];
    let value: Json;
    if (same(l, b)) value = r;
    else if (same(r, b) || same(l, r)) value = l;
    else if (isObj(l) && isObj(r)) value = mergeObjects(b, l, r);
    else value = l;
    if (value !== undefined) result[key] = isObj(value) ? plainCopy(value) : value;
  }
  return result;
}

interface PeriodLogValue {
  records: PeriodRecord[];
  sectionHidden: boolean;
}

export function parsePeriodLogValue(value: Json): PeriodLogValue {
  const log: PeriodLog = normalizePeriodLog(value);
  return { records: log.records, sectionHidden: isObj(value) && value.sectionHidden === true };
}

const emptyLogValue = (): PeriodLogValue => ({ records: [], sectionHidden: false });

function timeOf(text: unknown): number {
  const parsed = typeof text === 'string' ? Date.parse(text) : NaN;
  return Number.isFinite(parsed) ? parsed : 0;
}

function mergePeriodLogs(base: Json, local: Json, remote: Json): Json {
  if (nothing(remote)) return local;
  const b = nothing(base) ? emptyLogValue() : parsePeriodLogValue(base);
  const l = nothing(local) ? emptyLogValue() : parsePeriodLogValue(local);
  const r = parsePeriodLogValue(remote);
  const same = (x: Json, y: Json) => canonicalJson(x) === canonicalJson(y);
  if (same(l, b)) return r;
  if (same(r, b) || same(r, l)) return l;
  const index = (records: PeriodRecord[]) => new Map(records.map((record) => [record.start, record]));
  const bm = index(b.records);
  const lm = index(l.records);
  const rm = index(r.records);
  const records: PeriodRecord[] = [];
  for (const start of new Set([...rm.keys(), ...lm.keys()])) {
    const inBase = bm.get(start);
    const lr = lm.get(start);
    const rr = rm.get(start);
    if (inBase && (!lr || !rr)) continue;
    if (!lr || !rr) {
      records.push((lr ?? rr)!);
      continue;
    }
    if (same(lr, inBase)) records.push(rr);
    else if (same(rr, inBase) || same(rr, lr)) records.push(lr);
    else records.push(timeOf(rr.updatedAt) > timeOf(lr.updatedAt) ? rr : lr);
  }
  const normalised = normalizePeriodLog({ records });
  return {
    records: normalised.records,
    sectionHidden: l.sectionHidden === b.sectionHidden ? r.sectionHidden : l.sectionHidden,
  };
}

function mergePeriodSettings(base: Json, local: Json, remote: Json): Json {
  const l = normalizePeriodSettings(nothing(local) ? defaultPeriodSettings : local);
  if (nothing(remote)) return l;
  const b = normalizePeriodSettings(nothing(base) ? defaultPeriodSettings : base);
  const r = normalizePeriodSettings(remote);
  const same = (x: Json, y: Json) => canonicalJson(x) === canonicalJson(y);
  if (same(l, b)) return r;
  if (same(r, b) || same(r, l)) return l;
  return normalizePeriodSettings(mergeObjects(b, l, r));
}

export function mergePeriodValue(key: string, base: Json, local: Json, remote: Json): Json {
  return key === 'periodSettings'
    ? mergePeriodSettings(base, local, remote)
    : mergePeriodLogs(base, local, remote);
}

export function isEmptyPeriodValue(key: string, value: Json): boolean {
  if (nothing(value)) return true;
  if (key === 'periodLog') {
    const log = parsePeriodLogValue(value);
    return log.records.length === 0 && !log.sectionHidden;
  }
  return canonicalJson(normalizePeriodSettings(value)) === canonicalJson(defaultPeriodSettings);
}

export function emptyPeriodValue(key: string): Json {
  return key === 'periodLog' ? emptyLogValue() : { ...(defaultPeriodSettings as PeriodSettings) };
}

// ---------------------------------------------------------------------------
// Conversations

const parses = (text: unknown) => typeof text === 'string' && Number.isFinite(Date.parse(text));

function collapse(text: string): string {
  return text.replace(/\s+/g, ' ').trim().slice(0, 60);
}

/** A conversation in the form it is stored as a document: the last 500 messages, a preview and a count. */
export function chatDocument(thread: ChatThread): Obj {
  const messages = thread.messages.slice(-MAX_CONVERSATION_MESSAGES);
  const createdAt =
    typeof thread.createdAt === 'string' ? thread.createdAt : (messages[0]?.createdAt ?? thread.updatedAt);
  const last = messages[messages.length - 1];
  return {
    ...thread,
    messages,
    createdAt,
    preview: last && typeof last.content === 'string' ? collapse(last.content) : '',
    messageCount: messages.length,
  };
}

export function isValidConversation(key: string, value: Json): boolean {
  if (!isObj(value)) return false;
  return (
    value.id === key &&
    typeof value.title === 'string' &&
    Array.isArray(value.messages) &&
    value.messages.length <= MAX_CONVERSATION_MESSAGES &&
    parses(value.createdAt) &&
    parses(value.updatedAt) &&
    value.messages.every(
      (message) =>
        isObj(message) &&
        typeof message.id === 'string' &&
        (message.role === 'user' || message.role === 'assistant') &&
        typeof message.content === 'string' &&
        parses(message.createdAt),
    )
  );
}

export function mergeConversationRepair(base: Json, incoming: Json): Json {
  if (!isObj(base) || !isObj(incoming) || !Array.isArray(base.messages) || !Array.isArray(incoming.messages))
    return incoming;
  const messages = new Map<string, Obj>();
  for (const message of [...base.messages, ...incoming.messages])
    if (isObj(message) && typeof message.id === 'string') messages.set(message.id, message);
  const time = (message: Obj) => (typeof message.createdAt === 'string' ? message.createdAt : '');
  const sorted = [...messages.values()].sort((a, b) => (time(a) < time(b) ? -1 : time(a) > time(b) ? 1 : 0));
  return chatDocument({ ...base, ...incoming, messages: sorted } as unknown as ChatThread);
}

// ---------------------------------------------------------------------------
// Assistant documents

export const DEFAULT_STYLE_TRAITS = { directness: 55, warmth: 70, brevity: 65, humor: 40, proactivity: 55 };
export const defaultStyleTraits = () => ({ ...DEFAULT_STYLE_TRAITS });

const trimmedText = (value: unknown) =>
  typeof value === 'string' && value.trim() ? value.trim() : undefined;
const textOr = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback);
const nonEmpty = (value: unknown) => typeof value === 'string' && value !== '';

function parsePersona(value: unknown, recordUpdatedAt: unknown): Obj {
  const source = isObj(value) ? value : {};
  const persona: Obj = {};
  const callName = trimmedText(source.callName);
  if (callName) persona.callName = callName;
  const userTitle = trimmedText(source.userTitle);
  if (userTitle) persona.userTitle = userTitle;
  persona.autonomyMode = ['suggest', 'auto_safe', 'hands_off'].includes(source.autonomyMode as string)
    ? source.autonomyMode
    : 'suggest';
  const traits = isObj(source.styleTraits) ? source.styleTraits : {};
  const styleTraits: Obj = {};
  for (const [name, fallback] of Object.entries(DEFAULT_STYLE_TRAITS)) {
    const raw = traits[name];
    styleTraits[name] =
      typeof raw === 'number' && Number.isFinite(raw)
        ? Math.min(100, Math.max(0, Math.round(raw)))
        : fallback;
  }
  persona.styleTraits = styleTraits;
  persona.pinnedRules = (Array.isArray(source.pinnedRules) ? source.pinnedRules : [])
    .map(trimmedText)
    .filter((rule): rule is string => rule !== undefined)
    .slice(0, 20);
  if (source.avatarKind === 'preset' || source.avatarKind === 'photo') persona.avatarKind = source.avatarKind;
  const presetId = trimmedText(source.avatarPresetId);
  if (presetId) persona.avatarPresetId = presetId;
  const photoId = trimmedText(source.avatarPhotoId);
  if (photoId) persona.avatarPhotoId = photoId;
  persona.updatedAt =
    typeof source.updatedAt === 'string'
      ? source.updatedAt
      : typeof recordUpdatedAt === 'string'
        ? recordUpdatedAt
        : EPOCH_ISO;
  return persona;
}

export function parsePersonaDocument(value: unknown): Obj | undefined {
  if (!isObj(value)) return undefined;
  const persona = parsePersona(value.persona, value.updatedAt);
  const memories: Obj[] = [];
  const seen = new Set<string>();
  for (const entry of Array.isArray(value.memories) ? value.memories : []) {
    if (!isObj(entry)) continue;
    const id = trimmedText(entry.id);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    const content = typeof entry.content === 'string' ? entry.content.trim() : '';
    const deletedAt = nonEmpty(entry.deletedAt) ? entry.deletedAt : undefined;
    if (!content && !deletedAt) continue;
    const createdAt = textOr(entry.createdAt, EPOCH_ISO);
    const memory: Obj = { id, content };
    if (typeof entry.category === 'string') memory.category = entry.category;
    if (typeof entry.pinned === 'boolean') memory.pinned = entry.pinned;
    memory.createdAt = createdAt;
    memory.updatedAt = textOr(entry.updatedAt, createdAt);
    if (deletedAt) memory.deletedAt = deletedAt;
    memories.push(memory);
  }
  return {
    version: 3,
    persona,
    memories,
    updatedAt: typeof value.updatedAt === 'string' ? value.updatedAt : persona.updatedAt,
  };
}

export function parseRecentThreadDocument(value: unknown, now: number): Obj | undefined {
  if (!isObj(value)) return undefined;
  const clearedAt = nonEmpty(value.clearedAt) ? (value.clearedAt as string) : undefined;
  const seen = new Set<string>();
  let messages: Obj[] = [];
  for (const entry of Array.isArray(value.messages) ? value.messages : []) {
    if (!isObj(entry)) continue;
    const id = trimmedText(entry.id);
    if (!id || seen.has(id) || !['user', 'assistant', 'system'].includes(entry.role as string)) continue;
    seen.add(id);
    messages.push({
      id,
      role: entry.role,
      content: textOr(entry.content, ''),
      createdAt: textOr(entry.createdAt, EPOCH_ISO),
    });
  }
  if (clearedAt) messages = messages.filter((message) => timeOf(message.createdAt) > timeOf(clearedAt));
  const document: Obj = { version: 3, messages: messages.slice(-MAX_THREAD_MESSAGES) };
  if (clearedAt) document.clearedAt = clearedAt;
  document.updatedAt = typeof value.updatedAt === 'string' ? value.updatedAt : new Date(now).toISOString();
  return document;
}

const later = (a: unknown, b: unknown) => (timeOf(a) > timeOf(b) ? a : b);

export function mergePersonaDocuments(a: Obj, b: Obj): Obj {
  const pa = isObj(a.persona) ? a.persona : {};
  const pb = isObj(b.persona) ? b.persona : {};
  const persona = timeOf(pa.updatedAt) > timeOf(pb.updatedAt) ? pa : pb;
  const memories = new Map<string, Obj>();
  for (const memory of [...(a.memories as Obj[]), ...(b.memories as Obj[])]) {
    const id = memory.id as string;
    const existing = memories.get(id);
    if (!existing || timeOf(memory.updatedAt) >= timeOf(existing.updatedAt)) memories.set(id, memory);
  }
  const sorted = [...memories.values()].sort((x, y) => timeOf(y.updatedAt) - timeOf(x.updatedAt));
  return { version: 3, persona, memories: sorted, updatedAt: later(a.updatedAt, b.updatedAt) };
}

export function mergeRecentThreadDocuments(a: Obj, b: Obj): Obj {
  const clearedAt = [a.clearedAt, b.clearedAt]
    .filter(nonEmpty)
    .reduce<unknown>(
      (best, value) => (best === undefined || timeOf(value) > timeOf(best) ? value : best),
      undefined,
    );
  const seen = new Set<string>();
  const messages: Obj[] = [];
  for (const message of [...(a.messages as Obj[]), ...(b.messages as Obj[])]) {
    const id = message.id as string;
    if (seen.has(id)) continue;
    if (clearedAt !== undefined && timeOf(message.createdAt) <= timeOf(clearedAt)) continue;
    seen.add(id);
    messages.push(message);
  }
  const sorted = messages
    .map((message, order) => ({ message, order }))
    .sort((x, y) => timeOf(x.message.createdAt) - timeOf(y.message.createdAt) || x.order - y.order)
    .map((entry) => entry.message)
    .slice(-MAX_THREAD_MESSAGES);
  const document: Obj = { version: 3, messages: sorted };
  if (clearedAt !== undefined) document.clearedAt = clearedAt;
  document.updatedAt = later(a.updatedAt, b.updatedAt);
  return document;
}
