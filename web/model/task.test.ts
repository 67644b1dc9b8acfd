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
      ['2025-03-01T10:00:00.123456+08:00', 'soon'],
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

  it('remembers a checked record by identity only: an equal record with one field broken is refused', () => {
    const stored = { ...valid() };
    expect(normalizeTask(stored, 0)).toBe(stored);
    expect(normalizeTask(stored, 0)).toBe(stored);
    expect(normalizeTask({ ...stored, title: ' ' }, 0)).toBeNull();
    const repaired = normalizeTask({ ...stored, priority: 101 }, 0);
    expect(repaired?.priority).toBe(100);
    expect(normalizeTask(repaired, 0)).toBe(repaired);
  });
});
