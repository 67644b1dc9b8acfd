import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import {
  editGoalProgressEntry,
  formatGoalProgressValue,
  goalRecordedAtForDay,
  goalSnapshot,
  isBackdatedRecord,
  latestGoalProgressEntry,
  recordGoalProgress,
  sanitizeProgressHistory,
  seedGoalHistory,
  spreadGoalProgress,
  type GoalProgressEntry,
} from './goalProgress';
import { describeInTimeZones } from '../testing/timeZones';

const NOW = new Date('2025-05-10T12:00:00.000Z');
const entry = (
  id: string,
  recordedAt: string,
  before: number | undefined,
  after: number,
): GoalProgressEntry => ({
  id,
  recordedAt,
  before: before === undefined ? {} : { value: before, targetValue: 100, percent: before },
  after: { value: after, targetValue: 100, percent: after },
});
const valueGoal = (
  currentValue: number,
  history: GoalProgressEntry[],
  extra: Record<string, unknown> = {},
) => ({
  goal: {
    target: 'Pages',
    targetValue: 100,
    startValue: 0,
    currentValue,
    progressHistory: history,
    ...extra,
  },
});
const chain = (history: GoalProgressEntry[] | undefined) =>
  (history ?? []).map((e) => [e.id, e.before.value, e.after.value]);
const goalOf = (structure: unknown) =>
  (
    structure as {
      goal: {
        currentValue?: number;
        progress?: number;
        progressHistory?: GoalProgressEntry[];
        startValue?: number;
        updatedBy?: string;
      };
    }
  ).goal;

it('computes snapshots, counting down and the target equal to the start', () => {
  const percent = (goal: Record<string, unknown>) => goalSnapshot({ goal: { target: 'x', ...goal } }).percent;
  expect(percent({ startValue: 80, targetValue: 70, currentValue: 75 })).toBe(50);
  expect(percent({ targetValue: 90, currentValue: 75 })).toBe(83);
  expect(percent({ targetValue: 70, currentValue: 75 })).toBe(0);
  expect(percent({ startValue: 5, targetValue: 5, currentValue: 5 })).toBe(100);
  expect(percent({ startValue: 5, targetValue: 5, currentValue: 4 })).toBe(0);
  expect(percent({ progress: 42.333 })).toBe(42.33);
  expect(
    goalSnapshot({
      goal: { target: 'x' },
      items: [
        { id: 'a', isCompleted: true },
        { id: 'b', isCompleted: false },
        { id: 'c', isCompleted: false },
      ],
    }),
  ).toEqual({ percent: 33, completedItems: 1, totalItems: 3 });
  expect(goalSnapshot({ goal: { target: 'x', targetValue: 1000, currentValue: 1, unit: ' km ' } }).unit).toBe(
    'km',
  );
  expect(goalSnapshot({})).toEqual({});
});

it('formats values and percentages', () => {
  expect(formatGoalProgressValue({ value: 1234.5, unit: 'km' })).toBe('1,234.5 km');
  expect(formatGoalProgressValue({ percent: 40 })).toBe('40%');
  expect(formatGoalProgressValue({})).toBeNull();
});

describeInTimeZones('goal progress history', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it('dates a record of an earlier day at local noon', () => {
    const today = localDay(0);
    const yesterday = localDay(-1);
    const recorded = goalRecordedAtForDay(yesterday, NOW);
    expect(recorded.slice(0, 23)).toBe(`${yesterday}T12:00:00.000`);
    expect(new Date(recorded).getHours()).toBe(12);
    for (const day of [today, localDay(1), '2025-02-30', 'soon']) {
      expect(goalRecordedAtForDay(day, NOW)).toBe(NOW.toISOString());
    }
  });

  it('records present changes once and ignores a history the next version carries', () => {
    const previous = valueGoal(10, [entry('a', '2025-05-01T10:00:00.000Z', undefined, 10)], {
      updatedBy: 'friend',
    });
    const same = recordGoalProgress(
      previous,
      valueGoal(10, [], { updatedBy: 'friend' }),
      { id: 'b', recordedAt: NOW.toISOString() },
      NOW,
    );
    expect(chain(goalOf(same).progressHistory)).toEqual([['a', undefined, 10]]);
    expect(goalOf(same).updatedBy).toBe('friend');
    const next = recordGoalProgress(
      previous,
      valueGoal(25, [], { updatedBy: 'friend' }),
      { id: 'b', recordedAt: NOW.toISOString() },
      NOW,
    );
    expect(chain(goalOf(next).progressHistory)).toEqual([
      ['a', undefined, 10],
      ['b', 10, 25],
    ]);
    expect(goalOf(next).updatedBy).toBeUndefined();
    const invalid = recordGoalProgress(previous, valueGoal(25, []), { id: 'c', recordedAt: 'later' }, NOW);
    expect(chain(goalOf(invalid).progressHistory)).toEqual([['a', undefined, 10]]);
  });

  it('records a checklist change of a goal without values', () => {
    const items = (done: boolean) => [
      { id: 'a', title: 'A', isCompleted: done, source: 'input' },
      { id: 'b', title: 'B', isCompleted: false, source: 'input' },
    ];
    const next = recordGoalProgress(
      { goal: { target: 'x' }, items: items(false) },
      { goal: { target: 'x' }, items: items(true) },
      { id: 'n', recordedAt: NOW.toISOString() },
      NOW,
    );
    expect(goalOf(next).progressHistory).toEqual([
      {
        id: 'n',
        recordedAt: NOW.toISOString(),
        before: { completedItems: 0, totalItems: 2, percent: 0 },
        after: { completedItems: 1, totalItems: 2, percent: 50 },
      },
    ]);
  });

  it('files a back-dated record in the middle and keeps the present value', () => {
    const history = [
      entry('a', '2025-05-01T12:00:00.000Z', undefined, 10),
      entry('c', '2025-05-09T12:00:00.000Z', 10, 40),
      entry('d', '2025-05-10T11:00:00.000Z', 40, 50),
    ];
    const previous = valueGoal(50, history);
    const recordedAt = goalRecordedAtForDay('2025-05-05', NOW);
    expect(isBackdatedRecord(goalOf(previous), recordedAt, NOW)).toBe(true);
    const next = recordGoalProgress(previous, valueGoal(20, []), { id: 'b', recordedAt }, NOW);
    expect(goalOf(next).currentValue).toBe(50);
    expect(chain(goalOf(next).progressHistory)).toEqual([
      ['a', undefined, 10],
      ['b', 10, 20],
      ['c', 20, 40],
      ['d', 40, 50],
    ]);
    // The same value as the entry in front adds nothing.
    const nothing = recordGoalProgress(previous, valueGoal(10, []), { id: 'x', recordedAt }, NOW);
    expect(chain(goalOf(nothing).progressHistory)).toHaveLength(3);
  });

  it('counts today as the present day when the state changed without a record', () => {
    const goal = goalOf(valueGoal(70, [entry('a', '2025-05-01T12:00:00.000Z', undefined, 10)]));
    expect(isBackdatedRecord(goal, goalRecordedAtForDay('2025-05-03', NOW), NOW)).toBe(true);
    const matching = goalOf(valueGoal(10, [entry('a', '2025-05-01T12:00:00.000Z', undefined, 10)]));
    expect(isBackdatedRecord(matching, goalRecordedAtForDay('2025-05-03', NOW), NOW)).toBe(false);
  });

  it('edits, deletes and restores entries, re-chaining and following the present state', () => {
    const history = [
      entry('a', '2025-05-01T12:00:00.000Z', undefined, 10),
      entry('b', '2025-05-05T12:00:00.000Z', 10, 20),
      entry('c', '2025-05-09T12:00:00.000Z', 20, 40),
    ];
    const structure = valueGoal(40, history, { updatedBy: 'friend' });

    const deleted = editGoalProgressEntry(structure, { kind: 'delete', entryId: 'c' }, NOW);
    expect(chain(goalOf(deleted).progressHistory)).toEqual([
      ['a', undefined, 10],
      ['b', 10, 20],
    ]);
    expect(goalOf(deleted).currentValue).toBe(20);
    expect(goalOf(deleted).updatedBy).toBeUndefined();

    const middle = editGoalProgressEntry(structure, { kind: 'delete', entryId: 'b' }, NOW);
    expect(chain(goalOf(middle).progressHistory)).toEqual([
      ['a', undefined, 10],
      ['c', 10, 40],
    ]);
    expect(goalOf(middle).currentValue).toBe(40);

    const moved = editGoalProgressEntry(
      structure,
      { kind: 'update', entryId: 'b', recordedAt: '2025-05-10T00:00:00.000Z', currentValue: 55 },
      NOW,
    );
    expect(chain(goalOf(moved).progressHistory)).toEqual([
      ['a', undefined, 10],
      ['c', 10, 40],
      ['b', 40, 55],
    ]);
    expect(goalOf(moved).currentValue).toBe(55);
    expect(goalOf(moved).progressHistory!.at(-1)!.after.percent).toBe(55);

    const future = editGoalProgressEntry(
      structure,
      { kind: 'update', entryId: 'b', recordedAt: '2025-05-10T12:01:01.000Z', currentValue: 1 },
      NOW,
    );
    expect(future).toBe(structure);
    expect(editGoalProgressEntry(structure, { kind: 'delete', entryId: 'zz' }, NOW)).toBe(structure);

    const restored = editGoalProgressEntry(deleted, { kind: 'restore', entry: history[2] }, NOW);
    expect(chain(goalOf(restored).progressHistory)).toEqual(chain(history));
    expect(goalOf(restored).currentValue).toBe(40);
    expect(editGoalProgressEntry(structure, { kind: 'restore', entry: history[0] }, NOW)).toBe(structure);
  });

  it('moves the start with a first entry that recorded it', () => {
    const structure = valueGoal(30, [entry('a', '2025-05-01T12:00:00.000Z', undefined, 30)], {
      startValue: 30,
    });
    const edited = editGoalProgressEntry(
      structure,
      { kind: 'update', entryId: 'a', recordedAt: '2025-05-01T12:00:00.000Z', currentValue: 35 },
      NOW,
    );
    expect(goalOf(edited)).toMatchObject({ startValue: 35, currentValue: 35 });
    expect(goalOf(edited).progressHistory![0].after).toMatchObject({ value: 35, percent: 0 });
  });

  it('moves a record of a goal measured by its steps to another day, keeping what it recorded', () => {
    const steps = {
      goal: { target: 'x' },
      items: [
        { id: 'i1', title: 'One', isCompleted: true },
        { id: 'i2', title: 'Two', isCompleted: false },
      ],
    };
    const history = [
      {
        id: 'a',
        recordedAt: '2025-05-01T12:00:00.000Z',
        before: {},
        after: { percent: 0, completedItems: 0, totalItems: 2 },
      },
      {
        id: 'b',
        recordedAt: '2025-05-09T12:00:00.000Z',
        before: {},
        after: { percent: 50, completedItems: 1, totalItems: 2 },
      },
    ];
    const structure = { ...steps, goal: { ...steps.goal, progressHistory: history } };
    const moved = editGoalProgressEntry(
      structure,
      { kind: 'update', entryId: 'b', recordedAt: '2025-04-30T12:00:00.000Z' },
      NOW,
    );
    const entries = goalOf(moved).progressHistory!;
    expect(entries.map((e) => [e.id, e.recordedAt])).toEqual([
      ['b', '2025-04-30T12:00:00.000Z'],
      ['a', '2025-05-01T12:00:00.000Z'],
    ]);
    expect(entries[0].after).toEqual({ percent: 50, completedItems: 1, totalItems: 2 });
    expect(goalOf(moved).progress).toBeUndefined();
    // A progress that is given but not a number is still refused.
    const refused = editGoalProgressEntry(
      structure,
      { kind: 'update', entryId: 'b', recordedAt: '2025-04-30T12:00:00.000Z', progress: Number.NaN },
      NOW,
    );
    expect(refused).toBe(structure);
  });

  it('deleting the only matching entry goes back to its before state and removes the field', () => {
    const structure = valueGoal(20, [entry('a', '2025-05-01T12:00:00.000Z', 10, 20)]);
    const edited = editGoalProgressEntry(structure, { kind: 'delete', entryId: 'a' }, NOW);
    expect(goalOf(edited).currentValue).toBe(10);
    expect(goalOf(edited).progressHistory).toBeUndefined();
    const progress = {
      goal: {
        target: 'x',
        progress: 50,
        progressHistory: [
          { id: 'p', recordedAt: '2025-05-01T12:00:00.000Z', before: {}, after: { percent: 50 } },
        ],
      },
    };
    const gone = editGoalProgressEntry(progress, { kind: 'delete', entryId: 'p' }, NOW);
    expect(goalOf(gone).progress).toBe(50);
  });
});

it('seeds only a goal without history, with its start', () => {
  const seeded = seedGoalHistory(
    { goal: { target: 'x', targetValue: 10, currentValue: 4 } },
    { id: 's', recordedAt: NOW.toISOString() },
  );
  expect(goalOf(seeded)).toMatchObject({ startValue: 4 });
  expect(goalOf(seeded).progressHistory).toEqual([
    { id: 's', recordedAt: NOW.toISOString(), before: {}, after: { value: 4, targetValue: 10, percent: 0 } },
  ]);
  const existing = valueGoal(4, [entry('a', '2025-05-01T12:00:00.000Z', undefined, 4)]);
  expect(
    chain(goalOf(seedGoalHistory(existing, { id: 's', recordedAt: NOW.toISOString() })).progressHistory),
  ).toEqual([['a', undefined, 4]]);
  expect(seedGoalHistory({ items: [] }, { id: 's', recordedAt: NOW.toISOString() })).toEqual({ items: [] });
  // Nothing measured yet: no record of an empty state.
  expect(
    goalOf(
      seedGoalHistory(
        { goal: { target: 'Run', targetValue: 100 } },
        { id: 's', recordedAt: NOW.toISOString() },
      ),
    ),
  ).toEqual({ target: 'Run', targetValue: 100 });
});

it('keeps the newest 300 and picks the later of equal latest times', () => {
  const many = Array.from({ length: 301 }, (_, i) =>
    entry(`e${i}`, new Date(Date.UTC(2025, 0, 1, 0, i)).toISOString(), undefined, i % 100),
  );
  expect(sanitizeProgressHistory(many)!.map((e) => e.id)[0]).toBe('e1');
  const tie = [
    entry('x', '2025-05-01T00:00:00.000Z', undefined, 1),
    entry('y', '2025-05-01T00:00:00.000Z', undefined, 2),
  ];
  expect(latestGoalProgressEntry({ progressHistory: tie })!.id).toBe('y');
});

it('spreads the series progress onto every snapshot goal', () => {
  const goal = {
    target: 'x',
    progress: 10,
    progressHistory: [entry('a', '2025-05-01T00:00:00.000Z', undefined, 1)],
  };
  const series: Parameters<typeof spreadGoalProgress>[0] = {
    structure: { goal },
    recurrenceState: {
      exceptions: { '2025-05-02': { task: { structure: { goal } } }, '2025-05-03': { cancelled: true } },
      revisions: [{ from: '2025-05-05', task: { structure: { goal } } }],
    },
  };
  const spread = spreadGoalProgress(series, { progress: 60, history: [] });
  expect(spread.structure!.goal).toEqual({ target: 'x', progress: 60 });
  expect(spread.recurrenceState!.exceptions!['2025-05-02'].task!.structure!.goal).toEqual({
    target: 'x',
    progress: 60,
  });
  expect(spread.recurrenceState!.exceptions!['2025-05-03']).toEqual({ cancelled: true });
  expect(spread.recurrenceState!.revisions![0].task!.structure!.goal).toEqual({ target: 'x', progress: 60 });
});

function localDay(offset: number): string {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
}
