import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import type { ChatThread, WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore, type WorkspaceStore } from '../../model/workspaceStore';
import { signedInDocument, USER_A } from '../testing/fixtures';
import { ownerOf } from '../config';
import { AccountBackupConflict, AccountBackupStorageError } from './errors';
import { journalLocalChanges, readBackupJournal } from './journal';
import { syncAccountDocuments, syncAssistantDocuments } from './pass';
import type { VersionCache } from './remote';
import { memoryTable, type MemoryTable } from './testing/memoryTable';

const OWNER = ownerOf(USER_A);

interface Device {
  store: WorkspaceStore;
  cache: VersionCache;
  warnings: string[];
  saved: { text: string | null; failAfter: number | null };
}

function device(document: WorkspaceDocument = signedInDocument(USER_A)): Device {
  const saved = { text: null as string | null, failAfter: null as number | null };
  const store = createWorkspaceStore(document, (doc) => {
    if (saved.failAfter !== null) {
      if (saved.failAfter <= 0) throw new Error('disk full');
      saved.failAfter -= 1;
    }
    saved.text = JSON.stringify(doc);
  });
  return { store, cache: {}, warnings: [], saved };
}

function edit(d: Device, change: (doc: WorkspaceDocument) => WorkspaceDocument): void {
  d.store.update((doc) => journalLocalChanges(doc, change(doc)));
}

function editAccount(d: Device, fields: Record<string, unknown>): void {
  edit(d, (doc) => ({
    ...doc,
    accounts: { ...doc.accounts, [OWNER]: { ...doc.accounts[OWNER], ...fields } },
  }));
}

function pass(d: Device, table: MemoryTable, full = false) {
  return syncAccountDocuments({
    store: d.store,
    userId: USER_A,
    request: table.request,
    ensure: () => undefined,
    updateRemote: (change) => d.store.update(change),
    cache: d.cache,
    full,
    warn: (message) => d.warnings.push(message),
  });
}

const account = (d: Device) => d.store.getSnapshot().data.accounts[OWNER];
const row = (table: MemoryTable, collection: string, key: string) =>
  table.rows.find((r) => r.collection === collection && r.record_key === key);
const writes = (table: MemoryTable) => table.sent.filter((line) => /^(PATCH|POST) /.test(line));

function thread(
  id: string,
  messages: [string, string][],
  updatedAt = '2026-01-01T00:00:00.000Z',
): ChatThread {
  return {
    id,
    title: 'Plans',
    updatedAt,
    messages: messages.map(([mid, createdAt]) => ({ id: mid, role: 'user', content: mid, createdAt })),
  };
}

describe('account-document pass', () => {
  it('writes a local theme change on its revision and nothing when nothing changed', async () => {
    const table = memoryTable();
    const a = device();
    await pass(a, table);
    expect(writes(table)).toEqual([]);
    edit(a, (doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }));
    expect(account(a).cloudPreferences?.themeMode).toBe('dark');
    await pass(a, table);
    expect(row(table, 'preferences', 'themeMode')).toMatchObject({ payload: 'dark', revision: 1 });
    edit(a, (doc) => ({ ...doc, settings: { ...doc.settings, theme: 'light' } }));
    expect(readBackupJournal(a.store.getSnapshot().data)?.dirty['preferences\u0000themeMode']).toMatchObject({
      baseRevision: 1,
    });
    table.sent.length = 0;
    await pass(a, table);
    expect(writes(table)).toEqual([
      expect.stringMatching(/^PATCH .*record_key=eq\.themeMode&revision=eq\.1$/),
    ]);
    expect(row(table, 'preferences', 'themeMode')).toMatchObject({ payload: 'light', revision: 2 });
    table.sent.length = 0;
    await pass(a, table);
    expect(writes(table)).toEqual([]);
    // Back to the baseline value: the dirty entry goes away again.
    edit(a, (doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }));
    edit(a, (doc) => ({ ...doc, settings: { ...doc.settings, theme: 'light' } }));
    expect(
      readBackupJournal(a.store.getSnapshot().data)?.dirty['preferences\u0000themeMode'],
    ).toBeUndefined();
  });

  it('adopts the backend theme when both devices changed it, and keeps a change made during the pass dirty', async () => {
    const table = memoryTable();
    const a = device();
    const b = device();
    await pass(a, table);
    await pass(b, table);
    edit(a, (doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }));
    await pass(a, table);
    edit(b, (doc) => ({ ...doc, settings: { ...doc.settings, theme: 'light' } }));
    await pass(b, table);
    expect(b.store.getSnapshot().data.settings.theme).toBe('dark');
    expect(readBackupJournal(b.store.getSnapshot().data)?.dirty).toEqual({});

    // A change while the pass runs stays dirty, rebased on the backend's revision, and goes out next time.
    edit(a, (doc) => ({ ...doc, settings: { ...doc.settings, theme: 'system' } }));
    await pass(a, table);
    table.before = (method) => {
      if (method !== 'GET') return;
      table.before = null;
      edit(b, (doc) => ({ ...doc, settings: { ...doc.settings, theme: 'light' } }));
    };
    await pass(b, table);
    expect(b.store.getSnapshot().data.settings.theme).toBe('light');
    expect(readBackupJournal(b.store.getSnapshot().data)?.dirty['preferences\u0000themeMode']).toMatchObject({
      value: 'light',
      baseRevision: row(table, 'preferences', 'themeMode')?.revision,
    });
    await pass(b, table);
    expect(row(table, 'preferences', 'themeMode')?.payload).toBe('light');
  });

  // Each kind holds a list both devices add to: a wish, a message in one conversation.
  const wishlistOf = (d: Device) =>
    (((account(d).cloudPreferences as Record<string, unknown> | undefined)?.wishlist ?? []) as { id: string }[]);
  const messagesOf = (d: Device) => account(d).chats[0]?.messages ?? [];
  const listKinds = [
    {
      kind: 'wishlist',
      add(d: Device, id: string, at: string) {
        const preferences = (account(d).cloudPreferences ?? {}) as Record<string, unknown>;
        const wish = { id, title: `wish ${id}`, createdAt: at, updatedAt: at };
        editAccount(d, { cloudPreferences: { ...preferences, wishlist: [wish, ...wishlistOf(d)] } });
      },
      ids: (d: Device) => wishlistOf(d).map((w) => w.id).sort(),
      stored: (table: MemoryTable) =>
        ((row(table, 'preferences', 'wishlist')?.payload ?? []) as { id: string }[]).map((w) => w.id).sort(),
    },
    {
      kind: 'conversation',
      add(d: Device, id: string, at: string) {
        const messages = messagesOf(d).map((m): [string, string] => [m.id, m.createdAt ?? at]);
        editAccount(d, { chats: [thread('c1', [...messages, [id, at]], at)] });
      },
      ids: (d: Device) => messagesOf(d).map((m) => m.id).sort(),
      stored: (table: MemoryTable) =>
        ((table.rows.find((r) => r.collection === 'zorvi')?.payload as { messages?: { id: string }[] } | undefined)
          ?.messages ?? []).map((m) => m.id).sort(),
    },
  ];

  it.each(listKinds)(
    'keeps both devices\' additions to a $kind when one adds to it while its pass takes in the other\'s',
    async ({ add, ids, stored }) => {
      const table = memoryTable();
      const a = device();
      const b = device();
      add(a, 'first', '2026-01-01T08:00:00.000Z');
      await pass(a, table);
      await pass(b, table);
      add(a, 'from-a', '2026-01-01T09:00:00.000Z');
      await pass(a, table);
      // b adds its own after its pass has read the list holding a's.
      table.before = (method) => {
        if (method !== 'GET') return;
        table.before = null;
        add(b, 'from-b', '2026-01-01T10:00:00.000Z');
      };
      await pass(b, table);
      expect(ids(b)).toEqual(['first', 'from-a', 'from-b']);
      await pass(b, table);
      await pass(a, table);
      expect(stored(table)).toEqual(['first', 'from-a', 'from-b']);
      expect(ids(a)).toEqual(['first', 'from-a', 'from-b']);
      expect(readBackupJournal(b.store.getSnapshot().data)?.dirty).toEqual({});
    },
  );

  it('merges a conversation edited on both devices into the union, and keeps the local today order', async () => {
    const table = memoryTable();
    const a = device();
    const b = device();
    editAccount(a, { chats: [thread('c1', [['m1', '2026-01-01T08:00:00.000Z']])] });
    await pass(a, table);
    await pass(b, table);
    expect(account(b).chats.map((c) => c.id)).toEqual(['c1']);
    editAccount(a, {
      chats: [
        thread(
          'c1',
          [
            ['m1', '2026-01-01T08:00:00.000Z'],
            ['m2', '2026-01-01T09:00:00.000Z'],
          ],
          '2026-01-01T09:00:00.000Z',
        ),
      ],
      todayTaskOrders: { '2026-01-01': ['t1', 't2'] },
    });
    editAccount(b, {
      chats: [
        thread(
          'c1',
          [
            ['m1', '2026-01-01T08:00:00.000Z'],
            ['m3', '2026-01-01T10:00:00.000Z'],
          ],
          '2026-01-01T10:00:00.000Z',
        ),
      ],
      todayTaskOrders: { '2026-01-01': ['t2', 't1'] },
    });
    await pass(a, table);
    await pass(b, table);
    await pass(a, table);
    for (const d of [a, b]) expect(account(d).chats[0].messages.map((m) => m.id)).toEqual(['m1', 'm2', 'm3']);
    expect(row(table, 'today-order', '2026-01-01')?.payload).toEqual(['t2', 't1']);
    expect(account(a).todayTaskOrders).toEqual({ '2026-01-01': ['t2', 't1'] });
  });

  it('never creates an empty period value on the backend', async () => {
    const table = memoryTable();
    const a = device();
    editAccount(a, { periodSettings: { reminderEnabled: true } });
    editAccount(a, { periodSettings: undefined });
    await pass(a, table);
    expect(row(table, 'preferences', 'periodSettings')).toBeUndefined();
    expect(readBackupJournal(a.store.getSnapshot().data)?.dirty).toEqual({});
  });

  it('retires a damaged conversation the backend has no copy of after one report, keeping its quarantined copy', async () => {
    const table = memoryTable();
    const a = device();
    editAccount(a, { chatRepairKeys: ['lost'], quarantinedChats: [{ id: 'lost', title: 'x' }] });
    await expect(pass(a, table)).rejects.toThrow('Damaged local conversations still require recovery');
    await expect(pass(a, table)).resolves.toEqual({ skipped: 0 });
    expect(account(a).chatRepairKeys).toBeUndefined();
    expect(account(a).quarantinedChats).toEqual([{ id: 'lost', title: 'x' }]);
  });

  it('restores a damaged conversation the backend holds', async () => {
    const table = memoryTable();
    const a = device();
    await pass(a, table);
    table.put({
      user_id: USER_A,
      collection: 'zorvi',
      record_key: 'c9',
      payload: { ...thread('c9', []), createdAt: '2026-01-01T00:00:00.000Z' },
    });
    editAccount(a, { chatRepairKeys: ['c9'], quarantinedChats: [{ id: 'c9' }, { id: 'other' }] });
    await pass(a, table);
    expect(account(a).chats.map((c) => c.id)).toEqual(['c9']);
    expect(account(a).chatRepairKeys).toBeUndefined();
    expect(account(a).quarantinedChats).toEqual([{ id: 'other' }]);
  });
});

describe('assistant documents', () => {
  it('merges the local and remote persona memories and stores the result on both sides', async () => {
    const table = memoryTable();
    const a = device();
    const memory = (id: string, updatedAt: string) => ({ id, content: id, createdAt: updatedAt, updatedAt });
    table.put({
      user_id: USER_A,
      collection: 'assistant',
      record_key: 'v3:persona_and_memory',
      payload: {
        version: 3,
        persona: { callName: 'Remote', updatedAt: '2026-01-02T00:00:00Z' },
        memories: [memory('r', '2026-01-02T00:00:00Z')],
        updatedAt: '2026-01-02T00:00:00Z',
      },
    });
    editAccount(a, {
      cloudPreferences: {
        'assistant:v3:persona_and_memory': {
          version: 3,
          persona: { callName: 'Local', updatedAt: '2026-01-01T00:00:00Z' },
          memories: [memory('l', '2026-01-03T00:00:00Z')],
          updatedAt: '2026-01-03T00:00:00Z',
        },
      },
    });
    const result = await syncAssistantDocuments({
      store: a.store,
      userId: USER_A,
      request: table.request,
      ensure: () => undefined,
      updateRemote: (change) => a.store.update(change),
    });
    expect(result).toEqual({ skipped: 0, active: true });
    const stored = row(table, 'assistant', 'v3:persona_and_memory')!;
    expect(stored.revision).toBe(2);
    const payload = stored.payload as { persona: { callName: string }; memories: { id: string }[] };
    expect(payload.persona.callName).toBe('Remote');
    expect(payload.memories.map((m) => m.id)).toEqual(['l', 'r']);
    expect(account(a).cloudPreferences?.['assistant:v3:persona_and_memory']).toEqual(payload);
    expect(
      readBackupJournal(a.store.getSnapshot().data)?.dirty['assistant\u0000v3:persona_and_memory'],
    ).toBeUndefined();
  });
});

describe('the journal', () => {
  it('records a deleted conversation as a dirty deletion on its baseline revision', async () => {
    const table = memoryTable();
    const a = device();
    editAccount(a, { chats: [thread('c1', [['m1', '2026-01-01T08:00:00.000Z']])] });
    await pass(a, table);
    editAccount(a, { chats: [] });
    expect(readBackupJournal(a.store.getSnapshot().data)?.dirty['zorvi\u0000c1']).toMatchObject({
      value: null,
      baseRevision: 1,
    });
    await pass(a, table);
    expect(row(table, 'zorvi', 'c1')).toMatchObject({ payload: null, revision: 2 });
    expect(row(table, 'zorvi', 'c1')?.deleted_at).not.toBeNull();
  });
});

describe('parcel history', () => {
  it('a local deletion wins over an update from another device: the tombstone lands on the current revision', async () => {
    const table = memoryTable();
    const a = device();
    const entry = {
      taskId: 'p1',
      createdAt: '2026-01-01T00:00:00.000Z',
      date: '2026-01-01',
      count: 1,
      shared: false,
      archived: false,
    };
    const ledger = (entries: Record<string, unknown>) => ({
      attempts: {},
      shared: {},
      retired: {},
      retiring: {},
      entries,
    });
    editAccount(a, { desktopParcelLedger: ledger({ 'entry:["p1","2026-01-01T00:00:00.000Z"]': entry }) });
    await pass(a, table);
    const key = 'entry:["p1","2026-01-01T00:00:00.000Z"]';
    expect(row(table, 'parcel-history', key)).toMatchObject({
      revision: 1,
      payload: { kind: 'entry', entry },
    });
    const remote = row(table, 'parcel-history', key)!;
    remote.payload = { kind: 'entry', entry: { ...entry, count: 3 } };
    remote.revision = 2;
    remote.updated_at = new Date().toISOString();
    editAccount(a, { desktopParcelLedger: ledger({}) });
    await pass(a, table);
    expect(row(table, 'parcel-history', key)).toMatchObject({ revision: 3, payload: null });
    expect(readBackupJournal(a.store.getSnapshot().data)?.dirty).toEqual({});
  });
});

describe('account-document pass against bad answers', () => {
  it('refuses a journal of another version as a storage fault', async () => {
    const a = device();
    editAccount(a, { accountBackup: { version: 2, sequence: 0, baseline: {}, dirty: {}, initial: {} } });
    await expect(pass(a, memoryTable())).rejects.toBeInstanceOf(AccountBackupStorageError);
  });

  it('fails when a revision moves backwards', async () => {
    const table = memoryTable();
    const a = device();
    edit(a, (doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }));
    await pass(a, table);
    const journal = readBackupJournal(a.store.getSnapshot().data)!;
    editAccount(a, {
      accountBackup: {
        ...journal,
        baseline: { ...journal.baseline, 'preferences\u0000themeMode': { revision: 5, value: 'dark' } },
      },
    });
    await expect(pass(a, table, true)).rejects.toThrow('Account backup revision moved backwards');
  });

  it('reads an incremental scan of exactly 100 rows on to the next page instead of listing everything', async () => {
    const table = memoryTable();
    const a = device();
    edit(a, (doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }));
    await pass(a, table);
    for (let i = 0; i < 100; i += 1)
      table.put({
        user_id: USER_A,
        collection: 'preferences',
        record_key: `extra${String(i).padStart(3, '0')}`,
        payload: i,
      });
    table.sent.length = 0;
    await pass(a, table);
    const scans = table.sent.filter(
      (line) => line.startsWith('GET') && line.includes('order=updated_at.asc'),
    );
    expect(scans).toHaveLength(2);
    expect(table.sent.some((line) => line.includes('order=record_key.asc'))).toBe(false);
    expect(account(a).cloudPreferences?.extra099).toBe(99);
  });

  it('skips an unreadable document, warns, and reads it again only once it changed', async () => {
    const table = memoryTable();
    const a = device();
    await pass(a, table);
    const bad = table.put({
      user_id: USER_A,
      collection: 'zorvi',
      record_key: 'c1',
      payload: { id: 'other' },
    });
    table.put({
      user_id: USER_A,
      collection: 'parcel-history',
      record_key: 'entry:["a","b","c"]',
      payload: {},
    });
    await expect(pass(a, table)).resolves.toEqual({ skipped: 2 });
    expect(a.warnings).toEqual([
      'Quillora: 2 account backup document(s) could not be read and were skipped this pass.',
    ]);
    table.sent.length = 0;
    await expect(pass(a, table)).resolves.toEqual({ skipped: 2 });
    expect(table.sent.some((line) => line.includes('record_key=in.'))).toBe(false);
    bad.payload = { ...thread('c1', []), createdAt: '2026-01-01T00:00:00.000Z' };
    bad.revision = 2;
    bad.updated_at = new Date().toISOString();
    await pass(a, table);
    expect(account(a).chats.map((c) => c.id)).toEqual(['c1']);
  });

  it.each([
    ['just over the limit', 4_000_001 - 2, true],
    ['at the limit', 4_000_000 - 2, false],
  ])('a document of %s', async (_label, length, fails) => {
    const table = memoryTable();
    const a = device();
    await pass(a, table);
    editAccount(a, { cloudPreferences: { anniversaries: 'x'.repeat(length) } });
    const outcome = pass(a, table);
    if (fails) await expect(outcome).rejects.toThrow('Account backup document too large');
    else await expect(outcome).resolves.toEqual({ skipped: 0 });
  });

  it('fails the pass on a third conflict in a row', async () => {
    const table = memoryTable();
    const a = device();
    editAccount(a, { todayTaskOrders: { '2026-02-01': ['x'] } });
    await pass(a, table);
    editAccount(a, { todayTaskOrders: { '2026-02-01': ['y'] } });
    let conflicts = 0;
    table.before = (method) => {
      if (method !== 'PATCH') return;
      conflicts += 1;
      row(table, 'today-order', '2026-02-01')!.revision += 1; // another device wins every race
    };
    const outcome = await pass(a, table).catch((error: unknown) => error);
    expect(outcome).toBeInstanceOf(AccountBackupConflict);
    expect(conflicts).toBe(3);
  });

  it('leaves a consistent journal when saving fails part-way, and a restart from the saved document finishes', async () => {
    const table = memoryTable();
    const a = device();
    await pass(a, table);
    editAccount(a, {
      todayTaskOrders: { '2026-03-01': ['a'], '2026-03-02': ['b'], '2026-03-03': ['c'] },
      cloudPreferences: { anniversaries: [1], lifeClock: { born: 1990 } },
    });
    await a.store.flush();
    a.saved.failAfter = 2;
    await expect(pass(a, table)).rejects.toBeInstanceOf(AccountBackupStorageError);
    const restarted = device(JSON.parse(a.saved.text!) as WorkspaceDocument);
    await pass(restarted, table);
    const journal = readBackupJournal(restarted.store.getSnapshot().data)!;
    expect(journal.dirty).toEqual({});
    for (const r of table.rows)
      expect(journal.baseline[`${r.collection}\u0000${r.record_key}`]).toEqual({
        revision: r.revision,
        value: r.payload,
      });
    expect(row(table, 'today-order', '2026-03-03')?.payload).toEqual(['c']);
  });
});

describe('two devices merging the same conversation edits', () => {
  it('reach the same result whichever syncs first', async () => {
    const stamp = (n: number) => new Date(Date.UTC(2026, 0, 1, 0, n)).toISOString();
    await fc.assert(
      fc.asyncProperty(
        fc.uniqueArray(fc.integer({ min: 1, max: 50 }), { maxLength: 6 }),
        fc.uniqueArray(fc.integer({ min: 51, max: 99 }), { maxLength: 6 }),
        fc.boolean(),
        async (onA, onB, aFirst) => {
          const table = memoryTable();
          const a = device();
          const b = device();
          editAccount(a, { chats: [thread('c', [['m0', stamp(0)]])] });
          await pass(a, table);
          await pass(b, table);
          const grow = (d: Device, ids: number[]) => {
            if (ids.length === 0) return;
            const current = account(d).chats[0];
            const added = [...ids]
              .sort((x, y) => x - y)
              .map((n) => ({ id: `m${n}`, role: 'user' as const, content: '', createdAt: stamp(n) }));
            editAccount(d, {
              chats: [
                { ...current, messages: [...current.messages, ...added], updatedAt: stamp(100 + ids[0]) },
              ],
            });
          };
          grow(a, onA);
          grow(b, onB);
          const [first, second] = aFirst ? [a, b] : [b, a];
          await pass(first, table);
          await pass(second, table);
          await pass(first, table);
          const ids = (d: Device) => account(d).chats[0].messages.map((m) => m.id);
          const expected = ['m0', ...[...onA, ...onB].sort((x, y) => x - y).map((n) => `m${n}`)];
          expect(ids(a)).toEqual(expected);
          expect(ids(b)).toEqual(expected);
        },
      ),
      { numRuns: 40 },
    );
  });
});
