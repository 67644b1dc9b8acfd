// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';
import type { Task } from '../../model/task';
import { loadLocale } from '../../i18n';
import { WorkspaceProvider } from '../../shell/store';
import {
  buildTask,
  expectTabsNamePanels,
  expectTabsRoveWithArrows,
  renderWithWorkspace,
} from '../../testing';
import { TaskWorkspacePage, type TaskWorkspacePageProps } from './TaskWorkspacePage';

// The rows each render draws, by title.
const drawn = vi.hoisted(() => ({ titles: [] as string[] }));
vi.mock('../items', async (original) => {
  const items = await original<typeof import('../items')>();
  return {
    ...items,
    TaskRow: (props: Parameters<typeof items.TaskRow>[0]) => {
      drawn.titles.push(props.task.title);
      return items.TaskRow(props);
    },
  };
});

const TODAY = '2026-03-10';

beforeAll(async () => {
  await loadLocale('en-US');
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 2, 10, 9, 0));
  window.innerWidth = 1200;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const task = (id: string, fields: Partial<Task> = {}) => buildTask({ id, title: id, ...fields });

/** The editor's code loads when a task is first opened: waits until an editor asked for would show. */
async function settleEditor() {
  await act(async () => {
    await import('../editor');
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

function renderPage(props: Partial<TaskWorkspacePageProps> & { tasks: Task[] }) {
  const callbacks = {
    onSave: vi.fn(),
    onDelete: vi.fn(),
    onDeleteMany: vi.fn(),
    onToggle: vi.fn(),
    onFocus: vi.fn(),
    onTodayOrderChange: vi.fn(),
  };
  const all = { locale: 'en-US', page: 'today' as const, ...callbacks, ...props };
  const view = renderWithWorkspace(<TaskWorkspacePage {...all} />);
  const rerender = (next: Partial<TaskWorkspacePageProps>) =>
    view.rerender(
      <WorkspaceProvider store={view.store}>
        <TaskWorkspacePage {...all} {...next} />
      </WorkspaceProvider>,
    );
  return { ...all, ...view, rerender, user: userEvent.setup() };
}

const rowTitles = () =>
  screen
    .queryAllByRole('checkbox', { name: /^Complete: / })
    .map((box) => box.getAttribute('aria-label')!.slice(10));

describe('filters and pages', () => {
  it('switching from today to goals resets the filter and selection but keeps the search text', async () => {
    const tasks = [
      task('Pay rent', { scheduledStart: TODAY }),
      task('Rent a car', { structure: { goal: { target: 'rent' } } }),
    ];
    const page = renderPage({ tasks });
    await page.user.click(screen.getByRole('button', { name: 'Upcoming' }));
    await page.user.click(screen.getByRole('button', { name: 'Select tasks' }));
    await page.user.type(screen.getByRole('searchbox'), 'rent');
    page.rerender({ page: 'goals' });
    expect(screen.getByRole('button', { name: 'In progress' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('searchbox')).toHaveProperty('value', 'rent');
    expect(screen.queryByRole('region', { name: 'Select tasks' })).toBeNull();
    expect(screen.getByRole('heading', { name: 'Rent a car' })).toBeTruthy();
  });

  it.each([
    {
      name: 'a row that moves to the done group keeps the focus on its own toggle',
      filter: 'Today',
      tasks: ['A', 'B'].map((id) => task(id, { scheduledStart: TODAY })),
      toggled: 'A',
      focused: 'Mark incomplete: A',
    },
    {
      name: 'a row that leaves the filtered list hands the focus to the row taking its place',
      filter: 'Unscheduled',
      tasks: ['A', 'B', 'C'].map((id) => task(id)),
      toggled: 'B',
      focused: 'Complete: C',
    },
    {
      name: 'the last row leaving the list hands the focus to the row before it',
      filter: 'Unscheduled',
      tasks: ['A', 'B'].map((id) => task(id)),
      toggled: 'B',
      focused: 'Complete: A',
    },
    {
      name: 'the only row leaving the list hands the focus to the empty list’s new-task button',
      filter: 'Unscheduled',
      tasks: [task('A')],
      toggled: 'A',
      focused: 'New task',
    },
  ])('completing from the keyboard: $name', async ({ filter, tasks, toggled, focused }) => {
    const page = renderPage({ tasks });
    await page.user.click(screen.getByRole('button', { name: filter }));
    screen.getByRole('checkbox', { name: `Complete: ${toggled}` }).focus();
    await page.user.keyboard(' ');
    expect(page.onToggle).toHaveBeenCalledTimes(1);
    // What the store does with the toggle: the task is done today.
    page.rerender({
      tasks: tasks.map((item) =>
        item.id === toggled ? { ...item, isCompleted: true, completedDates: [TODAY] } : item,
      ),
    });
    expect(document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent).toBe(
      focused,
    );
  });

  it("each group's rows are read as a list of their own, under the group's name", () => {
    renderPage({
      tasks: [
        task('Late', { scheduledStart: '2026-03-08' }),
        task('Call', { scheduledStart: TODAY }),
        task('Write', { scheduledStart: TODAY }),
      ],
    });
    const rowsOf = (group: string) =>
      within(within(screen.getByRole('region', { name: group })).getByRole('list'))
        .getAllByRole('listitem')
        .map((row) => row.querySelector('.tw-task-title')!.textContent);
    expect(rowsOf('Overdue')).toEqual(['Late']);
    expect(rowsOf('Today')).toEqual(['Call', 'Write']);
  });

  it('pages by 60: "Show more tasks" names the hidden count and shows the rest', async () => {
    const tasks = Array.from({ length: 61 }, (_, i) =>
      task(`Task ${String(i).padStart(2, '0')}`, { scheduledStart: TODAY }),
    );
    const page = renderPage({ tasks });
    expect(rowTitles()).toHaveLength(60);
    await page.user.click(screen.getByRole('button', { name: 'Show more tasks (1)' }));
    expect(rowTitles()).toHaveLength(61);
    expect(screen.queryByRole('button', { name: /Show more tasks/ })).toBeNull();
  });

  it('the third counter follows the recent range: upcoming for a week, else unscheduled', () => {
    const tasks = [
      task('Soon', { scheduledStart: '2026-03-12' }),
      task('Someday'),
      task('Now', { scheduledStart: TODAY }),
    ];
    const page = renderPage({ tasks, uiPreferences: { homeRecentRange: 'week' } });
    const strip = () => document.querySelector('.tw-kpi-strip')!;
    expect(
      within(strip() as HTMLElement).getByText('Upcoming (7d)').previousElementSibling?.textContent,
    ).toBe('1');
    page.rerender({ uiPreferences: { homeRecentRange: 'today' } });
    expect(within(strip() as HTMLElement).getByText('Unscheduled').previousElementSibling?.textContent).toBe(
      '1',
    );
  });
});

describe("today's order", () => {
  const tasks = () => [
    task('C', { scheduledStart: TODAY }),
    task('A', { scheduledStart: TODAY }),
    task('B', { scheduledStart: TODAY }),
    task('D', { scheduledStart: TODAY }),
    task('E', { scheduledStart: TODAY }),
  ];

  it('moving B up stores C, B, A, D, E over the stored C, A; restore saves null', async () => {
    const page = renderPage({ tasks: tasks(), todayOrderIds: ['C', 'A'] });
    expect(rowTitles()).toEqual(['C', 'A', 'B', 'D', 'E']);
    await page.user.click(screen.getByRole('button', { name: 'Reorder' }));
    expect(screen.getByRole('button', { name: 'Move up: C' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Move down: E' })).toHaveProperty('disabled', true);
    await page.user.click(screen.getByRole('button', { name: 'Move up: B' }));
    expect(page.onTodayOrderChange).toHaveBeenLastCalledWith(TODAY, ['C', 'B', 'A', 'D', 'E']);
    await page.user.click(screen.getByRole('button', { name: 'Restore automatic order' }));
    expect(page.onTodayOrderChange).toHaveBeenLastCalledWith(TODAY, null);
  });

  it('puts each row’s move buttons inside its list item, read with the task they move', async () => {
    const page = renderPage({ tasks: tasks() });
    await page.user.click(screen.getByRole('button', { name: 'Reorder' }));
    const list = screen.getByRole('list');
    expect([...list.children].map((child) => child.tagName)).toEqual(['LI', 'LI', 'LI', 'LI', 'LI']);
    for (const item of within(list).getAllByRole('listitem')) {
      const title = item.querySelector('.tw-task-title')?.textContent;
      const moves = within(item).getAllByRole('button', { name: /^Move (up|down):/ });
      expect(moves.map((button) => button.getAttribute('aria-label'))).toEqual([
        `Move up: ${title}`,
        `Move down: ${title}`,
      ]);
    }
  });

  it('a failing save shows an alert and keeps the order on screen', async () => {
    const onTodayOrderChange = vi.fn().mockRejectedValue(new Error('disk full'));
    const page = renderPage({ tasks: tasks(), todayOrderIds: ['C', 'A'], onTodayOrderChange });
    await page.user.click(screen.getByRole('button', { name: 'Reorder' }));
    await page.user.click(screen.getByRole('button', { name: 'Move down: A' }));
    expect((await screen.findByRole('alert')).textContent).toBe('The order could not be saved.');
    expect(rowTitles()).toEqual(['C', 'A', 'B', 'D', 'E']);
  });

  it('ends when a selection starts', async () => {
    const page = renderPage({ tasks: tasks() });
    await page.user.click(screen.getByRole('button', { name: 'Reorder' }));
    await page.user.click(screen.getByRole('button', { name: 'Select tasks' }));
    await page.user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('button', { name: 'Reorder' }).getAttribute('aria-pressed')).toBe('false');
    expect(screen.queryByRole('button', { name: /^Move up:/ })).toBeNull();
  });

  it('is not offered while searching or with one open entry', async () => {
    const page = renderPage({ tasks: tasks() });
    await page.user.type(screen.getByRole('searchbox'), 'C');
    expect(screen.queryByRole('button', { name: 'Reorder' })).toBeNull();
    page.rerender({ tasks: [task('Only', { scheduledStart: TODAY })] });
    await page.user.clear(screen.getByRole('searchbox'));
    expect(screen.queryByRole('button', { name: 'Reorder' })).toBeNull();
  });
});

describe('bulk delete', () => {
  const tasks = () => [
    task('One-off', { scheduledStart: TODAY }),
    task('Other', { scheduledStart: TODAY }),
    task('Shared', { scheduledStart: TODAY, assignmentId: 'assign-1' }),
    task('Daily', { recurrenceFrequency: 'daily', recurrenceStartDate: '2026-03-01' }),
  ];

  it('offers no box for repeating or shared rows and deletes the one-off tasks selected', async () => {
    const page = renderPage({ tasks: tasks() });
    await page.user.click(screen.getByRole('button', { name: 'Select tasks' }));
    const bar = screen.getByRole('region', { name: 'Select tasks' });
    expect(within(bar).getByText('0 / 2')).toBeTruthy();
    expect(screen.getByRole('checkbox', { name: 'Select tasks: One-off' })).toBeTruthy();
    expect(screen.queryByRole('checkbox', { name: 'Select tasks: Shared' })).toBeNull();
    expect(screen.queryByRole('checkbox', { name: 'Select tasks: Daily' })).toBeNull();
    await page.user.click(within(bar).getByRole('button', { name: 'Select all' }));
    await page.user.click(within(bar).getByRole('button', { name: 'Delete selected' }));
    expect((page.onDeleteMany as Mock).mock.calls[0][0].map((one: Task) => one.id)).toEqual([
      'One-off',
      'Other',
    ]);
    expect(screen.queryByRole('region', { name: 'Select tasks' })).toBeNull();
  });

  it.each([
    {
      name: 'clearing the filters ends the selection',
      command: async (user: ReturnType<typeof userEvent.setup>) => {
        await user.type(screen.getByRole('searchbox'), 'O');
        await user.click(screen.getByRole('button', { name: 'Clear filters' }));
      },
      count: null,
    },
    {
      name: 'another filter keeps selecting but lets go of the chosen tasks',
      command: (user: ReturnType<typeof userEvent.setup>) =>
        user.click(screen.getByRole('button', { name: 'All tasks' })),
      count: '0 / 2',
    },
  ])('$name', async ({ command, count }) => {
    const page = renderPage({ tasks: tasks() });
    await page.user.click(screen.getByRole('button', { name: 'Select tasks' }));
    await page.user.click(screen.getByRole('button', { name: 'Select all' }));
    await command(page.user);
    const bar = screen.queryByRole('region', { name: 'Select tasks' });
    expect(bar && bar.querySelector('span')?.textContent).toBe(count);
  });

  it('a failing delete shows an alert and keeps the selection and the focus', async () => {
    const onDeleteMany = vi.fn(() => {
      throw new Error('refused');
    });
    const page = renderPage({ tasks: tasks(), onDeleteMany });
    await page.user.click(screen.getByRole('button', { name: 'Select tasks' }));
    await page.user.click(screen.getByRole('button', { name: 'Select all' }));
    const remove = screen.getByRole('button', { name: 'Delete selected' });
    remove.focus();
    await page.user.keyboard('{Enter}');
    expect((await screen.findByRole('alert')).textContent).toBe(
      'The task could not be saved. Your changes are still here.',
    );
    expect(screen.getByText('2 / 2')).toBeTruthy();
    expect(document.activeElement).toBe(remove);
  });
});

describe('editor', () => {
  it('opens tasks from "quillora:open-task" only for a known id and only when nothing modal is open', async () => {
    const tasks = [task('Known', { scheduledStart: TODAY })];
    renderPage({ tasks });
    act(() => {
      window.dispatchEvent(new CustomEvent('quillora:open-task', { detail: { id: 'missing' } }));
      window.dispatchEvent(new CustomEvent('quillora:open-task', { detail: { id: '__proto__' } }));
    });
    await settleEditor();
    expect(screen.queryByTestId('task-editor')).toBeNull();

    const blocker = document.createElement('div');
    blocker.setAttribute('aria-modal', 'true');
    document.body.append(blocker);
    act(() => void window.dispatchEvent(new CustomEvent('quillora:open-task', { detail: { id: 'Known' } })));
    await settleEditor();
    expect(screen.queryByTestId('task-editor')).toBeNull();
    blocker.remove();

    act(() => void window.dispatchEvent(new CustomEvent('quillora:open-task', { detail: { id: 'Known' } })));
    const inspector = screen.getByRole('complementary', { name: 'Task details' });
    expect(await within(inspector).findByRole('textbox')).toHaveProperty('value', 'Known');
  });

  it('opens existing tasks in a modal below 760 pixels and in the inspector from 760', async () => {
    window.innerWidth = 759;
    const page = renderPage({ tasks: [task('Narrow', { scheduledStart: TODAY })] });
    await page.user.click(screen.getByRole('button', { name: /^Narrow/ }));
    expect(await screen.findByRole('dialog', { name: 'Task details Narrow' })).toBeTruthy();
    await page.user.keyboard('{Escape}');
    act(() => {
      window.innerWidth = 760;
      window.dispatchEvent(new Event('resize'));
    });
    await page.user.click(screen.getByRole('button', { name: /^Narrow/ }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('complementary', { name: 'Task details' })).toBeTruthy();
  });

  it('the inspector opened from the keyboard takes the focus and hands it back to its row on Escape', async () => {
    const page = renderPage({
      tasks: [task('Keyed', { scheduledStart: TODAY }), task('Other', { scheduledStart: TODAY })],
    });
    await settleEditor();
    const opener = screen.getByRole('button', { name: /^Keyed/ });
    opener.focus();
    await page.user.keyboard('{Enter}');
    const inspector = screen.getByRole('complementary', { name: 'Task details' });
    const title = await within(inspector).findByRole('textbox');
    expect(document.activeElement).toBe(title);
    // The row itself survives the inspector's arrival: the page is not rebuilt around it.
    expect(opener.isConnected).toBe(true);
    await page.user.keyboard('{Escape}');
    expect(screen.queryByRole('complementary', { name: 'Task details' })).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('Ctrl+N opens the new-task dialog, which saves a title and a day; a blank title is refused', async () => {
    const page = renderPage({ tasks: [] });
    fireEvent.keyDown(document, { key: 'n', ctrlKey: true });
    const dialog = await screen.findByRole('dialog', { name: 'New task' });
    await page.user.click(within(dialog).getByRole('button', { name: 'Save task' }));
    expect(within(dialog).getByRole('alert').textContent).toBe('Enter a task title.');
    expect(page.onSave).not.toHaveBeenCalled();
    await page.user.type(within(dialog).getByRole('textbox'), 'Buy milk');
    await page.user.click(within(dialog).getByRole('button', { name: 'Time' }));
    await page.user.click(within(dialog).getByRole('checkbox', { name: 'All day' }));
    fireEvent.change(within(dialog).getByLabelText('Start'), { target: { value: '2026-03-12' } });
    await page.user.click(within(dialog).getByRole('button', { name: 'Save task' }));
    const [saved, , , options] = (page.onSave as Mock).mock.calls[0];
    expect(saved).toMatchObject({ title: 'Buy milk', scheduledStart: '2026-03-12', calendarAllDay: true });
    // The shell is told the form was a new task's, so a taken id is not saved over.
    expect(options).toMatchObject({ newTask: true });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.keyDown(document, { key: 'f', ctrlKey: true });
    expect(document.activeElement).toBe(screen.getByRole('searchbox'));
  });

  it('names every group of controls on the page and in the task dialog', async () => {
    const page = renderPage({ tasks: [task('Keyed', { scheduledStart: TODAY })] });
    expect(screen.getByRole('group', { name: 'Filter' })).toBeTruthy();
    fireEvent.keyDown(document, { key: 'n', ctrlKey: true });
    const dialog = await screen.findByRole('dialog', { name: 'New task' });
    await page.user.click(within(dialog).getByRole('button', { name: 'Time' }));
    const unnamed = screen
      .getAllByRole('group')
      .filter(
        (group) =>
          !group.getAttribute('aria-label') &&
          !group.getAttribute('aria-labelledby') &&
          !group.querySelector(':scope > legend'),
      )
      .map((group) => group.outerHTML.slice(0, 80));
    expect(unnamed).toEqual([]);
  });

  it('a failing save keeps the dialog and the typed title', async () => {
    const onSave = vi.fn(() => {
      throw new Error('invalid-task');
    });
    const page = renderPage({ tasks: [], onSave });
    await page.user.click(screen.getAllByRole('button', { name: 'New task' })[0]);
    await page.user.type(await screen.findByRole('textbox'), 'Kept');
    await page.user.click(screen.getByRole('button', { name: 'Save task' }));
    expect(screen.getByRole('alert').textContent).toBe(
      'The task could not be saved. Your changes are still here.',
    );
    expect(screen.getByRole('textbox')).toHaveProperty('value', 'Kept');
  });
});

describe('calendar page', () => {
  it('shows the kept tasks in the month and opens one from its chip', async () => {
    const meeting = task('Dentist', {
      scheduledStart: `${TODAY}T10:00:00`,
      scheduledEnd: `${TODAY}T11:00:00`,
    });
    const page = renderPage({
      tasks: [meeting, task('Gone', { scheduledStart: TODAY, archivedAt: '2026-03-01T00:00:00Z' })],
      page: 'calendar',
    });
    expect(screen.queryByRole('button', { name: 'Select tasks' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'View task: Gone' })).toBeNull();
    await page.user.click(screen.getByRole('button', { name: 'View task: Dentist' }));
    expect(
      await within(screen.getByRole('complementary', { name: 'Task details' })).findByRole('textbox'),
    ).toHaveProperty('value', 'Dentist');
  });
});

describe('goals page tabs', () => {
  it('shows the habits panel instead of the goal list, and offers the tab on the goals page only', async () => {
    const tasks = [task('Run a marathon', { structure: { goal: { target: 'marathon' } } })];
    const page = renderPage({ tasks, page: 'goals', habitsPanel: <p>Habits here</p> });
    expect(screen.getByRole('tab', { name: 'Goals' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('heading', { name: 'Run a marathon' })).toBeTruthy();
    await page.user.click(screen.getByRole('tab', { name: 'Habits & Wishlist' }));
    expect(screen.getByRole('tabpanel').textContent).toBe('Habits here');
    expect(screen.queryByRole('heading', { name: 'Run a marathon' })).toBeNull();
    expect(screen.queryByRole('searchbox')).toBeNull();
    await page.user.click(screen.getByRole('tab', { name: 'Goals' }));
    expect(screen.getByRole('heading', { name: 'Run a marathon' })).toBeTruthy();
    await expectTabsNamePanels(page.user, screen.getByRole('tablist'), document.body);
    await expectTabsRoveWithArrows(page.user, screen.getByRole('tablist'));
    page.rerender({ page: 'today' });
    expect(screen.queryByRole('tab')).toBeNull();
    expect(screen.queryByRole('tabpanel')).toBeNull();
  });
});

describe('drawing the list again', () => {
  it('a change of one task draws only its row again, and unchanged rows call the handlers of the last render', () => {
    const tasks = ['A', 'B', 'C', 'D', 'E', 'F'].map((id, at) =>
      task(`Task ${id}`, { deadline: `${TODAY}T1${at}:00` }),
    );
    drawn.titles.length = 0;
    const page = renderPage({ tasks });
    expect(new Set(drawn.titles)).toEqual(new Set(tasks.map((item) => item.title)));

    drawn.titles.length = 0;
    const renamed = tasks.map((item, at) => (at === 2 ? { ...item, title: 'Task C renamed' } : item));
    // The page's handlers are new functions on every render of its owner, as the shell's are.
    const onToggle = vi.fn();
    const onFocus = vi.fn();
    page.rerender({ tasks: renamed, onToggle, onFocus });
    expect(drawn.titles).toEqual(['Task C renamed']);

    fireEvent.click(screen.getByRole('checkbox', { name: 'Complete: Task E' }));
    expect(onToggle).toHaveBeenCalledWith(tasks[4], undefined);
    expect(page.onToggle).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Start focus: Task A' }));
    expect(onFocus).toHaveBeenCalledWith(tasks[0]);
  });
});
