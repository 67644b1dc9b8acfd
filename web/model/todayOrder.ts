import { hasOwn, isPlainObject, ownEntries, setOwn } from './util';

/** The manual order of one day's today list: task ids and occurrence ids, without duplicates. */
export type TodayOrder = string[];

export interface TodayOrderAccount {
  todayTaskOrders?: unknown;
  [field: string]: unknown;
}

const MAX_ID_LENGTH = 1024;
const MAX_LIST_JSON = 2_000_000;

function fail(): never {
  throw new Error('invalid-today-order');
}

/** A real "YYYY-MM-DD" calendar date, leap years counted. */
export function isTodayOrderDay(day: unknown): day is string {
  if (typeof day !== 'string') return false;
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!match) return false;
  const date = new Date(0);
  date.setUTCFullYear(Number(match[1]), Number(match[2]) - 1, Number(match[3]));
  return (
    date.getUTCFullYear() === Number(match[1]) &&
    date.getUTCMonth() + 1 === Number(match[2]) &&
    date.getUTCDate() === Number(match[3])
  );
}

/** The list without duplicates (first place kept), or "invalid-today-order". */
export function validateTodayOrder(day: unknown, list: unknown): TodayOrder {
  if (!isTodayOrderDay(day) || !Array.isArray(list)) fail();
  const seen = new Set<string>();
  const result: TodayOrder = [];
  for (const id of list) {
    if (typeof id !== 'string' || id.trim() === '' || id.length > MAX_ID_LENGTH) fail();
    if (seen.has(id)) continue;
    seen.add(id);
    result.push(id);
  }
  if (JSON.stringify(result).length > MAX_LIST_JSON) fail();
  return result;
}

/** Checks the whole `todayTaskOrders` field of an account (absent is fine). */
export function validateTodayOrders(orders: unknown): void {
  if (orders === undefined) return;
  if (!isPlainObject(orders)) fail();
  for (const [day, list] of ownEntries(orders)) validateTodayOrder(day, list);
}

function storedOrders(account: TodayOrderAccount): Record<string, unknown> {
  return isPlainObject(account.todayTaskOrders) ? account.todayTaskOrders : {};
}

export function todayOrderFor(account: TodayOrderAccount, day: string): TodayOrder | null {
  const orders = storedOrders(account);
  if (!hasOwn(orders, day)) return null;
  const list = orders[day];
  return Array.isArray(list) ? list.filter((id): id is string => typeof id === 'string') : null;
}

/**
 * Merges a reordered list into the stored one. Stored ids the new list leaves out keep their
 * slots; the slots of the ids it contains are refilled in the new order; new ids go at the end.
 * So a page that shows only some of the day's items reorders them without moving the others.
 */
export function mergeTodayOrder(stored: readonly string[], next: readonly string[]): TodayOrder {
  const incoming = new Set(next);
  const queue = [...next];
  const result: TodayOrder = [];
  const placed = new Set<string>();
  for (const id of stored) {
    const slot = incoming.has(id) ? queue.shift() : id;
    if (slot === undefined || placed.has(slot)) continue;
    result.push(slot);
    placed.add(slot);
  }
  for (const id of queue) {
    if (!placed.has(id)) {
      result.push(id);
      placed.add(id);
    }
  }
  return result;
}

export function setTodayOrder<A extends TodayOrderAccount>(
  account: A,
  day: string,
  list: readonly string[] | null,
): A {
  if (!isTodayOrderDay(day)) fail();
  const orders: Record<string, unknown> = {};
  for (const [key, value] of ownEntries(storedOrders(account))) setOwn(orders, key, value);
  if (list === null) {
    delete orders[day];
  } else {
    const next = validateTodayOrder(day, list);
    setOwn(orders, day, mergeTodayOrder(todayOrderFor(account, day) ?? [], next));
  }
  return { ...account, todayTaskOrders: orders };
}
