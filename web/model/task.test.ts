import { describe, expect, it } from 'vitest';
import { createTask, normalizeTask, taskEditableFields, validateTask, type Task } from './task';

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
