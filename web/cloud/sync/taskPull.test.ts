import { describe, expect, it } from 'vitest';
import { pullTaskRows } from './taskPull';
import type { TaskRow } from './taskRows';
import { taskRowFingerprint } from './timestamps';

const USER = '0f8fad5b-d9cb-469f-a165-70867728950e';
const version = (id: string, updated = '2026-03-01T09:00:00Z', deleted: string | null = null): TaskRow => ({
  id,
  user_id: USER,
  updated_at: updated,
  created_at: '2026-03-01T08:00:00Z',
  deleted_at: deleted,
});

/** A GET that answers from a table of rows, recording the decoded query of every call. */
function server(rows: TaskRow[]) {
  const queries: URLSearchParams[] = [];
  const get = async (path: string) => {
    const query = new URLSearchParams(path.split('?')[1]);
    queries.push(query);
    const inList = query.get('id');
    if (inList?.startsWith('in.')) {
      const wanted = JSON.parse(`[${inList.slice(4, -1)}]`) as string[];
      return rows
        .filter((row) => wanted.includes(row.id as string))
        .map((row) => ({ ...row, title: `full ${String(row.id)}` }));
    }
    const after = inList?.startsWith('gt.') ? inList.slice(3) : undefined;
    const offset = Number(query.get('offset') ?? 0);
    const limit = Number(query.get('limit'));
    return rows
      .filter((row) => after === undefined || (row.id as string) > after)
      .sort((a, b) => ((a.id as string) < (b.id as string) ? -1 : 1))
      .slice(offset, offset + limit);
  };
  return { get, queries };
}

describe('pulling task rows', () => {
  it('a full pull pages by 500 after the last id until a short page, so a row added meanwhile skips none', async () => {
    const id = (i: number) => `t${String(i).padStart(4, '0')}`;
    const rows = Array.from({ length: 1_000 }, (_, i) => version(id(2 * i + 1)));
    const { get, queries } = server(rows);
    const pulled = await pullTaskRows(USER, null, new Set(), new Set(), async (path) => {
      const answer = await get(path);
      // Rows written after the first page, one before its boundary and one after it.
      if (queries.length === 1) rows.push(version(id(0)), version(id(1_200)));
      return answer;
    });
    expect(queries.map((q) => q.get('id'))).toEqual([null, `gt.${id(999)}`, `gt.${id(1_997)}`]);
    expect(queries.every((q) => q.get('order') === 'id.asc' && !q.has('offset'))).toBe(true);
    // Every row that existed throughout is read once; the one written behind the reader waits for the next pull.
    expect(pulled.rows.map((row) => row.id)).toEqual(
      [...rows.slice(0, 1_000).map((row) => row.id), id(1_200)].sort(),
    );
  });

  it('a version scan whose server answers the same page again fails instead of looping', async () => {
    const page = Array.from({ length: 500 }, (_, i) => version(`t${String(i).padStart(4, '0')}`));
    await expect(pullTaskRows(USER, new Map(), new Set(), new Set(), async () => page)).rejects.toThrow(
      'Task version pagination did not advance',
    );
  });

  it('an incremental pull downloads changed and unknown rows, ids with quotes, commas and parentheses intact', async () => {
    const odd = ['say "hi"', 'a,b', 'c)d', 'back\\slash'];
    const rows = [
      ...odd.map((id) => version(id)),
      version('same'),
      version('gone', '2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z'),
    ];
    const known = new Map([['same', taskRowFingerprint(version('same'))]]);
    const { get, queries } = server(rows);
    const pulled = await pullTaskRows(USER, known, new Set(['same']), new Set(), get);
    const downloads = queries.filter((q) => q.get('id')?.startsWith('in.'));
    expect(downloads).toHaveLength(1);
    expect(pulled.rows.map((row) => row.id).sort()).toEqual([...odd, 'gone'].sort());
    // A deletion seen for the first time is downloaded like any other change.
    expect(pulled.rows.find((row) => row.id === 'gone')).toHaveProperty('title');
    expect(pulled.versions.find((row) => row.id === 'a,b')).toMatchObject({ title: 'full a,b' });
  });

  it('a tombstone already known here is not downloaded again', async () => {
    const rows = [version('gone', '2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z')];
    const known = new Map([['gone', taskRowFingerprint(rows[0])]]);
    const { get, queries } = server(rows);
    const pulled = await pullTaskRows(USER, known, new Set(), new Set(['gone']), get);
    expect(queries).toHaveLength(1);
    expect(pulled.rows).toEqual([rows[0]]);
  });
});
