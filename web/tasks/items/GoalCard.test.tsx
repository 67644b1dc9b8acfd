// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { TaskGoal } from '../../model/structureTypes';
import { createTask, type Task } from '../../model/task';
import { loadLocale } from '../../i18n';
import { taskWorkspaceCopy, type TaskWorkspaceCopy } from '../copy';
import { GoalCard, type GoalCardProps } from './GoalCard';

let copy: TaskWorkspaceCopy;
beforeAll(async () => {
  await loadLocale('en-US');
  copy = taskWorkspaceCopy('en-US');
});
afterEach(cleanup);

const today = '2026-03-10';
const step = (id: string, title: string, isCompleted = false) => ({
  id,
  title,
  isCompleted,
  source: 'input' as const,
});

function goal(fields: Partial<TaskGoal>, task: Partial<Task> = {}): Task {
  return createTask(
    {
      id: 'g',
      title: 'Run a half marathon',
      structure: { goal: { target: 'Finish under two hours', ...fields } },
      ...task,
    },
    Date.UTC(2026, 0, 1),
  );
}

function renderCard(props: Partial<GoalCardProps> & { task: Task }) {
  const callbacks = {
    onOpen: vi.fn(),
    onToggle: vi.fn(),
    onSave: vi.fn<GoalCardProps['onSave']>(async () => {}),
  };
  render(<GoalCard copy={copy} locale="en-US" today={today} {...callbacks} {...props} />);
  return { ...callbacks, user: userEvent.setup() };
}

describe('GoalCard', () => {
  it('shows values from the start value, the countdown and the last record', () => {
    renderCard({
      task: goal({
        targetValue: 10,
        startValue: 2,
        unit: 'km',
        targetDate: '2026-03-20',
        progressHistory: [
          {
            id: 'e',
            recordedAt: '2026-03-08T10:00:00Z',
            before: { value: 1, targetValue: 10, unit: 'km' },
            after: { value: 2, targetValue: 10, unit: 'km' },
          },
        ],
      }),
    });
    expect(screen.getByText('2 / 10 km')).toBeTruthy();
    expect(screen.getByText('10').nextSibling?.textContent).toBe('days left');
    expect(screen.getByText('Last logged Mar 8 · 2 km')).toBeTruthy();
    expect(screen.getByRole('progressbar', { name: 'Run a half marathon: Progress (%)' })).toBeTruthy();
    expect(screen.getByText('Finish under two hours')).toBeTruthy();
  });

  it('counts days overdue, due today and no date', () => {
    const cases: [string | undefined, RegExp][] = [
      ['2026-03-09', /^1days overdue$/],
      [today, /^Due today$/],
      [undefined, /^No target date$/],
    ];
    for (const [targetDate, text] of cases) {
      const { container } = render(
        <GoalCard
          task={goal({ targetDate, progress: 10 })}
          copy={copy}
          locale="en-US"
          today={today}
          onOpen={() => {}}
          onSave={async () => {}}
          onToggle={() => {}}
        />,
      );
      expect(container.querySelector('.tw-countdown')?.textContent).toMatch(text);
      cleanup();
    }
  });

  it('checks the next step and saves it; a failure shows on the card, an abort does not', async () => {
    const task = goal(
      { progress: 20 },
      {
        structure: { goal: { target: 'Run' }, items: [step('a', 'Buy shoes', true), step('b', 'Run 5 km')] },
      },
    );
    const { user, onSave } = renderCard({ task });
    expect(screen.getByText('1/2 steps completed')).toBeTruthy();
    onSave.mockRejectedValueOnce(new Error('disk full'));
    await user.click(screen.getByRole('button', { name: /Next step.*Run 5 km/ }));
    const [saved, scope, day, options] = onSave.mock.calls[0];
    expect(saved.structure?.items?.map((item) => item.isCompleted)).toEqual([true, true]);
    expect([scope, day, options]).toEqual([undefined, undefined, undefined]);
    expect(screen.getByRole('alert').textContent).toBe(copy.saveError);

    onSave.mockRejectedValueOnce(Object.assign(new Error('declined'), { name: 'AbortError' }));
    await user.click(screen.getByRole('button', { name: /Next step/ }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('saves one day of a repeating goal with scope "single" and offers completion at 100%', async () => {
    const series = goal(
      { progress: 100 },
      {
        recurrenceFrequency: 'daily',
        startTime: '2026-03-01',
        structure: { goal: { target: 'Stretch', progress: 100 }, items: [step('a', 'Warm up')] },
      },
    );
    const { user, onSave, onToggle, onOpen } = renderCard({ task: series, date: '2026-03-10' });
    await user.click(screen.getByRole('button', { name: /Next step/ }));
    expect(onSave.mock.calls[0][1]).toBe('single');
    expect(onSave.mock.calls[0][2]).toBe('2026-03-10');
    await user.click(screen.getByRole('button', { name: 'Complete goal' }));
    expect(onToggle).toHaveBeenCalledWith(series, '2026-03-10');
    await user.click(screen.getByRole('button', { name: /Run a half marathon/ }));
    expect(onOpen).toHaveBeenCalledWith(series, '2026-03-10');
  });

  it('shows no next step and no completion for the series view or a shared goal', async () => {
    const items = [step('a', 'Warm up')];
    const series = goal(
      { progress: 100 },
      {
        recurrenceFrequency: 'daily',
        startTime: '2026-03-01',
        structure: { goal: { target: 'Run', progress: 100 }, items },
      },
    );
    const { user, onOpen } = renderCard({ task: series });
    expect(screen.queryByRole('button', { name: /Next step/ })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Complete goal' })).toBeNull();
    await user.click(screen.getByRole('button', { name: /Run a half marathon/ }));
    expect(onOpen).toHaveBeenCalledWith(series, undefined);
    cleanup();

    renderCard({
      task: goal(
        { progress: 100 },
        { assignmentId: 'x', structure: { goal: { target: 'Run', progress: 100 }, items } },
      ),
    });
    expect(screen.queryByRole('button', { name: /Next step/ })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Complete goal' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Update progress' })).toBeTruthy();
  });

  it('saves a history edit through the card and shows its failure there', async () => {
    const task = goal({
      progress: 40,
      progressHistory: [
        { id: 'e', recordedAt: '2026-03-05T10:00:00Z', before: { percent: 20 }, after: { percent: 40 } },
      ],
    });
    const { user, onSave } = renderCard({ task });
    await user.click(screen.getByRole('button', { name: /^Edit record: / }));
    onSave.mockRejectedValueOnce(new Error('offline'));
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSave.mock.calls[0][3]).toEqual({
      goalProgressEdit: { kind: 'update', entryId: 'e', recordedAt: '2026-03-05T10:00:00Z', progress: 40 },
    });
    expect(screen.getByRole('alert').textContent).toBe(copy.saveError);
    expect(screen.getByRole('form', { name: 'Edit record' })).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('form')).toBeNull();
  });

  it('marks a done goal with a labelled check and hides its actions', () => {
    renderCard({ task: goal({ progress: 100 }, { isCompleted: true }) });
    expect(screen.getByRole('img', { name: 'Completed' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Update progress' })).toBeNull();
  });
});
