import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import * as occurrences from '../../model/occurrences';
import { normalizeRecurrenceRule } from '../../model/recurrenceRule';
import { createTask, type Task } from '../../model/task';
import {
  calendarDayOccurrences,
  calendarMonthCells,
  calendarOccurrences,
  calendarOccurrencesByDay,
  occurrencesByDay,
  prepareOccurrences,
} from './calendarView';
import type { CalendarOccurrence } from './timeGrid';

vi.mock('../../model/occurrences', async (original) => {
  const actual = await original<typeof import('../../model/occurrences')>();
  return {
    ...actual,
    occurrenceDaysInRange: vi.fn(actual.occurrenceDaysInRange),
    occurrencePlacesInRange: vi.fn(actual.occurrencePlacesInRange),
  };
});
const expand = vi.mocked(occurrences.occurrenceDaysInRange);
const place = vi.mocked(occurrences.occurrencePlacesInRange);

beforeEach(() => {
  expand.mockClear();
  place.mockClear();
});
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

it('prepares a month’s places in slices after a delay, then answers from what it prepared; a stop ends it', () => {
  vi.useFakeTimers();
  const tasks = Array.from({ length: 5 }, (_, i) => daily(`t${i}`));
  const stop = prepareOccurrences(tasks, '2026-04-01', '2026-04-30', { slice: 2, delay: 100 });
  vi.advanceTimersByTime(99);
  expect(place).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(place).toHaveBeenCalledTimes(2);
  stop();
  vi.runAllTimers();
  expect(place).toHaveBeenCalledTimes(2);

  prepareOccurrences(tasks, '2026-04-01', '2026-04-30', { slice: 2, delay: 0 });
  vi.runAllTimers();
  expect(place).toHaveBeenCalledTimes(5);
  const cells = calendarMonthCells(tasks, '2026-04-01', '2026-04-30', 3);
  expect([...cells.values()].map((cell) => cell.count)).toEqual(Array(30).fill(5));
  expect(place).toHaveBeenCalledTimes(5);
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

/** What a list shows of its occurrences: the series, the day and the task as it looks that day. */
const shownAs = (items: readonly CalendarOccurrence[]) =>
  items.map((item) => [item.source.id, item.occurrenceDay, item.task]);

it('gives each month cell the first occurrences and the count the full day index has, and a day its whole list', () => {
  const at = Date.UTC(2026, 0, 1);
  const tasks = [
    // a plain series shown over two days, one on a rule, a series with an edited day, a one-off over three days
    daily('two-day', {
      startTime: '2026-02-20T22:00:00',
      endTime: '2026-02-21T01:00:00',
      recurrenceStartDate: '2026-02-20',
    }),
    createTask(
      {
        id: 'rule',
        title: 'rule',
        startTime: '2026-03-02T09:00:00',
        recurrenceRule: normalizeRecurrenceRule({
          version: 1,
          dtstart: '2026-03-02T09:00:00',
          rules: [{ frequency: 'weekly', interval: 1, byWeekday: [{ day: 1 }, { day: 4 }] }],
        })!,
      },
      at,
    ),
    daily('edited', {
      startTime: '2026-03-01T07:00:00',
      recurrenceState: { revisions: [], exceptions: { '2026-03-12': { task: { title: 'moved' } } } },
    }),
    createTask({ id: 'one-off', title: 'one-off', startTime: '2026-03-11', endTime: '2026-03-13' }, at),
    daily('weekly', { recurrenceFrequency: 'weekly', recurringDays: [3], startTime: '2026-03-01T12:00:00' }),
    daily('plain', { startTime: '2026-03-01T18:00:00', completedDates: ['2026-03-12'] }),
  ];
  const [first, last] = ['2026-02-23', '2026-04-05'];
  const byDay = calendarOccurrencesByDay(tasks, first, last);
  const cells = calendarMonthCells(tasks, first, last, 3);
  expect([...cells.keys()]).toEqual([...byDay.keys()]);
  for (const [day, items] of byDay) {
    expect(cells.get(day)!.count, day).toBe(items.length);
    expect(shownAs(cells.get(day)!.shown), day).toEqual(shownAs(items.slice(0, 3)));
    expect(shownAs(calendarDayOccurrences(tasks, first, last, day)), day).toEqual(shownAs(items));
  }
  expect(cells.get('2026-03-12')!.count).toBe(6);
  expect(cells.get('2026-03-12')!.shown.map((item) => item.task.title)).toEqual([
    'two-day',
    'two-day',
    'rule',
  ]);
  // One entry for an occurrence however many days and lists show it, kept while the tasks are.
  const evening = cells.get('2026-03-12')!.shown[1];
  expect(cells.get('2026-03-13')!.shown[0]).toBe(evening);
  expect(calendarDayOccurrences(tasks, first, last, '2026-03-12')[1]).toBe(evening);
  expect(calendarMonthCells(tasks, first, last, 3).get('2026-03-12')!.shown[1]).toBe(evening);
});
