// @vitest-environment jsdom
import { cleanup, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Profiler, useState, type ReactNode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Task } from '../../model/task';
import { loadLocale } from '../../i18n';
import {
  buildTask,
  expectTabsNamePanels,
  expectTabsRoveWithArrows,
  renderWithWorkspace,
} from '../../testing';
import { taskWorkspaceCopy, type TaskWorkspaceCopy } from '../copy';
import type { CalendarMode } from '../forms';
import { TaskCalendar, type TaskCalendarProps } from './TaskCalendar';

let copy: TaskWorkspaceCopy;
beforeAll(async () => {
  await loadLocale('en-US');
  await loadLocale('zh-TW');
  copy = taskWorkspaceCopy('en-US');
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 2, 10, 9, 30));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const task = (id: string, fields: Partial<Task>) => buildTask({ id, title: id, ...fields });

interface HarnessProps {
  tasks: Task[];
  lunar?: boolean;
  locale?: string;
  periodMarkers?: TaskCalendarProps['periodMarkers'];
  showDiary?: boolean;
  diaryPanel?: ReactNode;
}

function Harness({ tasks, lunar, locale = 'en-US', ...rest }: HarnessProps) {
  const [date, setDate] = useState('2026-03-10');
  const [mode, setMode] = useState<CalendarMode>('month');
  return (
    <TaskCalendar
      tasks={tasks}
      date={date}
      mode={mode}
      locale={locale}
      copy={locale === 'en-US' ? copy : taskWorkspaceCopy(locale)}
      lunarPreference={lunar}
      {...rest}
      onDate={setDate}
      onMode={setMode}
      onOpen={onOpen}
      onToggle={vi.fn()}
      onFocus={vi.fn()}
      onCreate={vi.fn()}
    />
  );
}
const onOpen = vi.fn();

describe('TaskCalendar', () => {
  it('month view: three chips a day, "+" the others, a chip opens its occurrence', async () => {
    const user = userEvent.setup();
    const busy = ['a', 'b', 'c', 'd', 'e'].map((id, i) =>
      task(id, { scheduledStart: `2026-03-12T0${i + 1}:00:00`, scheduledEnd: `2026-03-12T0${i + 1}:30:00` }),
    );
    const daily = task('Stretch', { recurrenceFrequency: 'daily', recurrenceStartDate: '2026-03-01' });
    renderWithWorkspace(<Harness tasks={[...busy, daily]} />);
    const cell = document.querySelector<HTMLElement>('[data-day="2026-03-12"]')!;
    expect(within(cell).getAllByRole('button', { name: /^View task/ })).toHaveLength(3);
    await user.click(within(cell).getByRole('button', { name: '+3' }));
    expect(screen.getByRole('heading', { name: 'Thursday, March 12' })).toBeTruthy();
    const agenda = screen.getByRole('complementary', { name: 'Day agenda' });
    expect(within(agenda).getAllByRole('checkbox')).toHaveLength(6);
    // A screen reader says how many rows the day holds: they are read as one list.
    expect(within(within(agenda).getByRole('list')).getAllByRole('listitem')).toHaveLength(6);

    // The grid answers its cells' clicks; a button's click goes no further than the grid.
    const above = vi.fn();
    document.body.addEventListener('click', above);
    const later = document.querySelector<HTMLElement>('[data-day="2026-03-20"]')!;
    await user.click(within(later).getByRole('button', { name: 'View task: Stretch' }));
    expect(onOpen).toHaveBeenLastCalledWith(daily, '2026-03-20');
    expect(screen.getByRole('heading', { name: 'Friday, March 20' })).toBeTruthy();
    await user.click(within(cell).getByRole('button', { name: /^Thursday, March 12/ }));
    expect(screen.getByRole('heading', { name: 'Thursday, March 12' })).toBeTruthy();
    expect(above).not.toHaveBeenCalled();
    await user.click(later);
    expect(screen.getByRole('heading', { name: 'Friday, March 20' })).toBeTruthy();
    expect(above).toHaveBeenCalledTimes(1);
    document.body.removeEventListener('click', above);
  });

  it('month grid: one Tab stop, the arrow keys move by day and week, Home and End to the ends, Enter picks', async () => {
    const user = userEvent.setup();
    const busy = ['a', 'b', 'c', 'd'].map((id) => task(id, { dueDate: '2026-03-12' }));
    renderWithWorkspace(<Harness tasks={busy} />);
    const grid = screen.getByRole('grid', { name: 'March 2026' });
    expect(within(grid).getAllByRole('row')).toHaveLength(6);
    // March 2026 from Monday 23 February to Sunday 5 April; the 10th is selected.
    const stops = () =>
      [...grid.querySelectorAll<HTMLElement>('button')].filter((button) => button.tabIndex >= 0);
    const focusedDay = () =>
      (document.activeElement as HTMLElement).closest<HTMLElement>('[data-day]')?.dataset.day;
    expect(stops().map((button) => button.getAttribute('aria-label'))).toEqual(['Tuesday, March 10']);

    // From the last button before the grid, the Day view's.
    screen.getByRole('button', { name: 'Day' }).focus();
    await user.tab();
    expect(focusedDay()).toBe('2026-03-10');
    const steps: Array<[string, string]> = [
      ['{ArrowRight}', '2026-03-11'],
      ['{ArrowDown}', '2026-03-18'],
      ['{ArrowLeft}', '2026-03-17'],
      ['{ArrowUp}', '2026-03-10'],
      ['{End}', '2026-03-15'],
      ['{Home}', '2026-03-09'],
      ['{Control>}{End}{/Control}', '2026-04-05'],
      ['{ArrowDown}', '2026-04-05'],
      ['{ArrowRight}', '2026-04-05'],
      ['{Control>}{Home}{/Control}', '2026-02-23'],
      ['{ArrowUp}', '2026-02-23'],
      ['{ArrowLeft}', '2026-02-23'],
      ['{ArrowRight}', '2026-02-24'],
    ];
    for (const [key, day] of steps) {
      await user.keyboard(key);
      expect({ key, day: focusedDay(), stops: stops().length }).toEqual({ key, day, stops: 1 });
    }
    // Moving does not pick; Enter does, and the agenda follows.
    expect(screen.getByRole('heading', { name: 'Tuesday, March 10' })).toBeTruthy();
    await user.keyboard('{ArrowRight}{ArrowRight}{ArrowDown}{ArrowDown}{Enter}');
    expect(screen.getByRole('heading', { name: 'Thursday, March 12' })).toBeTruthy();
    expect(focusedDay()).toBe('2026-03-12');
    // The chips and "+1" stay out of the Tab order: the next Tab leaves the grid.
    await user.tab();
    expect(grid.contains(document.activeElement)).toBe(false);
    await user.tab({ shift: true });
    expect(focusedDay()).toBe('2026-03-12');
  });

  it('first shows in one render: the clock starting for it does not render it again within the day', () => {
    const phases: string[] = [];
    renderWithWorkspace(
      <Profiler id="calendar" onRender={(_, phase) => phases.push(phase)}>
        <Harness
          tasks={[task('Stretch', { recurrenceFrequency: 'daily', recurrenceStartDate: '2026-03-01' })]}
        />
      </Profiler>,
    );
    expect(document.querySelector('.tw-date-button.tw-is-today')?.textContent).toBe('10');
    expect(phases).toEqual(['mount']);
  });

  it('day agenda: a busy day lists every row in time order, and another day picked replaces them', async () => {
    const user = userEvent.setup();
    const at = (i: number) => `2026-03-10T${String(6 + Math.floor(i / 6)).padStart(2, '0')}:${i % 6}0:00`;
    // More rows than the agenda commits at first, made in reverse time order.
    const busy = Array.from({ length: 45 }, (_, i) => task(`Row ${44 - i}`, { scheduledStart: at(44 - i) }));
    const other = task('Elsewhere', { scheduledStart: '2026-03-12T09:00:00' });
    renderWithWorkspace(<Harness tasks={[...busy, other]} />);
    const agenda = screen.getByRole('complementary', { name: 'Day agenda' });
    const titles = () => [...agenda.querySelectorAll('.tw-task-title')].map((title) => title.textContent);
    await vi.waitFor(() => expect(titles()).toHaveLength(45));
    expect(titles()).toEqual(Array.from({ length: 45 }, (_, i) => `Row ${i}`));
    expect(agenda.querySelector('[aria-busy]')).toBeNull();

    await user.click(document.querySelector<HTMLElement>('[data-day="2026-03-12"]')!);
    await vi.waitFor(() => expect(titles()).toEqual(['Elsewhere']));
  });

  it("day agenda: repeating occurrences stand at their own day's time, ties go to the higher priority", async () => {
    const daily = (id: string, fields: Partial<Task>) =>
      task(id, { recurrenceFrequency: 'daily', recurrenceStartDate: '2026-03-01', ...fields });
    renderWithWorkspace(
      <Harness
        tasks={[
          daily('Late walk', { startTime: '2026-03-02T20:00:00', priority: 1 }),
          task('One-off low', { scheduledStart: '2026-03-10T08:00:00', priority: 0 }),
          daily('Early swim', { startTime: '2026-03-05T07:15:00', priority: 0 }),
          daily('Reminder high', { taskType: 'reminder', reminderAt: '2026-03-03T08:00:00', priority: 3 }),
          daily('Morning review', { startTime: '2026-03-01T08:00:00', priority: 2 }),
        ]}
      />,
    );
    const agenda = screen.getByRole('complementary', { name: 'Day agenda' });
    const titles = () => [...agenda.querySelectorAll('.tw-task-title')].map((title) => title.textContent);
    await vi.waitFor(() => expect(titles()).toHaveLength(5));
    expect(titles()).toEqual(['Early swim', 'Reminder high', 'Morning review', 'One-off low', 'Late walk']);
  });

  it('navigates by month with clamping, and by week in week mode', async () => {
    const user = userEvent.setup();
    renderWithWorkspace(<Harness tasks={[]} />);
    await user.click(screen.getByRole('button', { name: 'Next period' }));
    expect(screen.getByRole('heading', { name: 'April 2026' })).toBeTruthy();
    // The view buttons are a named group, read as the calendar's view and not as three loose buttons.
    const views = screen.getByRole('group', { name: 'Calendar view' });
    await user.click(within(views).getByRole('button', { name: 'Week' }));
    expect(within(views).getByRole('button', { name: 'Week' }).getAttribute('aria-pressed')).toBe('true');
    await user.click(screen.getByRole('button', { name: 'Previous period' }));
    expect(screen.getByRole('button', { name: 'Friday, April 3' }).getAttribute('aria-pressed')).toBe('true');
    await user.click(screen.getByRole('button', { name: 'Today' }));
    expect(screen.getByRole('button', { name: 'Tuesday, March 10' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
  });

  it('week view: timed blocks by minute, side by side when they overlap, the now line in today’s column', async () => {
    const user = userEvent.setup();
    renderWithWorkspace(
      <Harness
        tasks={[
          task('Standup', { scheduledStart: '2026-03-10T09:00:00', scheduledEnd: '2026-03-10T10:30:00' }),
          task('Review', { scheduledStart: '2026-03-10T10:00:00', scheduledEnd: '2026-03-10T11:00:00' }),
          task('Holiday', { scheduledStart: '2026-03-11', calendarAllDay: true }),
        ]}
      />,
    );
    await user.click(screen.getByRole('button', { name: 'Week' }));
    const column = document.querySelector<HTMLElement>('.tw-tg-column[data-day="2026-03-10"]')!;
    const review = within(column).getByRole('button', { name: 'View task: Review' });
    expect(review.style.getPropertyValue('--tw-start')).toBe('600');
    expect(review.style.getPropertyValue('--tw-length')).toBe('60');
    expect(review.style.left).toBe('calc(50% + 1px)');
    expect(within(column).getByTestId('now-line').style.top).toBe('calc(var(--tw-hour) * 570 / 60)');
    const allDay = document.querySelector<HTMLElement>('.tw-tg-allday')!;
    expect(within(allDay).getByRole('button', { name: 'View task: Holiday' })).toBeTruthy();
  });

  it('day view of a crowded day: a bounded grid with "+N" tiles, the agenda a page at a time', async () => {
    const user = userEvent.setup();
    const at = (minute: number) =>
      `2026-03-10T${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}:00`;
    // 60 timed tasks, ten in each of six groups of overlapping half hours, and 15 all-day ones.
    const timed = Array.from({ length: 60 }, (_, i) =>
      task(`Timed ${i}`, {
        scheduledStart: at(240 + Math.floor(i / 10) * 30),
        scheduledEnd: at(265 + Math.floor(i / 10) * 30),
      }),
    );
    const allDay = Array.from({ length: 15 }, (_, i) =>
      task(`All day ${i}`, { scheduledStart: '2026-03-10', calendarAllDay: true }),
    );
    renderWithWorkspace(<Harness tasks={[...timed, ...allDay]} />);
    await user.click(screen.getByRole('button', { name: 'Day' }));
    const grid = screen.getByTestId('calendar-time-grid');
    const column = grid.querySelector<HTMLElement>('.tw-tg-column[data-day="2026-03-10"]')!;
    // Each of the six groups shows five blocks side by side and one tile for its other five.
    expect(within(column).getAllByRole('button', { name: /^View task/ })).toHaveLength(6 * 5);
    const tiles = within(column).getAllByRole('button', { name: '+5' });
    expect(tiles).toHaveLength(6);
    expect(tiles[0].style.left).toBe('calc(83.3333% + 1px)');
    const allDayRow = grid.querySelector<HTMLElement>('.tw-tg-allday')!;
    expect(within(allDayRow).getAllByRole('button', { name: /^View task/ })).toHaveLength(10);
    expect(within(allDayRow).getByRole('button', { name: '+5' })).toBeTruthy();

    const agenda = screen.getByRole('complementary', { name: 'Day agenda' });
    // Counted by tag: a role query computes every row's accessible name, which is slow on a page this full.
    const rows = () => agenda.querySelectorAll('li');
    await vi.waitFor(() => expect(rows()).toHaveLength(60));
    await user.click(within(agenda).getByRole('button', { name: `${copy.loadMore} (15)` }));
    await vi.waitFor(() => expect(rows()).toHaveLength(75));
    // The same day in another view keeps its rows, the very elements, and the pages loaded.
    const before = [...rows()];
    for (const view of ['Week', 'Month', 'Day']) {
      await user.click(screen.getByRole('button', { name: view }));
      expect(agenda.querySelector('[aria-busy]')).toBeNull();
      expect(rows()).toHaveLength(75);
      expect([...rows()].every((row, i) => row === before[i])).toBe(true);
    }
    // Another day and back starts again from one page.
    await user.click(screen.getByRole('button', { name: 'Next period' }));
    await user.click(screen.getByRole('button', { name: 'Previous period' }));
    await vi.waitFor(() => expect(rows()).toHaveLength(60));
  });

  it('labels days with the lunar calendar only when the switch is on', () => {
    const { unmount } = renderWithWorkspace(<Harness tasks={[]} lunar locale="zh-TW" />);
    expect(document.querySelectorAll('.tw-calendar-lunar-marker').length).toBeGreaterThan(27);
    unmount();
    renderWithWorkspace(<Harness tasks={[]} locale="zh-TW" />);
    expect(document.querySelectorAll('.tw-calendar-lunar-marker')).toHaveLength(0);
  });

  it('marks period days with the day’s first marker in the month grid and in the week and day heads', async () => {
    const user = userEvent.setup();
    const requested: string[][] = [];
    const markers: TaskCalendarProps['periodMarkers'] = (from, to) => {
      requested.push([from, to]);
      return new Map([
        ['2026-03-10', [{ kind: 'actual', ownerName: 'Me', dayOfPeriod: 2 }]],
        [
          '2026-03-11',
          [
            { kind: 'predicted', ownerName: 'Me', dayOfPeriod: 1 },
            { kind: 'fertile', ownerName: 'Partner' },
          ],
        ],
        ['2026-03-12', [{ kind: 'ovulation', ownerName: 'Me' }]],
      ]);
    };
    renderWithWorkspace(<Harness tasks={[]} periodMarkers={markers} />);
    const marksOf = (day: string) =>
      [...document.querySelectorAll(`[data-day="${day}"] .tw-period-marker`)].map((mark) =>
        mark.getAttribute('aria-label'),
      );
    expect(marksOf('2026-03-10')).toEqual(['Period']);
    expect(marksOf('2026-03-11')).toEqual(['Expected period']);
    expect(requested.at(-1)).toEqual(['2026-02-23', '2026-04-05']);

    const headOf = (name: string) => screen.getByRole('button', { name }).parentElement!;
    await user.click(screen.getByRole('button', { name: 'Week' }));
    expect(requested.at(-1)).toEqual(['2026-03-09', '2026-03-15']);
    expect(within(headOf('Tuesday, March 10')).getByRole('img').getAttribute('aria-label')).toBe('Period');
    expect(
      within(headOf('Wednesday, March 11'))
        .getAllByRole('img')
        .map((mark) => mark.className),
    ).toEqual(['tw-period-marker tw-period-marker--predicted']);
    expect(within(headOf('Thursday, March 12')).getByRole('img', { name: 'Ovulation' })).toBeTruthy();
    expect(within(headOf('Friday, March 13')).queryByRole('img')).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Day' }));
    expect(requested.at(-1)).toEqual(['2026-03-10', '2026-03-10']);
    expect(within(headOf('Tuesday, March 10')).getByRole('img', { name: 'Period' })).toBeTruthy();
  });

  it('offers the diary beside the day agenda, and only the agenda when the diary section is hidden', async () => {
    const user = userEvent.setup();
    const { unmount } = renderWithWorkspace(<Harness tasks={[]} diaryPanel={<p>My diary</p>} />);
    const agendaTab = screen.getByRole('tab', { name: 'Day agenda' });
    expect(agendaTab.getAttribute('aria-selected')).toBe('true');
    expect(screen.queryByText('My diary')).toBeNull();
    await user.click(screen.getByRole('tab', { name: 'Diary' }));
    expect(screen.getByRole('complementary', { name: 'Diary' }).textContent).toContain('My diary');
    expect(screen.queryByRole('heading', { name: 'Tuesday, March 10' })).toBeNull();
    await user.click(agendaTab);
    expect(screen.getByRole('heading', { name: 'Tuesday, March 10' })).toBeTruthy();
    await expectTabsNamePanels(user, screen.getByRole('tablist'), document.body);
    await expectTabsRoveWithArrows(user, screen.getByRole('tablist'));
    unmount();

    renderWithWorkspace(<Harness tasks={[]} diaryPanel={<p>My diary</p>} showDiary={false} />);
    expect(screen.queryByRole('tab')).toBeNull();
    expect(screen.getByRole('complementary', { name: 'Day agenda' })).toBeTruthy();
  });
});
