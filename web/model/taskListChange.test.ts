import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { createTask, type Task } from './task';
import {
  allItems,
  labelOf,
  MAX_PATCHED_RECORDS,
  sortedTaskItems,
  taskListChange,
  taskOrderOf,
  taskNames,
  taskTally,
  type ItemRule,
  type SortedTaskItems,
  type TallyRule,
  type TaskNames,
  type TaskTally,
} from './taskListChange';

const task = (id: string, priority: number) => createTask({ id, title: id, priority }, 0);

/** Items with many ties: a task gives as many items as its priority (0 to 2), ordered by parity alone. */
const rule: ItemRule<string> = {
  key: 'parity',
  itemsOf: (t) => Array.from({ length: t.priority % 3 }, (_, i) => `${t.id}#${i}`),
  compare: (a, b) => (a.length % 2) - (b.length % 2),
};
const tallyRule: TallyRule = { key: 'p', width: 2, countsOf: (t) => [t.priority % 3, 1] };
const nameRule = { key: 'names', namesOf: (t: Task) => (t.priority === 0 ? [] : [`p${t.priority % 4}`]) };
const nameSet = (names: TaskNames) => [...names.names].sort();

/** What a stable sort of every item in task order gives. */
function fullItems(tasks: readonly Task[]): string[] {
  return tasks.flatMap((t) => rule.itemsOf(t)).sort(rule.compare);
}

type Edit =
  | { kind: 'replace'; at: number; priority: number }
  | { kind: 'insert'; at: number; priority: number }
  | { kind: 'delete'; at: number }
  | { kind: 'move'; from: number; to: number }
  | { kind: 'twice'; from: number; to: number }
  | { kind: 'insertMany'; at: number; count: number; priority: number }
  | { kind: 'replaceMany'; at: number; count: number };

let made = 0;
function apply(tasks: Task[], edit: Edit): Task[] {
  const next = tasks.slice();
  const at = next.length === 0 ? 0 : edit.kind === 'insert' ? edit.at % (next.length + 1) : 0;
  switch (edit.kind) {
    case 'replace':
      if (next.length > 0) {
        const i = edit.at % next.length;
        next[i] = { ...next[i], priority: edit.priority };
      }
      return next;
    case 'insert':
      next.splice(at, 0, task(`new-${(made += 1)}`, edit.priority));
      return next;
    case 'delete':
      if (next.length > 0) next.splice(edit.at % next.length, 1);
      return next;
    case 'move':
      if (next.length > 1) {
        const [moved] = next.splice(edit.from % next.length, 1);
        next.splice(edit.to % next.length, 0, moved);
      }
      return next;
    case 'insertMany':
      next.splice(
        edit.at % (next.length + 1),
        0,
        ...Array.from({ length: edit.count }, () => task(`new-${(made += 1)}`, edit.priority)),
      );
      return next;
    case 'twice':
      if (next.length > 0) next.splice(edit.to % (next.length + 1), 0, next[edit.from % next.length]);
      return next;
    case 'replaceMany':
      for (let i = 0; i < edit.count && next.length > 0; i += 1) {
        const j = (edit.at + i) % next.length;
        next[j] = { ...next[j], priority: next[j].priority + 1 };
      }
      return next;
  }
}

const edit: fc.Arbitrary<Edit> = fc.oneof(
  fc.record({ kind: fc.constant('replace' as const), at: fc.nat(), priority: fc.nat(5) }),
  fc.record({ kind: fc.constant('insert' as const), at: fc.nat(), priority: fc.nat(5) }),
  fc.record({ kind: fc.constant('delete' as const), at: fc.nat() }),
  fc.record({ kind: fc.constant('move' as const), from: fc.nat(), to: fc.nat() }),
  fc.record({ kind: fc.constant('twice' as const), from: fc.nat(), to: fc.nat() }),
  fc.record({
    kind: fc.constant('insertMany' as const),
    at: fc.nat(),
    count: fc.integer({ min: 2, max: 200 }),
    priority: fc.nat(5),
  }),
  fc.record({
    kind: fc.constant('replaceMany' as const),
    at: fc.nat(),
    count: fc.integer({ min: 2, max: 400 }),
  }),
);

describe('task list changes', () => {
  it('finds the records between the common beginning and end, labelled in list order, unless one moved', () => {
    const [a, b, c, d, e, f] = ['a', 'b', 'c', 'd', 'e', 'f'].map((id) => task(id, 0));
    const last = taskOrderOf([a, b, c]);
    const cases: Array<[Task[], Task[], Task[]]> = [
      [[a, b, c], [], []],
      [[a, { ...b }, c], [b], [{ ...b }]],
      [[a, b, c, d], [], [d]],
      [[e, a, b, c], [], [e]],
      [[a, f, b, c], [], [f]],
      [[a, c], [b], []],
    ];
    for (const [tasks, removed, added] of cases) {
      const change = taskListChange(last, tasks)!;
      expect(change.removed.map((entry) => entry.task.id)).toEqual(removed.map((t) => t.id));
      expect(change.added.map((entry) => entry.task.id)).toEqual(added.map((t) => t.id));
      const labels = tasks.map((t) => labelOf(change.order, t)!);
      expect(labels).toEqual([...labels].sort((x, y) => x - y));
      expect(new Set(labels).size).toBe(labels.length);
    }
    // Records that moved among the others, or stand twice, keep no order: derived again in full.
    expect(taskListChange(last, [c, b, a])).toBeNull();
    expect(taskListChange(last, [a, b, a, c])).toBeNull();
  });

  it('gives up past the patch limit and when no label fits between two neighbours', () => {
    const tasks = Array.from({ length: MAX_PATCHED_RECORDS + 1 }, (_, i) => task(`t${i}`, 0));
    expect(taskListChange(taskOrderOf([]), tasks)).toBeNull();
    const [a, b] = [task('a', 0), task('b', 0)];
    let order = taskOrderOf([a, b]);
    let list = [a, b];
    let refused = false;
    // Each insertion right before `b` halves the gap below b's label; doubles run out of room.
    for (let i = 0; i < 80 && !refused; i += 1) {
      list = [...list.slice(0, -1), task(`x${i}`, 0), b];
      const change = taskListChange(order, list);
      if (change === null) refused = true;
      else order = change.order;
    }
    expect(refused).toBe(true);
  });

  it.each([
    ['short lists, many edits', 0, 60, 150],
    ['lists of many runs of items', 1000, 1500, 30],
  ])('patches sorted items and tallies to what the full derivation gives: %s', (_, least, most, runs) => {
    const lists = fc.array(fc.nat(5), { minLength: least, maxLength: most, size: 'max' });
    const edits = fc.array(edit, { maxLength: 30, size: 'max' });
    fc.assert(
      fc.property(lists, edits, (priorities, edits) => {
        let tasks = priorities.map((p, i) => task(`t${i}`, p));
        let sorted: SortedTaskItems<string> = sortedTaskItems(null, tasks, rule);
        let tally: TaskTally = taskTally(null, tasks, tallyRule);
        let names: TaskNames = taskNames(null, tasks, nameRule);
        // A derivation that sees only every third list, as a page shown now and then does.
        let lagging: SortedTaskItems<string> = sortedTaskItems(null, tasks, rule);
        edits.forEach((step, at) => {
          tasks = apply(tasks, step);
          if (at % 3 === 2) {
            lagging = sortedTaskItems(lagging, tasks, rule);
            expect(allItems(lagging)).toEqual(fullItems(tasks));
          }
          sorted = sortedTaskItems(sorted, tasks, rule);
          tally = taskTally(tally, tasks, tallyRule);
          names = taskNames(names, tasks, nameRule);
          expect(allItems(sorted)).toEqual(fullItems(tasks));
          expect(tally.totals).toEqual(taskTally(null, tasks, tallyRule).totals);
          const full = taskNames(null, tasks, nameRule);
          expect(nameSet(names)).toEqual(nameSet(full));
          expect(names.counts).toEqual(full.counts);
        });
      }),
      { numRuns: runs },
    );
  });

  it('keeps what it made when nothing it derives changed, and starts again under another key', () => {
    const tasks = [task('a', 1), task('b', 0)];
    const sorted = sortedTaskItems(null, tasks, rule);
    expect(sortedTaskItems(sorted, tasks, rule)).toBe(sorted);
    const other = [tasks[0], { ...tasks[1], title: 'renamed' }];
    const patched = sortedTaskItems(sorted, other, rule);
    expect(patched.chunks).toBe(sorted.chunks);
    expect(patched.order.tasks).toBe(other);
    const reversed = sortedTaskItems(patched, other, {
      ...rule,
      key: 'reversed',
      compare: (a, b) => -rule.compare!(a, b),
    });
    expect(allItems(reversed)).toEqual(['a#0']);
    const tally = taskTally(null, tasks, tallyRule);
    expect(taskTally(tally, other, tallyRule).totals).toBe(tally.totals);
  });
});
