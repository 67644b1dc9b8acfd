// @vitest-environment jsdom
import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { loadLocale } from '../../i18n';
import { buildTask } from '../../testing/workspaceBuilders';
import { YearReviewCard } from './YearReviewCard';

beforeAll(async () => {
  await Promise.all([loadLocale('en'), loadLocale('ar')]);
});
afterEach(cleanup);

const NOW = new Date(2026, 11, 31, 10).getTime();
const tasks = [
  buildTask({
    id: 'run',
    title: 'Run',
    category: '健康',
    recurrenceFrequency: 'daily',
    recurrenceStartDate: '2026-03-01',
    startTime: '2026-03-01T07:00',
    completedDates: ['2026-03-01', '2026-03-02', '2026-03-03', '2026-03-04', '2026-03-05', '2026-03-07'],
  }),
  buildTask({ id: 'tax', title: 'Tax', category: '', isCompleted: true, updatedAt: '2026-12-31T09:00:00' }),
];

function selectedDay() {
  const pressed = screen.getAllByRole('button', { pressed: true });
  expect(pressed).toHaveLength(1);
  return pressed[0];
}

describe('year review card', () => {
  it('shows the year’s figures, months and categories', () => {
    render(<YearReviewCard tasks={tasks} locale="en" now={NOW} />);
    expect(screen.getByRole('heading', { name: 'Year in Review' })).toBeTruthy();
    const total = document.querySelector('.yr-metric--total')!;
    expect(total.textContent).toBe('Your year so far7tasks completed');
    expect(screen.getByText('Active days').previousSibling?.textContent).toBe('7');
    expect(screen.getByText('Longest Streak').previousSibling?.textContent).toBe('5 days');
    expect(screen.getByText('Streak').previousSibling?.textContent).toBe('1 day');
    expect(screen.getByLabelText('March: 6 tasks completed')).toBeTruthy();
    expect(screen.getByLabelText('December: 1 task completed')).toBeTruthy();
    const categories = document.querySelectorAll('.yr-categories li');
    expect([...categories].map((li) => li.textContent)).toEqual(['Health6', 'Uncategorized1']);
    expect(screen.getByRole('button', { name: 'Next year' })).toHaveProperty('disabled', true);
  });

  it('goes back a year, where an empty year shows its empty text and no heat map', async () => {
    const user = userEvent.setup();
    render(<YearReviewCard tasks={tasks} locale="en" now={NOW} />);
    await user.click(screen.getByRole('button', { name: 'Previous year' }));
    expect(screen.getByText('Your year, remembered')).toBeTruthy();
    expect(screen.getByText('Your completed tasks will appear here. Every small step counts.')).toBeTruthy();
    expect(screen.queryByText('Year Heatmap')).toBeNull();
    expect(screen.getByRole('button', { name: 'Previous year' })).toHaveProperty('disabled', true);
    expect(
      within(screen.getByRole('combobox', { name: 'Year' }))
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['2026', '2025']);
  });

  it('moves the selected day with the arrows, Home and End, clamped to the year', async () => {
    const user = userEvent.setup();
    render(<YearReviewCard tasks={tasks} locale="en" now={NOW} />);
    // Today is 31 December and is selected.
    expect(selectedDay().getAttribute('aria-label')).toBe('Thursday, December 31, 2026: 1 task completed');
    selectedDay().focus();
    await user.keyboard('{ArrowRight}');
    expect(selectedDay().getAttribute('aria-label')).toMatch(/^Thursday, December 31, 2026/);
    await user.keyboard('{Home}');
    expect(selectedDay().getAttribute('aria-label')).toMatch(/^Thursday, January 1, 2026/);
    expect(document.activeElement).toBe(selectedDay());
    await user.keyboard('{ArrowLeft}{ArrowDown}{ArrowRight}');
    expect(selectedDay().getAttribute('aria-label')).toMatch(/^Friday, January 9, 2026/);
    await user.keyboard('{ArrowUp}{ArrowUp}');
    expect(selectedDay().getAttribute('aria-label')).toMatch(/^Thursday, January 1, 2026/);
    await user.keyboard('{End}');
    expect(selectedDay().getAttribute('aria-label')).toMatch(/^Thursday, December 31, 2026/);
    expect(document.querySelector('.yr-day-detail')?.textContent).toBe(
      'Thursday, December 31, 2026 · 1 task completed',
    );
    expect(
      screen.getAllByRole('button').filter((b) => b.tabIndex === 0 && b.closest('.yr-days')),
    ).toHaveLength(1);
  });

  it('swaps left and right in Arabic', async () => {
    const user = userEvent.setup();
    render(<YearReviewCard tasks={tasks} locale="ar" now={new Date(2026, 2, 3, 10).getTime()} />);
    const start = selectedDay().getAttribute('aria-label');
    selectedDay().focus();
    await user.keyboard('{ArrowRight}');
    const afterRight = selectedDay().getAttribute('aria-label');
    expect(afterRight).not.toBe(start);
    await user.keyboard('{ArrowLeft}{ArrowLeft}');
    await user.keyboard('{Home}');
    const first = selectedDay();
    // Right arrow from 1 January (the previous day in Arabic) stays on 1 January.
    await user.keyboard('{ArrowRight}');
    expect(selectedDay()).toBe(first);
    expect(first.textContent).toBe('1');
    await user.keyboard('{ArrowLeft}');
    expect(selectedDay().textContent).toBe('2');
  });

  it('shades days by the busiest day and marks empty future days', () => {
    const busy = [
      ...Array.from({ length: 10 }, (_, i) =>
        buildTask({ id: `a${i}`, title: 'A', isCompleted: true, completedDates: ['2026-06-01'] }),
      ),
      ...Array.from({ length: 3 }, (_, i) =>
        buildTask({ id: `b${i}`, title: 'B', isCompleted: true, completedDates: ['2026-06-02'] }),
      ),
      buildTask({ id: 'c', title: 'C', isCompleted: true, completedDates: ['2026-06-03'] }),
    ];
    render(<YearReviewCard tasks={busy} locale="en" now={new Date(2026, 5, 10, 10).getTime()} />);
    const level = (name: RegExp) => screen.getByRole('button', { name }).className;
    expect(level(/June 1, 2026/)).toBe('yr-heat-level-4');
    expect(level(/June 2, 2026/)).toBe('yr-heat-level-2');
    expect(level(/June 3, 2026/)).toBe('yr-heat-level-1');
    expect(level(/June 4, 2026/)).toBe('yr-heat-level-0');
    expect(level(/June 11, 2026/)).toBe('yr-heat-level-0 yr-future');
  });
});
