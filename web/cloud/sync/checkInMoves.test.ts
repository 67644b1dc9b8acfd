import { expect, it } from 'vitest';
import type { CheckInEntry } from '../../model/structureTypes';
import { createTask, type Task } from '../../model/task';
import { describeInTimeZones } from '../../testing/timeZones';
import { applyMergedCheckIns } from './checkInMoves';

/** A local wall time on March 2026, as the instant a check-in stores. */
const local = (day: number, hour: number) => new Date(2026, 2, day, hour, 0).toISOString();
const D1 = '2026-03-01';
const D2 = '2026-03-02';

function habit(entries: CheckInEntry[], done: Record<string, string>, times?: string[]): Task {
  return createTask(
    {
      id: 'habit',
      title: 'Stretch',
      recurrenceFrequency: 'daily',
      recurrenceStartDate: '2026-02-01',
      completedDates: Object.keys(done),
      structure: {
        checkIns: { enabled: true, entries },
        completionTimes: done,
        ...(times ? { dailyTimes: { times } } : {}),
      },
    },
    Date.parse('2026-02-01T00:00:00Z'),
  );
}

const moved = (entry: CheckInEntry, at: string): CheckInEntry => ({ ...entry, at, editedAt: local(5, 12) });

describeInTimeZones(
  'completions follow a check-in moved on another device',
  () => {
    it('a daily habit: the completion leaves the old day and reaches the new one', () => {
      const c1 = { id: 'c1', at: local(1, 10) };
      const task = habit([c1], { [D1]: c1.at });
      const next = applyMergedCheckIns(task, { enabled: true, entries: [moved(c1, local(2, 9))] });
      expect(next.completedDates).toEqual([D2]);
      expect(next.structure?.completionTimes).toEqual({ [D2]: local(2, 9) });
    });

    it('a day completed on its own keeps its completion; the new day still gains one', () => {
      const c1 = { id: 'c1', at: local(1, 10), independentCompletion: true as const };
      const task = habit([c1], { [D1]: c1.at });
      const next = applyMergedCheckIns(task, { enabled: true, entries: [moved(c1, local(2, 9))] });
      expect(next.completedDates).toEqual([D1, D2]);
      expect(next.structure?.completionTimes).toEqual({ [D1]: local(1, 10), [D2]: local(2, 9) });
    });

    it('two check-ins a day: moving one away uncompletes the day, the new day is not yet complete', () => {
      const c1 = { id: 'c1', at: local(1, 8) };
      const c2 = { id: 'c2', at: local(1, 20) };
      const task = habit([c1, c2], { [D1]: c2.at }, ['08:00', '20:00']);
      const next = applyMergedCheckIns(task, { enabled: true, entries: [moved(c1, local(2, 8)), c2] });
      expect(next.completedDates).toEqual([]);
      expect(next.structure?.completionTimes).toBeUndefined();
    });

    it('moved within its day, the day stays complete with the new completion time', () => {
      const c1 = { id: 'c1', at: local(1, 10) };
      const task = habit([c1], { [D1]: c1.at });
      const next = applyMergedCheckIns(task, { enabled: true, entries: [moved(c1, local(1, 18))] });
      expect(next.completedDates).toEqual([D1]);
      expect(next.structure?.completionTimes).toEqual({ [D1]: local(1, 18) });
    });

    it('a week target counts the moved check-in in its new week, and the old week counts another in its place', () => {
      // 2026-03-06 is a Friday, 2026-03-09 the next Monday.
      const a = { id: 'a', at: local(6, 9) };
      const b = { id: 'b', at: local(6, 10) };
      const c = { id: 'c', at: local(6, 11) };
      const task = createTask(
        {
          id: 'weekly',
          title: 'Swim',
          structure: {
            checkIns: { enabled: true, entries: [a, b, c] },
            periodTarget: {
              period: 'week',
              count: 2,
              completions: [
                { id: 'a', completedAt: a.at },
                { id: 'b', completedAt: b.at },
              ],
            },
          },
        },
        Date.parse('2026-02-01T00:00:00Z'),
      );
      const next = applyMergedCheckIns(task, { enabled: true, entries: [moved(a, local(9, 9)), b, c] });
      expect(next.structure?.periodTarget?.completions).toEqual([
        { id: 'b', completedAt: b.at },
        { id: 'c', completedAt: c.at },
        { id: 'a', completedAt: local(9, 9) },
      ]);
    });

    it('a one-off task completed by the check-in is completed on the new day', () => {
      const entry = { id: 'completion-check-in:1', at: local(1, 10) };
      const task = createTask(
        {
          id: 'once',
          title: 'Call the bank',
          isCompleted: true,
          completedDates: [D1],
          structure: { checkIns: { enabled: true, entries: [entry] }, completionTimes: { [D1]: entry.at } },
        },
        Date.parse('2026-02-01T00:00:00Z'),
      );
      const next = applyMergedCheckIns(task, { enabled: true, entries: [moved(entry, local(2, 11))] });
      expect(next).toMatchObject({ isCompleted: true, completedDates: [D2] });
      expect(next.structure?.completionTimes).toEqual({ [D2]: local(2, 11) });
    });
  },
  ['America/New_York', 'Asia/Taipei'],
);
