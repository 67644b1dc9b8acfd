// Reading the account's rows: a full pull by pages keyed on the id, or an
// incremental one that scans only the small version rows the same way and
// downloads the rows whose times moved.

import { cloudError } from '../errors';
import { quotedList, withQuery, type QueryParam } from '../query';
import { readPages, type KeysetScan } from './paging';
import type { TaskRow } from './taskRows';
import { taskRowFingerprint } from './timestamps';

export const TASK_PAGE_SIZE = 500;
export const TASK_DOWNLOAD_GROUP = 50;
export const VERSION_COLUMNS = 'id,user_id,updated_at,created_at,deleted_at';
export const PAGINATION_STALLED = 'Task version pagination did not advance';
export const CONTENT_CHANGED = 'Task content changed during download; retry synchronization';

export interface TaskPull {
  rows: TaskRow[];
  /** Every row of the account as far as its times go (downloaded rows in full). */
  versions: TaskRow[];
  /** The fingerprint of every version row, by id. */
  fingerprints: Map<string, string>;
  /** The raw times and fingerprint of every version row, for the next pull to skip re-reading them. */
  memo: FingerprintMemo;
}

/** Per id, the three times as sent and the fingerprint made of them. */
export type FingerprintMemo = Map<string, readonly [raw: string, fingerprint: string]>;

function memoized(row: TaskRow, previous: FingerprintMemo | undefined, next: FingerprintMemo): string {
  const id = row.id as string;
  const raw = `${String(row.updated_at)}\u0001${String(row.created_at)}\u0001${String(row.deleted_at)}`;
  const known = previous?.get(id);
  const fingerprint = known && known[0] === raw ? known[1] : taskRowFingerprint(row);
  next.set(id, [raw, fingerprint]);
  return fingerprint;
}

/** One guarded GET of a path under the backend's origin. */
export type GuardedGet = (path: string) => Promise<unknown>;

const isTaskRow = (row: TaskRow): boolean => typeof row.id === 'string';

function rowsOf(answer: unknown): TaskRow[] {
  if (!Array.isArray(answer)) throw cloudError('format');
  return answer.filter(
    (row): row is TaskRow => typeof row === 'object' && row !== null && isTaskRow(row as TaskRow),
  );
}

const FULL_SCAN: KeysetScan = { columns: ['id'], pageSize: TASK_PAGE_SIZE };
const VERSION_SCAN: KeysetScan = {
  columns: ['id'],
  pageSize: TASK_PAGE_SIZE,
  stalled: () => new Error(PAGINATION_STALLED),
};

function tasksPath(userId: string, params: QueryParam[]): string {
  return withQuery('/rest/v1/tasks', [['user_id', `eq.${userId}`], ...params]);
}

const isDeleted = (row: TaskRow) => row.deleted_at !== null && row.deleted_at !== undefined;

export async function pullTaskRows(
  userId: string,
  known: ReadonlyMap<string, string> | null,
  localIds: ReadonlySet<string>,
  tombstoneIds: ReadonlySet<string>,
  get: GuardedGet,
  memo?: FingerprintMemo,
): Promise<TaskPull> {
  const nextMemo: FingerprintMemo = new Map();
  const scan = (columns: string) => (params: readonly QueryParam[]) =>
    get(tasksPath(userId, [['select', columns], ...params]));
  if (!known) {
    // Keyed on the id rather than counted by offset: a row written while the pages are read
    // cannot push another one from a page boundary into a page already read.
    const rows = (await readPages<TaskRow>(FULL_SCAN, scan('*'))).rows.filter(isTaskRow);
    const fingerprints = new Map(rows.map((row) => [row.id as string, memoized(row, memo, nextMemo)]));
    return { rows, versions: rows, fingerprints, memo: nextMemo };
  }

  const versions = (await readPages<TaskRow>(VERSION_SCAN, scan(VERSION_COLUMNS))).rows.filter(isTaskRow);

  const wanted: string[] = [];
  const fingerprints = new Map<string, string>();
  for (const row of versions) {
    const id = row.id as string;
    const fingerprint = memoized(row, memo, nextMemo);
    fingerprints.set(id, fingerprint);
    const changed = known.get(id) !== fingerprint;
    const unknownHere = !isDeleted(row) && !localIds.has(id) && !tombstoneIds.has(id);
    if (changed || unknownHere) wanted.push(id);
  }
  const downloaded = new Map<string, TaskRow>();
  for (let i = 0; i < wanted.length; i += TASK_DOWNLOAD_GROUP) {
    const group = wanted.slice(i, i + TASK_DOWNLOAD_GROUP);
    const answer = rowsOf(
      await get(
        tasksPath(userId, [
          ['select', '*'],
          ['id', `in.${quotedList(group)}`],
        ]),
      ),
    );
    for (const row of answer) downloaded.set(row.id as string, row);
    if (group.some((id) => !downloaded.has(id))) throw new Error(CONTENT_CHANGED);
  }
  const rows: TaskRow[] = [...downloaded.values()];
  for (const row of versions) {
    if (isDeleted(row) && !downloaded.has(row.id as string)) rows.push({ ...row });
  }
  for (const row of downloaded.values()) fingerprints.set(row.id as string, memoized(row, memo, nextMemo));
  return {
    rows,
    versions: versions.map((row) => downloaded.get(row.id as string) ?? row),
    fingerprints,
    memo: nextMemo,
  };
}
