import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { createTask, repairedTaskCopy, type Task } from './task';
import {
  createDefaultWorkspace,
  createOwnApiKeyHandOver,
  validateWorkspace,
  type WorkspaceDocument,
} from './workspace';

const task = (id: string, title = `Task ${id}`): Task =>
  createTask(
    { id, title, createdAt: '2025-01-01T00:00:00.000Z', updatedAt: '2025-01-01T00:00:00.000Z' },
    Date.now(),
  );

/** How the interface reads a document: at the current time, dropping any own AI key. */
const reading = () => ({ now: Date.now(), ownApiKey: () => {} });

/** A stored document as JSON would give it back (no shared references, no undefined). */
const stored = (change: (doc: WorkspaceDocument) => void = () => {}): Record<string, unknown> => {
  const doc = createDefaultWorkspace('en');
  change(doc);
  return JSON.parse(JSON.stringify(doc)) as Record<string, unknown>;
};

const codeOf = (value: unknown) => {
  try {
    validateWorkspace(value, reading());
    return undefined;
  } catch (error) {
    return (error as Error).message;
  }
};

const message = (id: string, role = 'user') => ({
  id,
  role,
  content: 'hi',
  createdAt: '2025-01-01T00:00:00.000Z',
});
const thread = (id: unknown, messages: unknown[]) => ({
  id,
  title: 'Chat',
  messages,
  updatedAt: '2025-01-01T00:00:00.000Z',
});

type StoredDoc = Omit<WorkspaceDocument, 'accounts'> & { accounts: Record<string, Record<string, unknown>> };

describe('validateWorkspace refuses structural faults in order', () => {
  it.each<[string, (doc: StoredDoc) => unknown, string]>([
    ['a list', () => [], 'invalid-workspace'],
    ['version 1', (doc) => ({ ...doc, version: 1 }), 'invalid-workspace'],
    ['an owner without account', (doc) => ({ ...doc, owner: 'supabase:u1' }), 'invalid-workspace'],
    ['accounts given as a list', (doc) => ({ ...doc, accounts: [] }), 'invalid-workspace'],
    [
      'an unknown theme',
      (doc) => ({ ...doc, settings: { ...doc.settings, theme: 'blue' } }),
      'invalid-workspace',
    ],
    [
      'a missing locale',
      (doc) => ({ ...doc, settings: { ...doc.settings, locale: 5 } }),
      'invalid-workspace',
    ],
    [
      'permissions without confirm',
      (doc) => ({
        ...doc,
        settings: {
          ...doc.settings,
          assistantPermissions: { add: true, edit: true, complete: true, delete: true },
        },
      }),
      'invalid-settings',
    ],
    [
      'a text notifications flag',
      (doc) => ({ ...doc, settings: { ...doc.settings, notifications: 'no' } }),
      'invalid-settings',
    ],
    [
      'an account without a task list',
      (doc) => ({ ...doc, accounts: { guest: { chats: [] } } }),
      'invalid-workspace',
    ],
    [
      'an account whose aiConsent is text',
      (doc) => ({ ...doc, accounts: { guest: { ...doc.accounts.guest, aiConsent: 'yes' } } }),
      'invalid-account-settings',
    ],
  ])('%s', (_name, build, code) => {
    expect(codeOf(build(stored() as unknown as StoredDoc))).toBe(code);
  });

  it('leaves a refused document untouched', () => {
    const doc = stored((d) => {
      d.accounts.guest.tasks = [task('a'), task('a')];
      d.accounts['supabase:x'] = { ...d.accounts.guest, cloudSyncEnabled: 'on' as unknown as boolean };
    });
    const before = JSON.stringify(doc);
    expect(codeOf(doc)).toBe('invalid-account-settings');
    expect(JSON.stringify(doc)).toBe(before);
  });
});

describe('validateWorkspace repairs in place', () => {
  it('keeps a valid document as it is and returns the same object', () => {
    const doc = stored((d) => {
      d.accounts.guest.tasks = [task('a')];
    });
    const copy = JSON.parse(JSON.stringify(doc));
    expect(validateWorkspace(doc, reading())).toBe(doc);
    expect(doc).toEqual(copy);
  });

  it('sets aside duplicate and broken tasks as stored, without a count limit', () => {
    const broken = { id: 'x', title: '' };
    const duplicate = { ...task('a'), title: 'Second a' };
    const earlier = Array.from({ length: 600 }, (_, i) => ({ old: i }));
    const doc = stored((d) => {
      d.accounts.guest.tasks = [task('a'), broken as unknown as Task, duplicate, task('__proto__')];
      d.accounts.guest.quarantinedTasks = earlier;
    });
    const result = validateWorkspace(doc, reading());
    const account = result.accounts.guest;
    expect(account.tasks.map((t) => t.title)).toEqual(['Task a', 'Task __proto__']);
    expect(account.quarantinedTasks).toHaveLength(602);
    expect(account.quarantinedTasks?.slice(-2)).toEqual([broken, duplicate]);
  });

  it('keeps and sets aside the same tasks as a list built with a Set of ids, over random lists', () => {
    const now = Date.UTC(2025, 5, 1);
    // Kept first by id; the rest set aside as stored, in order.
    const reference = (list: unknown[]) => {
      const kept: Task[] = [];
      const ids = new Set<string>();
      const setAside: unknown[] = [];
      for (const value of list) {
        const copy =
          typeof value === 'object' && value !== null && !Array.isArray(value)
            ? repairedTaskCopy(value as Record<string, unknown>, now)
            : null;
        if (!copy || ids.has(copy.id)) setAside.push(value);
        else {
          ids.add(copy.id);
          kept.push(copy);
        }
      }
      return { kept, setAside };
    };
    // Few ids, so that duplicates are common; ids that are object keys of their own, and records
    // that are kept as they are, repaired, refused or no record at all.
    const id = fc.constantFrom('a', 'b', 'c', '__proto__', 'constructor', '', 'x'.repeat(129), 'ab', 'ba');
    const entry = fc.oneof(
      { arbitrary: id.map((value) => task(value)), weight: 6 },
      { arbitrary: id.map((value) => ({ ...task(value), priority: 140 })), weight: 2 },
      { arbitrary: id.map((value) => ({ ...task(value), title: ' ' })), weight: 1 },
      { arbitrary: fc.constantFrom(null, 3, 'a', [], undefined), weight: 1 },
    );
    fc.assert(
      fc.property(fc.array(entry, { maxLength: 40 }), fc.boolean(), (entries, holed) => {
        const list: unknown[] = JSON.parse(JSON.stringify(entries)) as unknown[];
        if (holed && list.length > 2) delete list[1];
        const expected = reference(structuredClone(list));
        const doc = stored();
        (doc.accounts as Record<string, Record<string, unknown>>).guest.tasks = list;
        const account = validateWorkspace(doc, { now, ownApiKey: () => {} }).accounts.guest;
        expect(account.tasks).toEqual(expected.kept);
        expect(account.quarantinedTasks ?? []).toEqual(expected.setAside);
      }),
      { numRuns: 1_500 },
    );
  });

  it('repairs tombstones, mood entries and odd account fields', () => {
    const doc = stored((d) => {
      Object.assign(d.accounts.guest, {
        deleted: JSON.parse(
          '{"a":"2025-01-02T03:04:05.123456Z","b":"yesterday","":"2025-01-01","__proto__":5}',
        ),
        moodEntries: [
          { id: 'm1', day: '2025-01-02', mood: 'happy', note: '', createdAt: '2025-01-02T03:04:05.123456Z' },
          { id: 'm2', day: '2025-02-30', mood: 'sad', note: '', createdAt: '2025-01-02T00:00:00Z' },
          'junk',
        ],
        calendarLunarDates: 'yes',
        periodSectionHidden: 'true',
        periodLog: { records: [{ start: '2025-01-01', end: '2025-01-20' }] },
        periodSettings: { cycleLengthOverride: 28.5 },
        cloudPreferences: { kept: 1 },
      });
    });
    const account = validateWorkspace(doc, reading()).accounts.guest;
    expect(Object.keys(account.deleted)).toEqual(['a', 'b', '__proto__']);
    expect(account.deleted.a).toBe('2025-01-02T03:04:05.123Z');
    expect(account.deleted.b).toBe('1970-01-01T00:00:00.000Z');
    expect(Object.getOwnPropertyDescriptor(account.deleted, '__proto__')?.value).toBe(
      '1970-01-01T00:00:00.000Z',
    );
    expect(account.moodEntries).toEqual([
      { id: 'm1', day: '2025-01-02', mood: 'happy', note: '', createdAt: '2025-01-02T03:04:05.123Z' },
    ]);
    expect('calendarLunarDates' in account).toBe(false);
    expect(account.periodSectionHidden).toBe(false);
    expect(account.periodLog).toEqual({ records: [{ start: '2025-01-01', end: null }] });
    expect(account.periodSettings?.cycleLengthOverride).toBeNull();
    expect(account.cloudPreferences).toEqual({ kept: 1 });
  });

  it('quarantines damaged chats and lists them for repair', () => {
    const badRole = thread('c2', [message('m1'), message('m2', 'system')]);
    const noId = { title: 'x', messages: [], updatedAt: '2025-01-01' };
    const doc = stored((d) => {
      d.accounts.guest.chats = [thread('c1', [message('m1')]), badRole, noId, 'junk'] as never;
      d.accounts.guest.chatRepairKeys = ['old', 7 as never, 'c2'];
    });
    const account = validateWorkspace(doc, reading()).accounts.guest;
    expect(account.chats.map((c) => [c.id, c.messages.length])).toEqual([
      ['c1', 1],
      ['c2', 1],
    ]);
    expect(account.quarantinedChats).toEqual([badRole, noId, 'junk']);
    expect(account.chatRepairKeys).toEqual(['old', 'c2', '__unknown__']);
  });

  it('takes repair keys from the journal baseline when the chat list is missing', () => {
    const doc = stored((d) => {
      delete (d.accounts.guest as Partial<typeof d.accounts.guest>).chats;
      d.accounts.guest.accountBackup = {
        version: 1,
        baseline: { 'zorvi\u0000t1': {}, 'zorvi\u0000t2': {}, 'preferences\u0000themeMode': {} },
        dirty: { 'zorvi\u0000t2': { value: null } },
      };
    });
    const account = validateWorkspace(doc, reading()).accounts.guest;
    expect(account.chatRepairKeys).toEqual(['t1']);
    expect(account.chats).toEqual([]);
    expect(account.quarantinedChats).toEqual([]);
  });

  it.each<[string, (d: WorkspaceDocument) => void]>([
    [
      'an oversized timer',
      (d) =>
        (d.timer = { owner: 'guest', taskId: 'a', durationMs: 604_800_001, remainingMs: 1, endsAt: null }),
    ],
    [
      'a timer of a deleted task',
      (d) => (d.timer = { owner: 'guest', taskId: 'gone', durationMs: 60_000, remainingMs: 1, endsAt: null }),
    ],
    [
      'a timer of an unknown owner',
      (d) => (d.timer = { owner: 'x', taskId: 'a', durationMs: 60_000, remainingMs: 1, endsAt: null }),
    ],
    [
      'a timer with a bad day',
      (d) =>
        (d.timer = {
          owner: 'guest',
          taskId: 'a',
          occurrenceDay: '2025-02-30',
          durationMs: 60_000,
          remainingMs: 1,
          endsAt: null,
        }),
    ],
  ])('drops %s and keeps everything else', (_name, change) => {
    const doc = stored((d) => {
      d.accounts.guest.tasks = [task('a')];
      change(d);
    });
    const result = validateWorkspace(doc, reading());
    expect(result.timer).toBeNull();
    expect(result.accounts.guest.tasks).toHaveLength(1);
  });

  it('keeps a valid running timer', () => {
    const timer = {
      owner: 'guest',
      taskId: 'a',
      occurrenceDay: '2025-01-02',
      durationMs: 60_000,
      remainingMs: 30_000,
      endsAt: 1_700_000_000_000,
    };
    const doc = stored((d) => {
      d.accounts.guest.tasks = [task('a')];
      d.timer = timer;
    });
    expect(validateWorkspace(doc, reading()).timer).toEqual(timer);
  });
});

describe('the own AI key', () => {
  it('is handed to the protected store and removed from the document', () => {
    const written: [string, string][] = [];
    const doc = stored((d) => {
      d.accounts.guest.ownDeepSeekKey = 'sk-secret';
    });
    const result = validateWorkspace(doc, {
      now: Date.now(),
      ownApiKey: (owner, key) => written.push([owner, key]),
    });
    expect(written).toEqual([['guest', 'sk-secret']]);
    expect(JSON.stringify(result)).not.toContain('sk-secret');
  });

  it('waits in the hand-over while the protected store refuses it, and goes over on a retry', () => {
    const written: string[] = [];
    let locked = true;
    const keys = createOwnApiKeyHandOver((_owner, key) => {
      if (locked) throw new Error('store locked');
      written.push(key);
    });
    const doc = stored((d) => {
      d.accounts.guest.ownDeepSeekKey = 'sk-later';
    });
    validateWorkspace(doc, { now: Date.now(), ownApiKey: keys.handOver });
    expect(JSON.stringify(doc)).not.toContain('sk-later');
    expect(keys.pendingOwners()).toEqual(['guest']);
    keys.retry();
    expect(keys.pendingOwners()).toEqual(['guest']);
    locked = false;
    keys.retry();
    expect(written).toEqual(['sk-later']);
    expect(keys.pendingOwners()).toEqual([]);
  });
});
