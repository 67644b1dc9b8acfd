import { describe, expect, it } from 'vitest';
import { createTask, type Task } from '../../model/task';
import { describeInTimeZones } from '../../testing/timeZones';
import { taskFromPulledRow, taskRowForUpload, DATE_ONLY_MARKER, type TaskRow } from './taskRows';
import { taskRowFingerprint } from './timestamps';

const USER = '0f8fad5b-d9cb-469f-a165-70867728950e';
const T0 = Date.parse('2026-03-01T08:00:00.000Z');

function make(fields: Partial<Task>): Task {
  return createTask({ id: 'task-1', title: 'Title', ...fields }, T0);
}

/** What the backend stores: the row's JSON, read back. */
const stored = (row: TaskRow): TaskRow => JSON.parse(JSON.stringify(row)) as TaskRow;

function withZone<T>(zone: string, body: () => T): T {
  const previous = process.env.TZ;
  process.env.TZ = zone;
  try {
    return body();
  } finally {
    process.env.TZ = previous;
  }
}

describeInTimeZones('a task survives the trip through a row', () => {
  it('keeps times, repetition and the row defaults', () => {
    const task = make({
      startTime: '2026-03-01T09:30',
      endTime: '2026-03-01T10:45:30.250',
      reminderAt: '2026-03-01T09:15',
      recurrenceFrequency: 'weekly',
      recurringDays: [1, 3],
      recurrenceStartDate: '2026-03-01',
      recurrenceEndDate: '2026-06-30',
      priority: 70.6,
      estimatedMinutes: 44.4,
      location: 'Library',
      template: 'class',
      taskCategory: 'recurring',
    });
    const row = taskRowForUpload(task, USER, T0);
    expect(row).toMatchObject({ priority: 71, estimated_minutes: 44, user_id: USER, deleted_at: null });
    const back = taskFromPulledRow(stored(row));
    expect(back).toMatchObject({
      startTime: '2026-03-01T09:30:00.000',
      endTime: '2026-03-01T10:45:30.250',
      reminderAt: '2026-03-01T09:15:00.000',
      recurrenceFrequency: 'weekly',
      recurringDays: [1, 3],
      recurrenceStartDate: '2026-03-01',
      recurrenceEndDate: '2026-06-30',
      location: 'Library',
      template: 'class',
      taskCategory: 'recurring',
    });
    expect(back.deadline).toBeUndefined();
  });

  it('an all-day day stays its day, and a midnight deadline reads as a day unless it is fixed', () => {
    const allDay = taskFromPulledRow(
      stored(taskRowForUpload(make({ calendarAllDay: true, startTime: '2026-03-01' }), USER)),
    );
    expect(allDay.startTime).toBe('2026-03-01');
    const due = taskFromPulledRow(
      stored(
        taskRowForUpload(make({ taskType: 'once', taskCategory: 'other', deadline: '2026-03-04' }), USER),
      ),
    );
    expect(due.deadline).toBe('2026-03-04');
    const fixed = make({
      taskCategory: 'other',
      deadline: '2026-03-04T00:00',
      structure: { fixedDeadlineAt: '2026-03-04T00:00' },
    });
    const fixedBack = taskFromPulledRow(stored(taskRowForUpload(fixed, USER)));
    expect(fixedBack.deadline).toBe('2026-03-04T00:00:00.000');
    expect(fixedBack.structure?.fixedDeadlineAt).toBe('2026-03-04T00:00:00.000');
  });
});

describe('the date-only marker across zones', () => {
  const uploadedInTaipei = () =>
    withZone('Asia/Taipei', () =>
      stored(
        taskRowForUpload(
          make({ calendarAllDay: true, startTime: '2026-03-01', endTime: '2026-03-02' }),
          USER,
        ),
      ),
    );

  it.each<[string, (row: TaskRow) => TaskRow, string]>([
    ['a sound marker gives the day', (row) => row, '2026-03-01'],
    [
      'a marker timestamp without zone is ignored',
      (row) => marked(row, { timestamp: '2026-02-28T16:00:00.000' }),
      '2026-02-28T11:00:00.000',
    ],
    [
      'the column as "+00:00" still matches',
      (row) => ({ ...row, start_time: '2026-02-28T16:00:00+00:00' }),
      '2026-03-01',
    ],
    [
      'a column moved to another instant is read as a time',
      (row) => ({ ...row, start_time: '2026-02-28T17:00:00Z' }),
      '2026-02-28T12:00:00.000',
    ],
    ['an impossible day is ignored', (row) => marked(row, { day: '2026-02-30' }), '2026-02-28T11:00:00.000'],
    [
      'another marker version is ignored',
      (row) => ({ ...row, structure: { [DATE_ONLY_MARKER]: { ...marker(row), version: 2 } } }),
      '2026-02-28T11:00:00.000',
    ],
    [
      'a row that is not all-day is read as a time',
      (row) => ({ ...row, calendar_all_day: false }),
      '2026-02-28T11:00:00.000',
    ],
  ])('%s', (_, change, expected) => {
    const row = change(uploadedInTaipei());
    const task = withZone('America/New_York', () => taskFromPulledRow(row));
    expect(task.startTime).toBe(expected);
    expect(task.structure?.[DATE_ONLY_MARKER as 'kind']).toBeUndefined();
  });

  function marker(row: TaskRow): Record<string, unknown> {
    return (row.structure as Record<string, Record<string, unknown>>)[DATE_ONLY_MARKER];
  }

  function marked(row: TaskRow, entry: Record<string, string>): TaskRow {
    const m = marker(row) as { version: number; fields: Record<string, object> };
    return {
      ...row,
      structure: {
        [DATE_ONLY_MARKER]: {
          ...m,
          fields: { ...m.fields, start_time: { ...m.fields.start_time, ...entry } },
        },
      },
    };
  }
});

describe('rows with missing or damaged columns', () => {
  it('a row of an id alone reads with the row defaults', () => {
    expect(taskFromPulledRow({ id: 'bare' })).toMatchObject({
      id: 'bare',
      title: '',
      note: '',
      category: '',
      priority: 50,
      estimatedMinutes: 30,
      taskType: 'schedule',
      completedDates: [],
      isCompleted: false,
    });
  });

  it('drops values outside their lists and damaged structures', () => {
    const task = taskFromPulledRow({
      id: 'odd',
      template: 'spaceship',
      task_category: 'nonsense',
      recurrence_frequency: 'hourly',
      structure: 'not an object',
      attachments: [{ id: 'x', kind: 'photo', relativePath: '../escape' }],
      start_time: 'not a time',
    });
    expect(task.template).toBeUndefined();
    expect(task.taskCategory).toBeUndefined();
    expect(task.recurrenceFrequency).toBeUndefined();
    expect(task.structure).toBeUndefined();
    expect(task.attachments).toEqual([]);
    expect(task.startTime).toBe('not a time');
  });
});

describe('row fingerprints', () => {
  const base = { created_at: '2026-03-01T08:00:00Z', deleted_at: null };
  it.each([
    ['2026-03-01T09:00:00Z', '2026-03-01T09:00:00.000+00:00'],
    ['2026-03-01T09:00:00.120Z', '2026-03-01 09:00:00.12+00'],
    ['2026-03-01T17:00:00+08:00', '2026-03-01T09:00:00'],
    ['2026-03-01T04:00:00-0500', '2026-03-01T09:00:00.000000Z'],
  ])('%s and %s are one version', (a, b) => {
    expect(taskRowFingerprint({ ...base, updated_at: a })).toBe(
      taskRowFingerprint({ ...base, updated_at: b }),
    );
  });

  it.each([
    ['a millisecond apart', { updated_at: '2026-03-01T09:00:00.001Z' }],
    ['deleted', { deleted_at: '2026-03-02T00:00:00Z' }],
    // A join of check-ins keeps the version's update time: only the backend's time of the write tells.
    ['written again at the same update time', { synced_at: '2026-03-01T09:30:00Z' }],
  ])('differs when %s', (_, change) => {
    const plain = taskRowFingerprint({ ...base, updated_at: '2026-03-01T09:00:00Z' });
    const changed = taskRowFingerprint({ ...base, updated_at: '2026-03-01T09:00:00Z', ...change });
    expect(changed).not.toBe(plain);
  });
});
