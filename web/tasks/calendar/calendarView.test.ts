import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import * as occurrences from '../../model/occurrences';
import { createTask, type Task } from '../../model/task';
import {
  calendarOccurrences,
  calendarOccurrencesByDay,
  occurrencesByDay,
  prepareOccurrences,
} from './calendarView';

vi.mock('../../model/occurrences', async (original) => {
  const actual = await original<typeof import('../../model/occurrences')>();
  return { ...actual, occurrenceDaysInRange: vi.fn(actual.occurrenceDaysInRange) };
});
const expand = vi.mocked(occurrences.occurrenceDaysInRange);

beforeEach(() => expand.mockClear());
afterEach(() => vi.useRealTimers());

const daily = (id: string, fields: Partial<Task> = {}) =>
  createTask(
    { id, title: id, recurrenceFrequency: 'daily', recurrenceStartDate: '2026-03-01', ...fields },
    Date.UTC(2026, 0, 1),
  );

it('reuses a task’s expanded occurrences for a range and expands a changed task again', () => {
  const task = daily('a');
  const first = calendarOccurrences([task], '2026-03-01', '2026-03-07');
  expect(first).toHaveLength(7);
  expect(calendarOccurrences([task], '2026-03-01', '2026-03-07')[3]).toBe(first[3]);
  expect(expand).toHaveBeenCalledTimes(1);
  const edited = { ...task, title: 'renamed', recurrenceEndDate: '2026-03-03' };
  const again = calendarOccurrences([edited], '2026-03-01', '2026-03-07');
  expect(again.map((item) => item.task.title)).toEqual(['renamed', 'renamed', 'renamed']);
  expect(again[0].source).toBe(edited);
});

it('prepares a range in slices after a delay, then answers from what it prepared; a stop ends it', () => {
  vi.useFakeTimers();
  const tasks = Array.from({ length: 5 }, (_, i) => daily(`t${i}`));
  const stop = prepareOccurrences(tasks, '2026-04-01', '2026-04-30', { slice: 2, delay: 100 });
  vi.advanceTimersByTime(99);
  expect(expand).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(expand).toHaveBeenCalledTimes(2);
  stop();
  vi.runAllTimers();
  expect(expand).toHaveBeenCalledTimes(2);

  prepareOccurrences(tasks, '2026-04-01', '2026-04-30', { slice: 2, delay: 0 });
  vi.runAllTimers();
  expect(expand).toHaveBeenCalledTimes(5);
  expect(calendarOccurrences(tasks, '2026-04-01', '2026-04-30')).toHaveLength(150);
  expect(expand).toHaveBeenCalledTimes(5);
});

it('indexes by day the occurrences the list gives, in the same order, one-off tasks included', () => {
  const tasks = [
    daily('a', { startTime: '2026-03-01T09:00:00', endTime: '2026-03-02T10:00:00' }),
    createTask({ id: 'one-off', title: 'one-off', startTime: '2026-03-04T08:00:00' }, Date.UTC(2026, 0, 1)),
    daily('b', { recurrenceFrequency: 'weekly', recurringDays: [2, 4], startTime: '2026-03-01T07:00:00' }),
  ];
  const direct = calendarOccurrencesByDay(tasks, '2026-03-01', '2026-03-10');
  const listed = occurrencesByDay(calendarOccurrences(tasks, '2026-03-01', '2026-03-10'));
  expect([...direct.keys()]).toEqual([...listed.keys()]);
  for (const [day, items] of listed) expect(direct.get(day)).toEqual(items);
  expect(direct.get('2026-03-02')!.map((item) => item.occurrenceDay)).toEqual(['2026-03-01', '2026-03-02']);
  expect(direct.get('2026-03-04')!.map((item) => item.source.id)).toEqual(['a', 'a', 'one-off']);
});
