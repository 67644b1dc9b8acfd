// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createTask, type Task } from '../../model/task';
import { loadLocale } from '../../i18n';
import { taskWorkspaceCopy, type TaskWorkspaceCopy } from '../copy';
import { dueTiming } from '../lists/taskList';
import { TaskRow, type TaskRowProps } from './TaskRow';

let copy: TaskWorkspaceCopy;
beforeAll(async () => {
  await loadLocale('en-US');
  copy = taskWorkspaceCopy('en-US');
});
afterEach(cleanup);

const task = (fields: Partial<Task>): Task =>
  createTask({ id: 't1', title: 'Water the plants', ...fields }, Date.UTC(2026, 0, 1));

function renderRow(props: Partial<TaskRowProps> & { task: Task }) {
  const callbacks = { onOpen: vi.fn(), onToggle: vi.fn(), onFocus: vi.fn(), onSelect: vi.fn() };
  render(
    <ul>
      <TaskRow copy={copy} locale="en-US" timeFormat="24h" {...callbacks} {...props} />
    </ul>,
  );
  return { ...callbacks, user: userEvent.setup() };
}

describe('TaskRow', () => {
  it('toggles, opens and starts focus, with the mouse and with the keyboard', async () => {
    const plain = task({
      startTime: '2026-03-05T09:00:00',
      endTime: '2026-03-05T10:00:00',
      location: 'Garden',
    });
    const { user, onToggle, onOpen, onFocus } = renderRow({ task: plain });
    const toggle = screen.getByRole('checkbox', { name: 'Complete: Water the plants' });
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    await user.click(toggle);
    expect(onToggle).toHaveBeenCalledWith(plain, undefined);

    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: /^Water the plants/ }));
    await user.keyboard('{Enter}');
    expect(onOpen).toHaveBeenLastCalledWith(plain, undefined);
    await user.tab();
    expect(document.activeElement).toBe(
      screen.getByRole('button', { name: 'Start focus: Water the plants' }),
    );
    await user.keyboard(' ');
    expect(onFocus).toHaveBeenCalledWith(plain);
    await user.tab();
    await user.keyboard('{Enter}');
    expect(onOpen).toHaveBeenCalledTimes(2);

    const main = screen.getByRole('button', { name: /^Water the plants/ });
    expect(main.textContent).toContain('Mar 5');
    expect(main.textContent?.replace(/[\u2009\u202f]/g, ' ')).toContain('09:00 – 10:00');
    expect(main.textContent).toContain('Garden');
  });

  it('disables the toggle of a series listed without a day and shows no selection box for it', () => {
    const series = task({ recurrenceFrequency: 'daily', startTime: '2026-03-05T09:00:00' });
    renderRow({ task: series, selecting: true });
    const toggle = screen.getByRole('checkbox', { name: 'Complete: Water the plants' });
    expect(toggle).toHaveProperty('disabled', true);
    expect(screen.queryByRole('checkbox', { name: /^Select tasks/ })).toBeNull();
    expect(screen.getByRole('img', { name: 'Repeating task' })).toBeTruthy();
  });

  it('toggles one day of a series with that day, and focuses on that occurrence', async () => {
    const series = task({
      recurrenceFrequency: 'daily',
      startTime: '2026-03-05T09:00:00',
      completedDates: ['2026-03-06'],
    });
    const { user, onToggle } = renderRow({ task: series, date: '2026-03-07' });
    await user.click(screen.getByRole('checkbox', { name: 'Complete: Water the plants' }));
    expect(onToggle).toHaveBeenCalledWith(series, '2026-03-07');
    cleanup();

    const done = renderRow({ task: series, date: '2026-03-06' });
    const toggle = screen.getByRole('checkbox', { name: 'Mark incomplete: Water the plants' });
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    expect(screen.queryByRole('button', { name: /^Start focus/ })).toBeNull();
    await done.user.click(toggle);
    expect(done.onToggle).toHaveBeenCalledWith(series, '2026-03-06');
  });

  it('marks a shared task and never lets it be toggled or selected', () => {
    renderRow({ task: task({ assignmentId: 'a1' }), selecting: true });
    expect(screen.getByText('Shared task')).toBeTruthy();
    expect(screen.getByRole('checkbox', { name: /^Complete/ })).toHaveProperty('disabled', true);
    expect(screen.queryByRole('checkbox', { name: /^Select tasks/ })).toBeNull();
  });

  it('offers a selection box for a one-off task while selecting', async () => {
    const { user, onSelect, onToggle } = renderRow({ task: task({}), selecting: true, selected: false });
    const box = screen.getByRole('checkbox', { name: 'Select tasks: Water the plants' });
    await user.click(box);
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(onToggle).not.toHaveBeenCalled();
  });

  it('shows the due text only without a timing, with the deadline day when it differs from the row day', () => {
    const due = task({ taskCategory: 'list', startTime: '2026-03-05', deadline: '2026-03-06T18:00:00' });
    renderRow({ task: due });
    expect(screen.getByText('Due Mar 6 18:00')).toBeTruthy();
    cleanup();
    renderRow({ task: due, displayDate: '2026-03-06' });
    expect(screen.getByText('Due 18:00')).toBeTruthy();
    cleanup();

    const now = new Date(2026, 2, 6, 12).getTime();
    renderRow({ task: due, timing: dueTiming(due, now), displayDate: '2026-03-06' });
    expect(screen.queryByText(/^Due \d/)).toBeNull();
    expect(screen.getByText('18:00')).toBeTruthy();
    expect(screen.getByText('Due in 6 h').className).toBe('tw-todo-countdown tw-todo-countdown--today');
  });

  it('puts the overdue chip first and flags a high priority', () => {
    renderRow({ task: task({ startTime: '2026-03-01', priority: 80, category: '工作' }), overdue: true });
    const meta = screen.getByText('Overdue').parentElement!;
    expect(meta.firstElementChild?.className).toBe('tw-overdue-chip');
    expect(meta.children[1].className).toBe('tw-overdue-date');
    expect(screen.getByRole('img', { name: 'Importance' })).toBeTruthy();
    expect(screen.getByText('Work').className).toBe('tw-category');
  });
});
