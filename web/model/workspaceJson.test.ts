import fc from 'fast-check';
import { describe, expect, it, vi } from 'vitest';
import { applyRandomEdit, randomEdit, randomWorkspace } from '../testing/randomWorkspace';
import { createTask, type Task } from './task';
import { wellFormed } from './wellFormed';
import { createDefaultWorkspace, type WorkspaceDocument } from './workspace';
import { workspaceJsonWriter, workspaceSaveOf, writeWarm } from './workspaceJson';
import { createWorkspaceStore } from './workspaceStore';

const expected = (value: unknown) => JSON.stringify(wellFormed(value));

/** The bytes a delta stands for: runs of the answer before (kept as it was sent) and the new bytes. */
function applyDelta(base: Uint8Array, runs: number[], fresh: Uint8Array): Uint8Array {
  const parts: Uint8Array[] = [];
  let at = 0;
  for (let index = 0; index < runs.length; index += 3) {
    expect(runs[index]).toBeGreaterThanOrEqual(0);
    parts.push(fresh.subarray(at, at + runs[index]));
    at += runs[index];
    if (index + 2 < runs.length) {
      expect(runs[index + 1] + runs[index + 2]).toBeLessThanOrEqual(base.length);
      parts.push(base.subarray(runs[index + 1], runs[index + 1] + runs[index + 2]));
    }
  }
  expect(at).toBe(fresh.length);
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  parts.reduce((filled, part) => (out.set(part, filled), filled + part.length), 0);
  return out;
}

/**
 * Checks each answer's delta against a copy of the answer before, as the host keeps it: the delta
 * is from that answer's id and rebuilds exactly the new answer. Answers whether a delta was given.
 */
function deltaChecker(): (bytes: Uint8Array) => boolean {
  let before: { id: string; bytes: Uint8Array } | null = null;
  return (bytes) => {
    const save = workspaceSaveOf(bytes);
    expect(save).toBeDefined();
    const delta = save!.delta;
    if (delta !== undefined) {
      expect(delta.base).toBe(before?.id);
      const rebuilt = applyDelta(before!.bytes, delta.runs, delta.fresh);
      expect(rebuilt.length).toBe(bytes.length);
      expect(rebuilt.every((byte, index) => bytes[index] === byte)).toBe(true);
    }
    expect(save!.id).not.toBe(before?.id);
    before = { id: save!.id, bytes: bytes.slice() };
    return delta !== undefined;
  };
}

/** A writer whose answers are checked to be the UTF-8 bytes of their text, and given as that text. */
function textWriter(): (document: unknown) => string {
  const write = workspaceJsonWriter();
  const checkDelta = deltaChecker();
  return (document) => {
    const bytes = write(document);
    checkDelta(bytes);
    const text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    // Compared here rather than by toEqual, which takes minutes over megabytes.
    const encoded = new TextEncoder().encode(text);
    expect(bytes.length).toBe(encoded.length);
    expect(encoded.every((byte, index) => bytes[index] === byte)).toBe(true);
    return text;
  };
}

function withTasks(count: number, title = (i: number) => `Task ${i}`): WorkspaceDocument {
  const doc = createDefaultWorkspace('en');
  doc.accounts.guest.tasks = Array.from({ length: count }, (_, i) =>
    createTask({ id: `t${i}`, title: title(i), createdAt: '2025-01-01T00:00:00.000Z' }, 0),
  );
  return doc;
}

function replaceTask(doc: WorkspaceDocument, index: number, change: Partial<Task>): WorkspaceDocument {
  const account = doc.accounts.guest;
  const tasks = account.tasks.slice();
  tasks[index] = { ...tasks[index], ...change };
  return { ...doc, accounts: { ...doc.accounts, guest: { ...account, tasks } } };
}

describe('workspaceJsonWriter', () => {
  it('writes what JSON.stringify writes for tricky documents', () => {
    const lone = 'a\uD800b';
    const doc = withTasks(12, (i) => (i === 3 ? `half ${lone}` : `Task ${i}`)) as unknown as Record<
      string,
      unknown
    >;
    const guest = (doc.accounts as Record<string, Record<string, unknown>>).guest;
    const tasks = guest.tasks as Record<string, unknown>[];
    const accounts = doc.accounts as Record<string, unknown>;
    Object.defineProperty(accounts, '__proto__', {
      value: { tasks: tasks.slice(0, 9), [`key ${lone}`]: 1 },
      enumerable: true,
      writable: true,
      configurable: true,
    });
    accounts['42'] = { tasks: [...tasks.slice(0, 8), undefined], chats: new Array(9) };
    // A hole among records is written as null.
    accounts.holes = { tasks: Object.assign(tasks.slice(0, 9), { length: 10 }) };
    accounts['with toJSON'] = { toJSON: () => 'replaced', tasks };
    guest.moodEntries = Array.from({ length: 9 }, (_, i) => ({
      id: `m${i}`,
      skipped: undefined,
      fn: () => 1,
    }));
    guest.chats = Object.assign(
      Array.from({ length: 8 }, () => ({ text: 'x' })),
      { toJSON: () => ['list replaced'] },
    );
    // Strings that read like the writer's own stand-ins, at every level.
    guest.note = '\u0000quillora-part-';
    tasks[5] = { ...tasks[5], title: '"\\u0000quillora-part-0"' };
    doc.extra = { '\u0000quillora-part-x': [lone], [lone]: lone };
    const write = textWriter();
    expect(write(doc)).toBe(expected(doc));
    // Written again, from what it remembers.
    expect(write(doc)).toBe(expected(doc));
    for (const other of [null, 7, 'text', [doc], { accounts: 3 }, { accounts: { a: null, b: [1] } }])
      expect(write(other)).toBe(expected(other));
    // Written warm, the answer is the document's own text, whatever its frame holds.
    for (const other of [doc, null, [doc], { accounts: { a: null, b: [1] } }]) {
      const bytes = writeWarm(workspaceJsonWriter(), other);
      expect(new TextDecoder().decode(bytes)).toBe(expected(other));
    }
  });

  it("writes a document whole when one of its own texts is the writer's stand-in", () => {
    // The stand-in's random part fixed, so that a document can hold it.
    vi.spyOn(crypto, 'getRandomValues').mockImplementation((array) => array);
    try {
      const write = textWriter();
      const doc = withTasks(10);
      const own = doc as unknown as Record<string, unknown>;
      // An index-like key is written before every other.
      own['0'] = '\u0000quillora-part-0000-0';
      expect(write(doc)).toBe(expected(doc));
      const guest = doc.accounts.guest as unknown as Record<string, unknown>;
      guest['0'] = '\u0000quillora-part-0000-0';
      expect(textWriter()(doc)).toBe(expected(doc));
    } finally {
      vi.restoreAllMocks();
    }
  });

  it('writes what JSON.stringify writes for random documents, and again after random changes', () => {
    const text = fc.oneof(
      fc.string(),
      fc.string({ unit: 'binary' }),
      fc.constantFrom('__proto__', '0', '12', ''),
    );
    const task = fc.dictionary(text, fc.jsonValue({ maxDepth: 2 }), { maxKeys: 6 });
    const account = fc.record({
      tasks: fc.array(task, { maxLength: 20 }),
      chats: fc.array(fc.oneof(task, fc.jsonValue({ maxDepth: 1 })), { maxLength: 12 }),
      other: fc.jsonValue({ maxDepth: 2 }),
    });
    const document = fc.record({
      version: fc.constant(2),
      owner: text,
      accounts: fc.dictionary(text, account, { maxKeys: 3 }),
      settings: fc.jsonValue({ maxDepth: 2 }),
    });
    fc.assert(
      fc.property(
        document,
        fc.array(fc.tuple(fc.nat(), fc.nat(), text), { maxLength: 6 }),
        (doc, changes) => {
          const write = textWriter();
          expect(write(doc)).toBe(expected(doc));
          let current = doc;
          for (const [which, index, value] of changes) {
            const owners = Object.keys(current.accounts);
            if (owners.length === 0) break;
            const owner = owners[which % owners.length];
            const old = current.accounts[owner];
            const tasks = old.tasks.slice();
            if (tasks.length > 0)
              tasks[index % tasks.length] = { ...tasks[index % tasks.length], changed: value };
            else tasks.push({ added: value });
            const accounts = Object.fromEntries(Object.entries(current.accounts));
            Object.defineProperty(accounts, owner, {
              value: { ...old, tasks },
              enumerable: true,
              writable: true,
              configurable: true,
            });
            current = { ...current, accounts };
            expect(write(current)).toBe(expected(current));
          }
        },
      ),
      { numRuns: 300 },
    );
  });

  it('writes what JSON.stringify writes after records move, repeat, go and come back, and lists change kind', () => {
    const text = fc.oneof(fc.string({ maxLength: 4 }), fc.string({ unit: 'binary', maxLength: 4 }));
    const record = fc.dictionary(text, fc.jsonValue({ maxDepth: 1 }), { maxKeys: 3 });
    const list = fc.array(record, { minLength: 6, maxLength: 14 });
    const change = fc.oneof(
      fc.record({ kind: fc.constant('replace' as const), at: fc.nat(), value: text }),
      fc.record({ kind: fc.constant('insert' as const), at: fc.nat(), value: record }),
      fc.record({ kind: fc.constant('remove' as const), at: fc.nat() }),
      fc.record({ kind: fc.constant('move' as const), at: fc.nat(), to: fc.nat() }),
      // The same record twice in one list, or taken over from the other list.
      fc.record({ kind: fc.constant('repeat' as const), at: fc.nat(), to: fc.nat() }),
      fc.record({ kind: fc.constant('borrow' as const), at: fc.nat() }),
      // A list, record or plain value in place of a list or record, and back.
      fc.record({
        kind: fc.constant('field' as const),
        key: fc.constantFrom('tasks', 'chats', 'deleted', 'extra'),
        value: fc.oneof(list, record, fc.jsonValue({ maxDepth: 1 })),
      }),
      // An older document written again, and the whole account replaced.
      fc.record({ kind: fc.constant('back' as const), steps: fc.nat() }),
      fc.record({ kind: fc.constant('copy' as const) }),
    );
    fc.assert(
      fc.property(
        list,
        list,
        fc.array(fc.tuple(fc.constantFrom('tasks', 'chats'), change), { maxLength: 12 }),
        (tasks, chats, changes) => {
          const account: Record<string, unknown> = { tasks, chats, deleted: { a: 'b' } };
          let current: Record<string, unknown> = { version: 2, accounts: { guest: account } };
          const history = [current];
          const write = workspaceJsonWriter();
          const checkDelta = deltaChecker();
          const decode = (bytes: Uint8Array) => new TextDecoder().decode(bytes);
          let before: { bytes: Uint8Array; text: string } | null = null;
          for (const [name, step] of [['tasks', { kind: 'copy' }] as const, ...changes]) {
            const guest = (current.accounts as Record<string, Record<string, unknown>>).guest;
            const next: Record<string, unknown> = { ...guest };
            const own = Array.isArray(guest[name]) ? (guest[name] as unknown[]).slice() : [];
            const other = guest[name === 'tasks' ? 'chats' : 'tasks'];
            const at = (n: number) => n % Math.max(own.length, 1);
            switch (step.kind) {
              case 'replace':
                if (own.length > 0)
                  own[at(step.at)] = { ...(own[at(step.at)] as object), changed: step.value };
                next[name] = own;
                break;
              case 'insert':
                own.splice(at(step.at), 0, step.value);
                next[name] = own;
                break;
              case 'remove':
                own.splice(at(step.at), 1);
                next[name] = own;
                break;
              case 'move':
                own.splice(at(step.to), 0, ...own.splice(at(step.at), 1));
                next[name] = own;
                break;
              case 'repeat':
                if (own.length > 0) own.splice(at(step.to), 0, own[at(step.at)]);
                next[name] = own;
                break;
              case 'borrow':
                if (Array.isArray(other) && other.length > 0) own.push(other[step.at % other.length]);
                next[name] = own;
                break;
              case 'field':
                next[step.key] = step.value;
                break;
              case 'back':
                current = history[history.length - 1 - (step.steps % history.length)];
                break;
            }
            if (step.kind !== 'back') current = { ...current, accounts: { guest: next } };
            history.push(current);
            const bytes = write(current);
            expect(decode(bytes)).toBe(expected(current));
            // Only the first answer has nothing to be a delta from.
            expect(checkDelta(bytes)).toBe(before !== null);
            // The answer before stays as it was written.
            if (before) expect(decode(before.bytes)).toBe(before.text);
            before = { bytes, text: expected(current) };
          }
        },
      ),
      { numRuns: 400 },
    );
  });

  it('writes the whole document again when its last answer was handed on and detached', () => {
    const write = workspaceJsonWriter();
    let doc = withTasks(30);
    for (let round = 0; round < 3; round += 1) {
      const bytes = write(doc);
      expect(new TextDecoder().decode(bytes)).toBe(expected(doc));
      // Nothing was kept to be a delta from.
      expect(workspaceSaveOf(bytes)?.delta).toBeUndefined();
      structuredClone(bytes.buffer, { transfer: [bytes.buffer] });
      expect(bytes.buffer.byteLength).toBe(0);
      doc = replaceTask(doc, round, { title: `round ${round}` });
    }
    expect(new TextDecoder().decode(write(doc))).toBe(expected(doc));
  });

  it('writes a large document exactly, and again after one task changed', () => {
    const first = withTasks(20_000);
    const write = textWriter();
    expect(write(first)).toBe(expected(first));
    const doc = replaceTask(first, 12_345, { title: 'Changed \uDC00 title', note: 'n'.repeat(10_000) });
    const json = workspaceJsonWriter();
    json(first);
    const bytes = json(doc);
    // One task changed: its bytes and the texts around the copied parts are new, the rest is a few runs.
    const delta = workspaceSaveOf(bytes)!.delta!;
    expect(delta.runs.length).toBeLessThanOrEqual(16);
    expect(delta.fresh.length).toBeLessThan(11_000);
    expect(write(doc)).toBe(expected(doc));
  });

  it('writes what JSON.stringify writes over random edits of a workspace of 20,000 tasks, saved one or several at a time', () => {
    // Each save copies the lists' unchanged stretches and reuses the record ends of the save before
    // the last: a stretch or an ends array taken wrongly shows in the next save's bytes or delta.
    const save = fc.array(randomEdit, { minLength: 1, maxLength: 3 });
    fc.assert(
      fc.property(fc.nat(), fc.array(save, { minLength: 6, maxLength: 6 }), (seed, saves) => {
        let document = randomWorkspace(20_000, '2026-03-14', seed);
        const write = textWriter();
        expect(write(document)).toBe(expected(document));
        saves.forEach((edits, step) => {
          const owner = document.owner;
          const account = edits.reduce(
            (next, edit) => applyRandomEdit(next, edit, '2026-03-14', 1_773_500_000_000 + step),
            document.accounts[owner],
          );
          document = { ...document, accounts: { ...document.accounts, [owner]: account } };
          expect(write(document)).toBe(expected(document));
        });
      }),
      { numRuns: 2 },
    );
  }, 600_000);

  it('written warm, the document as read is the base the first save copies from, record by record', () => {
    const doc = withTasks(2_000);
    const json = workspaceJsonWriter();
    const read = writeWarm(json, doc);
    expect(new TextDecoder().decode(read)).toBe(expected(doc));
    // Its records were copied from the first answer: the copying path ran over every one of them.
    expect(workspaceSaveOf(read)!.delta!.fresh.length).toBeLessThan(1_000);
    const readId = workspaceSaveOf(read)!.id;
    const deleted = {
      ...doc,
      accounts: { guest: { ...doc.accounts.guest, tasks: doc.accounts.guest.tasks.slice(1) } },
    };
    const bytes = json(deleted);
    expect(new TextDecoder().decode(bytes)).toBe(expected(deleted));
    const delta = workspaceSaveOf(bytes)!.delta!;
    expect(delta.base).toBe(readId);
    expect(delta.fresh.length).toBeLessThan(1_000);
  });

  it('writes every save into one of two buffers while the document grows a little each time', () => {
    const json = workspaceJsonWriter();
    let doc = withTasks(300);
    const buffers = new Set<ArrayBufferLike>();
    for (let round = 0; round < 12; round += 1) {
      // Each tick adds a completion day: a few bytes more every save.
      doc = replaceTask(doc, round, {
        completedDates: ['2025-01-01', `2025-01-${String(round + 2).padStart(2, '0')}`],
      });
      const bytes = json(doc);
      expect(new TextDecoder().decode(bytes)).toBe(expected(doc));
      if (round >= 2) buffers.add(bytes.buffer);
    }
    expect(buffers.size).toBe(2);
  });
});

describe('saving through the writer', () => {
  it('a change made while a save runs is written next, in full', async () => {
    const written: string[] = [];
    let release: () => void = () => undefined;
    const json = textWriter();
    const store = createWorkspaceStore(withTasks(10), async (doc) => {
      written.push(json(doc));
      if (written.length === 1) await new Promise<void>((resolve) => (release = resolve));
    });
    store.update((doc) => replaceTask(doc, 1, { title: 'first' }));
    await Promise.resolve();
    await Promise.resolve();
    expect(written).toHaveLength(1);
    store.update((doc) => replaceTask(doc, 2, { title: 'second' }));
    store.update((doc) => replaceTask(doc, 1, { title: 'third' }));
    release();
    expect(await store.flush()).toBe(true);
    expect(written).toHaveLength(2);
    expect(written[1]).toBe(expected(store.getSnapshot().data));
    expect(
      JSON.parse(written[1])
        .accounts.guest.tasks.slice(1, 3)
        .map((t: Task) => t.title),
    ).toEqual(['third', 'second']);
  });
});
