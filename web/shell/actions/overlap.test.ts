// The overlap check patched per change against the same check over every
// task, over random edits made with the model's own mutations (and moves of a
// task's time, short and long spans), on many small workspaces and on
// workspaces of 20,000 tasks.

import fc from 'fast-check';
import { expect, it } from 'vitest';
import { shiftDayKey, toDayKey, type DayKey } from '../../model/dayKey';
import { applyTaskEdit } from '../../model/mutations';
import { createTask, type Task } from '../../model/task';
import type { Account } from '../../model/workspace';
import { applyRandomEdit, randomEdit, randomWorkspace, type RandomEdit } from '../../testing/randomWorkspace';
import { describeInTimeZones } from '../../testing/timeZones';
import { findOverlaps, overlapsInFull } from './overlap';

const NOW = Date.UTC(2025, 0, 6, 9, 0, 0);
const pad = (n: number) => String(n).padStart(2, '0');

/** A task's time moved: a day around today, a start hour and a length in hours (up to two days). */
type Retime = { kind: 'retime'; at: number; dayOffset: number; hour: number; hours: number };
type Edit = RandomEdit | Retime;

const edit: fc.Arbitrary<Edit> = fc.oneof(
  { weight: 3, arbitrary: randomEdit },
  {
    weight: 2,
    arbitrary: fc.record({
      kind: fc.constant('retime' as const),
      at: fc.nat(),
      dayOffset: fc.integer({ min: -4, max: 4 }),
      hour: fc.integer({ min: 0, max: 23 }),
      hours: fc.oneof(fc.integer({ min: 1, max: 6 }), fc.integer({ min: 18, max: 48 })),
    }),
  },
);

function span(today: DayKey, dayOffset: number, hour: number, hours: number) {
  const start = new Date(`${shiftDayKey(today, dayOffset)}T${pad(hour)}:00`);
  const end = new Date(start.getTime() + hours * 3_600_000);
  const text = (date: Date) => `${toDayKey(date)}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
  return { startTime: text(start), endTime: text(end) };
}

function applyEdit(account: Account, change: Edit, today: DayKey, now: number): Account {
  if (change.kind !== 'retime') return applyRandomEdit(account, change, today, now);
  if (account.tasks.length === 0) return account;
  const task = account.tasks[change.at % account.tasks.length];
  try {
    return applyTaskEdit(
      account,
      { ...task, ...span(today, change.dayOffset, change.hour, change.hours) },
      now,
    );
  } catch {
    return account;
  }
}

/** Tasks being saved: some of the list's own timed tasks and new ones at random times. */
function edited(tasks: readonly Task[], today: DayKey, seed: number): Task[] {
  const own = tasks.filter((task, index) => (index + seed) % 97 === 0 && task.startTime && task.endTime);
  const fresh = [0, 1, 2].map((n) =>
    createTask(
      { id: `new-${n}`, title: 'New', ...span(today, (seed % 7) - 3 + n, (seed + 5 * n) % 24, 1 + n * 9) },
      NOW,
    ),
  );
  return [...own.slice(0, 5), ...fresh];
}

/** Random edits on random workspaces, the check compared after the start and after every edit. */
function compareOverEdits(size: number, runs: number, steps: number, saved: number) {
  const today = toDayKey(new Date(NOW));
  fc.assert(
    fc.property(fc.nat(), fc.array(edit, { minLength: steps, maxLength: steps }), (seed, edits) => {
      let account = randomWorkspace(size, today, seed).accounts.guest;
      const check = (step: number) => {
        for (const task of edited(account.tasks, today, seed + step).slice(-saved))
          expect(findOverlaps(task, account.tasks).map((found) => found.id)).toEqual(
            overlapsInFull(task, account.tasks).map((found) => found.id),
          );
      };
      check(0);
      edits.forEach((change, step) => {
        account = applyEdit(account, change, today, NOW + step);
        check(step + 1);
      });
    }),
    { numRuns: runs },
  );
}

describeInTimeZones('the overlap check patched per change, against the check over every task', () => {
  it('on many small workspaces, over long runs of edits', () => compareOverEdits(150, 30, 25, 8));
});

// A patched list that went wrong stays wrong: the large workspace is checked after every edit too.
it('the overlap check patched per change agrees on workspaces of 20,000 tasks', () => {
  compareOverEdits(20_000, 1, 4, 4);
}, 600_000);
