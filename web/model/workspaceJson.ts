// The workspace document's JSON text for a save, as the UTF-8 bytes that go to
// the host, written from the parts that changed since the last save. Records
// are never changed in place once they are in the store (every change makes new
// objects along its path), so a record, a list of records or an account that is
// the same object as in the last save has the same bytes as then: they are
// copied from the last answer, run by run, instead of being written, joined
// and encoded again. Only new objects are written.
//
// The bytes are exactly those of JSON.stringify(wellFormed(document)) encoded
// as UTF-8: every part is written by the engine's own JSON.stringify, and only
// joined here.

import { wellFormed } from './wellFormed';

/** Lists shorter than this are written with their owner, not remembered apart. */
const REMEMBERED_LIST_LENGTH = 8;

const COMMA = 0x2c;
const OPEN_LIST = 0x5b;
const CLOSE_LIST = 0x5d;

/** What one part of the last answer held and how long its bytes were. */
interface Written {
  /** the object written (compared by identity) */
  value: object;
  /** the byte length of its text */
  length: number;
  /** for a record written around its parts: each part and where it starts, from this one's start */
  parts?: Map<string, { node: Written; at: number }>;
  /** for a list of records: where each item's text ends, from the list's start */
  ends?: Float64Array;
}

/**
 * Which record is written around its parts: the document (its accounts are a part), the accounts
 * (each account is one), or an account (its records and long record lists are).
 */
type Level = 'document' | 'accounts' | 'account';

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
 * Whether a property holds a list worth remembering apart: long, plain, made of records. Items that
 * stand at the same place in the list written last time were checked then.
 */
function isRecordList(value: unknown, last: unknown[] | undefined): value is unknown[] {
  if (!Array.isArray(value) || value.length < REMEMBERED_LIST_LENGTH || !isPlain(value)) return false;
  // Every index, holes included (a hole is written as null).
  for (let index = 0; index < value.length; index += 1) {
    const item: unknown = value[index];
    if (last !== undefined && index < last.length && last[index] === item) continue;
    if (!isRecord(item) || !isPlain(item)) return false;
  }
  return true;
}

const encoder = new TextEncoder();

type Bytes = Uint8Array<ArrayBuffer>;

/** A growing buffer of UTF-8 bytes. */
class Output {
  bytes: Bytes;
  length = 0;

  /** A fresh buffer of `capacity` bytes, or `reuse` when it has at least `least`. */
  constructor(capacity: number, reuse: Bytes | null, least = capacity) {
    this.bytes = reuse !== null && reuse.length >= least ? reuse : new Uint8Array(capacity);
  }

  private reserve(count: number): void {
    if (this.length + count <= this.bytes.length) return;
    const grown = new Uint8Array(Math.max(this.bytes.length * 2, this.length + count));
    grown.set(this.bytes.subarray(0, this.length));
    this.bytes = grown;
  }

  byte(value: number): void {
    this.reserve(1);
    this.bytes[this.length] = value;
    this.length += 1;
  }

  text(text: string): void {
    // A UTF-16 unit never takes more than three bytes.
    this.reserve(text.length * 3);
    this.length += encoder.encodeInto(text, this.bytes.subarray(this.length)).written;
  }

  /**
   * The runs copied from the last answer, in order, three numbers each: where the run starts here,
   * where it starts there, its length. Runs that follow one another in both are one.
   */
  readonly copies: number[] = [];

  copy(from: Bytes, start: number, end: number): void {
    const count = end - start;
    if (count <= 0) return;
    this.reserve(count);
    this.bytes.set(from.subarray(start, end), this.length);
    const copies = this.copies;
    const last = copies.length - 3;
    if (
      last >= 0 &&
      copies[last] + copies[last + 2] === this.length &&
      copies[last + 1] + copies[last + 2] === start
    )
      copies[last + 2] += count;
    else copies.push(this.length, start, count);
    this.length += count;
  }
}

/**
 * A save's bytes as what changed since the answer before: `runs` is n0, f1, l1, n1, …, fk, lk, nk,
 * the text being n0 bytes of `fresh`, then the previous answer's bytes [f1, f1 + l1), then the next
 * n1 bytes of `fresh`, and so on.
 */
export interface WorkspaceDelta {
  /** the previous answer's id */
  base: string;
  runs: number[];
  /** the bytes that are not copied, one run after the other (a buffer of their own) */
  fresh: Uint8Array<ArrayBuffer>;
}

/** What the writer knows of one of its answers: its id, and how it differs from the answer before. */
export interface WorkspaceSave {
  id: string;
  delta?: WorkspaceDelta;
}

const saves = new WeakMap<Uint8Array, WorkspaceSave>();

/** The id of an answer of a `workspaceJsonWriter`, and its delta from the answer before when known. */
export function workspaceSaveOf(bytes: Uint8Array): WorkspaceSave | undefined {
  return saves.get(bytes);
}

function deltaOf(out: Output, base: string): WorkspaceDelta {
  const copies = out.copies;
  const runs: number[] = [];
  let freshLength = 0;
  let at = 0;
  for (let index = 0; index < copies.length; index += 3) {
    const gap = copies[index] - at;
    runs.push(gap, copies[index + 1], copies[index + 2]);
    freshLength += gap;
    at = copies[index] + copies[index + 2];
  }
  runs.push(out.length - at);
  freshLength += out.length - at;
  const fresh = new Uint8Array(freshLength);
  let filled = 0;
  at = 0;
  const take = (end: number) => {
    fresh.set(out.bytes.subarray(at, end), filled);
    filled += end - at;
  };
  for (let index = 0; index < copies.length; index += 3) {
    take(copies[index]);
    at = copies[index] + copies[index + 2];
  }
  take(out.length);
  return { base, runs, fresh };
}

/**
 * Where a list's records end, in an array left free by an earlier answer when one is long enough
 * and not much longer: a list of 20,000 records would otherwise take 160 KB for every save, garbage
 * again at the next one, and collecting that is most of what a large list's save costs.
 */
function takeEnds(free: Float64Array[], length: number): Float64Array {
  for (let at = 0; at < free.length; at += 1) {
    const ends = free[at];
    if (ends.length >= length && ends.length <= 2 * length + 64) {
      free.splice(at, 1);
      return ends;
    }
  }
  // Room for a list that grows a record at a time.
  return new Float64Array(length + (length >> 4) + 16);
}

/** Every list's ends array that an answer's parts read. */
function endsOf(node: Written | undefined, into: Set<Float64Array>): Set<Float64Array> {
  if (node?.ends !== undefined) into.add(node.ends);
  if (node?.parts !== undefined) for (const part of node.parts.values()) endsOf(part.node, into);
  return into;
}

/** At most this many free ends arrays are kept (a document has a few long lists per account). */
const FREE_ENDS = 16;

class Save {
  constructor(
    readonly out: Output,
    /** the last answer's bytes, or empty when nothing is remembered */
    readonly last: Bytes,
    /** a text the document's own strings cannot hold: a control character and a random tag */
    readonly marker: string,
    /** ends arrays no answer still read, which this save may write again */
    readonly freeEnds: Float64Array[],
  ) {}

  /** Copies a part that is the same object as last time; answers its node, still true. */
  private again(node: Written, at: number): Written {
    this.out.copy(this.last, at, at + node.length);
    return node;
  }

  /** A value written whole. */
  whole(value: object, last: Written | undefined, lastAt: number): Written {
    if (last !== undefined && last.value === value) return this.again(last, lastAt);
    const start = this.out.length;
    this.out.text(plainText(value) ?? 'null');
    return { value, length: this.out.length - start };
  }

  /** A list of plain records (`isRecordList`): records written last time copied, in runs where they stood together. */
  list(list: unknown[], last: Written | undefined, lastAt: number): Written {
    if (last !== undefined && last.value === list) return this.again(last, lastAt);
    const out = this.out;
    const start = out.length;
    // Every record's end is written below: what stands past the list's length is never read.
    const ends = takeEnds(this.freeEnds, list.length);
    const lastList = last?.ends !== undefined ? (last.value as unknown[]) : undefined;
    const lastEnds = last?.ends;
    // Where each record stood in the last list, made only when a record is not where expected.
    let lastIndex: Map<unknown, number> | null = null;
    let expected = 0;
    // A run of the last answer's bytes still to copy: [runFrom, runTo), written from runStart.
    let runFrom = -1;
    let runTo = -1;
    let runStart = 0;
    let runLastItem = -1;
    const flush = () => {
      if (runFrom < 0) return;
      out.copy(this.last, runFrom, runTo);
      runFrom = -1;
    };
    out.byte(OPEN_LIST);
    for (let index = 0; index < list.length; index += 1) {
      const item = list[index];
      let found = -1;
      if (lastList !== undefined) {
        if (lastList[expected] === item) found = expected;
        // One or two records taken out before this one.
        else if (lastList[expected + 1] === item) found = expected + 1;
        else if (lastList[expected + 2] === item) found = expected + 2;
        // A record new here, with the list going on after it as before (a record replaced or put
        // in), needs no search; nor does the last one (at worst a moved record is written again).
        else if (index + 1 === list.length) found = -1;
        else if (lastList[expected + 1] === list[index + 1] || lastList[expected] === list[index + 1])
          found = -1;
        else {
          if (lastIndex === null) {
            lastIndex = new Map();
            for (let at = lastList.length - 1; at >= 0; at -= 1) lastIndex.set(lastList[at], at);
          }
          found = lastIndex.get(item) ?? -1;
        }
      }
      if (found >= 0) {
        const from = lastAt + (found === 0 ? 1 : lastEnds![found - 1] + 1);
        const to = lastAt + lastEnds![found];
        if (runFrom >= 0 && found === runLastItem + 1) {
          // The comma between the two stands in the last answer too.
          runTo = to;
        } else {
          flush();
          if (index > 0) out.byte(COMMA);
          runFrom = from;
          runTo = to;
          runStart = out.length;
        }
        runLastItem = found;
        ends[index] = runStart + (to - runFrom) - start;
        expected = found + 1;
        // The records after it that follow it in the last list too join its run in one stretch,
        // compared by identity alone: a change leaves all but a few of a long list where they were.
        let next = index + 1;
        while (next < list.length && expected < lastList!.length && list[next] === lastList![expected]) {
          next += 1;
          expected += 1;
        }
        if (next > index + 1) {
          const shift = runStart - runFrom + lastAt - start;
          if (shift === 0) ends.set(lastEnds!.subarray(found + 1, expected), index + 1);
          else for (let at = index + 1; at < next; at += 1) ends[at] = lastEnds![found + at - index] + shift;
          runTo = lastAt + lastEnds![expected - 1];
          runLastItem = expected - 1;
          index = next - 1;
        }
      } else {
        flush();
        if (index > 0) out.byte(COMMA);
        out.text(plainText(item) ?? 'null');
        ends[index] = out.length - start;
        // Unless it was put in before the record that stood there, it replaced that one.
        if (lastList !== undefined && lastList[expected] !== list[index + 1]) expected += 1;
      }
    }
    flush();
    out.byte(CLOSE_LIST);
    return { value: list, length: out.length - start, ends };
  }

  /**
   * A record whose parts are remembered apart: the record is written with a marker in each part's
   * place, and each marker is then replaced by its part. A record whose text holds a marker other
   * than where it was put is written whole.
   */
  record(record: Record<string, unknown>, level: Level, last: Written | undefined, lastAt: number): Written {
    if (last !== undefined && last.value === record) return this.again(last, lastAt);
    const lastParts = last?.parts;
    const keys: string[] = [];
    const kinds: Array<'list' | 'record' | 'whole'> = [];
    const markers: string[] = [];
    // Copied by defining each property, so keys such as "__proto__" stay own data properties, in order.
    const copy = Object.fromEntries(
      Object.keys(record).map((key) => {
        const value = record[key];
        const kind = partKind(key, value, level, lastParts?.get(key)?.node);
        if (kind === null) return [key, value];
        const marker = `${this.marker}${markers.length}`;
        keys.push(key);
        kinds.push(kind);
        markers.push(JSON.stringify(marker));
        return [key, marker];
      }),
    );
    const out = this.out;
    const start = out.length;
    if (markers.length === 0) return this.whole(record, undefined, 0);
    const written = plainText(copy) ?? 'null';
    // Each marker must stand in the text once, where it was put: a string of the record's own that
    // reads as a marker (it never should) sends the record down the whole way.
    const bare = this.marker.slice(1);
    let seen = 0;
    for (let at = written.indexOf(bare); at >= 0; at = written.indexOf(bare, at + 1)) seen += 1;
    const places: number[] = [];
    let from = 0;
    for (const marker of markers) {
      const at = written.indexOf(marker, from);
      if (at < 0) break;
      places.push(at);
      from = at + marker.length;
    }
    if (seen !== markers.length || places.length !== markers.length) return this.whole(record, undefined, 0);
    const parts = new Map<string, { node: Written; at: number }>();
    from = 0;
    for (let index = 0; index < markers.length; index += 1) {
      out.text(written.slice(from, places[index]));
      const key = keys[index];
      const value = record[key] as object;
      const lastPart = lastParts?.get(key);
      const partLastAt = lastAt + (lastPart?.at ?? 0);
      const at = out.length - start;
      let node: Written;
      if (kinds[index] === 'list') node = this.list(value as unknown[], lastPart?.node, partLastAt);
      else if (kinds[index] === 'record')
        node = this.record(
          value as Record<string, unknown>,
          level === 'document' ? 'accounts' : 'account',
          lastPart?.node,
          partLastAt,
        );
      else node = this.whole(value, lastPart?.node, partLastAt);
      parts.set(key, { node, at });
      from = places[index] + markers[index].length;
    }
    out.text(written.slice(from));
    return { value: record, length: out.length - start, parts };
  }
}

/** How a record's property is written: as a part remembered apart (and which), or with its record (null). */
function partKind(
  key: string,
  value: unknown,
  level: Level,
  last: Written | undefined,
): 'list' | 'record' | 'whole' | null {
  if (value === null || typeof value !== 'object' || !isPlain(value)) return null;
  if (last !== undefined && last.value === value) return last.ends ? 'list' : last.parts ? 'record' : 'whole';
  if (level === 'document') return key === 'accounts' && isRecord(value) ? 'record' : null;
  if (level === 'accounts') return isRecord(value) ? 'record' : null;
  if (isRecord(value)) return 'whole';
  return isRecordList(value, last?.ends ? (last.value as unknown[]) : undefined) ? 'list' : null;
}

/**
 * Makes a writer of the document's JSON text as UTF-8 bytes that remembers what it wrote: its answer
 * is always the UTF-8 encoding of JSON.stringify(wellFormed(document)), and only what is new since
 * the last call is written again. The answer is a view of a buffer that may be longer.
 *
 * The next call copies from the answer, so it must be read, not transferred (a transferred one is
 * noticed and the document written whole). The call after that writes into the answer's buffer again
 * rather than taking a fresh one of the same size: an answer stays as it is until the writer has
 * been called twice more. The store writes one save at a time and the host object copies the bytes
 * into its request before the call returns, so a save is long sent by then.
 */
export function workspaceJsonWriter(): (document: unknown) => Bytes {
  const tag = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(36)).join('');
  const marker = `\u0000quillora-part-${tag}-`;
  let lastBytes: Bytes = new Uint8Array(0);
  let lastRoot: Written | undefined;
  let lastId = '';
  let count = 0;
  // The buffer of the answer before the last one, free to be written again.
  let spare: Bytes | null = null;
  // The lists' ends arrays that the last answer does not read.
  const freeEnds: Float64Array[] = [];
  return (document) => {
    // A buffer handed on and detached reads as empty: nothing of it can be copied.
    const usable = lastBytes.buffer.byteLength > 0 && lastRoot !== undefined;
    // A new buffer leaves the document room to grow by a sixteenth; the spare one is taken again
    // while it holds the last answer and a few pages more (a save changes a few records), so a
    // document growing byte by byte does not make a buffer of its size on every other save.
    const save = new Save(
      usable
        ? new Output(lastBytes.length + (lastBytes.length >> 4) + 4096, spare, lastBytes.length + 4096)
        : new Output(1 << 16, spare),
      usable ? lastBytes : new Uint8Array(0),
      marker,
      freeEnds,
    );
    spare = lastBytes.buffer.byteLength > 0 ? new Uint8Array(lastBytes.buffer) : null;
    let root: Written | undefined;
    if (isRecord(document) && isPlain(document)) {
      root = save.record(document, 'document', usable ? lastRoot : undefined, 0);
    } else {
      save.out.text(plainText(document) ?? 'null');
    }
    const answer = save.out.bytes.subarray(0, save.out.length);
    // What the last answer read and this one does not is free for the next save.
    const reading = endsOf(root, new Set());
    for (const ends of endsOf(lastRoot, new Set()))
      if (!reading.has(ends) && freeEnds.length < FREE_ENDS) freeEnds.push(ends);
    count += 1;
    const id = `${tag}-${count}`;
    saves.set(answer, usable ? { id, delta: deltaOf(save.out, lastId) } : { id });
    lastBytes = answer;
    lastRoot = root;
    lastId = id;
    return answer;
  };
}

/** A record the writer writes as the engine would, with no prototype of its own to lose in a copy. */
function isBareRecord(value: unknown): value is Record<string, unknown> {
  if (!isRecord(value) || !isPlain(value)) return false;
  const prototype: unknown = Object.getPrototypeOf(value);
  return prototype === Object.prototype || prototype === null;
}

/** A copy of a bare record with each property's value passed through `inner`; anything else as it is. */
function copied(value: unknown, inner: (key: string, part: unknown) => unknown): unknown {
  if (!isBareRecord(value)) return value;
  const copy = Object.create(Object.getPrototypeOf(value) as object | null) as Record<string, unknown>;
  // Defined, not assigned, so keys such as "__proto__" stay own data properties, in order.
  for (const key of Object.keys(value))
    Object.defineProperty(copy, key, {
      value: inner(key, value[key]),
      enumerable: true,
      writable: true,
      configurable: true,
    });
  return copy;
}

/**
 * The document's frame made anew around the same records: the document, its accounts, each account
 * and each of an account's lists are new objects, everything in the lists and every other part is
 * the same object. Its text is the document's own.
 */
function freshFrame(document: unknown): unknown {
  const list = (_key: string, part: unknown) =>
    Array.isArray(part) && Object.getPrototypeOf(part) === Array.prototype && isPlain(part)
      ? part.slice()
      : part;
  const account = (_key: string, part: unknown) => copied(part, list);
  return copied(document, (key, part) => (key === 'accounts' ? copied(part, account) : part));
}

/**
 * Writes the document with `write` twice and answers the second answer, the one that stands for
 * the document: first whole, as a writer's first call does, then from a new frame around the same
 * records, as every later save writes, each record list copied from the first answer. The save
 * after this one then costs what every later save does: the code that copies has run over the whole
 * document (and the engine has compiled it for that) and the spare buffer the save writes into is
 * there, instead of being made, and compiled for, by the first change of a session.
 */
export function writeWarm(write: (document: unknown) => Bytes, document: unknown): Bytes {
  write(freshFrame(document));
  return write(document);
}
