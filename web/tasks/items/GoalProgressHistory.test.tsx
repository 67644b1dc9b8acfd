// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  goalRecordedAtForDay,
  type GoalProgressEdit,
  type GoalProgressEntry,
} from '../../model/goalProgress';
import { createTask, type Task } from '../../model/task';
import type { TaskGoal } from '../../model/structureTypes';
import { loadLocale } from '../../i18n';
import { taskWorkspaceCopy, type TaskWorkspaceCopy } from '../copy';
import { describeGoalProgressChange } from './goalHistory';
import { GoalProgressHistory, type GoalHistoryEdit } from './GoalProgressHistory';

let copy: TaskWorkspaceCopy;
beforeAll(async () => {
  await loadLocale('en-US');
  copy = taskWorkspaceCopy('en-US');
});
afterEach(cleanup);

const entry = (id: string, recordedAt: string, before: object, after: object): GoalProgressEntry =>
  ({ id, recordedAt, before, after }) as GoalProgressEntry;

describe('change lines', () => {
  it('says what changed, in the locale, with at most two decimals', () => {
    const cases: [object, object, string[]][] = [
      [
        { value: 3, targetValue: 10, unit: 'km' },
        { value: 5, targetValue: 10, unit: 'km' },
        ['From 3 / 10 km to 5 / 10 km'],
      ],
      [{ value: 3, targetValue: 10 }, { value: 3, targetValue: 12 }, ['From 3 / 10 to 3 / 12']],
      [{ percent: 20 }, { percent: 40 }, ['From 20% to 40%']],
      [{ percent: 40 }, { percent: 40 }, ['From 40% to 40%']],
      [
        { value: 3.14159, targetValue: 10 },
        { value: 3.14159, targetValue: 10 },
        ['From 3.14 / 10 to 3.14 / 10'],
      ],
      [{}, { value: 1200 }, ['From Not recorded to 1,200']],
      [
        { percent: 0, completedItems: 0, totalItems: 2 },
        { percent: 50, completedItems: 1, totalItems: 2 },
        ['From 0% to 50%', 'From 0 done to 1 done'],
      ],
    ];
    for (const [before, after, lines] of cases) {
      expect(describeGoalProgressChange(entry('e', '2026-03-01T10:00:00Z', before, after), 'en-US')).toEqual(
        lines,
      );
    }
  });

  // Set among Arabic words, "3 / 10 km" would be laid out as "km 10 / 3": each figure is isolated
  // in a run of its own direction there, and nowhere else.
  it('keeps each figure in its own reading order inside a right-to-left sentence', async () => {
    await loadLocale('ar');
    const change = entry(
      'e',
      '2026-03-01T10:00:00Z',
      { value: 3, targetValue: 10, unit: 'km' },
      { value: 5 },
    );
    expect(describeGoalProgressChange(change, 'ar')).toEqual(['من \u20663 / 10 km\u2069 إلى \u20665\u2069']);
    expect(describeGoalProgressChange(change, 'en-US')).toEqual(['From 3 / 10 km to 5']);
  });
});

function goalTask(goal: Partial<TaskGoal>, history: GoalProgressEntry[]): Task {
  return createTask(
    { id: 'g', title: 'Run', structure: { goal: { target: 'Run', ...goal, progressHistory: history } } },
    Date.UTC(2026, 0, 1),
  );
}

function renderHistory(task: Task, overrides: Partial<GoalHistoryEdit> | null = {}) {
  const edits: GoalProgressEdit[] = [];
  const onEdit = vi.fn(async (edit: GoalProgressEdit) => {
    edits.push(edit);
  });
  const edit: GoalHistoryEdit | undefined =
    overrides === null ? undefined : { onEdit, copy, today: '2026-03-10', showDate: true, ...overrides };
  const view = render(<GoalProgressHistory task={task} locale="en-US" edit={edit} />);
  return { ...view, edits, onEdit, user: userEvent.setup() };
}

const history = [
  entry('old', '2026-03-01T10:00:00Z', { percent: 10 }, { percent: 20 }),
  entry('new', '2026-03-05T10:00:00Z', { percent: 20 }, { percent: 40 }),
  entry('bad-time', 'yesterday', { percent: 1 }, { percent: 2 }),
  { id: 'no-after', recordedAt: '2026-03-06T10:00:00Z', before: {} } as unknown as GoalProgressEntry,
];

describe('GoalProgressHistory', () => {
  it('lists readable entries newest first, plain without edit access', () => {
    renderHistory(goalTask({ progress: 40 }, history), null);
    expect(screen.getByText('Progress history').textContent).toBe('Progress history2');
    const items = screen.getAllByRole('listitem');
    expect(items.map((item) => item.textContent?.includes('From 20% to 40%'))).toEqual([true, false]);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('says so when there is no history', () => {
    renderHistory(goalTask({ progress: 0 }, []));
    expect(screen.getByText('No progress updates yet')).toBeTruthy();
  });

  it('saves a percentage rounded, refuses one out of range or empty, and keeps days off the future', async () => {
    const { user, edits } = renderHistory(goalTask({ progress: 40 }, history));
    await user.click(screen.getAllByRole('button', { name: /^Edit record: / })[0]);
    const form = within(screen.getByRole('form', { name: 'Edit record' }));
    const field = form.getByRole('spinbutton', { name: 'Progress (%)' });
    const save = form.getByRole('button', { name: 'Save' });
    expect(field).toHaveProperty('value', '40');
    for (const text of ['101', '-1']) {
      await user.clear(field);
      await user.type(field, text);
      expect(save).toHaveProperty('disabled', true);
    }
    await user.clear(field);
    expect(save).toHaveProperty('disabled', true);
    await user.type(field, '42.6');

    const day = form.getByLabelText('Record date');
    expect(day.getAttribute('max')).toBe('2026-03-10');
    // Date fields take a whole value at once (as a date picker sets it).
    fireEvent.change(day, { target: { value: '2026-03-02' } });
    fireEvent.change(day, { target: { value: '2026-04-01' } });
    expect(day).toHaveProperty('value', '2026-03-10');
    fireEvent.change(day, { target: { value: '' } });
    expect(day).toHaveProperty('value', '2026-03-10');
    fireEvent.change(day, { target: { value: '2026-03-02' } });
    await user.click(save);
    expect(edits).toEqual([
      {
        kind: 'update',
        entryId: 'new',
        recordedAt: goalRecordedAtForDay('2026-03-02', Date.now()),
        progress: 43,
      },
    ]);
    expect(edits[0].kind === 'update' && edits[0].recordedAt.startsWith('2026-03-02T12:00:00')).toBe(true);
    expect(screen.queryByRole('form')).toBeNull();
  });

  it('keeps the entry time when the day is unchanged, and only the day for a goal counted in steps', async () => {
    const steps = goalTask({}, [
      entry(
        's',
        '2026-03-05T10:00:00Z',
        { completedItems: 0, totalItems: 2 },
        { completedItems: 1, totalItems: 2 },
      ),
    ]);
    const { user, edits } = renderHistory(steps, { showDate: false });
    await user.click(screen.getByRole('button', { name: /^Edit record: / }));
    expect(screen.queryByRole('spinbutton')).toBeNull();
    expect(screen.queryByLabelText('Record date')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(edits).toEqual([{ kind: 'update', entryId: 's', recordedAt: '2026-03-05T10:00:00Z' }]);
  });

  it('deletes a record and puts the same entry back with Undo', async () => {
    const { user, edits } = renderHistory(goalTask({ progress: 40 }, history));
    // The live region is in place, empty, before there is anything to say in it.
    const status = screen.getByRole('status');
    expect(status.textContent).toBe('');
    await user.click(screen.getAllByRole('button', { name: /^Edit record: / })[1]);
    await user.click(screen.getByRole('button', { name: 'Delete this record' }));
    expect(edits).toEqual([{ kind: 'delete', entryId: 'old' }]);
    expect(screen.getByRole('status')).toBe(status);
    expect(status.textContent).toContain('Record deleted');
    await user.click(screen.getByRole('button', { name: 'Undo' }));
    expect(edits[1]).toEqual({ kind: 'restore', entry: history[0] });
    expect(status.textContent).toBe('');
  });

  it('forgets a pending undo when another entry is opened, and stays open when a save fails', async () => {
    const { user, onEdit } = renderHistory(goalTask({ progress: 40 }, history));
    await user.click(screen.getAllByRole('button', { name: /^Edit record: / })[1]);
    await user.click(screen.getByRole('button', { name: 'Delete this record' }));
    await user.click(screen.getAllByRole('button', { name: /^Edit record: / })[0]);
    expect(screen.getByRole('status').textContent).toBe('');

    onEdit.mockRejectedValueOnce(new Error('offline'));
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.getByRole('form', { name: 'Edit record' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Save' })).toHaveProperty('disabled', false);
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('form')).toBeNull();
  });
});
