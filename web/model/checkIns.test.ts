import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  archiveCheckInEntries,
  hasCheckIns,
  mergeCheckInArchives,
  mergeCheckIns,
  sanitizeCheckInArchive,
  sanitizeCheckIns,
} from './checkIns';
import { completionTimeOf, sanitizeCompletionTimes, updateCompletionTimes } from './completionTimes';
import { describeInTimeZones } from '../testing/timeZones';

const at = (minute: number) => new Date(Date.UTC(2025, 4, 10, 8, minute)).toISOString();
const photo = (id: string) => ({
  id,
  kind: 'photo',
  relativePath: `desktop/guest/t/${id}`,
  fileName: 'a.jpg',
  mimeType: 'image/jpeg',
  byteSize: 1,
  createdAt: at(0),
});

describe('check-in logs', () => {
  it('needs enabled exactly true', () => {
    expect(sanitizeCheckIns({ enabled: 'true', entries: [{ id: 'a', at: at(1) }] })).toBeUndefined();
    expect(sanitizeCheckIns({ enabled: true })).toEqual({ enabled: true });
    expect(hasCheckIns({ structure: { checkIns: { enabled: true } } })).toBe(true);
    expect(hasCheckIns({ structure: {} })).toBe(false);
  });

  it('reads entries, removed ids, duplicates and photos', () => {
    const log = sanitizeCheckIns({
      enabled: true,
      removed: ['x', ' y ', 'x', '', 5],
      entries: [
        { id: ' b ', at: at(5), independentCompletion: 'yes' },
        { id: 'x', at: at(1) },
        { id: 'a', at: at(3), recordedAt: 'soon', independentCompletion: true },
        { id: 'a', at: at(4) },
        { id: 'c', at: at(2), editedAt: at(9) },
        { id: 'c', at: at(8) },
        { id: 'd', at: 'yesterday' },
      ],
      attachments: [
        photo('a'),
        photo('x'),
        { ...photo('b'), kind: 'voice' },
        photo('c'),
        { ...photo('a'), fileName: 'b.jpg' },
      ],
    })!;
    expect(log.removed).toEqual(['y', 'x']);
    expect(log.entries).toEqual([
      { id: 'c', at: at(2), editedAt: at(9) },
      { id: 'a', at: at(4) },
      { id: 'b', at: at(5) },
    ]);
    expect(log.attachments!.map((a) => [a.id, a.fileName])).toEqual([
      ['c', 'a.jpg'],
      ['a', 'a.jpg'],
    ]);
  });

  it('drops entries at or before the archive cut-off', () => {
    const log = sanitizeCheckIns({
      enabled: true,
      archived: { before: at(5), count: 3 },
      entries: [
        { id: 'old', at: at(4) },
        { id: 'edge', at: at(6), recordedAt: at(5) },
        { id: 'new', at: at(1), recordedAt: at(6) },
      ],
    })!;
    expect(log.entries!.map((e) => e.id)).toEqual(['new']);
    expect(log.archived).toEqual({ before: at(5), count: 3 });
  });

  it('folds the oldest entries beyond 2,000 into the archive', () => {
    const entries = Array.from({ length: 2001 }, (_, i) => ({
      id: `e${i}`,
      at: new Date(Date.UTC(2025, 0, 1) + i * 60_000).toISOString(),
    }));
    const log = sanitizeCheckIns({ enabled: true, entries })!;
    expect(log.entries).toHaveLength(2000);
    expect(log.entries![0].id).toBe('e1');
    expect(log.archived).toMatchObject({ before: entries[0].at, count: 1 });
    expect(Object.values(log.archived!.days!)).toEqual([1]);

    const tied = entries.map((entry, i) => (i === 1 ? { ...entry, at: entries[0].at } : entry));
    const both = sanitizeCheckIns({ enabled: true, entries: tied })!;
    expect(both.entries).toHaveLength(1999);
    expect(both.archived!.count).toBe(2);
  });

  it('never brings back an entry the other copy removed', () => {
    const mine = {
      enabled: true,
      entries: [
        { id: 'x', at: at(1) },
        { id: 'y', at: at(2) },
      ],
    };
    const theirs = { enabled: true, removed: ['x'], entries: [{ id: 'y', at: at(2) }] };
    expect(mergeCheckIns(mine, theirs)!.entries!.map((e) => e.id)).toEqual(['y']);
    expect(mergeCheckIns(theirs, mine)!.entries!.map((e) => e.id)).toEqual(['y']);
    expect(mergeCheckIns(undefined, mine)!.entries).toHaveLength(2);
  });

  it('merges logs to the same entries and archive in either order', () => {
    const instant = fc.integer({ min: 0, max: 20 }).map(at);
    const entry = fc.record(
      {
        id: fc.constantFrom('a', 'b', 'c', 'd'),
        at: instant,
        recordedAt: instant,
        editedAt: instant,
        independentCompletion: fc.constant(true),
      },
      { requiredKeys: ['id', 'at'] },
    );
    const archive = fc.option(
      fc.record({
        before: fc.integer({ min: 0, max: 5 }).map(at),
        count: fc.integer({ min: 1, max: 9 }),
        days: fc.dictionary(fc.constantFrom('2025-05-08', '2025-05-09'), fc.integer({ min: 1, max: 5 })),
      }),
      { nil: undefined },
    );
    const log = fc.record({
      enabled: fc.constant(true),
      entries: fc.array(entry, { maxLength: 6 }),
      removed: fc.array(fc.constantFrom('a', 'b', 'z'), { maxLength: 2 }),
      archived: archive,
    });
    fc.assert(
      fc.property(log, log, (a, b) => {
        const ab = mergeCheckIns(a, b)!;
        const ba = mergeCheckIns(b, a)!;
        // Two copies of one entry with equal edits but different contents may keep either one.
        const decided = (entries: typeof ab.entries) => (entries ?? []).map((e) => e.id);
        expect(decided(ab.entries)).toEqual(decided(ba.entries));
        expect(ab.archived).toEqual(ba.archived);
        expect(new Set(ab.removed)).toEqual(new Set(ba.removed));
      }),
    );
  });
});

describe('check-in archives', () => {
  it('reads the archive by its rules', () => {
    expect(sanitizeCheckInArchive({ before: at(1), count: 0 })).toBeUndefined();
    expect(
      sanitizeCheckInArchive({
        before: at(1),
        lastAt: at(1),
        count: 2,
        days: { '2025-05-02': 3, '2025-05-01': 2, '2025-02-30': 4, x: 1 },
      }),
    ).toEqual({ before: at(1), count: 5, days: { '2025-05-01': 2, '2025-05-02': 3 } });
    const days = Object.fromEntries(
      Array.from({ length: 1900 }, (_, i) => [
        new Date(Date.UTC(2015, 0, 1 + i)).toISOString().slice(0, 10),
        1,
      ]),
    );
    const archive = sanitizeCheckInArchive({ before: at(1), days })!;
    expect(archive.count).toBe(1900);
    expect(Object.keys(archive.days!)).toHaveLength(1830);
    expect(Object.keys(archive.days!)[0]).toBe('2015-03-12');
  });

  it('merges by maxima and the later times', () => {
    expect(
      mergeCheckInArchives(
        { before: at(1), lastAt: at(9), count: 4, days: { '2025-05-01': 4 } },
        { before: at(3), count: 6, days: { '2025-05-01': 1, '2025-05-02': 5 } },
      ),
    ).toEqual({ before: at(3), lastAt: at(9), count: 9, days: { '2025-05-01': 4, '2025-05-02': 5 } });
    expect(mergeCheckInArchives(undefined, { before: at(1), count: 1 })).toEqual({ before: at(1), count: 1 });
  });
});

describeInTimeZones('archiving and completion times', () => {
  it('counts archived entries on their local day', () => {
    const entries = [
      { id: 'a', at: '2025-05-10T23:30:00.000Z' },
      { id: 'b', at: '2025-05-11T01:00:00.000Z', recordedAt: '2025-05-11T02:00:00.000Z' },
    ];
    const archive = archiveCheckInEntries(undefined, entries)!;
    expect(archive.count).toBe(2);
    expect(archive.before).toBe('2025-05-11T02:00:00.000Z');
    expect(archive.lastAt).toBe('2025-05-11T01:00:00.000Z');
    const local = (text: string) => {
      const date = new Date(text);
      return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
    };
    const expected: Record<string, number> = {};
    for (const entry of entries) expected[local(entry.at)] = (expected[local(entry.at)] ?? 0) + 1;
    expect(archive.days).toEqual(expected);
    expect(archiveCheckInEntries(archive, [])).toBe(archive);
  });

  it('keeps completion times of days done before and stamps a newly done present day', () => {
    const now = new Date();
    const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    const previous = {
      isCompleted: false,
      completedDates: ['2025-01-01'],
      structure: { completionTimes: { '2025-01-01': '2025-01-01T08:00:00+08:00' }, memo: { enabled: true } },
    };
    const next = updateCompletionTimes(
      previous,
      { ...previous, completedDates: ['2025-01-01', '2025-01-02', today] },
      { at: now },
    );
    expect(next.structure.completionTimes).toEqual({
      '2025-01-01': '2025-01-01T00:00:00.000Z',
      [today]: now.toISOString(),
    });
    const cleared = updateCompletionTimes(previous, { ...previous, completedDates: [] }, { at: now });
    expect(cleared.structure).toEqual({ memo: { enabled: true } });
    const unchanged = { isCompleted: false, completedDates: [] };
    expect(updateCompletionTimes(unchanged, unchanged, { at: now })).toBe(unchanged);
    // A task that stays done does not stamp the present day.
    const done: { isCompleted: boolean; completedDates: string[]; structure?: unknown } = {
      isCompleted: true,
      completedDates: ['2025-01-01'],
    };
    expect(
      updateCompletionTimes(done, { ...done, completedDates: ['2025-01-01', today] }, { at: now }).structure,
    ).toBeUndefined();
  });

  it('reads completion times and the time of a completed task', () => {
    expect(
      sanitizeCompletionTimes({
        '2025-01-02': '2025-01-02T10:00:00Z',
        '2025-02-30': '2025-01-02T10:00:00Z',
        '2025-01-01': 'x',
        ' 2025-01-03': '2025-01-02T10:00:00Z',
      }),
    ).toEqual({ '2025-01-02': '2025-01-02T10:00:00.000Z' });
    const times = { '2025-01-01': '2025-01-01T10:00:00.000Z', '2025-01-05': '2025-01-05T10:00:00.000Z' };
    expect(
      completionTimeOf({
        id: 't',
        isCompleted: true,
        completedDates: ['2025-01-05', '2025-01-01'],
        structure: { completionTimes: times },
      }),
    ).toBe(times['2025-01-05']);
    expect(
      completionTimeOf({
        id: 't::2025-01-01',
        isCompleted: true,
        completedDates: [],
        structure: { completionTimes: times },
      }),
    ).toBe(times['2025-01-01']);
    expect(
      completionTimeOf({
        id: 't',
        isCompleted: false,
        completedDates: ['2025-01-05'],
        structure: { completionTimes: times },
      }),
    ).toBeUndefined();
  });
});
