// Reading the account's task rows. Every row carries the server's time of its
// last write (`synced_at`), so both pulls read by the same keyed scan on
// (`synced_at`, `id`): a full pull from the start, an incremental one from the
// cursor the last pull left. A quiet account costs one empty page.
//
// Between pulls the client keeps the version of every row it has seen (the
// remote map) and the fingerprint of every row it has merged (`known`). A row
// whose fingerprint was dropped (a conflict, a failed merge, an edit made here
// during the pull) or that exists remotely but neither here nor as a tombstone
// is downloaded again by id, 50 ids per request, whether or not it changed.

import { cloudError } from '../errors';
import { quotedList, withQuery, type QueryParam } from '../query';
import { readSince, type KeysetScan, type PullCursor } from './paging';
import type { TaskRow } from './taskRows';
import { taskRowFingerprint } from './timestamps';

export const TASK_PAGE_SIZE = 500;
export const TASK_DOWNLOAD_GROUP = 50;
export const PAGINATION_STALLED = 'Task version pagination did not advance';
export const CONTENT_CHANGED = 'Task content changed during download; retry synchronization';

export interface TaskPull {
  /** The rows to merge: new to this device, or changed since it last merged them. */
  rows: TaskRow[];
  /** The latest version of every row of the account this device knows, by id. */
  remote: Map<string, TaskRow>;
  /** The fingerprint of every row in `remote`, by id. */
  fingerprints: Map<string, string>;
  /** The raw times and fingerprint of every row read, for the next pull to skip re-reading them. */
  memo: FingerprintMemo;
  /** Where the next incremental pull starts. */
  cursor: PullCursor | null;
}

/** What an incremental pull starts from: the last pull's remote map and cursor. */
export interface TaskPullBase {
  remote: ReadonlyMap<string, TaskRow>;
  cursor: PullCursor | null;
}

/** Per id, the row's times as sent and the fingerprint made of them. */
export type FingerprintMemo = Map<string, readonly [raw: string, fingerprint: string]>;

function memoized(row: TaskRow, previous: FingerprintMemo | undefined, next: FingerprintMemo): string {
  const id = row.id as string;
  const raw = [row.updated_at, row.created_at, row.deleted_at, row.synced_at].map(String).join('\u0001');
  const known = previous?.get(id);
  const fingerprint = known && known[0] === raw ? known[1] : taskRowFingerprint(row);
  next.set(id, [raw, fingerprint]);
  return fingerprint;
}

/** One guarded GET of a path under the backend's origin. */
export type GuardedGet = (path: string) => Promise<unknown>;

const isTaskRow = (row: unknown): row is TaskRow =>
  typeof row === 'object' && row !== null && typeof (row as TaskRow).id === 'string';

function rowsOf(answer: unknown): TaskRow[] {
  if (!Array.isArray(answer)) throw cloudError('format');
  return answer.filter(isTaskRow);
}

export const TASK_SCAN: KeysetScan = {
  columns: ['synced_at', 'id'],
  pageSize: TASK_PAGE_SIZE,
  stalled: () => new Error(PAGINATION_STALLED),
};

function tasksPath(userId: string, params: readonly QueryParam[]): string {
  return withQuery('/rest/v1/tasks', [['user_id', `eq.${userId}`], ['select', '*'], ...params]);
}

const isDeleted = (row: TaskRow) => row.deleted_at !== null && row.deleted_at !== undefined;

export interface PullOptions {
  /** The fingerprint memo of the last pull. */
  memo?: FingerprintMemo;
  /** The last pull's remote map and cursor; without it (or without `known`) the pull is a full one. */
  base?: TaskPullBase | null;
  /** This device's time when the pull starts (ms), for the cursor's settling. */
  readAt?: number;
  /** The owner check around every request. */
  ensure?: () => void;
}

/**
 * Pulls the account's rows: in full when `known` (the fingerprints of the
 * rows merged so far) or the base is missing, else only what the cursor has
 * not seen and what must be downloaded again.
 */
export async function pullTaskRows(
  userId: string,
  known: ReadonlyMap<string, string> | null,
  localIds: ReadonlySet<string>,
  tombstoneIds: ReadonlySet<string>,
  get: GuardedGet,
  options: PullOptions = {},
): Promise<TaskPull> {
  const { memo, readAt = Date.now(), ensure = () => undefined } = options;
  const base = known ? (options.base ?? null) : null;
  const page = (params: readonly QueryParam[]) => get(tasksPath(userId, params));
  const read = await readSince(TASK_SCAN, page, base?.cursor ?? null, readAt, ensure);
  const changed = read.rows.filter(isTaskRow);

  if (!known || !base) {
    const nextMemo: FingerprintMemo = new Map();
    const remote = new Map<string, TaskRow>();
    const fingerprints = new Map<string, string>();
    for (const row of changed) {
      const id = row.id as string;
      remote.set(id, row);
      fingerprints.set(id, memoized(row, memo, nextMemo));
    }
    return { rows: [...remote.values()], remote, fingerprints, memo: nextMemo, cursor: read.cursor };
  }

  const nextMemo: FingerprintMemo = memo ?? new Map();
  const remote = new Map(base.remote);
  const fingerprints = new Map(known);
  const rows = new Map<string, TaskRow>();
  const unknownHere = (row: TaskRow, id: string) =>
    !isDeleted(row) && !localIds.has(id) && !tombstoneIds.has(id);
  for (const row of changed) {
    const id = row.id as string;
    remote.set(id, row);
    const fingerprint = memoized(row, memo, nextMemo);
    // This device's own writes come back through the cursor: nothing to merge.
    if (known.get(id) !== fingerprint || unknownHere(row, id)) rows.set(id, row);
    fingerprints.set(id, fingerprint);
  }

  const wanted: string[] = [];
  for (const [id, row] of remote) {
    if (rows.has(id)) continue;
    if (!known.has(id) || unknownHere(row, id)) wanted.push(id);
  }
  for (let i = 0; i < wanted.length; i += TASK_DOWNLOAD_GROUP) {
    const group = wanted.slice(i, i + TASK_DOWNLOAD_GROUP);
    ensure();
    const answer = rowsOf(
      await get(
        withQuery('/rest/v1/tasks', [
          ['user_id', `eq.${userId}`],
          ['select', '*'],
          ['id', `in.${quotedList(group)}`],
        ]),
      ),
    );
    ensure();
    const found = new Map(answer.map((row) => [row.id as string, row]));
    if (group.some((id) => !found.has(id))) throw new Error(CONTENT_CHANGED);
    for (const [id, row] of found) {
      remote.set(id, row);
      rows.set(id, row);
      fingerprints.set(id, memoized(row, memo, nextMemo));
    }
  }
  return { rows: [...rows.values()], remote, fingerprints, memo: nextMemo, cursor: read.cursor };
}
