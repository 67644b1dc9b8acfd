// Lists and counts derived from a task list, patched for the records that
// changed instead of worked out again over every task. Every change in the
// store makes new records only for the tasks it changes (and a new list around
// them), so a record that is the same object as in the list before is the same
// task, unchanged: comparing the two lists by identity finds what changed, and
// a derivation takes out what the old records gave and puts in what the new
// ones give. A tick then costs the same with 20 tasks as with 20,000.
//
// A derived list keeps the order the full derivation gives: items sorted by
// their own comparison, and items that compare equal in the order of their
// tasks in the list (then in the order each task gave them), as a stable sort
// of all items in task order would put them. Each task record carries a label,
// a number that grows along the list, so that order is known without the
// task's index, which every deletion before it would change. Changes never
// move a record among the others (they replace one where it stands, append,
// or take one out), so a record keeps its label for as long as it lives, and
// every derivation reads the same labels. A list found out of label order (a
// record moved, or no number left between two neighbours) is labelled afresh,
// and derivations made with the old labels are worked out again.

import type { Task } from './task';

/** The labels handed out together; a derivation made with other labels is not patched. */
interface LabelSpace {
  labels: WeakMap<Task, number>;
}

let current: LabelSpace = { labels: new WeakMap() };

/** A task list whose records are labelled in order, in a space of labels (null: a record stands twice). */
export interface TaskOrder {
  readonly tasks: readonly Task[];
  readonly space: LabelSpace | null;
}

/** A task with its label. */
export interface LabelledTask {
  task: Task;
  label: number;
}

/** The records of one list that are not in the next (with their labels) and those new in it. */
export interface TaskListChange {
  order: TaskOrder;
  removed: LabelledTask[];
  added: LabelledTask[];
}

/**
 * How many records may change at once before a derivation is worked out again in full: each
 * changed record costs a search and a move of the items after it, so past this a fresh pass is
 * cheaper (a sync that replaced many tasks, a bulk delete far apart).
 */
export const MAX_PATCHED_RECORDS = 256;

/** Labels for `count` records between two labels (either end open), or null when the gap is too small. */
function labelsBetween(low: number | undefined, high: number | undefined, count: number): number[] | null {
  const labels: number[] = [];
  if (high === undefined) {
    const start = low === undefined ? 0 : low + 1;
    for (let index = 0; index < count; index += 1) labels.push(start + index);
    return labels;
  }
  if (low === undefined) {
    for (let index = count; index > 0; index -= 1) labels.push(high - index);
    return labels;
  }
  const step = (high - low) / (count + 1);
  let previous = low;
  for (let index = 1; index <= count; index += 1) {
    const label = low + step * index;
    if (!(label > previous) || !(label < high)) return null;
    labels.push(label);
    previous = label;
  }
  return labels;
}

/** The list labelled afresh, 0, 1, 2, …, in a new space. */
function labelAfresh(tasks: readonly Task[]): TaskOrder {
  const space: LabelSpace = { labels: new WeakMap() };
  for (let index = 0; index < tasks.length; index += 1) {
    if (space.labels.has(tasks[index])) return { tasks, space: null };
    space.labels.set(tasks[index], index);
  }
  current = space;
  return { tasks, space };
}

// What every derivation of the same list shares: its order, and its change from the order before.
const orders = new WeakMap<readonly Task[], TaskOrder>();
const changes = new WeakMap<TaskOrder, { tasks: readonly Task[]; change: TaskListChange | null }>();

/** The list's records labelled in order: their labels kept where they grow along it, the others given labels between. */
export function taskOrderOf(tasks: readonly Task[]): TaskOrder {
  const known = orders.get(tasks);
  if (known && known.space === current) return known;
  const order = labelInOrder(tasks);
  orders.set(tasks, order);
  return order;
}

function labelInOrder(tasks: readonly Task[]): TaskOrder {
  const { labels } = current;
  let previous: number | undefined;
  let run = 0;
  const fill = (before: number, high: number | undefined) => {
    const between = labelsBetween(previous, high, run);
    if (between === null) return false;
    for (let index = 0; index < run; index += 1) labels.set(tasks[before - run + index], between[index]);
    run = 0;
    return true;
  };
  for (let index = 0; index < tasks.length; index += 1) {
    const label = labels.get(tasks[index]);
    if (label === undefined) {
      run += 1;
      continue;
    }
    if ((previous !== undefined && !(label > previous)) || !fill(index, label)) return labelAfresh(tasks);
    previous = label;
  }
  if (!fill(tasks.length, undefined)) return labelAfresh(tasks);
  return { tasks, space: current };
}

/** A record's label in an order's space. */
export function labelOf(order: TaskOrder, task: Task): number | undefined {
  return order.space?.labels.get(task);
}

/**
 * What changed from the list `last` labels to `tasks`: the records between the longest common
 * beginning and end of the two lists (by identity), those of the old list removed and those of the
 * new one added. Null when more than `MAX_PATCHED_RECORDS` changed, when the labels have been
 * handed out afresh since `last`, or when the added records cannot be labelled in order: the
 * caller derives again in full.
 */
export function taskListChange(last: TaskOrder, tasks: readonly Task[]): TaskListChange | null {
  const known = changes.get(last);
  if (known && known.tasks === tasks && (known.change === null || known.change.order.space === current))
    return known.change;
  const change = findChange(last, tasks);
  changes.set(last, { tasks, change });
  if (change) orders.set(tasks, change.order);
  return change;
}

function findChange(last: TaskOrder, tasks: readonly Task[]): TaskListChange | null {
  const space = last.space;
  if (space === null || space !== current) return null;
  const before = last.tasks;
  const shorter = Math.min(before.length, tasks.length);
  let head = 0;
  while (head < shorter && before[head] === tasks[head]) head += 1;
  let tail = 0;
  while (tail < shorter - head && before[before.length - 1 - tail] === tasks[tasks.length - 1 - tail])
    tail += 1;
  const removedEnd = before.length - tail;
  const addedEnd = tasks.length - tail;
  const removedCount = removedEnd - head;
  const addedCount = addedEnd - head;
  if (removedCount + addedCount > MAX_PATCHED_RECORDS) return null;

  const removed: LabelledTask[] = [];
  for (let index = head; index < removedEnd; index += 1) {
    const label = space.labels.get(before[index]);
    if (label === undefined) return null;
    removed.push({ task: before[index], label });
  }
  // Records labelled before keep their labels, which must still grow along the list (a record
  // that moved, or one standing twice, does not fit); the new ones are labelled between them.
  const middle: number[] = [];
  let low = head > 0 ? space.labels.get(tasks[head - 1]) : undefined;
  let run = 0;
  for (let index = head; index <= addedEnd; index += 1) {
    const high = index < tasks.length ? space.labels.get(tasks[index]) : undefined;
    if (index < addedEnd && high === undefined) {
      run += 1;
      continue;
    }
    if (index < tasks.length && high === undefined) return null;
    if (high !== undefined && low !== undefined && !(high > low)) return null;
    const between = labelsBetween(low, high, run);
    if (between === null) return null;
    middle.push(...between);
    if (index < addedEnd) middle.push(high!);
    run = 0;
    low = high;
  }
  const added: LabelledTask[] = [];
  for (let offset = 0; offset < addedCount; offset += 1) {
    const task = tasks[head + offset];
    space.labels.set(task, middle[offset]);
    added.push({ task, label: middle[offset] });
  }
  return { order: { tasks, space }, removed, added };
}

// ---------------------------------------------------------------- sorted items

export type DerivationKey = string | readonly unknown[];

function sameKey(a: DerivationKey, b: DerivationKey): boolean {
  if (typeof a === 'string' || typeof b === 'string') return a === b;
  return a.length === b.length && a.every((value, index) => Object.is(value, b[index]));
}

/** How a derivation's items come from a task and how they are ordered. */
export interface ItemRule<T> {
  /**
   * Everything besides the task that the items depend on (a day, a filter): a derivation made under
   * another key is worked out again in full. A list of values is the same key as another list of the
   * same values (compared as `Object.is` does).
   */
  key: DerivationKey;
  /** The task's items; the same task under the same key must always give the same items. */
  itemsOf(task: Task): readonly T[];
  /** The items' own order; items comparing equal stay in task order. Leave it out for task order alone. */
  compare?(a: T, b: T): number;
}

/** A run of sorted items, each with the label of its task and its place among that task's items. */
export interface ItemChunk<T> {
  readonly items: readonly T[];
  readonly labels: readonly number[];
  readonly indexes: readonly number[];
}

/**
 * Every item of every task of a list, in order, kept in runs of a few hundred: a change copies the
 * runs it touches and the short list of runs, never all the items.
 */
export interface SortedTaskItems<T> {
  order: TaskOrder;
  key: DerivationKey;
  chunks: readonly ItemChunk<T>[];
  length: number;
}

/** Items per run when the runs are made afresh; a run twice as long is cut in two. */
const CHUNK_ITEMS = 256;

type Growing<T> = { items: T[]; labels: number[]; indexes: number[] };

const noOrder = () => 0;

type Ranking<T> = (chunk: ItemChunk<T>, at: number, item: T, label: number, index: number) => number;

/** The order of the item at a place against (item, label, index). */
function ranking<T>(compare: (a: T, b: T) => number): Ranking<T> {
  return (chunk, at, item, label, index) =>
    compare(chunk.items[at], item) || chunk.labels[at] - label || chunk.indexes[at] - index;
}

/** The first place, as (run, place in it), whose item does not come before (item, label, index). */
function locate<T>(
  chunks: readonly ItemChunk<T>[],
  rank: Ranking<T>,
  item: T,
  label: number,
  index: number,
): [number, number] {
  // The first run whose last item does not come before it; past every run, the end of the last.
  let low = 0;
  let high = chunks.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    const chunk = chunks[middle];
    if (rank(chunk, chunk.items.length - 1, item, label, index) < 0) low = middle + 1;
    else high = middle;
  }
  if (low === chunks.length) return chunks.length === 0 ? [0, 0] : [low - 1, chunks[low - 1].items.length];
  const chunk = chunks[low];
  let first = 0;
  let last = chunk.items.length;
  while (first < last) {
    const middle = (first + last) >>> 1;
    if (rank(chunk, middle, item, label, index) < 0) first = middle + 1;
    else last = middle;
  }
  return [low, first];
}

function chunked<T>(all: Growing<T>): ItemChunk<T>[] {
  const chunks: ItemChunk<T>[] = [];
  for (let from = 0; from < all.items.length; from += CHUNK_ITEMS) {
    const to = from + CHUNK_ITEMS;
    chunks.push({
      items: all.items.slice(from, to),
      labels: all.labels.slice(from, to),
      indexes: all.indexes.slice(from, to),
    });
  }
  return chunks;
}

function sortAll<T>(tasks: readonly Task[], rule: ItemRule<T>): SortedTaskItems<T> {
  const order = taskOrderOf(tasks);
  const all: Array<{ item: T; label: number; index: number }> = [];
  for (let at = 0; at < tasks.length; at += 1) {
    const own = rule.itemsOf(tasks[at]);
    // A list holding a record twice is never patched; its items are ordered by place alone.
    const label = labelOf(order, tasks[at]) ?? at;
    for (let index = 0; index < own.length; index += 1) all.push({ item: own[index], label, index });
  }
  // Gathered in task order, so a stable sort by the items' own order alone leaves ties in task order.
  if (rule.compare) {
    const compare = rule.compare;
    all.sort((a, b) => compare(a.item, b.item));
  }
  const chunks = chunked({
    items: all.map((entry) => entry.item),
    labels: all.map((entry) => entry.label),
    indexes: all.map((entry) => entry.index),
  });
  return { order, key: rule.key, chunks, length: all.length };
}

/**
 * The runs with the changed records' items taken out and put in: `last`'s own runs when no changed
 * record gave an item, or null when an item to take out is not where it should be.
 */
function patchItems<T>(
  last: SortedTaskItems<T>,
  change: TaskListChange,
  rule: ItemRule<T>,
): { chunks: readonly ItemChunk<T>[]; length: number } | null {
  const rank = ranking(rule.compare ?? noOrder);
  let chunks: ItemChunk<T>[] | null = null;
  // Runs copied for this patch, which it may change in place.
  const own = new Set<ItemChunk<T>>();
  const writable = (at: number): Growing<T> => {
    chunks ??= last.chunks.slice();
    const chunk = chunks[at];
    if (own.has(chunk)) return chunk as Growing<T>;
    const copy: Growing<T> = {
      items: chunk.items.slice(),
      labels: chunk.labels.slice(),
      indexes: chunk.indexes.slice(),
    };
    own.add(copy);
    chunks[at] = copy;
    return copy;
  };
  let length = last.length;
  for (const { task, label } of change.removed) {
    const items = rule.itemsOf(task);
    for (let index = 0; index < items.length; index += 1) {
      const current = chunks ?? last.chunks;
      const [at, place] = locate(current, rank, items[index], label, index);
      const chunk = current[at];
      if (chunk === undefined || place === chunk.items.length) return null;
      if (chunk.labels[place] !== label || chunk.indexes[place] !== index) return null;
      const run = writable(at);
      run.items.splice(place, 1);
      run.labels.splice(place, 1);
      run.indexes.splice(place, 1);
      if (run.items.length === 0) chunks!.splice(at, 1);
      length -= 1;
    }
  }
  for (const { task, label } of change.added) {
    const items = rule.itemsOf(task);
    for (let index = 0; index < items.length; index += 1) {
      if ((chunks ?? last.chunks).length === 0) {
        const run: Growing<T> = { items: [items[index]], labels: [label], indexes: [index] };
        own.add(run);
        chunks = [run];
        length += 1;
        continue;
      }
      const [at, place] = locate(chunks ?? last.chunks, rank, items[index], label, index);
      const run = writable(at);
      run.items.splice(place, 0, items[index]);
      run.labels.splice(place, 0, label);
      run.indexes.splice(place, 0, index);
      if (run.items.length > 2 * CHUNK_ITEMS) {
        const halves = chunked(run);
        halves.forEach((half) => own.add(half));
        chunks!.splice(at, 1, ...halves);
      }
      length += 1;
    }
  }
  return chunks ? { chunks, length } : last;
}

/**
 * The items of every task, sorted: patched from `last` for the records that changed when it was
 * made under the same key, else worked out in full. The answer is `last` itself when nothing
 * changed, and keeps `last`'s runs when no changed record gave an item.
 */
export function sortedTaskItems<T>(
  last: SortedTaskItems<T> | null,
  tasks: readonly Task[],
  rule: ItemRule<T>,
): SortedTaskItems<T> {
  if (last === null || !sameKey(last.key, rule.key)) return sortAll(tasks, rule);
  if (last.order.tasks === tasks) return last;
  const change = taskListChange(last.order, tasks);
  if (!change) return sortAll(tasks, rule);
  const patched = patchItems(last, change, rule);
  if (!patched) return sortAll(tasks, rule);
  return { order: change.order, key: rule.key, chunks: patched.chunks, length: patched.length };
}

/** The items from place `from` up to (not including) `to`. */
export function itemsBetween<T>(sorted: SortedTaskItems<T>, from: number, to: number): T[] {
  const out: T[] = [];
  let start = 0;
  for (const chunk of sorted.chunks) {
    const end = start + chunk.items.length;
    if (end > from && start < to)
      out.push(...chunk.items.slice(Math.max(0, from - start), Math.min(chunk.items.length, to - start)));
    if (end >= to) break;
    start = end;
  }
  return out;
}

const everyItem = new WeakMap<SortedTaskItems<unknown>, readonly unknown[]>();

/** Every item in order: made once per derivation, for what needs them all (and costs as much). */
export function allItems<T>(sorted: SortedTaskItems<T>): readonly T[] {
  let items = everyItem.get(sorted) as readonly T[] | undefined;
  if (!items) {
    items = sorted.chunks.flatMap((chunk) => chunk.items);
    everyItem.set(sorted, items);
  }
  return items;
}

/**
 * How many items come first for which `before` holds, when it holds for a first run of the items
 * and for none after (a group sorted first), found by halving.
 */
export function countWhile<T>(sorted: SortedTaskItems<T>, before: (item: T) => boolean): number {
  let count = 0;
  for (const chunk of sorted.chunks) {
    if (before(chunk.items[chunk.items.length - 1])) {
      count += chunk.items.length;
      continue;
    }
    let low = 0;
    let high = chunk.items.length;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (before(chunk.items[middle])) low = middle + 1;
      else high = middle;
    }
    return count + low;
  }
  return count;
}

// ---------------------------------------------------------------- tallies

/** Counts summed over every task of a list. */
export interface TaskTally {
  order: TaskOrder;
  key: DerivationKey;
  totals: readonly number[];
}

/** What a tally counts for one task, as a fixed number of counts. */
export interface TallyRule {
  /** as `ItemRule.key` */
  key: DerivationKey;
  /** how many counts each task gives */
  width: number;
  countsOf(task: Task): readonly number[];
}

function add(totals: number[], counts: readonly number[], sign: 1 | -1): void {
  for (let index = 0; index < totals.length; index += 1) totals[index] += sign * (counts[index] ?? 0);
}

/** The counts summed over every task: patched from `last` for the changed records, as `sortedTaskItems`. */
export function taskTally(last: TaskTally | null, tasks: readonly Task[], rule: TallyRule): TaskTally {
  if (last !== null && sameKey(last.key, rule.key)) {
    if (last.order.tasks === tasks) return last;
    const change = taskListChange(last.order, tasks);
    if (change) {
      const totals = [...last.totals];
      for (const { task } of change.removed) add(totals, rule.countsOf(task), -1);
      for (const { task } of change.added) add(totals, rule.countsOf(task), 1);
      const same = totals.every((total, index) => total === last.totals[index]);
      return { order: change.order, key: rule.key, totals: same ? last.totals : totals };
    }
  }
  const totals: number[] = new Array<number>(rule.width).fill(0);
  for (const task of tasks) add(totals, rule.countsOf(task), 1);
  return { order: taskOrderOf(tasks), key: rule.key, totals };
}

// ---------------------------------------------------------------- names

/** How many tasks of a list give each name, and the names given at least once. */
export interface TaskNames {
  order: TaskOrder;
  key: DerivationKey;
  counts: ReadonlyMap<string, number>;
  /** the names counted more than zero times, the same array while that set stays the same */
  names: readonly string[];
}

/** What names a task gives (a task giving one name twice counts it twice). */
export interface NameRule {
  /** as `ItemRule.key` */
  key: DerivationKey;
  namesOf(task: Task): readonly string[];
}

/** The names of every task counted: patched from `last` for the changed records, as `sortedTaskItems`. */
export function taskNames(last: TaskNames | null, tasks: readonly Task[], rule: NameRule): TaskNames {
  if (last !== null && sameKey(last.key, rule.key)) {
    if (last.order.tasks === tasks) return last;
    const change = taskListChange(last.order, tasks);
    if (change) {
      const counts = new Map(last.counts);
      for (const { task } of change.removed)
        for (const name of rule.namesOf(task)) counts.set(name, (counts.get(name) ?? 0) - 1);
      for (const { task } of change.added)
        for (const name of rule.namesOf(task)) counts.set(name, (counts.get(name) ?? 0) + 1);
      for (const [name, count] of counts) if (count <= 0) counts.delete(name);
      const same = counts.size === last.names.length && last.names.every((name) => counts.has(name));
      return { order: change.order, key: rule.key, counts, names: same ? last.names : [...counts.keys()] };
    }
  }
  const counts = new Map<string, number>();
  for (const task of tasks)
    for (const name of rule.namesOf(task)) counts.set(name, (counts.get(name) ?? 0) + 1);
  return { order: taskOrderOf(tasks), key: rule.key, counts, names: [...counts.keys()] };
}
