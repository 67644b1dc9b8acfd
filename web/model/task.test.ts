import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  createTask,
  normalizeTask,
  repairedTaskCopy,
  taskEditableFields,
  validateTask,
  type Task,
} from './task';
import { validateTaskBefore } from '../testing/taskCheckBefore';
import { describeInTimeZones } from '../testing/timeZones';

const valid = (overrides: Partial<Task> = {}): Task =>
  createTask(
    { id: 't1', title: 'Write report', createdAt: '2025-01-01T00:00:00.000Z', ...overrides },
    Date.now(),
  );

const codeOf = (value: unknown): string | undefined => {
  try {
    validateTask(value);
    return undefined;
  } catch (error) {
    return (error as Error).message;
  }
};

const rule = {
  version: 1,
  dtstart: '2025-01-06',
  allDay: true,
  rules: [{ frequency: 'weekly', interval: 1 }],
};
const goodSnapshot = {
  title: 'Day',
  note: '',
  category: '',
  priority: 50,
  estimatedMinutes: 25,
  taskType: 'schedule',
};

describe('validateTask', () => {
  it('gives the same record back when valid', () => {
    const task = valid({ startTime: '2025-03-01T10:00', endTime: '2025-03-01' });
    expect(validateTask(task)).toBe(task);
    expect(taskEditableFields).toHaveLength(29);
  });

  it.each<[string, unknown, string]>([
    ['a bare createTask', createTask({}, Date.now()), 'invalid-task'],
    ['a list', [], 'invalid-task'],
    ['a blank-padded title over 500', { title: `${' '.repeat(500)}x` }, 'invalid-task'],
    ['10,081 minutes', { estimatedMinutes: 10_081 }, 'invalid-task'],
    ['a bad completed day', { completedDates: ['2025-02-30'] }, 'invalid-task'],
    ['a null deadline', { deadline: null }, 'invalid-date'],
    ['a habit of 0 days', { habitDurationDays: 0 }, 'invalid-habit'],
    [
      'an end day before the start',
      { startTime: '2025-03-01T10:00', endTime: '2025-02-28' },
      'invalid-range',
    ],
    [
      'a timed end before the start',
      { scheduledStart: '2025-03-01T10:00', scheduledEnd: '2025-03-01T09:00' },
      'invalid-range',
    ],
    ['an unknown frequency', { recurrenceFrequency: 'hourly' }, 'invalid-recurrence'],
    ['weekly without days', { recurrenceFrequency: 'weekly', recurringDays: [] }, 'invalid-recurrence'],
    ['monthly without a day', { recurrenceFrequency: 'monthly' }, 'invalid-recurrence'],
    [
      'yearly on 30 February',
      { recurrenceFrequency: 'yearly', yearlyMonth: 2, yearlyDay: 30 },
      'invalid-recurrence',
    ],
    ['a lead of 1.5 minutes', { notificationLeadMinutes: 1.5 }, 'invalid-reminder'],
    ['a text all-day flag', { calendarAllDay: 'yes' }, 'invalid-calendar'],
    ['a rule without parts', { recurrenceRule: { ...rule, rules: [] } }, 'invalid-recurrence'],
    [
      'reversed repeat bounds',
      { recurrenceStartDate: '2025-02-01', recurrenceEndDate: '2025-01-01' },
      'invalid-range',
    ],
    ['a bad goal date', { structure: { goal: { target: 'x', targetDate: '2025-02-30' } } }, 'invalid-date'],
    ['a null structure', { structure: null }, 'invalid-structure'],
    ['an alarm without flag', { structure: { alarm: {} } }, 'invalid-alarm'],
    [
      'a checklist item without source',
      { structure: { items: [{ id: 'a', title: 'x', isCompleted: false }] } },
      'invalid-checklist',
    ],
    ['a goal progress of 101', { structure: { goal: { target: 'x', progress: 101 } } }, 'invalid-goal'],
    [
      'a bad goal history',
      { structure: { goal: { target: 'x', progressHistory: [{ id: '' }] } } },
      'invalid-goal-history',
    ],
    [
      'a weekly target of 0',
      { structure: { periodTarget: { period: 'week', count: 0 } } },
      'invalid-period-target',
    ],
    [
      '19 attachments',
      { attachments: Array.from({ length: 19 }, (_, i) => attachment(`a${i}`)) },
      'invalid-attachments',
    ],
    [
      'a fractional byte size',
      { attachments: [{ ...attachment('a'), byteSize: 1.5 }] },
      'invalid-attachments',
    ],
    [
      'a snapshot carrying a state',
      {
        recurrenceFrequency: 'daily',
        recurrenceState: {
          exceptions: {
            '2025-01-02': { task: { ...goodSnapshot, recurrenceState: { exceptions: {}, revisions: [] } } },
          },
          revisions: [],
        },
      },
      'invalid-recurrence-state',
    ],
    [
      'an exception on 30 February',
      { recurrenceFrequency: 'daily', recurrenceState: { exceptions: { '2025-02-30': {} }, revisions: [] } },
      'invalid-recurrence-state',
    ],
    [
      'an empty snapshot that does not stop',
      {
        recurrenceFrequency: 'daily',
        recurrenceState: { exceptions: {}, revisions: [{ from: '2025-01-02', task: {} }] },
      },
      'invalid-recurrence-snapshot',
    ],
    [
      'a snapshot with a blank title',
      {
        recurrenceFrequency: 'daily',
        recurrenceState: {
          exceptions: { '2025-01-02': { task: { ...goodSnapshot, title: ' ' } } },
          revisions: [],
        },
      },
      'invalid-task',
    ],
    [
      'a note beyond the size limit',
      { note: 'x'.repeat(50_000), location: 'y'.repeat(160_000) },
      'task-too-large',
    ],
  ])('refuses %s', (_name, override, code) => {
    const value = Array.isArray(override) ? override : { ...valid(), ...(override as object) };
    expect(codeOf(value)).toBe(code);
  });

  it.each<[string, Partial<Task> | Record<string, unknown>]>([
    ['10,080 minutes', { estimatedMinutes: 10_080 }],
    ['an end equal to the start', { startTime: '2025-03-01T10:00', endTime: '2025-03-01T10:00' }],
    [
      'weekly days given by a rule',
      { recurrenceFrequency: 'weekly', recurringDays: [], recurrenceRule: rule },
    ],
    ['yearly on 29 February', { recurrenceFrequency: 'yearly', yearlyMonth: 2, yearlyDay: 29 }],
    ['an empty or null frequency', { recurrenceFrequency: null }],
    [
      'a stopped revision without snapshot',
      {
        recurrenceFrequency: 'daily',
        recurrenceState: { exceptions: {}, revisions: [{ from: '2025-01-02', task: {}, stopped: true }] },
      },
    ],
    [
      'an attachment path of 1,200 characters',
      { attachments: [{ ...attachment('a'), relativePath: `desktop/${'p'.repeat(1_192)}` }] },
    ],
    ['the id "__proto__"', { id: '__proto__' }],
  ])('accepts %s', (_name, override) => {
    expect(codeOf({ ...valid(), ...override })).toBeUndefined();
  });
});

function attachment(id: string) {
  return {
    id,
    kind: 'photo',
    relativePath: `desktop/guest/t1/${id}`,
    fileName: 'photo.jpg',
    mimeType: 'image/jpeg',
    byteSize: 10,
    createdAt: '2025-01-01T00:00:00.000Z',
  };
}

describe('the size limit of a task', () => {
  // The limit is on the JSON text, escapes included: 200,000 characters pass, one more does not.
  const sized = (unit: string, width: number, extra: number) => {
    const base = JSON.stringify(valid({ location: '' } as Partial<Task>)).length;
    const room = 200_000 - base + extra;
    const location = unit.repeat(Math.floor(room / width)) + 'y'.repeat(room % width);
    return valid({ location } as Partial<Task>);
  };
  it.each<[string, string, number]>([
    ['plain characters', 'y', 1],
    ['quotes, written with a backslash', '"', 2],
    ['control characters, written as \\u escapes', '\u0001', 6],
    ['characters beyond ASCII, written as they are', 'é', 1],
  ])('counts %s', (_name, unit, width) => {
    expect(JSON.stringify(sized(unit, width, 0)).length).toBe(200_000);
    expect(codeOf(sized(unit, width, 0))).toBeUndefined();
    expect(codeOf(sized(unit, width, 1))).toBe('task-too-large');
  });

  it('counts a long list of short values', () => {
    const list = valid({ completedDates: Array.from({ length: 20_000 }, () => '2025-01-01') });
    expect(codeOf(list)).toBe('task-too-large');
    const short = valid({ completedDates: Array.from({ length: 100 }, () => '2025-01-01') });
    expect(codeOf(short)).toBeUndefined();
  });
});

describe('normalizeTask', () => {
  it('repairs what storage may have damaged and validates the rest', () => {
    const task = normalizeTask(
      {
        ...valid(),
        taskType: 'alarm',
        taskCategory: 'reminder',
        estimatedMinutes: 10_081,
        priority: -3,
        createdAt: '2025-01-01T00:00:00.123456Z',
        completedDates: ['2025-01-02T03:04:05.999999Z'],
        unknownField: { kept: true },
      },
      Date.now(),
    );
    expect(task).toMatchObject({
      taskType: 'reminder',
      estimatedMinutes: 10_080,
      priority: 0,
      createdAt: '2025-01-01T00:00:00.123Z',
      completedDates: ['2025-01-02T03:04:05.999Z'],
      unknownField: { kept: true },
    });
  });

  it.each([
    'createdAt',
    'updatedAt',
    'archivedAt',
    'deadline',
    'startTime',
    'endTime',
    'scheduledStart',
    'scheduledEnd',
    'reminderAt',
    'recurrenceStartDate',
    'recurrenceEndDate',
  ])('cuts the fraction of %s to milliseconds', (field) => {
    const stored = { ...valid(), [field]: '2025-01-02T03:04:05.123456Z' };
    expect(normalizeTask(stored, Date.now())?.[field]).toBe('2025-01-02T03:04:05.123Z');
  });

  it('gives null for non-objects and unrepairable tasks', () => {
    expect(normalizeTask(null, Date.now())).toBeNull();
    expect(normalizeTask('task', Date.now())).toBeNull();
    expect(normalizeTask({ ...valid(), title: '' }, Date.now())).toBeNull();
  });

  it('sanitises goal histories, including those in snapshots', () => {
    const entry = (id: string, recordedAt: string) => ({
      id,
      recordedAt,
      before: {},
      after: { percent: 10 },
    });
    const history = [
      entry('b', '2025-01-02T00:00:00.000Z'),
      entry('a', '2025-01-01T00:00:00.000Z'),
      entry('b', '2025-01-03T00:00:00.000Z'),
      { id: 'bad' },
    ];
    const task = normalizeTask(
      {
        ...valid({ recurrenceFrequency: 'daily' }),
        structure: { goal: { target: 'Run', progressHistory: history } },
        recurrenceState: {
          exceptions: {
            '2025-01-05': {
              task: { ...goodSnapshot, structure: { goal: { target: 'Run', progressHistory: history } } },
            },
          },
          revisions: [],
        },
      },
      Date.now(),
    );
    const ids = (list: unknown) => (list as { id: string }[]).map((e) => e.id);
    expect(ids(task?.structure?.goal?.progressHistory)).toEqual(['a', 'b']);
    const snapshot = task?.recurrenceState?.exceptions['2025-01-05'].task;
    expect(ids(snapshot?.structure?.goal?.progressHistory)).toEqual(['a', 'b']);
  });

  it('fills an empty stopped snapshot with the task fields and moves updatedAt forward', () => {
    const future = '2999-01-01T00:00:00.000Z';
    const stored = {
      ...valid({ recurrenceFrequency: 'daily', location: 'Home', updatedAt: future }),
      recurrenceState: { exceptions: {}, revisions: [{ from: '2025-02-01', task: {}, stopped: true }] },
    };
    const task = normalizeTask(stored, Date.now());
    expect(task?.recurrenceState?.revisions[0].task).toMatchObject({
      title: 'Write report',
      location: 'Home',
      recurrenceFrequency: 'daily',
    });
    expect(task?.updatedAt).toBe('2999-01-01T00:00:00.001Z');
    expect(stored.recurrenceState.revisions[0].task).toEqual({});
  });
});

describe('normalizeTask without a copy', () => {
  // Per field: values that pass as they are, and values that need a repair or fail. A record takes
  // mostly the first kind, so that every repair and refusal is met alone as well as in company.
  const fieldValues: Record<string, [unknown[], unknown[]]> = {
    id: [
      ['t1', 'x'],
      ['', 'x'.repeat(129), 7],
    ],
    title: [['Write'], [' ', 'x'.repeat(501), null]],
    note: [[''], ['n'.repeat(50_001)]],
    category: [['', 'Work'], [3]],
    priority: [
      [50, 100, Number.NaN],
      [101, -1, '5'],
    ],
    estimatedMinutes: [
      [25, 10_080],
      [10_081, -5, Infinity],
    ],
    taskType: [
      ['schedule', 'reminder'],
      ['alarm', undefined],
    ],
    taskCategory: [[undefined, 'habit'], ['reminder']],
    isCompleted: [[false], ['no']],
    completedDates: [
      [[], ['2025-01-02']],
      [['2025-01-02T03:04:05.999999Z'], ['nope'], 'x'],
    ],
    createdAt: [['2025-01-01T00:00:00.000Z'], ['2025-01-01T00:00:00.123456Z', 'never']],
    updatedAt: [
      [undefined, '2025-01-02T00:00:00.000Z'],
      ['2025-01-02T00:00:00.1234Z', null],
    ],
    startTime: [
      [undefined, '2025-03-01T10:00'],
      ['2025-03-01T10:00:00.123456+08:00', '2025-03-01T10:00:00.1+08:00', '2025-03-01T10:00:00.12', 'soon'],
    ],
    deadline: [
      [undefined, '2025-03-02'],
      ['2025-03-02T10:00:00.1234', '2025-03-02T10:00:00.123+0800'],
    ],
    archivedAt: [
      [undefined, '2025-01-02T00:00:00.000Z'],
      ['2025-01-02T00:00:00.12345Z', 'x T10:00:00.12345', 7],
    ],
    endTime: [[undefined, '2025-03-01'], ['2025-02-28']],
    recurrenceFrequency: [
      [undefined, '', 'daily'],
      ['weekly', 'hourly'],
    ],
    recurringDays: [
      [undefined, [1, 3]],
      [[7], []],
    ],
    notificationLeadMinutes: [[undefined, 5], [5.5]],
    habitDurationDays: [[undefined, 30], [0]],
    structure: [
      [undefined, { items: [] }],
      [null, { goal: { target: 'Run', progressHistory: [{ id: 'bad' }] } }],
    ],
    recurrenceState: [
      [undefined],
      [
        { exceptions: {}, revisions: [] },
        { exceptions: { '2025-02-30': {} }, revisions: [] },
        {
          exceptions: { '2025-03-01': { cancelled: true }, '2025-03-02': { task: goodSnapshot } },
          revisions: [{ from: '2025-04-01', task: goodSnapshot }],
        },
        { exceptions: {}, revisions: [{ from: '2025-04-01', task: {}, stopped: true }] },
        {
          exceptions: {},
          revisions: [{ from: '2025-04-01', task: { ...goodSnapshot, title: 'x' }, stopped: true }],
        },
        {
          exceptions: {},
          revisions: [
            {
              from: '2025-04-01',
              task: { ...goodSnapshot, structure: { goal: { target: 'x', progressHistory: [] } } },
            },
          ],
        },
        {
          exceptions: {
            '2025-03-02': {
              task: {
                ...goodSnapshot,
                structure: { goal: { target: 'x', progressHistory: [{ id: 'bad' }] } },
              },
            },
          },
          revisions: [],
        },
      ],
    ],
    unknownField: [[undefined, { kept: true }], []],
  };
  const record = fc
    .record(
      Object.fromEntries(
        Object.entries(fieldValues).map(([key, [good, other]]) => [
          key,
          other.length === 0
            ? fc.constantFrom(...good)
            : fc.oneof(
                { arbitrary: fc.constantFrom(...good), weight: 12 },
                { arbitrary: fc.constantFrom(...other), weight: 1 },
              ),
        ]),
      ),
    )
    .map((fields) => Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined)));

  it('answers what the repaired copy answers, for any record', () => {
    const now = Date.UTC(2025, 5, 1);
    fc.assert(
      fc.property(record, (stored) => {
        const before = structuredClone(stored);
        const expected = repairedTaskCopy(structuredClone(stored), now);
        expect(normalizeTask(stored, now)).toEqual(expected);
        // And again, once the record may be remembered.
        expect(normalizeTask(stored, now)).toEqual(expected);
        expect(stored).toEqual(before);
      }),
      { numRuns: 2_000 },
    );
  });

  it('answers what the repaired copy answers for every repetition state, on an otherwise valid task', () => {
    const now = Date.UTC(2025, 5, 1);
    for (const state of fieldValues.recurrenceState[1]) {
      const stored = { ...valid({ recurrenceFrequency: 'daily' }), recurrenceState: structuredClone(state) };
      expect(normalizeTask(structuredClone(stored), now), JSON.stringify(state)).toEqual(
        repairedTaskCopy(structuredClone(stored), now),
      );
    }
  });

  it('answers a record that needs no repair itself, checked each time: an equal record with one field broken is refused', () => {
    const stored = { ...valid() };
    expect(normalizeTask(stored, 0)).toBe(stored);
    expect(normalizeTask(stored, 0)).toBe(stored);
    expect(normalizeTask({ ...stored, title: ' ' }, 0)).toBeNull();
    const repaired = normalizeTask({ ...stored, priority: 101 }, 0);
    expect(repaired?.priority).toBe(100);
    expect(normalizeTask(repaired, 0)).toBe(repaired);
  });
});

describeInTimeZones(
  'the task check against the check it replaced',
  () => {
    // Rich valid tasks; each run changes one to three places of one of them to a value from the
    // pool: every wrong type, dates a day, an hour or a minute off and in a clock change, edges
    // of every range, unknown fields, and a field taken away.
    const bases = (): Record<string, unknown>[] => [
      {
        ...valid({ startTime: '2025-03-09T01:00', endTime: '2025-03-09T03:30', deadline: '2025-03-10' }),
        completedDates: ['2025-03-01', '2025-03-02T10:00:00.000Z'],
        habitMetric: 'pages',
        habitDurationDays: 30,
        notificationLeadMinutes: 10,
        notificationNotifyAtEnd: true,
        calendarAllDay: false,
        recurrenceFrequency: 'weekly',
        recurringDays: [1, 3],
        recurrenceStartDate: '2025-03-01',
        recurrenceEndDate: '2025-06-01',
        recurrenceRule: {
          version: 1,
          dtstart: '2025-03-09T01:00:00',
          rules: [
            { frequency: 'weekly', interval: 1, byWeekday: [{ day: 1 }, { day: 3 }], until: '2025-06-01' },
          ],
        },
        structure: {
          alarm: { enabled: true },
          items: [{ id: 'a', title: 'Step', isCompleted: false, source: 'input' }],
          goal: { target: 'Read', targetValue: 10, currentValue: 2, progress: 20, targetDate: '2025-06-01' },
          periodTarget: {
            period: 'week',
            count: 3,
            completions: [{ id: 'c', completedAt: '2025-03-03T10:00:00.000Z' }],
          },
        },
        attachments: [attachment('a')],
        recurrenceState: {
          exceptions: { '2025-03-10': { cancelled: true }, '2025-03-12': { task: { ...goodSnapshot } } },
          revisions: [
            { from: '2025-04-01', task: { ...goodSnapshot, title: 'Later' } },
            { from: '2025-05-01', task: {}, stopped: true },
          ],
        },
      },
      {
        ...valid({
          scheduledStart: '2025-11-02T01:30',
          scheduledEnd: '2025-11-02',
          reminderAt: '2025-11-01T09:00Z',
        }),
        recurrenceFrequency: 'yearly',
        yearlyMonth: 2,
        yearlyDay: 29,
      },
      valid({
        recurrenceFrequency: 'monthly',
        monthlyDay: 31,
        startTime: '2025-01-31',
        endTime: '2025-01-31',
      }),
    ];
    const dates = [
      '2025-03-09',
      '2025-03-08',
      '2025-03-10',
      '2025-03-09T02:30',
      '2025-03-09T03:10',
      '2025-03-09T00:59',
      '2025-11-02T01:10',
      '2025-11-01',
      '2025-02-29',
      '2024-02-29',
      '2025-03-09T24:00',
      '2025-03-09T03:30:00.000Z',
      '2025-03-09T03:30:00.1234',
      '2025-03-09T03:30+08:00',
      '2025-03-09T03:30+0800',
      '0999-03-09T10:00',
      '0999-03-09',
      '9999-12-31T23:59',
      '1994-12-31',
      ' 2025-03-09',
      'soon',
      '',
    ];
    const wrongTypes = [undefined, null, 0, -1, 1.5, Number.NaN, 'x', '', true, false, [], {}, [1], { a: 1 }];
    const edges = [
      -1,
      0,
      1,
      6,
      7,
      12,
      13,
      28,
      29,
      30,
      31,
      32,
      53,
      54,
      100,
      101,
      128,
      129,
      500,
      501,
      999,
      1000,
      10_000,
      10_080,
      10_081,
      36_500,
      36_501,
      100_000,
      100_001,
      'x'.repeat(129),
      'x'.repeat(501),
      ' ',
      'daily',
      'weekly',
      'monthly',
      'yearly',
      'hourly',
      'once',
      'schedule',
      'reminder',
      'alarm',
      'photo',
      'voice',
      'week',
      'input',
      'suggestion',
      'workday',
    ];
    const pool = [...wrongTypes, ...dates, ...edges];
    const paths: (string | number)[][] = [
      ...[
        'id',
        'title',
        'note',
        'category',
        'priority',
        'estimatedMinutes',
        'taskType',
        'isCompleted',
        'completedDates',
        'createdAt',
        'updatedAt',
        'startTime',
        'endTime',
        'scheduledStart',
        'scheduledEnd',
        'deadline',
        'reminderAt',
        'recurrenceStartDate',
        'recurrenceEndDate',
        'habitDurationDays',
        'habitMetric',
        'recurrenceFrequency',
        'recurringDays',
        'monthlyDay',
        'yearlyMonth',
        'yearlyDay',
        'notificationLeadMinutes',
        'notificationNotifyAtEnd',
        'calendarAllDay',
        'recurrenceRule',
        'structure',
        'attachments',
        'recurrenceState',
        'unknownField',
      ].map((field) => [field]),
      ['completedDates', 0],
      ['recurringDays', 1],
      ['recurrenceRule', 'dtstart'],
      ['recurrenceRule', 'rules', 0, 'interval'],
      ['recurrenceRule', 'rules', 0, 'until'],
      ['recurrenceRule', 'rules', 0, 'byWeekday', 0, 'day'],
      ['structure', 'alarm', 'enabled'],
      ['structure', 'items', 0, 'title'],
      ['structure', 'items', 0, 'source'],
      ['structure', 'goal', 'target'],
      ['structure', 'goal', 'progress'],
      ['structure', 'goal', 'targetValue'],
      ['structure', 'goal', 'targetDate'],
      ['structure', 'goal', 'progressHistory'],
      ['structure', 'periodTarget', 'count'],
      ['structure', 'periodTarget', 'completions', 0, 'completedAt'],
      ['attachments', 0, 'byteSize'],
      ['attachments', 0, 'kind'],
      ['attachments', 0, 'createdAt'],
      ['attachments', 0, 'durationMs'],
      ['recurrenceState', 'exceptions'],
      ['recurrenceState', 'exceptions', '2025-03-10', 'cancelled'],
      ['recurrenceState', 'exceptions', '2025-02-30'],
      ['recurrenceState', 'exceptions', '2025-03-12', 'task', 'title'],
      ['recurrenceState', 'exceptions', '2025-03-12', 'task', 'priority'],
      ['recurrenceState', 'exceptions', '2025-03-12', 'task', 'startTime'],
      ['recurrenceState', 'revisions', 0, 'from'],
      ['recurrenceState', 'revisions', 0, 'task', 'taskType'],
      ['recurrenceState', 'revisions', 1, 'stopped'],
      ['recurrenceState', 'revisions', 1, 'task'],
    ];
    const setAt = (record: Record<string, unknown>, path: (string | number)[], value: unknown) => {
      let target: unknown = record;
      for (const key of path.slice(0, -1)) {
        if (!isObjectLike(target)) return;
        target = (target as Record<string | number, unknown>)[key];
      }
      if (!isObjectLike(target)) return;
      const last = path[path.length - 1];
      if (value === undefined) delete (target as Record<string | number, unknown>)[last];
      else (target as Record<string | number, unknown>)[last] = value;
    };
    const isObjectLike = (value: unknown) => typeof value === 'object' && value !== null;
    const referenceCodeOf = (value: unknown): string | undefined => {
      try {
        validateTaskBefore(value);
        return undefined;
      } catch (error) {
        return (error as Error).message;
      }
    };
    const mutated = fc
      .tuple(
        fc.nat({ max: 2 }),
        fc.array(fc.tuple(fc.constantFrom(...paths), fc.constantFrom(...pool)), {
          minLength: 1,
          maxLength: 3,
        }),
      )
      .map(([base, changes]) => {
        const record = structuredClone(bases()[base]);
        for (const [path, value] of changes) setAt(record, path, structuredClone(value));
        return record;
      });

    it('accepts the unchanged tasks', () => {
      for (const base of bases()) {
        expect(codeOf(base)).toBeUndefined();
        expect(referenceCodeOf(base)).toBeUndefined();
      }
    });

    it('refuses exactly what it refused, with the same code, over random changes', () => {
      const codes = new Set<string | undefined>();
      fc.assert(
        fc.property(mutated, (record) => {
          const expected = referenceCodeOf(record);
          codes.add(expected);
          expect(codeOf(record)).toBe(expected);
        }),
        { numRuns: 6_000 },
      );
      // The pool reaches every code the check has, and acceptance too.
      expect([...codes].sort()).toEqual(
        [
          undefined,
          'invalid-alarm',
          'invalid-attachments',
          'invalid-calendar',
          'invalid-checklist',
          'invalid-date',
          'invalid-goal',
          'invalid-goal-history',
          'invalid-habit',
          'invalid-period-target',
          'invalid-range',
          'invalid-recurrence',
          'invalid-recurrence-snapshot',
          'invalid-recurrence-state',
          'invalid-reminder',
          'invalid-structure',
          'invalid-task',
        ].sort(),
      );
    });
  },
  ['UTC', 'America/New_York'],
);
