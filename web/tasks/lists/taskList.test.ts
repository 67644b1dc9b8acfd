import { describe, expect, it } from 'vitest';
import { createTask, type Task } from '../../model/task';
import { describeInTimeZones } from '../../testing/timeZones';
import {
  allOpenEntries,
  countdownLabel,
  dueTiming,
  editorTaskFor,
  groupDayLabel,
  groupOpenItems,
  groupTaskList,
  nextDueOccurrence,
  nextOccurrenceFrom,
  type DueTiming,
  type TaskListEntry,
} from './taskList';

const zones = ['Asia/Taipei', 'America/New_York', 'Pacific/Auckland'];

/** Local wall time of the test's zone, as epoch ms. Build inside tests only. */
const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();

function task(fields: Partial<Task>): Task {
  return createTask({ id: fields.id ?? 't', title: 'Task', ...fields }, Date.UTC(2026, 0, 1));
}

const copy = {
  overdueGroup: 'Overdue',
  completed: 'Completed',
  today: 'Today',
  tomorrow: 'Tomorrow',
  yesterday: 'Yesterday',
  noDate: 'No date',
};

/** The key itself as the text, its placeholders filled: shows which key was chosen and with what. */
const keyLookup = (key: string) => `${key}|{days}|{minutes}|{hours}`;

describeInTimeZones(
  'timing of a to-do',
  () => {
    it('picks the value and kind that time a to-do', () => {
      const now = at(2026, 3, 1, 8);
      const cases: [string, Partial<Task>, DueTiming['kind'], string | null][] = [
        [
          'deadline equal to the start, non-schedule purpose: the start',
          { taskCategory: 'list', startTime: '2026-03-02T09:00:00', deadline: '2026-03-02T09:00:00' },
          'start',
          '2026-03-02T09:00:00',
        ],
        [
          'the same without a start: the deadline',
          { taskCategory: 'list', deadline: '2026-03-02T09:00:00' },
          'deadline',
          '2026-03-02T09:00:00',
        ],
        [
          'a deadline apart from the start of a list: the deadline',
          { taskCategory: 'list', startTime: '2026-03-02T09:00:00', deadline: '2026-03-04T18:00:00' },
          'deadline',
          '2026-03-04T18:00:00',
        ],
        [
          'a plain schedule with a later deadline: the start',
          { taskCategory: 'schedule', startTime: '2026-03-02T09:00:00', deadline: '2026-03-04T18:00:00' },
          'start',
          '2026-03-02T09:00:00',
        ],
        [
          'a schedule with checklist items is no plain schedule: the deadline',
          {
            taskCategory: 'schedule',
            startTime: '2026-03-02T09:00:00',
            deadline: '2026-03-04T18:00:00',
            structure: { items: [{ id: 'i', title: 'x', isCompleted: false, source: 'input' }] },
          },
          'deadline',
          '2026-03-04T18:00:00',
        ],
        [
          'a reminder without reminderAt: its deadline, kind reminder',
          { taskType: 'reminder', taskCategory: 'reminder', deadline: '2026-03-03T07:00:00' },
          'reminder',
          '2026-03-03T07:00:00',
        ],
        [
          'a one-off task without dates under an occurrence id: that day',
          { id: 'x::2026-03-01' },
          'start',
          '2026-03-01',
        ],
        ['nothing at all: undated', {}, null, null],
      ];
      for (const [name, fields, kind, value] of cases) {
        const timing = dueTiming(task(fields), now);
        expect(timing.kind, name).toBe(kind);
        expect(timing.date?.getTime() ?? null, name).toBe(
          value === null ? null : new Date(value.length === 10 ? `${value}T00:00:00` : value).getTime(),
        );
      }
    });

    it('runs a timed meeting through ongoing and past, rounding minutes outward', () => {
      const meeting = task({ startTime: '2026-03-01T09:00:00', endTime: '2026-03-01T10:00:00' });
      const during = dueTiming(meeting, at(2026, 3, 1, 9, 30));
      expect(during.state).toBe('ongoing');
      expect(during.minutesRemaining).toBe(-30);
      expect(countdownLabel(during, keyLookup)).toMatch(/^allTodos\.ongoing/);

      const after = dueTiming(meeting, at(2026, 3, 1, 10, 1));
      expect(after.state).toBe('past');
      expect(countdownLabel(after, keyLookup)).toMatch(/^allTodos\.pastStart/);
      expect(groupOpenItems([meeting], at(2026, 3, 1, 10, 1)).groups.map((g) => g.key)).toEqual(['overdue']);

      const before = dueTiming(meeting, at(2026, 3, 1, 8, 0) + 30_000);
      expect(before.minutesRemaining).toBe(60);
      expect(countdownLabel(before, keyLookup)).toBe('allTodos.startsInHours|{days}|{minutes}|1');
      const justAfterStart = dueTiming(
        task({ startTime: '2026-03-01T09:00:00' }),
        at(2026, 3, 1, 9, 0) + 30_000,
      );
      expect(justAfterStart.minutesRemaining).toBe(-1);
    });

    it('treats an all-day start today as today, with no minutes', () => {
      const allDay = task({ startTime: '2026-03-01', calendarAllDay: true });
      const timing = dueTiming(allDay, at(2026, 3, 1, 23, 59));
      expect(timing).toMatchObject({
        state: 'today',
        dayDifference: 0,
        minutesRemaining: null,
        dateOnly: true,
      });
      expect(countdownLabel(timing, keyLookup)).toMatch(/^allTodos\.startsToday/);
      expect(dueTiming(allDay, at(2026, 3, 2, 0, 1)).state).toBe('past');
    });

    it('counts calendar days across a daylight-saving change', () => {
      // New York springs forward on 8 March 2026, Auckland falls back on 5 April 2026.
      for (const [now, due] of [
        [at(2026, 3, 7, 23, 30), '2026-03-09T00:30:00'],
        [at(2026, 4, 4, 23, 30), '2026-04-06T00:30:00'],
      ] as const) {
        const timing = dueTiming(task({ taskCategory: 'list', deadline: due }), now);
        expect(timing.dayDifference).toBe(2);
        expect(timing.state).toBe('upcoming');
      }
    });

    it('is undated for a clock value that is no time', () => {
      expect(dueTiming(task({ startTime: '2026-03-01T09:00:00' }), Number.NaN).state).toBe('undated');
      expect(allOpenEntries([task({ startTime: '2026-03-01T09:00:00' })], Number.NaN)).toEqual([]);
    });
  },
  zones,
);

describe('countdown keys', () => {
  const timing = (fields: Partial<DueTiming>): DueTiming => ({
    kind: 'deadline',
    date: new Date(0),
    dateOnly: false,
    state: 'upcoming',
    dayDifference: 0,
    minutesRemaining: 30,
    ...fields,
  });
  it('chooses the key by state, kind and distance', () => {
    const cases: [Partial<DueTiming>, string][] = [
      [{ date: null }, 'allTodos.undated|{days}|{minutes}|{hours}'],
      [{ state: 'undated' }, 'allTodos.undated|{days}|{minutes}|{hours}'],
      [{ state: 'overdue', dayDifference: -3 }, 'allTodos.overdueDays|3|{minutes}|{hours}'],
      [{ state: 'overdue', dayDifference: -1 }, 'taskRow.overdueOneDay|{days}|{minutes}|{hours}'],
      [{ state: 'overdue', dayDifference: 0 }, 'allTodos.overdueToday|{days}|{minutes}|{hours}'],
      [{ state: 'past', kind: 'reminder' }, 'allTodos.pastReminder|{days}|{minutes}|{hours}'],
      [{ state: 'past', kind: 'start' }, 'allTodos.pastStart|{days}|{minutes}|{hours}'],
      [{ dayDifference: 5 }, 'allTodos.deadlineInDays|5|{minutes}|{hours}'],
      [{ kind: 'reminder', dayDifference: 1 }, 'allTodos.reminderTomorrow|{days}|{minutes}|{hours}'],
      [{ kind: 'start', state: 'today' }, 'allTodos.startsInMinutes|{days}|30|{hours}'],
      [{ state: 'today', minutesRemaining: 59 }, 'allTodos.deadlineInMinutes|{days}|59|{hours}'],
      [{ state: 'today', minutesRemaining: 179 }, 'allTodos.deadlineInHours|{days}|{minutes}|2'],
      [
        { kind: 'reminder', state: 'today', minutesRemaining: 0 },
        'allTodos.reminderToday|{days}|{minutes}|{hours}',
      ],
      [
        { state: 'today', dateOnly: true, minutesRemaining: null },
        'allTodos.deadlineToday|{days}|{minutes}|{hours}',
      ],
    ];
    for (const [fields, expected] of cases) {
      expect(countdownLabel(timing(fields), keyLookup), JSON.stringify(fields)).toBe(expected);
    }
  });
});

describeInTimeZones(
  'projection of a series',
  () => {
    it('moves a daily series done today on to tomorrow, on the old fields and on a rule', () => {
      const today = '2026-03-10';
      const now = at(2026, 3, 10, 12);
      const legacy = task({
        id: 'daily',
        recurrenceFrequency: 'daily',
        startTime: '2026-03-01T09:00:00',
        completedDates: [today],
      });
      const ruled = task({
        id: 'ruled',
        startTime: '2026-03-01T09:00:00',
        recurrenceRule: {
          version: 1,
          dtstart: '2026-03-01T09:00:00',
          rules: [{ frequency: 'daily', interval: 1 }],
        },
        completedDates: [today],
      });
      expect(nextDueOccurrence(legacy, now)?.id).toBe('daily::2026-03-11');
      expect(nextDueOccurrence(ruled, now)?.id).toBe('ruled::2026-03-11');
      // Not done today: today's occurrence is still the one shown, even past its start.
      expect(nextDueOccurrence({ ...legacy, completedDates: [] }, now)?.id).toBe('daily::2026-03-10');
    });

    it('leaves out a series whose every remaining day is cancelled', () => {
      const now = at(2026, 3, 10, 12);
      const exceptions = Object.fromEntries(
        ['2026-03-10', '2026-03-11', '2026-03-12'].map((day) => [day, { cancelled: true }]),
      );
      const series = task({
        id: 'ending',
        startTime: '2026-03-01T09:00:00',
        recurrenceRule: {
          version: 1,
          dtstart: '2026-03-01T09:00:00',
          rules: [{ frequency: 'daily', interval: 1, until: '2026-03-12' }],
        },
        recurrenceState: { exceptions, revisions: [] },
      });
      expect(nextDueOccurrence(series, now)).toBeNull();
      expect(allOpenEntries([series], now)).toEqual([]);
    });

    it('shows the occurrence whose deadline is today when a series is timed by its deadline', () => {
      const series = task({
        id: 'report',
        taskCategory: 'list',
        recurrenceFrequency: 'daily',
        startTime: '2026-03-01T09:00:00',
        deadline: '2026-03-03T17:00:00',
        structure: { items: [{ id: 'i', title: 'draft', isCompleted: false, source: 'input' }] },
      });
      const projection = nextDueOccurrence(series, at(2026, 3, 10, 12));
      expect(projection?.id).toBe('report::2026-03-08');
      expect(projection?.deadline).toBe('2026-03-10T17:00:00');
      const [entry] = allOpenEntries([series], at(2026, 3, 10, 12));
      expect(entry).toMatchObject({ date: '2026-03-08', displayDate: '2026-03-10' });
      expect(entry.timing?.kind).toBe('deadline');
    });

    it('finds a yearly 29 February series up to four years ahead', () => {
      const leap = task({
        id: 'leap',
        recurrenceFrequency: 'yearly',
        yearlyMonth: 2,
        yearlyDay: 29,
        startTime: '2024-02-29',
      });
      expect(nextOccurrenceFrom(leap, '2024-03-01')).toBe('2028-02-29');
    });

    it('opens one day of a series in the editor under the series id', () => {
      const series = task({ id: 's', recurrenceFrequency: 'daily', startTime: '2026-03-01T09:00:00' });
      const edited = editorTaskFor(series, '2026-03-05');
      expect(edited.id).toBe('s');
      expect(edited.startTime).toBe('2026-03-05T09:00:00');
      expect(editorTaskFor(series)).toBe(series);
    });
  },
  zones,
);

describeInTimeZones(
  'grouping of "All to-dos"',
  () => {
    it('groups, keeps its counts through a search, and sorts', () => {
      const now = at(2026, 3, 10, 12);
      const tasks = [
        task({ id: 'late', title: 'Pay rent', taskCategory: 'list', deadline: '2026-03-08T12:00:00' }),
        task({ id: 'today', title: 'Call mum', startTime: '2026-03-10T18:00:00' }),
        task({ id: 'soon', title: 'Dentist', startTime: '2026-03-15T09:00:00', location: 'Main St' }),
        task({ id: 'later', title: 'Passport', startTime: '2026-04-15T09:00:00' }),
        task({ id: 'none', title: 'Read a book' }),
        task({ id: 'done', title: 'Done', startTime: '2026-03-10T08:00:00', isCompleted: true }),
        task({ id: 'goal', title: 'Goal', structure: { goal: { target: 'Run' } } }),
        task({ id: 'gone', title: 'Gone', archivedAt: '2026-03-01T00:00:00.000Z' }),
      ];
      const all = groupOpenItems(tasks, now);
      expect(all.groups.map((g) => [g.key, g.entries.map((e) => e.task.id)])).toEqual([
        ['overdue', ['late']],
        ['today', ['today']],
        ['next7Days', ['soon']],
        ['later', ['later']],
        ['undated', ['none']],
      ]);
      expect([all.totalCount, all.soonCount, all.overdueCount]).toEqual([5, 2, 1]);

      const searched = groupOpenItems(tasks, now, { query: '  MAIN st ', locale: 'en' });
      expect(searched.groups.map((g) => g.key)).toEqual(['next7Days']);
      expect([searched.totalCount, searched.soonCount, searched.overdueCount]).toEqual([5, 2, 1]);

      const filtered = groupOpenItems(tasks, now, { categoryMatches: () => false });
      expect(filtered.groups).toEqual([]);
    });

    it('sorts by creation time newest first, and equal titles by id', () => {
      const now = at(2026, 3, 10, 12);
      const tasks = [
        createTask({ id: 'b', title: 'Same' }, Date.UTC(2026, 0, 1)),
        createTask({ id: 'a', title: 'Same' }, Date.UTC(2026, 0, 1)),
        createTask({ id: 'new', title: 'Zebra' }, Date.UTC(2026, 1, 1)),
      ];
      const created = groupOpenItems(tasks, now, { sort: 'createdAt' });
      expect(created.groups[0].entries.map((e) => e.task.id)).toEqual(['new', 'a', 'b']);
      const named = groupOpenItems(tasks, now, { sort: 'name' });
      expect(named.groups[0].entries.map((e) => e.task.id)).toEqual(['a', 'b', 'new']);
    });
  },
  zones,
);

describe('groups of the other views', () => {
  const entry = (fields: Partial<Task>, extra: Partial<TaskListEntry> = {}): TaskListEntry => ({
    task: task(fields),
    ...extra,
  });

  it('on the today page splits overdue, done and today, and a lone group loses its label', () => {
    const overdue = entry({ id: 'o', startTime: '2026-03-08T09:00:00' });
    const done = entry({
      id: 'd',
      startTime: '2026-03-10T09:00:00',
      isCompleted: true,
      completedDates: ['2026-03-10'],
    });
    const open = entry({ id: 'p', startTime: '2026-03-10T11:00:00' });
    const groups = groupTaskList([overdue, done, open], 'today', 'today', false, '2026-03-10', 'en', copy);
    expect(groups.map((g) => [g.key, g.label, g.tone])).toEqual([
      ['overdue', 'Overdue', 'overdue'],
      ['done', 'Completed', 'done'],
      ['today', 'Today', undefined],
    ]);
    expect(groupTaskList([done], 'today', 'today', false, '2026-03-10', 'en', copy)).toEqual([
      { key: 'done', entries: [done] },
    ]);
    expect(groupTaskList([overdue], 'today', 'today', false, '2026-03-10', 'en', copy)).toEqual([
      { key: 'overdue', tone: 'overdue', entries: [overdue] },
    ]);
    expect(groupTaskList([overdue, open], 'today', 'today', true, '2026-03-10', 'en', copy)).toEqual([
      { key: 'all', entries: [overdue, open] },
    ]);
  });

  it('runs history days newest first and upcoming days oldest first, the undated group last', () => {
    const entries = [
      entry({ id: 'n' }),
      entry({ id: 'a' }, { displayDate: '2026-03-09' }),
      entry({ id: 'b' }, { date: '2026-03-11' }),
      entry({ id: 'c', startTime: '2026-03-10T09:00:00' }),
    ];
    const history = groupTaskList(entries, 'history', 'all', false, '2026-03-10', 'en', copy);
    expect(history.map((g) => [g.key, g.label, g.datedLabel])).toEqual([
      ['2026-03-11', 'Tomorrow', true],
      ['2026-03-10', 'Today', true],
      ['2026-03-09', 'Yesterday', true],
      ['none', 'No date', undefined],
    ]);
    const upcoming = groupTaskList(entries, 'today', 'upcoming', false, '2026-03-10', 'en', copy);
    expect(upcoming.map((g) => g.key)).toEqual(['2026-03-09', '2026-03-10', '2026-03-11', 'none']);
  });

  it('writes other days as a long date, with the year only when it differs', () => {
    expect(groupDayLabel('2026-03-20', '2026-03-10', 'en-US', copy)).toBe('Fri, March 20');
    expect(groupDayLabel('2027-01-02', '2026-03-10', 'en-US', copy)).toBe('Sat, January 2, 2027');
  });
});
