import { describe, expect, it } from 'vitest';
import { PULL_OVERLAP_MS } from './paging';
import { pullTaskRows, type TaskPull } from './taskPull';
import type { TaskRow } from './taskRows';
import { keysetTable, type KeysetTable } from './testing/keysetTable';

const USER = '0f8fad5b-d9cb-469f-a165-70867728950e';
const HOUR = 3_600_000;
/** The server's write time, `second` seconds after a fixed hour. */
const written = (second: number) => new Date(Date.UTC(2026, 2, 1, 9) + second * 1_000).toISOString();
const row = (id: string, second: number, deleted: string | null = null): TaskRow => ({
  id,
  user_id: USER,
  title: `full ${id}`,
  updated_at: '2026-03-01T09:00:00Z',
  created_at: '2026-03-01T08:00:00Z',
  deleted_at: deleted,
  synced_at: written(second),
});

function server(rows: TaskRow[]): KeysetTable & { get: (path: string) => Promise<unknown> } {
  const table = keysetTable(rows, ['synced_at', 'updated_at']);
  return Object.assign(table, { get: async (path: string) => table.select(path) });
}

/** The state the task step keeps between pulls, as it keeps it. */
function next(pull: TaskPull) {
  return { known: pull.fingerprints, base: { remote: pull.remote, cursor: pull.cursor } };
}

const ids = (rows: readonly TaskRow[]) => rows.map((r) => r.id as string).sort();

describe('pulling task rows', () => {
  it('a full pull pages on the write time and id, so rows written meanwhile come at the end and none is skipped', async () => {
    const id = (i: number) => `t${String(i).padStart(4, '0')}`;
    // 1,000 rows, many sharing one instant across page boundaries.
    const rows = Array.from({ length: 1_000 }, (_, i) => row(id(i), Math.floor(i / 300)));
    const table = server([...rows].reverse());
    const pulled = await pullTaskRows(USER, null, new Set(), new Set(), async (path) => {
      const answer = await table.get(path);
      // A row written after the first page, with an id before every id read so far.
      if (table.queries.length === 1) table.rows.push(row('a-late', 10));
      return answer;
    });
    expect(table.queries).toHaveLength(3);
    expect(table.queries.every((q) => q.get('order') === 'synced_at.asc,id.asc' && !q.has('offset'))).toBe(
      true,
    );
    expect(ids(pulled.rows)).toEqual([...rows.map((r) => r.id as string), 'a-late'].sort());
    expect(pulled.cursor).toMatchObject({ at: written(10), after: ['a-late'] });
  });

  it('a server that answers the same page again fails the pull instead of looping', async () => {
    const page = Array.from({ length: 500 }, (_, i) => row(`t${i}`, 1));
    await expect(pullTaskRows(USER, null, new Set(), new Set(), async () => page)).rejects.toThrow(
      'Task version pagination did not advance',
    );
  });

  it('once settled, a quiet account costs one empty read; a change costs one read that brings it in full', async () => {
    const table = server([row('a', 1), row('b', 2)]);
    const now = Date.UTC(2026, 2, 1, 10);
    let state = next(await pullTaskRows(USER, null, new Set(), new Set(), table.get, { readAt: now }));
    // Reads until the cursor has settled re-read the overlap, then start exactly after it.
    state = next(
      await pullTaskRows(USER, state.known, new Set(['a', 'b']), new Set(), table.get, {
        base: state.base,
        readAt: now + PULL_OVERLAP_MS,
      }),
    );
    expect(state.base.cursor?.settled).toBe(true);
    table.queries.length = 0;
    const quiet = await pullTaskRows(USER, state.known, new Set(['a', 'b']), new Set(), table.get, {
      base: state.base,
      readAt: now + 2 * PULL_OVERLAP_MS,
    });
    expect([table.queries.length, quiet.rows]).toEqual([1, []]);
    expect(quiet.remote.size).toBe(2);

    table.rows[0] = { ...row('a', 30), title: 'changed elsewhere', updated_at: '2026-03-01T09:30:00Z' };
    table.queries.length = 0;
    const changed = await pullTaskRows(USER, quiet.fingerprints, new Set(['a', 'b']), new Set(), table.get, {
      base: { remote: quiet.remote, cursor: quiet.cursor },
      readAt: now + 3 * PULL_OVERLAP_MS,
    });
    expect(table.queries).toHaveLength(1);
    expect(changed.rows).toEqual([expect.objectContaining({ id: 'a', title: 'changed elsewhere' })]);
    expect(changed.remote.get('a')).toMatchObject({ title: 'changed elsewhere' });
  });

  it('rows this device wrote come back through the cursor without being merged again', async () => {
    const table = server([row('mine', 1)]);
    const first = next(await pullTaskRows(USER, null, new Set(), new Set(), table.get));
    const again = await pullTaskRows(USER, first.known, new Set(['mine']), new Set(), table.get, first);
    expect(again.rows).toEqual([]);
  });

  it('downloads by id, with quotes, commas and parentheses intact, what the cursor does not bring: rows whose fingerprint was dropped and rows missing here', async () => {
    const odd = ['say "hi"', 'a,b', 'c)d', 'back\\slash'];
    const table = server([...odd.map((id, i) => row(id, i)), row('kept', 10), row('gone', 11, written(11))]);
    const all = new Set(table.rows.map((r) => r.id as string));
    const pulled0 = next(await pullTaskRows(USER, null, new Set(), new Set(), table.get, { readAt: 0 }));
    const first = next(
      await pullTaskRows(USER, pulled0.known, all, new Set(), table.get, { ...pulled0, readAt: HOUR }),
    );
    expect(first.base.cursor?.settled).toBe(true);
    // A conflict or an edit made during the pull dropped these fingerprints; "kept" vanished here untombstoned.
    for (const id of odd) first.known.delete(id);
    const local = new Set<string>();
    table.queries.length = 0;
    const pulled = await pullTaskRows(USER, first.known, local, new Set(['gone']), table.get, {
      ...first,
      readAt: 10 * HOUR,
    });
    const downloads = table.queries.filter((q) => q.get('id')?.startsWith('in.'));
    expect(downloads).toHaveLength(1);
    expect(ids(pulled.rows)).toEqual([...odd, 'kept'].sort());
    expect(pulled.fingerprints.size).toBe(6);
  });
});
