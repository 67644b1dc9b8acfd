import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  EPOCH_STAMP,
  applyCategoryChange,
  applyCategoryMetadata,
  categoryMetadataOf,
  categoryModel,
  dropUntouchedLegacyDefaults,
  importCategoryParents,
  isInCategory,
  mergeCategoryMetadata,
  parseCategoryMetadata,
  sanitizeCategoryParents,
  validateCategoryFields,
  type CategoryAccount,
  type CategoryEntry,
  type CategoryMetadata,
} from './categories';
import { setTodayOrder } from './todayOrder';
import { createEmptyAccount } from './workspace';

const NOW = Date.parse('2025-06-01T08:00:00.000Z');

function task(id: string, category: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    title: id,
    note: '',
    category,
    createdAt: '2025-01-01T00:00:00.000Z',
    updatedAt: '2025-01-02T00:00:00.000Z',
    ...extra,
  };
}

function meta(entries: Record<string, CategoryEntry>): CategoryMetadata {
  return { version: 1, entries };
}

describe('category metadata of an account', () => {
  it('derives untouched entries from the older fields', () => {
    const account: CategoryAccount = {
      customCategories: ['Reading', 'Novels', '學業'],
      categoryParents: { Novels: 'Reading', Reading: 'Missing' },
      customCategoryIcons: { Reading: 'book' },
      customCategoryColors: { Reading: '#A1b2C3', Novels: 'red' },
      hiddenDefaultCategories: ['健康'],
      renamedDefaultCategories: { 生活: 'Life' },
    };
    expect(categoryMetadataOf(account).entries).toEqual({
      Life: { updatedAt: EPOCH_STAMP, builtIn: '生活' },
      生活: { updatedAt: EPOCH_STAMP, deleted: true, builtIn: '生活' },
      健康: { updatedAt: EPOCH_STAMP, deleted: true, builtIn: '健康' },
      Reading: { updatedAt: EPOCH_STAMP, icon: 'book', color: '#A1b2C3' },
      Novels: { updatedAt: EPOCH_STAMP, parent: 'Reading' },
      學業: { updatedAt: EPOCH_STAMP },
    });
  });

  it('keeps stored entries and lists names in the user order', () => {
    const account: CategoryAccount = {
      customCategories: ['B', 'A'],
      categoryOrder: ['A', 'Nowhere', '未分類', 'A'],
      categoryMetadata: meta({ B: { updatedAt: '2025-02-01T00:00:00.000Z', color: '#000000' } }),
      tasks: [task('t1', 'Used'), task('t2', ''), task('t3', ' padded ')],
    };
    const model = categoryModel(account);
    expect(model.categories).toEqual(['A', '未分類', '生活', '健康', 'B', 'Used']);
    expect(model.categoryMetadata.entries.B.color).toBe('#000000');
  });

  it('lists categories used only by snapshots of repeating tasks', () => {
    const repeating = task('r', '生活', {
      recurrenceState: {
        exceptions: { '2025-03-01': { task: { category: 'FromException' } } },
        revisions: [{ from: '2025-04-01', task: { category: 'FromRevision' } }],
      },
    });
    expect(categoryModel({ tasks: [repeating] }).categories).toEqual([
      '生活',
      '健康',
      '未分類',
      'FromException',
      'FromRevision',
    ]);
  });

  it('reads an unreadable stored record as empty when listing', () => {
    const account: CategoryAccount = { customCategories: ['A'], categoryMetadata: { version: 2 } };
    expect(categoryModel(account).categories).toContain('A');
    expect(() => validateCategoryFields(account)).toThrow('Invalid category metadata');
  });
});

describe('parsing metadata', () => {
  it('normalises stamps and refuses broken records', () => {
    expect(parseCategoryMetadata(undefined)).toEqual({ version: 1, entries: {} });
    expect(
      parseCategoryMetadata({ version: 1, entries: { A: { updatedAt: '2025-01-01T08:00:00+08:00' } } }),
    ).toEqual(meta({ A: { updatedAt: '2025-01-01T00:00:00.000Z' } }));
    const recordFaults = [[], { version: 2, entries: {} }, { version: 1, entries: [] }, 'x'];
    for (const value of recordFaults)
      expect(() => parseCategoryMetadata(value)).toThrow(/^Invalid category metadata$/);
    const tooMany = Object.fromEntries(
      Array.from({ length: 2001 }, (_, i) => [`c${i}`, { updatedAt: EPOCH_STAMP }]),
    );
    expect(() => parseCategoryMetadata({ version: 1, entries: tooMany })).toThrow(
      /^Invalid category metadata$/,
    );
  });

  it.each([
    ['未分類', { updatedAt: EPOCH_STAMP }],
    [' padded', { updatedAt: EPOCH_STAMP }],
    ['A', { updatedAt: 'not a date' }],
    ['A', { updatedAt: EPOCH_STAMP, deleted: false }],
    ['A', { updatedAt: EPOCH_STAMP, parent: 'A' }],
    ['A', { updatedAt: EPOCH_STAMP, parent: '未分類' }],
    ['A', { updatedAt: EPOCH_STAMP, icon: 'x'.repeat(101) }],
    ['A', { updatedAt: EPOCH_STAMP, color: '#12345' }],
    ['A', { updatedAt: EPOCH_STAMP, builtIn: '未分類' }],
  ])('refuses the entry %s %j', (name, entry) => {
    expect(() => parseCategoryMetadata({ version: 1, entries: { [name]: entry } })).toThrow(
      'Invalid category metadata entry',
    );
  });
});

describe('parent links', () => {
  it('keeps one valid level', () => {
    expect(
      sanitizeCategoryParents({ B: 'A', C: 'B', D: 'D', E: '未分類', F: 'A', G: 'Unknown' }, [
        'A',
        'B',
        'C',
        'D',
        'E',
        'F',
      ]),
    ).toEqual({ B: 'A', F: 'A' });
    const many = Object.fromEntries(Array.from({ length: 2001 }, (_, i) => [`c${i}`, 'P']));
    expect(sanitizeCategoryParents(many)).toEqual({});
  });

  it('counts subcategories and uncategorised tasks', () => {
    const parents = { Novels: 'Reading' };
    expect(isInCategory(' Novels ', 'Reading', parents)).toBe(true);
    expect(isInCategory('Reading', 'Reading', parents)).toBe(true);
    expect(isInCategory('', '未分類', parents)).toBe(true);
    expect(isInCategory('Reading', 'Novels', parents)).toBe(false);
  });
});

describe('category changes', () => {
  it('renames a default, moving its tasks but not shared ones', () => {
    const account: CategoryAccount = {
      tasks: [task('t1', '生活'), task('t2', '生活', { assignmentId: 'shared-1' }), task('t3', '健康')],
      categoryOrder: ['健康', '生活'],
    };
    const next = applyCategoryChange(account, { type: 'rename', name: '生活', nextName: 'Life' }, NOW);
    const metadata = next.categoryMetadata as CategoryMetadata;
    expect(metadata.entries['生活']).toEqual({
      updatedAt: '2025-06-01T08:00:00.000Z',
      deleted: true,
      builtIn: '生活',
    });
    expect(metadata.entries.Life).toEqual({ updatedAt: '2025-06-01T08:00:00.000Z', builtIn: '生活' });
    expect(next.renamedDefaultCategories).toEqual({ 生活: 'Life' });
    expect(next.categoryOrder).toEqual(['健康', 'Life']);
    expect(next.tasks?.map((t) => t.category)).toEqual(['Life', '生活', '健康']);
    expect(next.tasks?.[0].updatedAt).toBe('2025-06-01T08:00:00.000Z');
    expect(next.tasks?.[1]).toBe(account.tasks?.[1]);
    expect(next.tasks?.[2]).toBe(account.tasks?.[2]);
    expect(account.tasks?.[0].category).toBe('生活');
    // The shared task still uses the old name, so the list keeps showing it.
    expect(categoryModel(next).categories).toEqual(['健康', 'Life', '未分類', '生活']);
  });

  it('stamps changes after everything stored and after the task times', () => {
    const account: CategoryAccount = {
      customCategories: ['A'],
      categoryMetadata: meta({ A: { updatedAt: '2030-01-01T00:00:00.000Z' } }),
      tasks: [task('t', 'A', { updatedAt: '2031-01-01T00:00:00.000Z' })],
    };
    const next = applyCategoryChange(account, { type: 'remove', name: 'A' }, NOW);
    expect((next.categoryMetadata as CategoryMetadata).entries.A.updatedAt).toBe('2030-01-01T00:00:00.001Z');
    expect(next.tasks?.[0]).toMatchObject({ category: '未分類', updatedAt: '2031-01-01T00:00:00.001Z' });
  });

  it('rewrites snapshot categories of repeating tasks', () => {
    const repeating = task('r', 'Other', {
      recurrenceState: {
        exceptions: { '2025-03-01': { task: { category: 'A' } }, '2025-03-02': { cancelled: true } },
        revisions: [{ from: '2025-04-01', task: { category: 'A' } }],
      },
    });
    const next = applyCategoryChange(
      { customCategories: ['A'], tasks: [repeating] },
      { type: 'rename', name: 'A', nextName: 'B' },
      NOW,
    );
    expect(next.tasks?.[0]).toMatchObject({
      category: 'Other',
      recurrenceState: {
        exceptions: { '2025-03-01': { task: { category: 'B' } }, '2025-03-02': { cancelled: true } },
        revisions: [{ from: '2025-04-01', task: { category: 'B' } }],
      },
    });
  });

  it('removes a main category, promoting its subcategories and keeping their tasks', () => {
    const account = applyCategoryChange(
      {
        customCategories: ['Reading', 'Novels'],
        categoryParents: { Novels: 'Reading' },
        tasks: [task('a', 'Reading'), task('b', 'Novels')],
      },
      { type: 'remove', name: 'Reading' },
      NOW,
    );
    expect(account.categoryParents).toEqual({});
    expect(account.customCategories).toEqual(['Novels']);
    expect(account.tasks?.map((t) => t.category)).toEqual(['未分類', 'Novels']);
  });

  it('changes only the parent when renaming to the same name', () => {
    const account: CategoryAccount = { customCategories: ['A', 'P'], tasks: [task('t', 'A')] };
    const next = applyCategoryChange(account, { type: 'rename', name: 'A', nextName: 'A', parent: 'P' }, NOW);
    expect(next.categoryParents).toEqual({ A: 'P' });
    expect(next.tasks).toBe(account.tasks);
    const cleared = applyCategoryChange(
      next,
      { type: 'rename', name: 'A', nextName: 'A', parent: null },
      NOW,
    );
    expect(cleared.categoryParents).toEqual({});
    const kept = applyCategoryChange(next, { type: 'rename', name: 'A', nextName: 'A2' }, NOW);
    expect(kept.categoryParents).toEqual({ A2: 'P' });
  });

  it('moves children along with a renamed parent', () => {
    const account: CategoryAccount = { customCategories: ['P', 'C'], categoryParents: { C: 'P' } };
    const next = applyCategoryChange(account, { type: 'rename', name: 'P', nextName: 'Q' }, NOW);
    expect(next.categoryParents).toEqual({ C: 'Q' });
  });

  it('revives a hidden default that is added again, and creates a missing parent', () => {
    const hidden: CategoryAccount = { hiddenDefaultCategories: ['健康'] };
    const revived = applyCategoryChange(hidden, { type: 'add', name: '健康' }, NOW);
    expect(revived.hiddenDefaultCategories).toEqual([]);
    expect((revived.categoryMetadata as CategoryMetadata).entries['健康']).toEqual({
      updatedAt: '2025-06-01T08:00:00.000Z',
      builtIn: '健康',
    });
    const withParent = applyCategoryChange(
      {} as CategoryAccount,
      { type: 'add', name: 'Novels', parent: 'Reading', icon: 'book', color: '#00ff00' },
      NOW,
    );
    expect(withParent.customCategories).toEqual(['Reading', 'Novels']);
    expect(withParent.categoryParents).toEqual({ Novels: 'Reading' });
    expect(withParent.customCategoryIcons).toEqual({ Novels: 'book' });
  });

  const family: CategoryAccount = { customCategories: ['P', 'C', 'X'], categoryParents: { C: 'P' } };
  it.each([
    ['a parent for a category with children', { type: 'rename', name: 'P', nextName: 'P', parent: 'X' }],
    ['a subcategory as parent', { type: 'rename', name: 'X', nextName: 'X', parent: 'C' }],
    ['a missing parent on rename', { type: 'rename', name: 'X', nextName: 'X', parent: 'Nope' }],
    ['itself as parent', { type: 'add', name: 'New', parent: 'New' }],
    ['the uncategorised parent', { type: 'add', name: 'New', parent: '未分類' }],
    ['a name taken by a live category', { type: 'add', name: 'X' }],
    ['a rename onto another live category', { type: 'rename', name: 'X', nextName: 'P' }],
    ['renaming the uncategorised category', { type: 'rename', name: '未分類', nextName: 'Z' }],
    ['removing the uncategorised category', { type: 'remove', name: '未分類' }],
    ['a blank new name', { type: 'rename', name: 'X', nextName: '  ' }],
    ['a reserved name', { type: 'add', name: '__proto__' }],
    ['an unknown change type', { type: 'merge', name: 'X' }],
    ['a bad colour', { type: 'add', name: 'New', color: 'green' }],
  ])('refuses %s', (_label, change) => {
    expect(() => applyCategoryChange(family, change as never, NOW)).toThrow('invalid-category-change');
  });

  it('refuses changes over malformed stored metadata', () => {
    const account: CategoryAccount = { categoryMetadata: meta({ A: { updatedAt: 'never' } }) };
    expect(() => applyCategoryChange(account, { type: 'add', name: 'B' }, NOW)).toThrow(
      'Invalid category metadata entry',
    );
  });
});

describe('importing parent pairs', () => {
  it('adds unknown names and links what keeps one level', () => {
    const account: CategoryAccount = { customCategories: ['Old'] };
    const next = importCategoryParents(
      account,
      { Novels: 'Reading', Reading: 'Hobby', Bad: '未分類', Old: 'Old' },
      NOW,
    );
    expect(next.customCategories).toEqual(['Old', 'Novels', 'Reading', 'Hobby', 'Bad']);
    expect(next.categoryParents).toEqual({ Novels: 'Reading' });
  });

  it('leaves the account alone when nothing changes, and refuses a non-object', () => {
    const account: CategoryAccount = { customCategories: ['A', 'B'], categoryParents: { A: 'B' } };
    expect(importCategoryParents(account, undefined, NOW)).toBe(account);
    expect(importCategoryParents(account, { A: 'B' }, NOW)).toBe(account);
    expect(() => importCategoryParents(account, ['A'], NOW)).toThrow('invalid-category-import');
  });

  it('does not revive a deleted category', () => {
    const removed = applyCategoryChange({ customCategories: ['A'] }, { type: 'remove', name: 'A' }, NOW);
    const next = importCategoryParents(removed, { A: 'B' }, NOW);
    expect(next.customCategories).toEqual(['B']);
  });
});

describe('merging metadata', () => {
  it('lets the later rename win and a deletion win on equal stamps', () => {
    const base: CategoryAccount = { customCategories: ['A'] };
    const phone = applyCategoryChange(base, { type: 'rename', name: 'A', nextName: 'Phone' }, NOW);
    const desk = applyCategoryChange(base, { type: 'rename', name: 'A', nextName: 'Desk' }, NOW + 5000);
    const merged = mergeCategoryMetadata(
      phone.categoryMetadata as CategoryMetadata,
      desk.categoryMetadata as CategoryMetadata,
    );
    expect(merged.entries.A.deleted).toBe(true);
    expect(merged.entries.Phone.deleted).toBeUndefined();
    expect(merged.entries.Desk.deleted).toBeUndefined();

    const stamp = '2025-06-01T08:00:00.000Z';
    const live = meta({ A: { updatedAt: stamp, color: '#ffffff' } });
    const gone = meta({ A: { updatedAt: stamp, deleted: true } });
    expect(mergeCategoryMetadata(live, gone).entries.A).toEqual({ updatedAt: stamp, deleted: true });
    expect(mergeCategoryMetadata(gone, live).entries.A).toEqual({ updatedAt: stamp, deleted: true });
  });

  it('gives the same result in either order', () => {
    const stamp = fc.constantFrom(EPOCH_STAMP, '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.001Z');
    const entry = fc.record(
      {
        updatedAt: stamp,
        deleted: fc.constant(true as const),
        parent: fc.constantFrom('P', 'Q'),
        color: fc.constantFrom('#000000', '#ffffff'),
        builtIn: fc.constantFrom('生活' as const, '健康' as const),
      },
      { requiredKeys: ['updatedAt'] },
    );
    const record = fc
      .dictionary(fc.constantFrom('A', 'B', 'C', '生活'), entry)
      .map((entries) => parseCategoryMetadata({ version: 1, entries }));
    fc.assert(
      fc.property(record, record, record, (a, b, c) => {
        expect(mergeCategoryMetadata(a, b)).toEqual(mergeCategoryMetadata(b, a));
        expect(mergeCategoryMetadata(mergeCategoryMetadata(a, b), c)).toEqual(
          mergeCategoryMetadata(a, mergeCategoryMetadata(b, c)),
        );
      }),
    );
  });

  it('refuses more than 2000 names', () => {
    const half = (offset: number) =>
      meta(
        Object.fromEntries(
          Array.from({ length: 1001 }, (_, i) => [`c${i + offset}`, { updatedAt: EPOCH_STAMP }]),
        ),
      );
    expect(() => mergeCategoryMetadata(half(0), half(1001))).toThrow('Too many categories');
  });

  it('rewrites the older fields from merged metadata', () => {
    const merged = meta({
      Life: { updatedAt: '2025-01-01T00:00:00.000Z', builtIn: '生活' },
      Living: { updatedAt: '2025-02-01T00:00:00.000Z', builtIn: '生活' },
      健康: { updatedAt: '2025-01-01T00:00:00.000Z', deleted: true, builtIn: '健康' },
      Kid: { updatedAt: EPOCH_STAMP, parent: 'Living', icon: 'i', color: '#123456' },
    });
    expect(applyCategoryMetadata({ tasks: [] } as CategoryAccount, merged)).toEqual({
      tasks: [],
      customCategories: ['Life', 'Kid'],
      hiddenDefaultCategories: ['健康'],
      renamedDefaultCategories: { 生活: 'Living' },
      customCategoryIcons: { Kid: 'i' },
      customCategoryColors: { Kid: '#123456' },
      categoryParents: { Kid: 'Living' },
      categoryMetadata: merged,
    });
  });
});

describe('untouched former defaults', () => {
  const local = categoryMetadataOf({ customCategories: ['學業', '工作', 'Mine'] });

  it('keeps the local record while the remote one holds only untouched defaults', () => {
    const remote = categoryMetadataOf({});
    expect(dropUntouchedLegacyDefaults(local, remote)).toBe(local);
    expect(Object.keys(dropUntouchedLegacyDefaults(local, remote, true).entries)).not.toContain('學業');
  });

  it('drops untouched former defaults that the remote list does not have', () => {
    const remote = meta({
      Other: { updatedAt: '2025-01-01T00:00:00.000Z' },
      工作: { updatedAt: EPOCH_STAMP },
    });
    const kept = dropUntouchedLegacyDefaults(local, remote);
    expect(Object.keys(kept.entries).sort()).toEqual(['Mine', '健康', '工作', '生活'].sort());
    const touched = applyCategoryChange(
      { customCategories: ['學業'] } as CategoryAccount,
      { type: 'rename', name: '學業', nextName: '學業', icon: 'x' },
      NOW,
    );
    expect(
      Object.keys(dropUntouchedLegacyDefaults(touched.categoryMetadata as CategoryMetadata, remote).entries),
    ).toContain('學業');
  });
});

describe('on a workspace account', () => {
  it('adds a category and orders the day without touching the rest of the account', () => {
    const account = { ...createEmptyAccount(), tasks: [task('t1', 'Work')] } as ReturnType<
      typeof createEmptyAccount
    >;
    const added = applyCategoryChange(account, { type: 'add', name: 'Work', color: '#336699' }, NOW);
    const ordered = setTodayOrder(added, '2025-06-01', ['t1']);
    expect(ordered.tasks).toBe(account.tasks);
    expect(ordered.customCategoryColors).toEqual({ Work: '#336699' });
    expect(ordered.todayTaskOrders).toEqual({ '2025-06-01': ['t1'] });
    expect(() => validateCategoryFields(ordered)).not.toThrow();
    expect(() => validateCategoryFields({ ...ordered, todayTaskOrders: { '2025-02-29': [] } })).toThrow(
      'invalid-today-order',
    );
  });
});
