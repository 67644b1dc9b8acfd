import { describe, expect, it } from 'vitest';
import { withQuery } from '../query';
import {
  advanceCursor,
  compareInstants,
  normalizePullCursor,
  PULL_OVERLAP_MS,
  readPages,
  readStart,
  type KeysetScan,
  type PageGet,
  type PullCursor,
} from './paging';
import { keysetTable, type KeysetTable, type TableRow } from './testing/keysetTable';

const SCAN: KeysetScan = { columns: ['synced_at', 'id'], pageSize: 3 };
const at = (second: number, micro = 0) =>
  `2026-03-01T09:00:${String(second).padStart(2, '0')}.${String(micro).padStart(6, '0')}+00:00`;
const row = (id: string, synced: string): TableRow => ({ id, synced_at: synced });

function getter(table: KeysetTable): PageGet {
  return async (params) => table.select(withQuery('/rest/v1/things', [['select', '*'], ...params]));
}

const ids = (rows: TableRow[]) => rows.map((r) => r.id);

describe('reading pages on a key', () => {
  it.each([
    ['seven rows of one instant across three pages', 7, () => at(1)],
    ['exactly one page', 3, (i: number) => at(i)],
    ['exactly two pages', 6, (i: number) => at(Math.floor(i / 4))],
    ['a burst of 50 within a millisecond', 50, (i: number) => at(5, 100 + (i % 7))],
  ])('%s: every row once, in key order', async (_name, count, time) => {
    const rows = Array.from({ length: count }, (_, i) => row(`r${String(i).padStart(2, '0')}`, time(i)));
    const table = keysetTable([...rows].reverse(), ['synced_at']);
    const read = await readPages(SCAN, getter(table));
    const expected = [...rows].sort(
      (a, b) => compareInstants(String(a.synced_at), String(b.synced_at))! || (a.id! < b.id! ? -1 : 1),
    );
    expect(ids(read.rows)).toEqual(ids(expected));
    expect(read.last).toEqual([expected[count - 1].synced_at, expected[count - 1].id]);
    // Pages until a short one: a multiple of the page size costs one empty page more.
    expect(table.queries).toHaveLength(Math.floor(count / SCAN.pageSize) + 1);
  });

  it('continues from a stored key exactly, ids with quotes, commas, parentheses, ampersands and percent signs included', async () => {
    const odd = ['a&b', 'a,b', 'a(b', 'a)b', 'a%2Cb', 'a"b', 'a\\b', 'a.b', 'a b'];
    const rows = odd.map((id) => row(id, at(1)));
    const table = keysetTable(rows, ['synced_at']);
    const sorted = [...odd].sort();
    const read = await readPages(SCAN, getter(table), [at(1), sorted[3]]);
    expect(ids(read.rows)).toEqual(sorted.slice(4));
  });

  it('rows written while the pages are read are found at the end, an updated row once more with its new time', async () => {
    const table = keysetTable(
      Array.from({ length: 6 }, (_, i) => row(`r${i}`, at(1))),
      ['synced_at'],
    );
    const get = getter(table);
    let pages = 0;
    const read = await readPages(SCAN, async (params) => {
      const answer = await get(params);
      if (++pages === 1) {
        table.rows.push(row('new', at(2)));
        table.rows[0] = row('r0', at(3));
      }
      return answer;
    });
    expect(ids(read.rows)).toEqual(['r0', 'r1', 'r2', 'r3', 'r4', 'r5', 'new', 'r0']);
  });

  it('a server that does not move on, or answers something else than a list of keyed rows, fails the read', async () => {
    const stuck: PageGet = async () => [row('a', at(1)), row('b', at(1)), row('c', at(1))];
    const stalled = new Error('stalled');
    await expect(readPages({ ...SCAN, stalled: () => stalled }, stuck)).rejects.toBe(stalled);
    for (const answer of [
      {},
      [row('a', at(1)), { id: 'b' }],
      Array.from({ length: 4 }, (_, i) => row(`${i}`, at(1))),
    ])
      await expect(readPages(SCAN, async () => answer)).rejects.toMatchObject({ code: 'format' });
  });

  it('reads newest first when asked', async () => {
    const table = keysetTable(
      [row('a', at(1)), row('b', at(1)), row('c', at(2)), row('d', at(3))],
      ['synced_at'],
    );
    const read = await readPages({ ...SCAN, pageSize: 2, descending: true }, getter(table));
    expect(ids(read.rows)).toEqual(['d', 'c', 'b', 'a']);
  });
});

describe('the cursor a pass keeps', () => {
  const T = Date.UTC(2026, 2, 1, 9, 0, 0);
  const iso = (ms: number) => new Date(ms).toISOString();

  it('reads older stored cursors tolerantly', () => {
    expect(normalizePullCursor('2026-03-01T09:00:00.000Z')).toEqual({
      at: '2026-03-01T09:00:00.000Z',
      after: [],
    });
    expect(normalizePullCursor({ at: at(1), after: ['x'], reachedAt: iso(T), settled: true })).toEqual({
      at: at(1),
      after: ['x'],
      reachedAt: iso(T),
      settled: true,
    });
    // Settled without knowing when it was reached is not believed.
    expect(normalizePullCursor({ at: at(1), after: [1], settled: true })).toEqual({ at: at(1), after: [] });
    for (const bad of ['', 'soon', 5, null, { at: 'soon' }]) expect(normalizePullCursor(bad)).toBeNull();
  });

  it('starts the overlap before an unsettled cursor and exactly after a settled one', () => {
    expect(readStart(null)).toBeNull();
    expect(readStart({ at: '2026-03-01T09:02:00.500123+00:00', after: ['x'] })).toEqual([
      '2026-03-01T09:00:00.500Z',
    ]);
    expect(readStart({ at: at(1), after: ['x'], reachedAt: iso(T), settled: true })).toEqual([at(1), 'x']);
  });

  it('moves to a newer last row, then settles once a read a full overlap later brings nothing new', () => {
    let cursor: PullCursor | null = advanceCursor(null, [at(1), 'a'], T);
    expect(cursor).toEqual({ at: at(1), after: ['a'], reachedAt: iso(T) });
    // Re-reading the overlap ends on the same row: not yet settled.
    cursor = advanceCursor(cursor, [at(1), 'a'], T + 60_000);
    expect(cursor?.settled).toBeUndefined();
    cursor = advanceCursor(cursor, [at(1), 'a'], T + PULL_OVERLAP_MS);
    expect(cursor).toMatchObject({ at: at(1), after: ['a'], settled: true });
    // Settled and nothing new: it stays.
    expect(advanceCursor(cursor, null, T + 10 * PULL_OVERLAP_MS)).toBe(cursor);
    // A row of the same instant with a later id, and a later row, both move it and unsettle it.
    expect(advanceCursor(cursor, [at(1), 'b'], T + 1)).toEqual({
      at: at(1),
      after: ['b'],
      reachedAt: iso(T + 1),
    });
    expect(advanceCursor(cursor, [at(1, 1), 'a'], T + 1)).toEqual({
      at: at(1, 1),
      after: ['a'],
      reachedAt: iso(T + 1),
    });
  });

  it('a clock that went back restarts the wait; an unknown reach time starts it', () => {
    const reached: PullCursor = { at: at(1), after: ['a'], reachedAt: iso(T) };
    expect(advanceCursor(reached, null, T - 3_600_000)).toEqual({
      ...reached,
      reachedAt: iso(T - 3_600_000),
    });
    expect(advanceCursor({ at: at(1), after: [] }, [at(0), 'z'], T)).toEqual({
      at: at(1),
      after: [],
      reachedAt: iso(T),
    });
  });

  it('an older last row (the overlap alone) leaves the cursor where it was', () => {
    const cursor: PullCursor = { at: at(30), after: ['m'], reachedAt: iso(T) };
    expect(advanceCursor(cursor, [at(10), 'z'], T + 1_000)).toBe(cursor);
  });
});
