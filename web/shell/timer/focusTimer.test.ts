import { describe, expect, it } from 'vitest';
import { createTask, type Task } from '../../model/task';
import { createDefaultWorkspace, type FocusTimer, type WorkspaceDocument } from '../../model/workspace';
import {
  completeFromTimer,
  focusProgress,
  isTimerForOccurrence,
  newTimer,
  ownerTimer,
  remainingMs,
  toggleTimer,
} from './focusTimer';

const NOW = Date.UTC(2025, 4, 1, 8);
const DAY = 86_400_000;

function documentWith(tasks: Task[], timer: FocusTimer | null = null): WorkspaceDocument {
  const doc = createDefaultWorkspace('en');
  return { ...doc, accounts: { guest: { ...doc.accounts.guest, tasks } }, timer };
}

const timer = (fields: Partial<FocusTimer> = {}): FocusTimer => ({
  owner: 'guest',
  taskId: 'a',
  durationMs: 1_500_000,
  remainingMs: 1_500_000,
  endsAt: NOW + 1_500_000,
  ...fields,
});

describe('focus timer', () => {
  it('starts with the estimate, at least one minute, naming the occurrence day of a series', () => {
    const doc = documentWith([]);
    expect(newTimer(doc, createTask({ id: 'a', estimatedMinutes: 0 }, NOW), NOW)).toEqual({
      taskId: 'a',
      owner: 'guest',
      durationMs: 60_000,
      remainingMs: 60_000,
      endsAt: NOW + 60_000,
    });
    expect(newTimer(doc, createTask({ id: 's::2025-05-03', estimatedMinutes: 30 }, NOW), NOW)).toMatchObject({
      taskId: 's',
      occurrenceDay: '2025-05-03',
      durationMs: 1_800_000,
    });
  });

  it('pauses at 01:30 and resumes a day later from 01:30', () => {
    const running = documentWith([], timer({ endsAt: NOW + 90_000 }));
    const paused = toggleTimer(running, NOW);
    expect(paused.timer).toMatchObject({ remainingMs: 90_000, endsAt: null });
    expect(remainingMs(paused.timer, NOW + DAY)).toBe(90_000);
    const resumed = toggleTimer(paused, NOW + DAY);
    expect(resumed.timer?.endsAt).toBe(NOW + DAY + 90_000);
  });

  it('shows and changes only the current owner’s timer', () => {
    const other = documentWith([], timer({ owner: 'supabase:someone' }));
    expect(ownerTimer(other)).toBeNull();
    expect(toggleTimer(other, NOW)).toBe(other);
    expect(remainingMs(null, NOW)).toBe(0);
    expect(remainingMs(timer({ endsAt: NOW - 5 }), NOW)).toBe(0);
  });

  it.each([
    ['the same task, no day considered', timer(), 'a', undefined, true],
    ['another task', timer(), 'b', undefined, false],
    ['a timer without day, any day of the task', timer(), 'a::2025-05-03', undefined, true],
    [
      'a timer for one day, that day',
      timer({ occurrenceDay: '2025-05-03' }),
      'a::2025-05-03',
      undefined,
      true,
    ],
    ['a timer for one day, another day', timer({ occurrenceDay: '2025-05-03' }), 'a', '2025-05-04', false],
  ])('matches %s', (_name, value, taskId, day, expected) => {
    expect(isTimerForOccurrence(value, { id: taskId }, day)).toBe(expected);
  });

  it('completes only: a task already done stays done and the timer ends', () => {
    const done = createTask({ id: 'a', isCompleted: true, completedDates: ['2025-05-01'] }, NOW);
    const after = completeFromTimer(documentWith([done], timer()), NOW);
    expect(after.accounts.guest.tasks[0].isCompleted).toBe(true);
    expect(after.timer).toBeNull();

    const open = createTask({ id: 'a' }, NOW);
    expect(completeFromTimer(documentWith([open], timer()), NOW).accounts.guest.tasks[0].isCompleted).toBe(
      true,
    );
  });

  it('completes only the timer’s day of a repeating task', () => {
    const series = createTask(
      {
        id: 's',
        recurrenceFrequency: 'daily',
        recurrenceStartDate: '2025-05-01',
        startTime: '2025-05-01T09:00',
      },
      NOW,
    );
    const after = completeFromTimer(
      documentWith([series], timer({ taskId: 's', occurrenceDay: '2025-05-03' })),
      NOW,
    );
    expect(after.accounts.guest.tasks[0].completedDates).toEqual(['2025-05-03']);
    const again = completeFromTimer(
      { ...after, timer: timer({ taskId: 's', occurrenceDay: '2025-05-03' }) },
      NOW,
    );
    expect(again.accounts.guest.tasks[0].completedDates).toEqual(['2025-05-03']);
  });

  it('reports elapsed progress clamped to 0–100 %', () => {
    expect(focusProgress(timer({ durationMs: 100_000 }), 25_000)).toBe('75%');
    expect(focusProgress(timer({ durationMs: 0 }), 0)).toBe('100%');
    expect(focusProgress(timer({ durationMs: 100_000 }), 200_000)).toBe('0%');
  });
});
