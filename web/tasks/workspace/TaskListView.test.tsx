// @vitest-environment jsdom
// The list draws again only the rows whose task changed, and every row, drawn again or not, calls
// the page's handlers as they are now.
import { cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import type { Task } from '../../model/task';
import { loadLocale } from '../../i18n';
import { WorkspaceProvider } from '../../shell/store';
import { buildTask, renderWithWorkspace } from '../../testing';
import { TaskWorkspacePage, type TaskWorkspacePageProps } from './TaskWorkspacePage';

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

function renderPage(tasks: Task[]) {
  const props: TaskWorkspacePageProps = {
    tasks,
    locale: 'en-US',
    page: 'today',
    onSave: vi.fn(),
    onDelete: vi.fn(),
    onToggle: vi.fn(),
    onFocus: vi.fn(),
  };
  const view = renderWithWorkspace(<TaskWorkspacePage {...props} />);
  const rerender = (next: Partial<TaskWorkspacePageProps>) =>
    view.rerender(
      <WorkspaceProvider store={view.store}>
        <TaskWorkspacePage {...props} {...next} />
      </WorkspaceProvider>,
    );
  return { props, rerender };
}

it('a change of one task draws only its row again, and unchanged rows call the handlers of the last render', () => {
  const tasks = ['A', 'B', 'C', 'D', 'E', 'F'].map((id, at) =>
    buildTask({ id, title: `Task ${id}`, deadline: `${TODAY}T1${at}:00` }),
  );
  const page = renderPage(tasks);
  expect(new Set(drawn.titles).size).toBe(6);

  drawn.titles.length = 0;
  const renamed = tasks.map((task) => (task.id === 'C' ? { ...task, title: 'Task C renamed' } : task));
  // The page's handlers are new functions on every render of its owner, as the shell's are.
  const onToggle = vi.fn();
  const onFocus = vi.fn();
  page.rerender({ tasks: renamed, onToggle, onFocus });
  expect(drawn.titles).toEqual(['Task C renamed']);

  fireEvent.click(screen.getByRole('checkbox', { name: 'Complete: Task E' }));
  expect(onToggle).toHaveBeenCalledWith(tasks[4], undefined);
  expect(page.props.onToggle).not.toHaveBeenCalled();
  fireEvent.click(screen.getByRole('button', { name: 'Start focus: Task A' }));
  expect(onFocus).toHaveBeenCalledWith(tasks[0]);
});
