// An in-memory `account_sync_documents` for unit tests: answers the requests
// the document passes send as the backend does (revisions set by the server,
// a PATCH landing only on its revision, a POST on an existing key a 409), and
// records them.

import { cloudError } from '../../errors';
import type { RequestOptions } from '../../request';
import { keysetTable, type TableRow } from '../../sync/testing/keysetTable';

export interface Row {
  user_id: string;
  collection: string;
  record_key: string;
  payload: unknown;
  revision: number;
  deleted_at: string | null;
  updated_at: string;
}

export interface MemoryTable {
  rows: Row[];
  sent: string[];
  /** The rows of the older single-row preferences table. */
  legacy: { payload: unknown }[];
  request<T = unknown>(path: string, options?: RequestOptions): Promise<T>;
  /** Runs before a request is answered; may throw to fail it. */
  before: ((method: string, path: string) => void | Promise<void>) | null;
  put(row: Omit<Row, 'revision' | 'updated_at' | 'deleted_at'> & Partial<Row>): Row;
}

function params(query: string): [string, string][] {
  return query
    .split('&')
    .filter(Boolean)
    .map((part) => {
      const at = part.indexOf('=');
      return [part.slice(0, at), decodeURIComponent(part.slice(at + 1))];
    });
}

function matches(row: Row, filters: [string, string][]): boolean {
  for (const [column, condition] of filters) {
    if (['select', 'order', 'limit', 'on_conflict'].includes(column)) continue;
    const value = String((row as unknown as Record<string, unknown>)[column]);
    const dot = condition.indexOf('.');
    const op = condition.slice(0, dot);
    const operand = condition.slice(dot + 1);
    if (op === 'eq' && value !== operand) return false;
    if (op === 'gt' && column === 'updated_at' && !(Date.parse(value) > Date.parse(operand))) return false;
    if (op === 'gt' && column !== 'updated_at' && !(value > operand)) return false;
    if (op === 'in') {
      const inner = operand.slice(1, -1);
      const list = inner.startsWith('"') ? (JSON.parse(`[${inner}]`) as string[]) : inner.split(',');
      if (!list.includes(value)) return false;
    }
  }
  return true;
}

export function memoryTable(clock: () => number = Date.now): MemoryTable {
  let tick = 0;
  const stamp = () => new Date(clock() + tick++).toISOString();
  const table: MemoryTable = {
    rows: [],
    sent: [],
    legacy: [],
    before: null,
    put(row) {
      const full: Row = { revision: 1, deleted_at: null, updated_at: stamp(), ...row } as Row;
      table.rows = table.rows.filter(
        (r) => !(r.collection === full.collection && r.record_key === full.record_key),
      );
      table.rows.push(full);
      return full;
    },
    async request<T>(path: string, options: RequestOptions = {}): Promise<T> {
      const method = options.method ?? 'GET';
      table.sent.push(`${method} ${path}`);
      await table.before?.(method, path);
      const [resource, query = ''] = path.split('?');
      if (resource.endsWith('/user_preferences') && method === 'GET')
        return structuredClone(table.legacy) as T;
      if (!resource.endsWith('/account_sync_documents')) throw new Error(`unexpected ${method} ${path}`);
      const filters = params(query);
      const get = (name: string) => filters.find(([key]) => key === name)?.[1];
      if (method === 'GET') {
        const answer = keysetTable(table.rows as unknown as TableRow[], ['updated_at']).select(path);
        return structuredClone(answer.slice(0, Number(get('limit') ?? 1000))) as T;
      }
      const body = options.body as Record<string, unknown>;
      if (method === 'PATCH') {
        const found = table.rows.filter((row) => matches(row, filters));
        for (const row of found) {
          row.payload = body.payload ?? null;
          row.deleted_at = (body.deleted_at as string | null) ?? null;
          row.revision += 1;
          row.updated_at = stamp();
        }
        return structuredClone(found) as T;
      }
      if (method === 'POST') {
        if (
          table.rows.some(
            (row) =>
              row.collection === body.collection &&
              row.record_key === body.record_key &&
              row.user_id === body.user_id,
          )
        )
          throw cloudError('conflict', 409);
        const row: Row = {
          user_id: body.user_id as string,
          collection: body.collection as string,
          record_key: body.record_key as string,
          payload: body.payload ?? null,
          revision: 1,
          deleted_at: (body.deleted_at as string | null) ?? null,
          updated_at: stamp(),
        };
        table.rows.push(row);
        return structuredClone([row]) as T;
      }
      throw new Error(`unexpected ${method} ${path}`);
    },
  };
  return table;
}
