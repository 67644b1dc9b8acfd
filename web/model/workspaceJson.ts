// The workspace document's JSON text for a save, written from the parts that
// changed since the last save. Records are never changed in place once they are
// in the store (every change makes new objects along its path), so the text of
// a record, of a list of records or of an account is remembered by the
// object's identity and written again only for new objects.
//
// The text is exactly JSON.stringify(wellFormed(document)): the parts are
// written by the engine's own JSON.stringify, and only joined here.

import { wellFormed } from './wellFormed';

/** Lists shorter than this are written with their owner, not remembered apart. */
const REMEMBERED_LIST_LENGTH = 8;

interface Remembered {
  /** texts of records, record lists, accounts and account maps by identity */
  texts: WeakMap<object, string>;
  /** a text the document's own strings cannot hold: a control character and a random tag */
  marker: string;
}

function newMemory(): Remembered {
  const tag = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(36)).join('');
  return { texts: new WeakMap(), marker: `\u0000quillora-part-${tag}-` };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** Whether the engine writes the value as it is (no toJSON of its own, which could say anything). */
function isPlain(value: object): boolean {
  return typeof (value as { toJSON?: unknown }).toJSON !== 'function';
}

function plainText(value: unknown): string | undefined {
  return JSON.stringify(wellFormed(value));
}

/**
 * The text of a record whose listed properties have texts of their own: the record is written with
 * a marker in each of their places, and each marker is then replaced by its part's text. A record
 * whose text holds a marker other than where it was put is written whole.
 */
function joined(memory: Remembered, record: Record<string, unknown>, parts: Map<string, string>): string {
  if (parts.size === 0) return plainText(record) ?? 'null';
  const markers: string[] = [];
  const texts: string[] = [];
  // Copied by defining each property, so keys such as "__proto__" stay own data properties, in order.
  const copy = Object.fromEntries(
    Object.keys(record).map((key) => {
      const text = parts.get(key);
      if (text === undefined) return [key, record[key]];
      const marker = `${memory.marker}${markers.length}`;
      markers.push(JSON.stringify(marker));
      texts.push(text);
      return [key, marker];
    }),
  );
  const written = plainText(copy) ?? 'null';
  // Each marker must stand in the text once, where it was put: a string of the record's own that
  // reads as a marker (it never should) sends the record down the whole way.
  let seen = 0;
  for (
    let at = written.indexOf(memory.marker.slice(1));
    at >= 0;
    at = written.indexOf(memory.marker.slice(1), at + 1)
  )
    seen += 1;
  if (seen !== markers.length) return plainText(record) ?? 'null';
  let out = '';
  let from = 0;
  for (let index = 0; index < markers.length; index += 1) {
    const at = written.indexOf(markers[index], from);
    if (at < 0) return plainText(record) ?? 'null';
    out += written.slice(from, at) + texts[index];
    from = at + markers[index].length;
  }
  return out + written.slice(from);
}

function remembered(memory: Remembered, value: object, write: () => string): string {
  let text = memory.texts.get(value);
  if (text === undefined) {
    text = write();
    memory.texts.set(value, text);
  }
  return text;
}

/** A list of plain records (`isRecordList`): each record's text remembered on its own. */
function listText(memory: Remembered, list: unknown[]): string {
  return remembered(memory, list, () => {
    const items: string[] = [];
    for (let index = 0; index < list.length; index += 1) {
      const item = list[index] as Record<string, unknown>;
      items.push(remembered(memory, item, () => plainText(item) ?? 'null'));
    }
    return `[${items.join(',')}]`;
  });
}

/** Whether a property holds a list worth remembering apart: long, plain, made of records. */
function isRecordList(value: unknown): value is unknown[] {
  if (!Array.isArray(value) || value.length < REMEMBERED_LIST_LENGTH || !isPlain(value)) return false;
  // Every index, holes included (a hole is written as null).
  for (let index = 0; index < value.length; index += 1) {
    const item: unknown = value[index];
    if (!isRecord(item) || !isPlain(item)) return false;
  }
  return true;
}

/** An account: its long record lists (tasks, chats, moods…) written apart. */
function accountText(memory: Remembered, account: Record<string, unknown>): string {
  return remembered(memory, account, () => {
    const parts = new Map<string, string>();
    for (const key of Object.keys(account)) {
      const value = account[key];
      if (isRecordList(value)) parts.set(key, listText(memory, value));
    }
    return joined(memory, account, parts);
  });
}

function accountsText(memory: Remembered, accounts: Record<string, unknown>): string {
  return remembered(memory, accounts, () => {
    const parts = new Map<string, string>();
    for (const key of Object.keys(accounts)) {
      const account = accounts[key];
      if (isRecord(account) && isPlain(account)) parts.set(key, accountText(memory, account));
    }
    return joined(memory, accounts, parts);
  });
}

/**
 * Makes a writer of the document's JSON text that remembers what it wrote: its answer is always
 * JSON.stringify(wellFormed(document)), and only what is new since the last call is written again.
 */
export function workspaceJsonWriter(): (document: unknown) => string {
  const memory = newMemory();
  return (document) => {
    if (!isRecord(document) || !isPlain(document)) return plainText(document) ?? 'null';
    const accounts = document.accounts;
    const parts = new Map<string, string>();
    if (isRecord(accounts) && isPlain(accounts)) parts.set('accounts', accountsText(memory, accounts));
    return joined(memory, document, parts);
  };
}
