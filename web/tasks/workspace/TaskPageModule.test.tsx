// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { readTaskDraft } from '../../model/drafts';
import type { WorkspaceDocument } from '../../model/workspace';
import { QUIET_SAVE_MS } from '../../model/workspaceStore';
import { loadLocale } from '../../i18n';
import { buildWorkspace, renderWithWorkspace } from '../../testing';
import { TaskPageModule, type TaskPageActions } from './TaskPageModule';

const TODAY = '2026-03-10';

beforeAll(async () => {
  await loadLocale('en-US');
});
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 2, 10, 9, 0));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const actions = (): TaskPageActions => ({
  guardedAction: vi.fn((action: () => void) => action()),
  endTimerIfFor: vi.fn(),
  saveEditedTask: vi.fn(),
  deleteTasksWithUndo: vi.fn(),
});

function documentWithOrder() {
  const document = buildWorkspace({
    tasks: ['A', 'B', 'C'].map((id) => ({ id, title: id, scheduledStart: TODAY })),
    locale: 'en-US',
  });
  const owner = document.owner;
  // A stored order with a key of a task that no longer exists, which keeps its slot.
  document.accounts[owner] = {
    ...document.accounts[owner],
    todayTaskOrders: { [TODAY]: ['C', 'gone', 'A'] },
  };
  return document;
}

describe('TaskPageModule', () => {
  it('hands a goal card’s history edit on to the shell’s save with the edit', async () => {
    const user = userEvent.setup();
    const shell = actions();
    const document = buildWorkspace({
      tasks: [
        {
          id: 'g',
          title: 'Learn Spanish',
          structure: {
            goal: {
              target: 'Speak',
              progress: 20,
              progressHistory: [
                { id: 'p', recordedAt: '2026-03-10T08:00:00.000Z', before: {}, after: { percent: 20 } },
              ],
            },
          },
        },
      ],
      locale: 'en-US',
    });
    renderWithWorkspace(<TaskPageModule page="goals" locale="en-US" actions={shell} />, { document });
    await user.click(screen.getByText('Progress history'));
    await user.click(screen.getByRole('button', { name: /^Edit record: / }));
    const field = screen.getByLabelText('Progress (%)', { selector: 'input' });
    await user.clear(field);
    await user.type(field, '42.6');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(shell.saveEditedTask).toHaveBeenCalledTimes(1);
    const [saved, , , options] = vi.mocked(shell.saveEditedTask).mock.calls[0];
    expect(saved.id).toBe('g');
    expect(options).toEqual({
      goalProgressEdit: {
        kind: 'update',
        entryId: 'p',
        recordedAt: '2026-03-10T08:00:00.000Z',
        progress: 43,
      },
    });
  });

  it("stores today's order in the owner's account through the store, keeping stale keys in their slots", async () => {
    const user = userEvent.setup();
    const view = renderWithWorkspace(<TaskPageModule page="today" locale="en-US" actions={actions()} />, {
      document: documentWithOrder(),
    });
    expect(screen.getAllByRole('checkbox').map((box) => box.getAttribute('aria-label'))).toEqual([
      'Complete: C',
      'Complete: A',
      'Complete: B',
    ]);
    await user.click(screen.getByRole('button', { name: 'Reorder' }));
    await user.click(screen.getByRole('button', { name: 'Move up: B' }));
    const data = view.store.getSnapshot().data;
    expect(data.accounts[data.owner].todayTaskOrders).toEqual({ [TODAY]: ['C', 'gone', 'B', 'A'] });
    expect(view.saved.length).toBeGreaterThan(0);
  });

  it('a refused write shows the order alert', async () => {
    const user = userEvent.setup();
    renderWithWorkspace(<TaskPageModule page="today" locale="en-US" actions={actions()} />, {
      document: documentWithOrder(),
      writer: () =>
        Promise.reject(new Error('Stored workspace is not valid JSON; the original file was preserved.')),
    });
    await user.click(screen.getByRole('button', { name: 'Reorder' }));
    await user.click(screen.getByRole('button', { name: 'Move down: C' }));
    expect((await screen.findByRole('alert')).textContent).toBe('The order could not be saved.');
  });

  it('toggles through the guarded action and ends a timer running for the task', async () => {
    const user = userEvent.setup();
    const shell = actions();
    const view = renderWithWorkspace(<TaskPageModule page="today" locale="en-US" actions={shell} />, {
      document: documentWithOrder(),
    });
    await user.click(screen.getByRole('checkbox', { name: 'Complete: A' }));
    expect(shell.guardedAction).toHaveBeenCalledTimes(1);
    expect(shell.endTimerIfFor).toHaveBeenCalledWith([expect.objectContaining({ id: 'A' })], undefined);
    const data = view.store.getSnapshot().data;
    expect(data.accounts[data.owner].tasks.find((task) => task.id === 'A')?.isCompleted).toBe(true);
  });

  it('says in the editor that reminders are off, and its button turns the notifications on', async () => {
    const user = userEvent.setup();
    const view = renderWithWorkspace(<TaskPageModule page="today" locale="en-US" actions={actions()} />, {
      document: documentWithOrder(),
    });
    expect(view.store.getSnapshot().data.settings.notifications).toBe(false);
    fireEvent.keyDown(document, { key: 'n', ctrlKey: true });
    const dialog = await screen.findByRole('dialog', { name: 'New task' });
    await user.click(within(dialog).getByRole('button', { name: 'Time' }));
    // The editor's other live regions (the capture's progress) stay in place, empty.
    const [note] = within(dialog)
      .getAllByRole('status')
      .filter((status) => status.textContent !== '');
    expect(note.textContent).toMatch(/^Reminders are off: task and timer notifications are switched off/);
    await user.click(within(note).getByRole('button', { name: 'Turn on notifications' }));
    expect(view.store.getSnapshot().data.settings.notifications).toBe(true);
    expect(within(dialog).queryByText(/^Reminders are off/)).toBeNull();
  });

  it("gives a new task's editor the capture buttons and attachments, whose code loads after the page shows", async () => {
    renderWithWorkspace(<TaskPageModule page="today" locale="en-US" actions={actions()} />, {
      document: documentWithOrder(),
    });
    fireEvent.keyDown(document, { key: 'n', ctrlKey: true });
    const dialog = await screen.findByRole('dialog', { name: 'New task' });
    await vi.waitFor(() => expect(dialog.querySelectorAll('.tw-capture')).toHaveLength(2));
    expect(within(dialog).getByRole('button', { name: 'Attachments' })).toBeTruthy();
  });

  it("writes a new task's draft once typing pauses, and its clearing on Save at once", async () => {
    const shell = actions();
    const view = renderWithWorkspace(<TaskPageModule page="today" locale="en-US" actions={shell} />, {
      document: documentWithOrder(),
    });
    fireEvent.keyDown(document, { key: 'n', ctrlKey: true });
    const dialog = await screen.findByRole('dialog', { name: 'New task' });
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] });
    const draftTitle = (document: WorkspaceDocument) =>
      readTaskDraft(document.accounts[document.owner], 'add')?.task.title ?? null;
    const title = within(dialog).getAllByRole('textbox')[0];
    fireEvent.change(title, { target: { value: 'Call' } });
    await act(() => vi.advanceTimersByTimeAsync(QUIET_SAVE_MS / 2));
    fireEvent.change(title, { target: { value: 'Call the bank' } });
    await act(() => vi.advanceTimersByTimeAsync(QUIET_SAVE_MS - 1));
    expect(draftTitle(view.store.getSnapshot().data)).toBe('Call the bank');
    expect(view.saved).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(view.saved.map(draftTitle)).toEqual(['Call the bank']);

    fireEvent.change(title, { target: { value: 'Call the bank at 9' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save task' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(shell.saveEditedTask).toHaveBeenCalledWith(
      expect.objectContaining({ title: 'Call the bank at 9' }),
      undefined,
      undefined,
      expect.anything(),
    );
    expect(view.saved.map(draftTitle)).toEqual(['Call the bank', null]);
    await act(() => vi.advanceTimersByTimeAsync(QUIET_SAVE_MS * 2));
    expect(view.saved).toHaveLength(2);
  });
});
