import { expect, it } from 'vitest';
import { occurrencesInRange } from '../../model/occurrences';
import { createTask, type Task } from '../../model/task';
import { describeInTimeZones } from '../../testing/timeZones';
import { shiftCalendarDate } from './calendarView';
import {
  gridSpanOf,
  initialScrollTop,
  layoutDayColumns,
  titleLinesClass,
  type CalendarOccurrence,
} from './timeGrid';

const DAY = '2026-03-10';

/** A small deterministic generator, so the crowded day is the same on every run. */
function seeded(seed: number) {
  let state = seed;
  return () => {
    state = (state * 1_103_515_245 + 12_345) % 2_147_483_648;
    return state / 2_147_483_648;
  };
}
let next = 0;
const task = (fields: Partial<Task>): Task =>
  createTask({ id: `t${++next}`, title: `Task ${next}`, ...fields }, Date.UTC(2026, 0, 1));
const at = (time: string, day = DAY) => `${day}T${time}:00`;
const meeting = (start: string, end?: string, day = DAY) =>
  task({ scheduledStart: at(start, day), ...(end ? { scheduledEnd: at(end, day) } : {}) });

function itemsOf(tasks: Task[], day = DAY): CalendarOccurrence[] {
  return tasks.flatMap((source) =>
    occurrencesInRange(source, day, day).map((entry) => ({ ...entry, source })),
  );
}

function blocksOf(tasks: Task[], day = DAY) {
  const layout = layoutDayColumns(day, itemsOf(tasks, day));
  return {
    allDay: layout.allDay.map((item) => item.source.id),
    timed: layout.timed.map((block) => ({
      id: block.item.source.id,
      start: block.startMinute,
      end: block.endMinute,
      column: block.column,
      columns: block.columns,
      before: block.continuesBefore,
      after: block.continuesAfter,
    })),
  };
}

describeInTimeZones('time grid layout', () => {
  it('gives short and late blocks at least 30 minutes and starts none after 23:30', () => {
    const minute = meeting('10:00', '10:01');
    const late = meeting('23:50');
    const reminder = task({ taskType: 'reminder', reminderAt: at('08:15'), scheduledStart: at('06:00') });
    const deadlineOnly = task({ deadline: at('17:20') });
    const { timed } = blocksOf([minute, late, reminder, deadlineOnly]);
    const byId = new Map(timed.map((block) => [block.id, block]));
    expect(byId.get(minute.id)).toMatchObject({ start: 600, end: 630 });
    expect(byId.get(late.id)).toMatchObject({ start: 1410, end: 1440 });
    expect(byId.get(reminder.id)).toMatchObject({ start: 495, end: 525 });
    expect(byId.get(deadlineOnly.id)).toMatchObject({ start: 1040, end: 1070 });
  });

  it('sends all-day tasks and tasks with a date but no time to the all-day row', () => {
    const allDay = task({ scheduledStart: at('09:00'), scheduledEnd: at('10:00'), calendarAllDay: true });
    const dateOnly = task({ scheduledStart: DAY });
    const { allDay: row, timed } = blocksOf([allDay, dateOnly]);
    expect(row.sort()).toEqual([allDay.id, dateOnly.id].sort());
    expect(timed).toEqual([]);
    expect(gridSpanOf(task({ scheduledStart: 'not a date T' }))).toBeNull();
  });

  it.each([
    {
      name: 'touching meetings share one full-width column',
      spans: [
        ['09:00', '10:00'],
        ['10:00', '11:00'],
      ],
      expected: [
        { column: 0, columns: 1 },
        { column: 0, columns: 1 },
      ],
    },
    {
      name: 'overlapping meetings take half the width each',
      spans: [
        ['09:00', '10:30'],
        ['10:00', '11:00'],
      ],
      expected: [
        { column: 0, columns: 2 },
        { column: 1, columns: 2 },
      ],
    },
    {
      name: 'a third event joins the cluster and reuses the first free column',
      spans: [
        ['09:00', '10:30'],
        ['10:00', '11:00'],
        ['10:45', '12:00'],
      ],
      expected: [
        { column: 0, columns: 2 },
        { column: 1, columns: 2 },
        { column: 0, columns: 2 },
      ],
    },
    {
      name: 'the longer of two blocks that start together goes first',
      spans: [
        ['09:00', '09:30'],
        ['09:00', '11:00'],
        ['13:00', '14:00'],
      ],
      expected: [
        { column: 1, columns: 2 },
        { column: 0, columns: 2 },
        { column: 0, columns: 1 },
      ],
    },
  ])('$name', ({ spans, expected }) => {
    const tasks = spans.map(([start, end]) => meeting(start, end));
    const { timed } = blocksOf(tasks);
    const byId = new Map(timed.map((block) => [block.id, block]));
    expect(
      tasks.map((one) => ({ column: byId.get(one.id)!.column, columns: byId.get(one.id)!.columns })),
    ).toEqual(expected);
  });

  it('keeps a crowded group to its last column and counts the rest in one tile there', () => {
    const crowd = [
      meeting('09:00', '10:00'),
      meeting('09:00', '09:45'),
      meeting('09:15', '11:00'),
      meeting('09:30', '10:30'),
      meeting('10:15', '12:00'),
    ];
    const alone = meeting('13:00', '14:00');
    const layout = layoutDayColumns(DAY, itemsOf([...crowd, alone]), 3);
    expect(layout.timed.map((block) => [block.item.source.id, block.column, block.columns])).toEqual([
      [crowd[0].id, 0, 3],
      [crowd[1].id, 1, 3],
      [crowd[4].id, 0, 3],
      [alone.id, 0, 1],
    ]);
    // 09:15-11:00 and 09:30-10:30 found no place in the first two columns.
    expect(layout.more).toEqual([{ startMinute: 555, endMinute: 660, column: 2, columns: 3, count: 2 }]);
  });

  it('draws a bounded number of blocks and tiles for a day of 1,500 tasks, and counts every one', () => {
    const random = seeded(7);
    const tasks = Array.from({ length: 1_500 }, () => {
      const start = Math.floor(random() * 46) * 30 + Math.floor(random() * 30);
      const hh = (minute: number) =>
        `${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}`;
      return meeting(hh(start), hh(Math.min(1_439, start + 30 + Math.floor(random() * 120))));
    });
    const layout = layoutDayColumns(DAY, itemsOf(tasks), 3);
    expect(layout.timed.length + layout.more.length).toBeLessThanOrEqual(48 * 3);
    expect(layout.timed.length + layout.more.reduce((sum, tile) => sum + tile.count, 0)).toBe(1_500);
  });

  it('draws a task over midnight in both day columns, continuing after and before', () => {
    const night = task({ scheduledStart: at('22:00'), scheduledEnd: at('02:00', '2026-03-11') });
    const first = blocksOf([night], DAY).timed[0];
    const second = blocksOf([night], '2026-03-11').timed[0];
    expect(first).toMatchObject({ start: 1320, end: 1440, before: false, after: true });
    expect(second).toMatchObject({ start: 0, end: 120, before: true, after: false });
  });

  it('opens the grid 45 minutes before the first event, 08:00 at the latest, or near now', () => {
    const bodyHeight = 24 * 48;
    const hour = bodyHeight / 24;
    const viewportHeight = 8 * hour;
    const days = [layoutDayColumns(DAY, itemsOf([meeting('13:00', '14:00')]))];
    expect(initialScrollTop({ bodyHeight, viewportHeight, days, nowMinute: null })).toBe((435 / 60) * hour);
    const early = [layoutDayColumns(DAY, itemsOf([meeting('06:00', '07:00')]))];
    expect(initialScrollTop({ bodyHeight, viewportHeight, days: early, nowMinute: null })).toBe(
      (315 / 60) * hour,
    );
    expect(initialScrollTop({ bodyHeight, viewportHeight, days: [], nowMinute: 60 })).toBe((435 / 60) * hour);
    // 21:00 lies below 08:00 plus the 8 visible hours: now is put two hours under the top.
    expect(initialScrollTop({ bodyHeight, viewportHeight, days, nowMinute: 1260 })).toBe((1140 / 60) * hour);
    const midnight = [layoutDayColumns(DAY, itemsOf([meeting('00:10', '01:00')]))];
    expect(initialScrollTop({ bodyHeight, viewportHeight, days: midnight, nowMinute: null })).toBe(0);
  });
});

it.each([
  ['2026-01-31', 1, '2026-02-28'],
  ['2024-01-31', 1, '2024-02-29'],
  ['2026-03-31', -1, '2026-02-28'],
  ['2026-12-15', 1, '2027-01-15'],
  ['2026-01-15', -1, '2025-12-15'],
] as const)('month navigation from %s by %i lands on %s', (from, direction, expected) => {
  expect(shiftCalendarDate(from, 'month', direction)).toBe(expected);
});

it('week and day navigation move by 7 and 1 days', () => {
  expect(shiftCalendarDate('2026-03-01', 'week', -1)).toBe('2026-02-22');
  expect(shiftCalendarDate('2026-02-28', 'day', 1)).toBe('2026-03-01');
});

it.each([
  [30, ''],
  [45, ' tw-tg-lines-1'],
  [64, ' tw-tg-lines-1'],
  [65, ' tw-tg-lines-2'],
  [84, ' tw-tg-lines-2'],
  [85, ''],
])('a block of %i minutes gets the title lines class %j', (minutes, expected) => {
  expect(titleLinesClass(minutes)).toBe(expected);
});
