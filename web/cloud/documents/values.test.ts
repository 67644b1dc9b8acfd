import { describe, expect, it } from 'vitest';
import { createDefaultWorkspace } from '../../model/workspace';
import { signedInDocument, USER_A } from '../testing/fixtures';
import { ownerOf } from '../config';
import {
  applyAccountDocument,
  buildAccountDocuments,
  isValidDocumentValue,
  isValidRecordKey,
  normalizeParcelHistoryValue,
} from './account';
import {
  canonicalJson,
  chatDocument,
  documentEquals,
  mergePeriodValue,
  parsePersonaDocument,
  parseRecentThreadDocument,
  threeWayMerge,
} from './values';
import { mergeWishlists } from './wishlist';

const OWNER = ownerOf(USER_A);
const msg = (id: string, minute: number) => ({
  id,
  role: 'user',
  content: id,
  createdAt: new Date(Date.UTC(2026, 0, 1, 0, minute)).toISOString(),
});

describe('document equality', () => {
  it.each([
    [{ a: 1, b: undefined }, { a: 1 }, true],
    [{ a: null }, {}, false],
    [null, undefined, true],
    [Number.NaN, null, true],
    [[1, 2], [2, 1], false],
    [{ a: [1, { b: 2 }] }, { a: [1, { b: 2 }] }, true],
  ])('%j against %j', (a, b, equal) => {
    expect(documentEquals(a, b)).toBe(equal);
  });

  it('writes members sorted and leaves out the ones without a value', () => {
    expect(canonicalJson({ b: 1, a: [undefined, 2], c: undefined })).toBe('{"a":[null,2],"b":1}');
  });
});

describe('three-way merge of conversations', () => {
  it('keeps both sides, drops a one-sided deletion and keeps the last 500 by creation time', () => {
    const base = [msg('a', 1), msg('gone', 2)];
    const local = [msg('a', 1), msg('l', 5)];
    const remote = [msg('a', 1), msg('gone', 2), msg('r', 3)];
    expect((threeWayMerge(base, local, remote) as { id: string }[]).map((m) => m.id)).toEqual([
      'a',
      'r',
      'l',
    ]);
    const many = Array.from({ length: 300 }, (_, i) => msg(`x${i}`, i));
    const others = Array.from({ length: 300 }, (_, i) => msg(`y${i}`, i + 300));
    const merged = threeWayMerge([], many, others) as { id: string }[];
    expect(merged).toHaveLength(500);
    expect(merged[0].id).toBe('x100');
  });

  it('never stores more than 500 messages in the document form; 501 is invalid', () => {
    const messages = Array.from({ length: 501 }, (_, i) => msg(`m${i}`, i)) as never[];
    const thread = { id: 't', title: 'T', updatedAt: '2026-01-01T00:00:00.000Z', messages };
    const doc = chatDocument(thread);
    expect((doc.messages as unknown[]).length).toBe(500);
    expect(doc.messageCount).toBe(500);
    expect(isValidDocumentValue('zorvi', 't', doc)).toBe(true);
    expect(isValidDocumentValue('zorvi', 't', { ...doc, messages })).toBe(false);
  });
});

describe('period merge', () => {
  const record = (start: string, updatedAt: string, note?: string) => ({
    start,
    end: null,
    updatedAt,
    ...(note ? { note } : {}),
  });
  it('drops a record deleted on one side and edited on the other, keeps the later of two additions', () => {
    const base = { records: [record('2026-01-01', '2026-01-01T00:00:00Z')], sectionHidden: false };
    const local = { records: [record('2026-02-01', '2026-02-02T00:00:00Z', 'mine')], sectionHidden: false };
    const remote = {
      records: [
        record('2026-01-01', '2026-01-05T00:00:00Z', 'edited'),
        record('2026-02-01', '2026-02-03T00:00:00Z', 'theirs'),
      ],
      sectionHidden: true,
    };
    const merged = mergePeriodValue('periodLog', base, local, remote) as {
      records: { start: string; note?: string }[];
      sectionHidden: boolean;
    };
    expect(merged.records.map((r) => [r.start, r.note])).toEqual([['2026-02-01', 'theirs']]);
    expect(merged.sectionHidden).toBe(true);
  });
});

describe('assistant documents', () => {
  it('keeps the first 20 pinned rules, clamps traits and fills defaults', () => {
    const parsed = parsePersonaDocument({
      persona: {
        pinnedRules: Array.from({ length: 25 }, (_, i) => ` rule ${i} `),
        styleTraits: { warmth: 130, humor: -4 },
      },
    })!;
    const persona = parsed.persona as {
      pinnedRules: string[];
      styleTraits: Record<string, number>;
      autonomyMode: string;
    };
    expect(persona.pinnedRules).toHaveLength(20);
    expect(persona.pinnedRules[0]).toBe('rule 0');
    expect(persona.styleTraits).toEqual({
      directness: 55,
      warmth: 100,
      brevity: 65,
      humor: 0,
      proactivity: 55,
    });
    expect(persona.autonomyMode).toBe('suggest');
    expect(parsePersonaDocument('text')).toBeUndefined();
  });

  it('keeps only messages after the clearing time, at most 120', () => {
    const messages = Array.from({ length: 200 }, (_, i) => ({
      id: `m${i}`,
      role: 'user',
      createdAt: new Date(Date.UTC(2026, 0, 1, 9, i)).toISOString(),
    }));
    const parsed = parseRecentThreadDocument({ messages, clearedAt: '2026-01-01T10:00:00.000Z' }, 0)!;
    const kept = parsed.messages as { id: string }[];
    expect(kept).toHaveLength(120);
    expect(kept[0].id).toBe('m80');
  });
});

describe('record keys and parcel history', () => {
  it.each([
    ['today-order', '2026-02-30', false],
    ['today-order', '2026-02-28', true],
    ['parcel-history', 'entry:["t1","2026-01-01T00:00:00Z"]', true],
    ['parcel-history', 'entry:["t1","2026","x"]', false],
    ['parcel-history', 'entry:[ "t1","2026"]', false],
    ['parcel-history', 'retired:   ', false],
    ['parcel-history', 'retired:t1', true],
    ['parcel-history', 'other:t1', false],
    ['preferences', 'a\u0001b', false],
    ['preferences', 'x'.repeat(1025), false],
  ])('%s key %j valid: %s', (collection, key, valid) => {
    expect(isValidRecordKey(collection, key)).toBe(valid);
  });

  it('accepts an entry only with the identity of its key and answers exactly its six members', () => {
    const key = 'entry:["t1","2026-01-01T00:00:00Z"]';
    const entry = {
      taskId: 't1',
      createdAt: '2026-01-01T00:00:00Z',
      date: '2026-01-01',
      count: 2,
      shared: false,
      archived: false,
    };
    expect(normalizeParcelHistoryValue(key, { kind: 'entry', entry: { ...entry, extra: 1 } })).toEqual({
      kind: 'entry',
      entry,
    });
    expect(() =>
      normalizeParcelHistoryValue(key, { kind: 'entry', entry: { ...entry, taskId: 't2' } }),
    ).toThrow('Invalid parcel history document');
    expect(() =>
      normalizeParcelHistoryValue(key, { kind: 'entry', entry: { ...entry, count: 11 } }),
    ).toThrow();
    expect(() => normalizeParcelHistoryValue('entry:["a","b","c"]', { kind: 'entry', entry })).toThrow(
      'Invalid parcel history identity',
    );
  });
});

describe('applying and building documents', () => {
  it('round-trips preferences through the settings and refuses values outside the rules', () => {
    let doc = signedInDocument(USER_A);
    doc = applyAccountDocument(doc, 'preferences', 'themeMode', 'dark');
    doc = applyAccountDocument(doc, 'preferences', 'zorviAssistant', {
      mode: 'auto',
      permissions: { create: true, update: false, complete: true, delete: false },
    });
    expect(doc.settings.theme).toBe('dark');
    expect(doc.accounts[OWNER].assistantPermissions).toEqual({
      add: true,
      edit: false,
      complete: true,
      delete: false,
      confirm: false,
    });
    expect(buildAccountDocuments(doc).get('preferences\u0000themeMode')).toBe('dark');
    expect(() => applyAccountDocument(doc, 'preferences', 'themeMode', 'blue')).toThrow('Invalid theme');
    expect(() => applyAccountDocument(doc, 'preferences', 'interfaceLocale', 'x'.repeat(65))).toThrow(
      'Invalid locale',
    );
    doc = applyAccountDocument(doc, 'preferences', 'themeMode', null);
    expect(doc.settings.theme).toBe(createDefaultWorkspace().settings.theme);
  });

  it('merges wishlists by id with the remote copy winning a tie', () => {
    const wish = (title: string, updatedAt: string) => ({ id: 'w', title, updatedAt });
    expect(mergeWishlists([wish('local', '2026-01-01')], [wish('remote', '2026-01-01')])[0].title).toBe(
      'remote',
    );
    expect(mergeWishlists([wish('local', '2026-01-02')], [wish('remote', '2026-01-01')])[0].title).toBe(
      'local',
    );
  });
});
