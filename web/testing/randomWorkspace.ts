// Workspaces of many varied tasks around a given day, and random edits made
// with the model's own mutations, for the tests that compare what the pages
// derive patched per change with what they derive in full.

import fc from 'fast-check';
import { shiftDayKey, type DayKey } from '../model/dayKey';
import { applyTaskEdit, deleteTask, toggleTaskCompletion } from '../model/mutations';
import { random as seeded } from './random';
import { createTask, type Task } from '../model/task';
import { createDefaultWorkspace, type Account, type WorkspaceDocument } from '../model/workspace';

const CATEGORIES = ['', '', 'Work', 'Home', 'Errands', 'Only on tasks'];
const pad = (n: number) => String(n).padStart(2, '0');

/** The fields of one random task around `today`: one-off, timed, repeating, memo, goal, parcel, habit, archived. */
function randomFields(next: () => number, id: string, today: DayKey): Partial<Task> {
  const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)];
  const day = shiftDayKey(today, Math.floor(next() * 21) - 10);
  const clock = `${pad(7 + Math.floor(next() * 12))}:${pick(['00', '15', '30', '45'])}`;
  const base: Partial<Task> = {
    id,
    title: `Task ${id}`,
    category: pick(CATEGORIES),
    priority: Math.floor(next() * 4),
    createdAt: '2025-01-01T08:00:00.000Z',
  };
  const kind = next();
  if (kind < 0.35) {
    const done = next() < 0.25;
    const timed = next() < 0.7;
    return {
      ...base,
      deadline: timed ? `${day}T${clock}` : day,
      ...(done ? { isCompleted: true, completedDates: [day] } : {}),
      ...(next() < 0.2 ? { reminderAt: `${day}T${clock}` } : {}),
    };
  }
  if (kind < 0.47) {
    return {
      ...base,
      startTime: `${day}T${clock}`,
      endTime: `${day}T${pad(19 + Math.floor(next() * 3))}:00`,
      ...(next() < 0.3 ? { calendarAllDay: true } : {}),
    };
  }
  if (kind < 0.55) return base;
  if (kind < 0.67) {
    const start = shiftDayKey(today, -Math.floor(next() * 20) - 1);
    const weekly = next() < 0.5;
    return {
      ...base,
      ...(weekly
        ? { recurrenceFrequency: 'weekly', recurringDays: [1, 3, 5] }
        : { recurrenceFrequency: 'daily' }),
      startTime: `${start}T${clock}`,
      completedDates: [shiftDayKey(today, -1), today, shiftDayKey(today, -3)].filter(() => next() < 0.4),
    };
  }
  if (kind < 0.73) return { ...base, structure: { memo: { enabled: true } } } as Partial<Task>;
  if (kind < 0.79)
    return { ...base, deadline: day, structure: { goal: { target: 'Run 10 km' } } } as Partial<Task>;
  if (kind < 0.83) return { ...base, structure: { parcel: { codes: ['1-2-3'] } } } as Partial<Task>;
  if (kind < 0.87)
    return {
      ...base,
      deadline: day,
      structure: { checkIns: { enabled: true, entries: [{ id: `${id}-c`, at: `${today}T08:00:00.000Z` }] } },
    } as Partial<Task>;
  return { ...base, deadline: day, archivedAt: '2025-02-01T08:00:00.000Z' };
}

/** A guest workspace of `count` varied tasks around `today`, the same for the same seed. */
export function randomWorkspace(count: number, today: DayKey, seed: number): WorkspaceDocument {
  const next = seeded(seed);
  const document = createDefaultWorkspace('en');
  const tasks = Array.from({ length: count }, (_, i) => createTask(randomFields(next, `r${i}`, today), 0));
  const account = { ...document.accounts[document.owner], tasks };
  return { ...document, accounts: { ...document.accounts, [document.owner]: account } };
}

/** One edit a user makes, on the task at `at` (taken modulo the number of tasks). */
export type RandomEdit =
  | { kind: 'tick'; at: number; dayOffset: number }
  | { kind: 'retitle'; at: number; title: string }
  | { kind: 'redate'; at: number; dayOffset: number }
  | { kind: 'recategorise'; at: number; category: string }
  | { kind: 'add'; seed: number }
  | { kind: 'delete'; at: number };

export const randomEdit: fc.Arbitrary<RandomEdit> = fc.oneof(
  {
    weight: 4,
    arbitrary: fc.record({
      kind: fc.constant('tick' as const),
      at: fc.nat(),
      dayOffset: fc.integer({ min: -1, max: 1 }),
    }),
  },
  {
    weight: 2,
    arbitrary: fc.record({
      kind: fc.constant('retitle' as const),
      at: fc.nat(),
      title: fc.string({ minLength: 1, maxLength: 12 }),
    }),
  },
  {
    weight: 2,
    arbitrary: fc.record({
      kind: fc.constant('redate' as const),
      at: fc.nat(),
      dayOffset: fc.integer({ min: -3, max: 3 }),
    }),
  },
  {
    weight: 1,
    arbitrary: fc.record({
      kind: fc.constant('recategorise' as const),
      at: fc.nat(),
      category: fc.constantFrom(...CATEGORIES, 'New one'),
    }),
  },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('add' as const), seed: fc.nat() }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant('delete' as const), at: fc.nat() }) },
);

/**
 * The owner's account after the edit, made as the pages make it (a refused edit, such as one of a
 * repeating task's fields a snapshot holds, leaves the account as it was).
 */
export function applyRandomEdit(account: Account, edit: RandomEdit, today: DayKey, now: number): Account {
  const tasks = account.tasks;
  if (edit.kind === 'add') {
    const fields = randomFields(seeded(edit.seed), `added-${edit.seed}-${tasks.length}`, today);
    return applyTaskEdit(account, createTask(fields, now), now);
  }
  if (tasks.length === 0) return account;
  const task = tasks[edit.at % tasks.length];
  try {
    switch (edit.kind) {
      case 'tick':
        return toggleTaskCompletion(account, task, now, shiftDayKey(today, edit.dayOffset));
      case 'retitle':
        return applyTaskEdit(account, { ...task, title: edit.title }, now);
      case 'redate':
        return applyTaskEdit(account, { ...task, deadline: shiftDayKey(today, edit.dayOffset) }, now);
      case 'recategorise':
        return applyTaskEdit(account, { ...task, category: edit.category }, now);
      case 'delete':
        return deleteTask(account, task, now);
    }
  } catch {
    return account;
  }
}
