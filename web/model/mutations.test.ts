import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  applyTaskEdit,
  deleteTask,
  placeOccurrenceGoalHistory,
  putTask,
  toggleTaskCompletion,
  type EditScope,
} from './mutations';
import { occurrenceTask, occursOnDay, occurrencesInRange } from './occurrences';
import { toDayKey } from './dayKey';
import { createTask, type Task } from './task';
import { createEmptyAccount, type Account } from './workspace';
import { describeInTimeZones } from '../testing/timeZones';
import { goalRecordedAtForDay, type GoalProgressEntry } from './goalProgress';

const CREATED = '2025-01-01T00:00:00.000Z';
const task = (overrides: Partial<Task>): Task =>
  createTask({ id: 't', title: 'Task', createdAt: CREATED, updatedAt: CREATED, ...overrides }, Date.now());
const snapshot = (title: string) => ({
  title,
  note: '',
  category: '',
  priority: 50,
  estimatedMinutes: 25,
  taskType: 'schedule' as const,
});
const accountWith = (...tasks: Task[]): Account => ({ ...createEmptyAccount(), tasks });
const stored = (account: Account, id = 't') => account.tasks.find((t) => t.id === id)!;
const error = (fn: () => unknown) => {
  try {
    fn();
  } catch (e) {
    return (e as Error).message;
  }
  return 'no error';
};

/** A daily series from 2025-05-01 at 09:00 with a cancelled day, a snapshot day and a revision. */
const busySeries = () =>
  task({
    recurrenceFrequency: 'daily',
    startTime: '2025-05-01T09:00',
    recurrenceStartDate: '2025-05-01',
    recurrenceState: {
      exceptions: {
        '2025-05-03': { task: snapshot('Early edit') },
        '2025-05-04': { cancelled: true },
        '2025-05-12': { task: snapshot('Late edit') },
        '2025-05-14': { cancelled: true },
      },
      revisions: [
        {
          from: '2025-05-08',
          task: { ...snapshot('Second half'), recurrenceFrequency: 'daily', startTime: '2025-05-08T10:00' },
        },
        {
          from: '2025-05-20',
          task: { ...snapshot('Third part'), recurrenceFrequency: 'daily', startTime: '2025-05-20T11:00' },
        },
      ],
    },
  });

describeInTimeZones('task mutations', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2025-05-10T12:00:00.000Z'));
  });
  afterEach(() => vi.useRealTimers());

  describe('edit scopes of a repeating task', () => {
    const editOccurrence = (scope: EditScope, day: string, title: string) => {
      const series = busySeries();
      const occurrence = occurrenceTask(series, day);
      return stored(applyTaskEdit(accountWith(series), { ...occurrence, title }, Date.now(), scope));
    };

    it('single: one exception snapshot, everything else as stored', () => {
      const next = editOccurrence('single', '2025-05-10', 'Only today');
      const state = next.recurrenceState!;
      expect(Object.keys(state.exceptions).sort()).toEqual([
        '2025-05-03',
        '2025-05-04',
        '2025-05-10',
        '2025-05-12',
        '2025-05-14',
      ]);
      expect(state.exceptions['2025-05-10']).toEqual({
        task: expect.objectContaining({ title: 'Only today' }),
      });
      expect(state.revisions).toEqual(busySeries().recurrenceState!.revisions);
      expect(next.title).toBe('Task');
      expect(next.updatedAt).toBe('2025-05-10T12:00:00.000Z');
      expect(occurrenceTask(next, '2025-05-11').title).toBe('Second half');
    });

    it('single replaces a cancellation of that day', () => {
      const series = busySeries();
      const next = stored(
        applyTaskEdit(
          accountWith(series),
          { ...occurrenceTask(series, '2025-05-04'), title: 'Back' },
          Date.now(),
          'single',
        ),
      );
      expect(next.recurrenceState!.exceptions['2025-05-04']).toEqual({
        task: expect.objectContaining({ title: 'Back' }),
      });
      expect(occursOnDay(next, '2025-05-04')).toBe(true);
    });

    it('following: keeps earlier days and every cancellation, adds a revision at the day', () => {
      const next = editOccurrence('following', '2025-05-10', 'From the tenth');
      const state = next.recurrenceState!;
      expect(Object.keys(state.exceptions).sort()).toEqual(['2025-05-03', '2025-05-04', '2025-05-14']);
      expect(state.revisions.map((r) => [r.from, r.task.title])).toEqual([
        ['2025-05-08', 'Second half'],
        ['2025-05-10', 'From the tenth'],
      ]);
      expect(occurrenceTask(next, '2025-05-09').title).toBe('Second half');
      expect(occurrenceTask(next, '2025-05-25').title).toBe('From the tenth');
      expect(occursOnDay(next, '2025-05-14')).toBe(false);
    });

    it('following: a snapshot without a start date gets the day', () => {
      const series = task({ recurrenceFrequency: 'daily', startTime: '2025-05-01T09:00' });
      const next = stored(
        applyTaskEdit(
          accountWith(series),
          { ...occurrenceTask(series, '2025-05-06'), title: 'New' },
          Date.now(),
          'following',
        ),
      );
      expect(next.recurrenceState!.revisions[0].task.recurrenceStartDate).toBe('2025-05-06');
    });

    it('all: an unchanged edit keeps the state, a real change keeps only cancellations', () => {
      const series = busySeries();
      const same = stored(applyTaskEdit(accountWith(series), series, Date.now()));
      expect(same.recurrenceState).toEqual(series.recurrenceState);
      const changed = stored(applyTaskEdit(accountWith(series), { ...series, title: 'Renamed' }, Date.now()));
      expect(changed.recurrenceState).toEqual({
        exceptions: { '2025-05-04': { cancelled: true }, '2025-05-14': { cancelled: true } },
        revisions: [],
      });
      expect(occurrenceTask(changed, '2025-05-12').title).toBe('Renamed');
    });

    it('all from an occurrence moves the times back onto the first day of the rule', () => {
      const series = task({
        startTime: '2025-05-01T09:00:00',
        recurrenceRule: {
          version: 2,
          dtstart: '2025-05-01T09:00:00',
          rules: [{ frequency: 'daily', interval: 1 }],
        },
      });
      const occurrence = occurrenceTask(series, '2025-05-10');
      const next = stored(
        applyTaskEdit(accountWith(series), { ...occurrence, title: 'All' }, Date.now(), 'all'),
      );
      expect(next.title).toBe('All');
      expect(new Date(next.startTime!).getDate()).toBe(1);
      expect(occursOnDay(next, '2025-05-02')).toBe(true);
    });

    it('following with changed weekdays re-anchors the rule on the day, keeping the time of day', () => {
      const series = task({
        startTime: '2025-05-05T09:30:00',
        recurrenceRule: {
          version: 2,
          dtstart: '2025-05-05T09:30:00',
          rules: [{ frequency: 'weekly', interval: 1, byWeekday: [{ day: 1 }] }],
        },
      });
      const occurrence = occurrenceTask(series, '2025-05-12');
      const edited = {
        ...occurrence,
        recurrenceRule: {
          ...occurrence.recurrenceRule!,
          rules: [{ frequency: 'weekly' as const, interval: 1, byWeekday: [{ day: 3 }] }],
        },
      };
      const next = stored(applyTaskEdit(accountWith(series), edited, Date.now(), 'following'));
      const revision = next.recurrenceState!.revisions[0];
      expect(revision.from).toBe('2025-05-12');
      expect(revision.task.recurrenceRule!.dtstart).toBe('2025-05-12T09:30:00');
      expect(occurrencesInRange(next, '2025-05-01', '2025-05-25').map((e) => e.occurrenceDay)).toEqual([
        '2025-05-05',
        '2025-05-14',
        '2025-05-21',
      ]);
    });

    it('never changes the series flag', () => {
      const series = { ...busySeries(), isCompleted: true };
      const next = stored(
        applyTaskEdit(
          accountWith(series),
          { ...occurrenceTask(series, '2025-05-10'), title: 'X' },
          Date.now(),
          'single',
        ),
      );
      expect(next.isCompleted).toBe(true);
      const all = stored(
        applyTaskEdit(accountWith(series), { ...series, isCompleted: false, title: 'Y' }, Date.now()),
      );
      expect(all.isCompleted).toBe(true);
    });
  });

  it('refuses in the documented order', () => {
    const shared = task({ assignmentId: 'a1' });
    const tombstoned = { ...createEmptyAccount(), deleted: { t: '2025-01-01T00:00:00.000Z' } };
    const series = busySeries();
    const cases: [string, () => unknown, string][] = [
      [
        'shared task',
        () => applyTaskEdit(accountWith(shared), { ...shared, title: 'x' }, Date.now()),
        'shared-task-readonly',
      ],
      [
        'shared and invalid',
        () => applyTaskEdit(accountWith(shared), { ...shared, priority: 101 }, Date.now()),
        'invalid-task',
      ],
      [
        'non-string title',
        () => applyTaskEdit(accountWith(), { ...task({}), title: 5 as never }, Date.now()),
        'invalid-task',
      ],
      ['tombstoned insert', () => applyTaskEdit(tombstoned, task({}), Date.now()), 'deleted-task-id'],
      [
        'impossible day',
        () => applyTaskEdit(accountWith(series), { ...series, id: 't::2025-02-30' }, Date.now(), 'single'),
        'occurrence-date-required',
      ],
      [
        'no day',
        () => applyTaskEdit(accountWith(series), series, Date.now(), 'single'),
        'occurrence-date-required',
      ],
      ['put shared', () => putTask(accountWith(shared), shared, Date.now()), 'shared-task-readonly'],
      ['put tombstoned', () => putTask(tombstoned, task({}), Date.now()), 'deleted-task-id'],
      ['put invalid', () => putTask(accountWith(), task({ title: ' ' }), Date.now()), 'invalid-task'],
      ['delete shared', () => deleteTask(accountWith(shared), shared, Date.now()), 'shared-task-readonly'],
      [
        'delete without day',
        () => deleteTask(accountWith(series), series, Date.now(), 'following'),
        'occurrence-date-required',
      ],
      [
        'toggle shared',
        () => toggleTaskCompletion(accountWith(shared), shared, Date.now()),
        'shared-task-readonly',
      ],
    ];
    for (const [name, run, code] of cases) expect([name, error(run)]).toEqual([name, code]);
  });

  it('edits a one-off task whole whatever the scope, and never changes the given account', () => {
    const account = accountWith(task({ startTime: '2025-05-10T09:00' }), task({ id: 'other' }));
    const frozen = JSON.stringify(account);
    const next = applyTaskEdit(
      account,
      { ...account.tasks[0], title: '  Trimmed  ' },
      Date.now(),
      'single',
      '2025-05-10',
    );
    expect(stored(next)).toMatchObject({ title: 'Trimmed', updatedAt: '2025-05-10T12:00:00.000Z' });
    expect(stored(next).recurrenceState).toBeUndefined();
    expect(JSON.stringify(account)).toBe(frozen);
    const inserted = applyTaskEdit(account, task({ id: '__proto__', title: 'Odd id' }), Date.now());
    expect(inserted.tasks.map((t) => t.id)).toEqual(['t', 'other', '__proto__']);
  });

  describe('deletion', () => {
    it('removes and tombstones a one-off task whatever the scope', () => {
      const account = accountWith(task({}));
      const next = deleteTask(account, task({}), Date.now(), 'single', '2025-05-10');
      expect(next.tasks).toEqual([]);
      expect(next.deleted).toEqual({ t: '2025-05-10T12:00:00.000Z' });
      expect(deleteTask(next, task({}), Date.now())).toBe(next);
      const odd = deleteTask(accountWith(task({ id: '__proto__' })), task({ id: '__proto__' }), Date.now());
      expect(Object.keys(odd.deleted)).toEqual(['__proto__']);
      expect(error(() => applyTaskEdit(odd, task({ id: '__proto__' }), Date.now()))).toBe('deleted-task-id');
    });

    it('single cancels the day; following stops the series and drops later exceptions', () => {
      const series = busySeries();
      const single = stored(
        deleteTask(accountWith(series), occurrenceTask(series, '2025-05-12'), Date.now(), 'single'),
      );
      expect(single.recurrenceState!.exceptions['2025-05-12']).toEqual({ cancelled: true });
      expect(single.updatedAt).toBe('2025-05-10T12:00:00.000Z');

      const following = stored(
        deleteTask(accountWith(series), series, Date.now(), 'following', '2025-05-10'),
      );
      expect(Object.keys(following.recurrenceState!.exceptions).sort()).toEqual(['2025-05-03', '2025-05-04']);
      expect(following.recurrenceState!.revisions.map((r) => [r.from, r.stopped ?? false])).toEqual([
        ['2025-05-08', false],
        ['2025-05-10', true],
      ]);
      expect(following.recurrenceState!.revisions[1].task.title).toBe('Task');
      expect(occurrencesInRange(following, '2025-05-01', '2025-06-30').map((e) => e.occurrenceDay)).toEqual([
        '2025-05-01',
        '2025-05-02',
        '2025-05-03',
        '2025-05-05',
        '2025-05-06',
        '2025-05-07',
        '2025-05-08',
        '2025-05-09',
      ]);
    });
  });

  describe('completion', () => {
    it('toggles a day of a series and records the time only for the present day', () => {
      const series = task({ recurrenceFrequency: 'daily', startTime: '2025-05-01T09:00' });
      const today = occurrenceTask(series, toLocalToday());
      let account = toggleTaskCompletion(accountWith(series), today, Date.now(), '1999-01-01');
      let next = stored(account);
      expect(next.completedDates).toEqual([toLocalToday()]);
      expect(next.structure?.completionTimes).toEqual({ [toLocalToday()]: '2025-05-10T12:00:00.000Z' });
      expect(next.isCompleted).toBe(false);

      account = toggleTaskCompletion(account, series, Date.now(), '2025-05-02');
      next = stored(account);
      expect(next.completedDates).toEqual([toLocalToday(), '2025-05-02']);
      expect(Object.keys(next.structure!.completionTimes!)).toEqual([toLocalToday()]);

      account = toggleTaskCompletion(account, today, Date.now());
      next = stored(account);
      expect(next.completedDates).toEqual(['2025-05-02']);
      expect(next.structure).toBeUndefined();
    });

    it('toggles a one-off task with its completion time', () => {
      let account = toggleTaskCompletion(accountWith(task({})), task({}), Date.now());
      expect(stored(account)).toMatchObject({
        isCompleted: true,
        completedDates: [toLocalToday()],
        structure: { completionTimes: { [toLocalToday()]: '2025-05-10T12:00:00.000Z' } },
      });
      account = toggleTaskCompletion(account, task({}), Date.now());
      expect(stored(account)).toMatchObject({ isCompleted: false, completedDates: [] });
      expect(stored(account).structure).toBeUndefined();
      expect(toggleTaskCompletion(account, task({ id: 'missing' }), Date.now())).toBe(account);
    });
  });

  it('stamps every change with the time it is given, not the clock', () => {
    const given = Date.parse('2030-02-03T04:05:06.000Z');
    const one = task({});
    const cases: Array<[string, () => Account, (account: Account) => unknown]> = [
      [
        'edit',
        () => applyTaskEdit(accountWith(one), { ...one, title: 'Renamed' }, given),
        (a) => stored(a).updatedAt,
      ],
      ['put', () => putTask(accountWith(one), { ...one, title: 'Back' }, given), (a) => stored(a).updatedAt],
      ['delete', () => deleteTask(accountWith(one), one, given), (a) => a.deleted.t],
      ['toggle', () => toggleTaskCompletion(accountWith(one), one, given), (a) => stored(a).updatedAt],
    ];
    for (const [name, change, stamp] of cases)
      expect([name, stamp(change())]).toEqual([name, '2030-02-03T04:05:06.000Z']);
    // Without a day, completion marks the local day of the given time.
    expect(stored(toggleTaskCompletion(accountWith(one), one, given)).completedDates).toEqual([
      toDayKey(new Date(given)),
    ]);
  });
});

function toLocalToday(): string {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
}

describe('goal progress through mutations', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2025-05-10T12:00:00.000Z'));
  });
  afterEach(() => vi.useRealTimers());

  const goalTask = (goal: Record<string, unknown>, extra: Partial<Task> = {}) =>
    task({ structure: { goal: { target: 'Read', ...goal } as never }, ...extra });
  const historyOf = (t: Task | Record<string, unknown>) =>
    ((t as Task).structure?.goal?.progressHistory ?? []) as GoalProgressEntry[];

  it('seeds a new goal and records later changes', () => {
    let account = applyTaskEdit(accountWith(), goalTask({ targetValue: 100, currentValue: 10 }), Date.now());
    expect(stored(account).structure!.goal).toMatchObject({ startValue: 10 });
    expect(historyOf(stored(account)).map((e) => [e.before, e.after.value])).toEqual([[{}, 10]]);

    const seedless = applyTaskEdit(
      accountWith(),
      goalTask({ targetValue: 100, currentValue: 10 }),
      Date.now(),
      'all',
      undefined,
      {
        initialProgress: false,
      },
    );
    expect(historyOf(stored(seedless))).toEqual([]);

    account = applyTaskEdit(
      account,
      goalTask({ ...stored(account).structure!.goal, currentValue: 40 }),
      Date.now(),
    );
    const history = historyOf(stored(account));
    expect(history.map((e) => [e.before.value, e.after.value, e.after.percent])).toEqual([
      [undefined, 10, 0],
      [10, 40, 33],
    ]);
  });

  it('shares the progress of an aggregate repeating goal over the series', () => {
    const series = goalTask(
      { targetValue: 10, currentValue: 2, startValue: 0 },
      { recurrenceFrequency: 'daily', startTime: '2025-05-01T09:00' },
    );
    let account = accountWith(series);
    const occurrence = occurrenceTask(series, '2025-05-09');
    account = applyTaskEdit(
      account,
      {
        ...occurrence,
        structure: { ...occurrence.structure, goal: { ...occurrence.structure!.goal!, currentValue: 5 } },
      },
      Date.now(),
      'single',
    );
    const next = stored(account);
    expect(next.structure!.goal).toMatchObject({ currentValue: 5 });
    expect(historyOf(next).map((e) => e.after.value)).toEqual([5]);
    const exceptionGoal = next.recurrenceState!.exceptions['2025-05-09'].task!.structure!.goal!;
    expect(exceptionGoal.currentValue).toBe(5);
    expect(exceptionGoal.progressHistory).toBeUndefined();
    // Every occurrence shows the shared state.
    expect(occurrenceTask(next, '2025-05-20').structure!.goal!.currentValue).toBe(5);

    // Re-saving the whole series with the progress left as stored records nothing new.
    const again = stored(applyTaskEdit(account, { ...next, note: 'n' }, Date.now()));
    expect(historyOf(again)).toHaveLength(1);
  });

  it('keeps a per-occurrence goal history in the exception snapshot of its day', () => {
    const series = goalTask(
      { targetValue: 10, currentValue: 0, startValue: 0, recurrenceProgress: 'each' },
      { recurrenceFrequency: 'daily', startTime: '2025-05-01T09:00' },
    );
    let account = accountWith(series);
    const on = (day: string, value: number) => {
      const occurrence = occurrenceTask(stored(account), day);
      account = applyTaskEdit(
        account,
        {
          ...occurrence,
          structure: {
            ...occurrence.structure,
            goal: { ...occurrence.structure!.goal!, currentValue: value },
          },
        },
        Date.now(),
        'single',
      );
    };
    on('2025-05-09', 3);
    on('2025-05-10', 7);
    on('2025-05-09', 4);
    const next = stored(account);
    expect(next.structure!.goal!.progressHistory).toBeUndefined();
    const dayHistory = (day: string) => historyOf(next.recurrenceState!.exceptions[day].task!);
    expect(dayHistory('2025-05-09').map((e) => [e.before.value, e.after.value])).toEqual([
      [0, 3],
      [3, 4],
    ]);
    expect(dayHistory('2025-05-10').map((e) => [e.before.value, e.after.value])).toEqual([[0, 7]]);
    expect(occurrenceTask(next, '2025-05-11').structure!.goal!.currentValue).toBe(0);
  });

  it('places histories of removed days out and keeps entry ids on their first day', () => {
    const entry = (id: string, at: string, value: number): GoalProgressEntry => ({
      id,
      recordedAt: at,
      before: {},
      after: { value },
    });
    const goal = (history: GoalProgressEntry[]) => ({
      target: 'G',
      targetValue: 10,
      currentValue: 1,
      recurrenceProgress: 'each' as const,
      progressHistory: history,
    });
    const previous = task({
      recurrenceFrequency: 'daily',
      startTime: '2025-05-01T09:00',
      structure: { goal: goal([entry('a', '2025-05-01T10:00:00.000Z', 1)]) },
      recurrenceState: {
        exceptions: {
          '2025-05-02': {
            task: {
              ...snapshot('d2'),
              structure: {
                goal: goal([
                  entry('a', '2025-05-02T10:00:00.000Z', 2),
                  entry('b', '2025-05-02T11:00:00.000Z', 3),
                ]),
              },
            },
          },
          '2025-05-03': {
            task: {
              ...snapshot('d3'),
              structure: { goal: goal([entry('c', '2025-05-03T10:00:00.000Z', 4)]) },
            },
          },
        },
        revisions: [],
      },
    });
    const next = {
      ...previous,
      recurrenceState: {
        exceptions: { ...previous.recurrenceState!.exceptions, '2025-05-03': { cancelled: true } },
        revisions: [],
      },
    };
    const placed = placeOccurrenceGoalHistory(previous, next);
    expect(placed.structure!.goal!.progressHistory).toBeUndefined();
    const ids = (day: string) => historyOf(placed.recurrenceState!.exceptions[day].task!).map((e) => e.id);
    expect(ids('2025-05-01')).toEqual(['a']);
    expect(ids('2025-05-02')).toEqual(['b']);
    expect(placed.recurrenceState!.exceptions['2025-05-03']).toEqual({ cancelled: true });

    const replaced = placeOccurrenceGoalHistory(previous, next, [
      { date: '2025-05-02', history: [], authoritative: true },
    ]);
    expect(
      replaced.recurrenceState!.exceptions['2025-05-02'].task!.structure!.goal!.progressHistory,
    ).toBeUndefined();
  });

  it('files a back-dated record and edits single entries through applyTaskEdit', () => {
    const history = [
      {
        id: 'a',
        recordedAt: '2025-05-01T12:00:00.000Z',
        before: {},
        after: { value: 10, targetValue: 100, percent: 10 },
      },
      {
        id: 'c',
        recordedAt: '2025-05-09T12:00:00.000Z',
        before: { value: 10, targetValue: 100, percent: 10 },
        after: { value: 40, targetValue: 100, percent: 40 },
      },
    ];
    const original = goalTask({
      targetValue: 100,
      startValue: 0,
      currentValue: 40,
      progressHistory: history,
    });
    let account = accountWith(original);
    account = applyTaskEdit(
      account,
      goalTask({ targetValue: 100, startValue: 0, currentValue: 25, progressHistory: history }),
      Date.now(),
      'all',
      undefined,
      { progressRecordedAt: goalRecordedAtForDay('2025-05-05', Date.now()) },
    );
    let next = stored(account);
    expect(next.structure!.goal!.currentValue).toBe(40);
    expect(
      historyOf(next).map((e) => [
        e.id === 'a' || e.id === 'c' ? e.id : 'new',
        e.before.value,
        e.after.value,
      ]),
    ).toEqual([
      ['a', undefined, 10],
      ['new', 10, 25],
      ['c', 25, 40],
    ]);

    account = applyTaskEdit(
      account,
      { ...next, note: 'ignored with an entry edit' },
      Date.now(),
      'all',
      undefined,
      {
        goalProgressEdit: { kind: 'delete', entryId: 'c' },
      },
    );
    next = stored(account);
    expect(next.structure!.goal!.currentValue).toBe(25);
    expect(historyOf(next).map((e) => e.after.value)).toEqual([10, 25]);
  });

  it('putTask of a series records an occurrence goal change in that day', () => {
    const goal = {
      target: 'G',
      targetValue: 10,
      startValue: 0,
      currentValue: 0,
      recurrenceProgress: 'each' as const,
    };
    const series = task({ recurrenceFrequency: 'daily', startTime: '2025-05-01T09:00', structure: { goal } });
    let account = accountWith(series);
    const occurrence = occurrenceTask(series, '2025-05-03');
    account = applyTaskEdit(
      account,
      { ...occurrence, structure: { goal: { ...goal, currentValue: 2 } } },
      Date.now(),
      'single',
    );
    const before = stored(account);
    const restored = structuredClone(before);
    restored.recurrenceState!.exceptions['2025-05-03'].task!.structure!.goal!.currentValue = 6;
    account = putTask(account, restored, Date.now());
    const day = stored(account).recurrenceState!.exceptions['2025-05-03'].task!;
    expect(day.structure!.goal!.currentValue).toBe(6);
    expect(historyOf(day).map((e) => [e.before.value, e.after.value])).toEqual([
      [0, 2],
      [2, 6],
    ]);
  });

  it('putTask records a whole-task change of a one-off goal and keeps an insert as given', () => {
    const original = goalTask({ progress: 10 }, { updatedAt: '2024-01-01T00:00:00.000Z' });
    let account = putTask(accountWith(), original, Date.now());
    expect(stored(account).updatedAt).toBe('2024-01-01T00:00:00.000Z');
    account = putTask(account, goalTask({ progress: 30 }), Date.now());
    expect(stored(account).updatedAt).toBe('2025-05-10T12:00:00.000Z');
    expect(historyOf(stored(account)).map((e) => [e.before.percent, e.after.percent])).toEqual([[10, 30]]);
  });
});
