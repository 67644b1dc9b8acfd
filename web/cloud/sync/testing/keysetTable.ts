// A table for unit tests of paged reads: it answers a GET's query string the
// way the backend does for the parts the pull passes use (`col=op.value`
// filters, `or=(…)` and `and=(…)` lists with nested groups and quoted values,
// `order` over several columns, `limit`), so a test checks what the query
// means rather than how it is spelled. Time columns compare as instants to the
// microsecond; other columns compare by code point.

import { compareInstants } from '../paging';

export type TableRow = Record<string, unknown>;

export interface KeysetTable {
  rows: TableRow[];
  /** Every query answered, decoded. */
  queries: URLSearchParams[];
  /** Answers the rows a path selects. */
  select(path: string): TableRow[];
}

function splitTop(text: string): string[] {
  const parts: string[] = [];
  let current = '';
  let depth = 0;
  let quoted = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quoted) {
      current += c;
      if (c === '\\') current += text[++i];
      else if (c === '"') quoted = false;
      continue;
    }
    if (c === '"') quoted = true;
    if (c === '(') depth += 1;
    if (c === ')') depth -= 1;
    if (c === ',' && depth === 0) {
      parts.push(current);
      current = '';
    } else current += c;
  }
  if (quoted || depth !== 0) throw new Error(`unbalanced list: ${text}`);
  parts.push(current);
  return parts;
}

function unquote(value: string): string {
  if (!value.startsWith('"')) return value;
  if (!value.endsWith('"') || value.length < 2) throw new Error(`bad quoted value: ${value}`);
  return value.slice(1, -1).replace(/\\(.)/g, '$1');
}

type Condition = (row: TableRow) => boolean;

export function keysetTable(rows: TableRow[], timeColumns: readonly string[] = []): KeysetTable {
  const times = new Set(timeColumns);
  const compare = (column: string, a: unknown, b: string): number => {
    if (times.has(column)) {
      const order = compareInstants(String(a), b);
      if (order === null) throw new Error(`not an instant: ${String(a)} / ${b}`);
      return order;
    }
    const text = String(a);
    return text === b ? 0 : text < b ? -1 : 1;
  };

  const condition = (column: string, expression: string, inList: boolean): Condition => {
    const dot = expression.indexOf('.');
    const op = expression.slice(0, dot);
    const raw = expression.slice(dot + 1);
    if (op === 'in') {
      const values = splitTop(raw.slice(1, -1)).map(unquote);
      return (row) => values.includes(String(row[column]));
    }
    if (op === 'is') return (row) => (raw === 'null' ? row[column] == null : String(row[column]) === raw);
    const value = inList ? unquote(raw) : raw;
    const test = {
      eq: (d: number) => d === 0,
      neq: (d: number) => d !== 0,
      gt: (d: number) => d > 0,
      gte: (d: number) => d >= 0,
      lt: (d: number) => d < 0,
      lte: (d: number) => d <= 0,
    }[op];
    if (!test) throw new Error(`unknown operator ${op}`);
    return (row) =>
      row[column] !== null && row[column] !== undefined && test(compare(column, row[column], value));
  };

  const logic = (op: string, list: string): Condition => {
    if (!list.startsWith('(') || !list.endsWith(')')) throw new Error(`bad list: ${list}`);
    const parts = splitTop(list.slice(1, -1)).map((item): Condition => {
      const nested = /^(and|or)\(/.exec(item);
      if (nested) return logic(nested[1], item.slice(nested[1].length));
      const dot = item.indexOf('.');
      return condition(item.slice(0, dot), item.slice(dot + 1), true);
    });
    return op === 'or' ? (row) => parts.some((part) => part(row)) : (row) => parts.every((part) => part(row));
  };

  const table: KeysetTable = {
    rows,
    queries: [],
    select(path) {
      const query = new URLSearchParams(path.includes('?') ? path.slice(path.indexOf('?') + 1) : '');
      table.queries.push(query);
      const conditions: Condition[] = [];
      let order: [string, number][] = [];
      let limit = Infinity;
      for (const [key, value] of query) {
        if (key === 'select' || key === 'offset') continue;
        if (key === 'order')
          order = value.split(',').map((item) => {
            const [column, direction] = item.split('.');
            return [column, direction === 'desc' ? -1 : 1];
          });
        else if (key === 'limit') limit = Number(value);
        else if (key === 'or' || key === 'and') conditions.push(logic(key, value));
        else conditions.push(condition(key, value, false));
      }
      const offset = Number(query.get('offset') ?? 0);
      return table.rows
        .filter((row) => conditions.every((test) => test(row)))
        .sort((a, b) => {
          for (const [column, sign] of order) {
            const d = compare(column, a[column], String(b[column]));
            if (d !== 0) return d * sign;
          }
          return 0;
        })
        .slice(offset, offset + limit)
        .map((row) => ({ ...row }));
    },
  };
  return table;
}

/**
 * A transport over tables by name: a GET of `/rest/v1/<table>` answers what
 * the table selects, and an upsert (POST with `on_conflict`) stores each sent
 * row under its conflict columns with the next server time as `synced_at`.
 */
export function tableTransport(
  tables: Record<string, KeysetTable>,
  serverTime: () => string,
): { fetch: (url: string, init: RequestInit) => Promise<Response>; posts: unknown[][] } {
  const posts: unknown[][] = [];
  const reply = (body: unknown, status = 200) =>
    new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
  return {
    posts,
    async fetch(url, init) {
      const path = new URL(url).pathname + new URL(url).search;
      const name = /^\/rest\/v1\/([a-z_]+)/.exec(path)?.[1] ?? '';
      const table = Object.prototype.hasOwnProperty.call(tables, name) ? tables[name] : undefined;
      if (!table) return reply({ message: `relation ${name} does not exist` }, 404);
      if ((init.method ?? 'GET') === 'GET') return reply(table.select(path));
      const sent = JSON.parse(String(init.body)) as TableRow[];
      const keys = (new URL(url).searchParams.get('on_conflict') ?? 'id').split(',');
      const stored = (Array.isArray(sent) ? sent : [sent]).map((row) => {
        const kept = { ...row, synced_at: serverTime() };
        const at = table.rows.findIndex((old) => keys.every((key) => old[key] === row[key]));
        if (at >= 0) table.rows[at] = kept;
        else table.rows.push(kept);
        return kept;
      });
      posts.push(stored);
      return reply(stored, 201);
    },
  };
}
