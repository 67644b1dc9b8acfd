// @vitest-environment jsdom
import { act, cleanup, isInaccessible, render, renderHook, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { toDayKey } from '../../model/dayKey';
import { createLocalAttachments, type AttachmentHost } from '../../model/localAttachments';
import type { Task } from '../../model/task';
import type { WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore, type WorkspaceStore } from '../../model/workspaceStore';
import { buildTask, buildWorkspace } from '../../testing/workspaceBuilders';
import { loadLocale } from '../../i18n';
import type { DeleteUndo } from '../actions/trash';
import { AppShell } from './AppShell';
import type { ShellCloud } from './shellCloud';
import type { DataActions } from './dataActions';
import type { DataActionContext, ImportPreview } from './dataActionSupport';
import { useDataFiles } from './useDataFiles';
import { useDeleteUndo } from './useDeleteUndo';
import { useLinks } from './useLinks';
import { useTaskEdits } from './useTaskEdits';
import { loadToolModels, useToolActions } from './useToolActions';

/** The data actions as the shell composes them for its pages. */
function useDataActions(context: DataActionContext): DataActions {
  return {
    ...useTaskEdits(context),
    ...useDeleteUndo(context),
    ...useToolActions(context),
    ...useDataFiles(context),
    ...useLinks(context),
  };
}
import { runAttachmentGc, type CollectorJournalEntry } from '../../cloud';

beforeAll(async () => {
  await loadLocale('en');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** Attachment files in memory, as the browser fallback keeps them, so copies can be checked. */
function memoryFiles() {
  const files = new Map<string, { mimeType: string; bytes: Uint8Array }>();
  const purged: string[] = [];
  const copies: string[] = [];
  // While set, copies wait until the test releases them.
  let copyGate: { promise: Promise<void>; release: () => void } | null = null;
  const holdCopies = () => {
    let release = () => undefined as void;
    const promise = new Promise<void>((resolve) => (release = resolve));
    copyGate = { promise, release };
    return () => {
      copyGate = null;
      release();
    };
  };
  const host: AttachmentHost = {
    isDesktop: () => false,
    invoke: async () => null,
    saveAttachment: async (owner, taskId, id, mimeType, bytes) =>
      void files.set(`${owner}/${taskId}/${id}`, { mimeType, bytes }),
    readAttachment: async (owner, taskId, id) => {
      const file = files.get(`${owner}/${taskId}/${id}`);
      if (!file) throw new Error('Attachment not found.');
      return file;
    },
    copyAttachment: async (owner, taskId, targetTaskId, id) => {
      copies.push(`${owner}/${taskId}/${id} -> ${targetTaskId}`);
      await copyGate?.promise;
      const file = files.get(`${owner}/${taskId}/${id}`);
      if (!file) throw new Error('Attachment is unavailable on this computer.');
      files.set(`${owner}/${targetTaskId}/${id}`, file);
      return null;
    },
    removeAttachment: async () => null,
    purgeAttachmentOwner: async (owner) => void purged.push(owner),
    storage: { getItem: () => null, setItem: () => undefined },
  };
  return { files, purged, copies, holdCopies, attachments: createLocalAttachments(host) };
}

function harness(document: WorkspaceDocument, confirm: (q: string) => boolean = () => true) {
  const store = createWorkspaceStore(document, () => undefined);
  const files = memoryFiles();
  const state = {
    notice: '',
    undo: null as DeleteUndo | null,
    preview: null as ImportPreview | null,
    page: 'today',
  };
  const hook = renderHook(() =>
    useDataActions({
      store,
      attachments: files.attachments,
      locale: 'en',
      confirm,
      showNotice: (text) => (state.notice = text),
      undo: state.undo,
      setUndo: (undo) => (state.undo = undo),
      setImportPreview: (preview) => (state.preview = preview),
      setPage: (page) => (state.page = page),
      setClearing: () => undefined,
      now: () => Date.now(),
    }),
  );
  return {
    store,
    files,
    state,
    actions: () => hook.result.current,
    rerender: hook.rerender,
    unmount: hook.unmount,
  };
}

const tasksOf = (store: WorkspaceStore) =>
  store.getSnapshot().data.accounts[store.getSnapshot().data.owner].tasks;

describe('delete with undo', () => {
  it('brings a deleted task back under a new id with its attachment copied, once', async () => {
    const photo = {
      id: 'p1',
      kind: 'photo' as const,
      relativePath: 'desktop/guest/a/p1',
      fileName: 'p.png',
      mimeType: 'image/png',
      byteSize: 3,
      createdAt: '2025-01-06T09:00:00.000Z',
    };
    const doc = buildWorkspace({ tasks: [{ id: 'a', title: 'Receipt', attachments: [photo] }] });
    const h = harness(doc);
    h.files.files.set('guest/a/p1', { mimeType: 'image/png', bytes: new Uint8Array([1, 2, 3]) });
    act(() => h.actions().deleteTasksWithUndo(tasksOf(h.store)));
    expect(h.state.notice).toBe('Deleted. You can undo.');
    expect(tasksOf(h.store)).toEqual([]);
    h.rerender();
    await act(() => h.actions().undoDelete());
    const [restored] = tasksOf(h.store);
    expect(restored.title).toBe('Receipt');
    expect(restored.id).not.toBe('a');
    expect(restored.attachments?.[0].relativePath).toBe(`desktop/guest/${restored.id}/p1`);
    expect(h.files.files.get(`guest/${restored.id}/p1`)?.bytes).toEqual(new Uint8Array([1, 2, 3]));
    expect(h.state.undo).toBeNull();
    const account = h.store.getSnapshot().data.accounts.guest;
    expect(Object.hasOwn(account.deleted, 'a')).toBe(true);
    expect(account.trashSnapshots).toEqual({});
  });

  const photoTask = () =>
    buildWorkspace({
      tasks: [
        {
          id: 'a',
          title: 'Receipt',
          attachments: [
            {
              id: 'p1',
              kind: 'photo',
              relativePath: 'desktop/guest/a/p1',
              fileName: 'p.png',
              mimeType: 'image/png',
              byteSize: 3,
              createdAt: '2025-01-06T09:00:00.000Z',
            },
          ],
        },
        { id: 'b', title: 'Other' },
      ],
    });

  it('ignores Undo pressed again while the first is still copying, and after it is done', async () => {
    const h = harness(photoTask());
    h.files.files.set('guest/a/p1', { mimeType: 'image/png', bytes: new Uint8Array([1, 2, 3]) });
    act(() => h.actions().deleteTasksWithUndo([tasksOf(h.store)[0]]));
    h.rerender();
    const release = h.files.holdCopies();
    const presses: Promise<string[] | null>[] = [];
    act(() => {
      presses.push(h.actions().undoDelete());
      presses.push(h.actions().undoDelete());
    });
    expect(h.files.copies).toHaveLength(1);
    expect(h.files.copies[0]).toMatch(/^guest\/a\/p1 -> /);
    release();
    const [first, second] = await act(() => Promise.all(presses));
    expect(h.files.copies).toHaveLength(1);
    expect(tasksOf(h.store).map((t) => t.title)).toEqual(['Other', 'Receipt']);
    // The first press answers the id the task came back under; the ignored one, nothing.
    expect(first).toEqual([tasksOf(h.store).find((t) => t.title === 'Receipt')!.id]);
    expect(second).toBeNull();
    expect(h.state.undo).toBeNull();

    // The record is gone: a later press restores nothing more.
    h.rerender();
    await act(() => h.actions().undoDelete());
    expect(h.files.copies).toHaveLength(1);
    expect(tasksOf(h.store)).toHaveLength(2);
  });

  it('undoes only the latest delete: the earlier task stays in the trash with its file', async () => {
    const h = harness(photoTask());
    h.files.files.set('guest/a/p1', { mimeType: 'image/png', bytes: new Uint8Array([1, 2, 3]) });
    const [receipt, other] = tasksOf(h.store);
    act(() => h.actions().deleteTasksWithUndo([receipt]));
    h.rerender();
    act(() => h.actions().deleteTasksWithUndo([other]));
    h.rerender();
    await act(() => h.actions().undoDelete());
    expect(tasksOf(h.store).map((t) => t.title)).toEqual(['Other']);
    expect(h.files.copies).toEqual([]);
    expect(h.files.files.has('guest/a/p1')).toBe(true);
    await act(() => h.actions().restoreTrashItem('a'));
    expect(tasksOf(h.store).map((t) => t.title)).toEqual(['Other', 'Receipt']);
  });

  it('keeps a deleted task’s files from the collector while Undo can bring them back', async () => {
    const day = 86_400_000;
    let clock = Date.parse('2025-01-06T09:00:00.000Z');
    let entries: Record<string, CollectorJournalEntry> = {};
    const removed: string[] = [];
    const pass = (store: WorkspaceStore) =>
      runAttachmentGc(store, {
        list: async () => [{ taskId: 'a', id: 'p1', size: 3 }],
        remove: async (owner, taskId, id) => void removed.push(`${owner}/${taskId}/${id}`),
        journal: { read: () => entries, write: (value) => void (entries = value) },
        now: () => clock,
        warn: () => undefined,
      });

    // Undo stays offered for days: the file is in use all that time, though its task is deleted.
    const h = harness(photoTask());
    act(() => h.actions().deleteTasksWithUndo([tasksOf(h.store)[0]]));
    h.rerender();
    expect((await pass(h.store)).orphans).toBe(0);
    clock += 3 * day;
    expect(await pass(h.store)).toMatchObject({ orphans: 0, removed: 0 });

    // The window closes before anything undid it: the file is an orphan now and goes a grace period later.
    h.unmount();
    expect(await pass(h.store)).toMatchObject({ orphans: 1, removed: 0 });
    clock += day;
    expect(await pass(h.store)).toMatchObject({ orphans: 0, removed: 1 });
    expect(removed).toEqual(['guest/a/p1']);
  });

  it('does nothing when the account changed before the copies were ready', async () => {
    const h = harness(
      buildWorkspace({
        tasks: [
          { id: 'a', title: 'One' },
          { id: 'b', title: 'Two' },
        ],
      }),
    );
    act(() => h.actions().deleteTasksWithUndo([tasksOf(h.store)[0]]));
    h.rerender();
    const undoing = h.actions().undoDelete();
    act(() => h.actions().deleteTasksWithUndo([tasksOf(h.store)[0]]));
    await act(() => undoing);
    expect(tasksOf(h.store)).toEqual([]);
  });

  it('restores a trash item as a new copy and purges another for good', async () => {
    const h = harness(
      buildWorkspace({
        tasks: [
          { id: 'a', title: 'One' },
          { id: 'b', title: 'Two' },
        ],
      }),
    );
    act(() => h.actions().deleteTasksWithUndo(tasksOf(h.store)));
    await act(() => h.actions().restoreTrashItem('a'));
    act(() => h.actions().purgeTrash('b'));
    const account = h.store.getSnapshot().data.accounts.guest;
    expect(account.tasks.map((t) => t.title)).toEqual(['One']);
    expect(Object.keys(account.deleted)).toEqual(['a']);
    expect(account.trashSnapshots).toEqual({});
    await act(() => h.actions().restoreTrashItem('a'));
    expect(h.store.getSnapshot().data.accounts.guest.tasks).toHaveLength(1);
  });

  it('never brings back a second copy of a task already restored from the trash', async () => {
    const h = harness(
      buildWorkspace({
        tasks: [
          { id: 'a', title: 'One' },
          { id: 'b', title: 'Two' },
          { id: 'c', title: 'Three' },
        ],
      }),
    );
    const [one, two, three] = tasksOf(h.store);
    act(() => h.actions().deleteTasksWithUndo([one, two]));
    h.rerender();
    await act(() => h.actions().restoreTrashItem('a'));
    expect(h.state.undo?.deletedIds).toEqual(['b']);
    expect(h.state.notice).toBe('Deleted. You can undo.');
    h.rerender();
    await act(() => h.actions().undoDelete());
    expect(
      tasksOf(h.store)
        .map((t) => t.title)
        .sort(),
    ).toEqual(['One', 'Three', 'Two']);

    // The last task of the record restored from the trash ends the record and its notice.
    act(() => h.actions().deleteTasksWithUndo([three]));
    h.rerender();
    await act(() => h.actions().restoreTrashItem('c'));
    expect(h.state.undo).toBeNull();
    expect(h.state.notice).toBe('');
    expect(tasksOf(h.store).filter((t) => t.title === 'Three')).toHaveLength(1);
  });

  it('reports a delete the model refuses on the notice line and changes nothing', () => {
    const shared = buildTask({ id: 's', title: 'Shared', assignmentId: 'as-1', sharedTaskRole: 'assigned' });
    const doc = buildWorkspace();
    doc.accounts.guest.tasks = [shared];
    const h = harness(doc);
    act(() => h.actions().deleteTasksWithUndo([shared]));
    expect(h.state.notice).toBe(
      'Could not complete the action. Check dates and details. Manage shared tasks from Friends.',
    );
    expect(tasksOf(h.store)).toEqual([shared]);
  });
});

describe('saving an edited task', () => {
  it('asks before saving over other tasks and keeps the document when refused', () => {
    const doc = buildWorkspace({
      tasks: [{ id: 'x', title: 'Dentist', startTime: '2025-05-02T10:00', endTime: '2025-05-02T11:00' }],
    });
    const confirm = vi.fn((_question: string) => false);
    const h = harness(doc, confirm);
    const edited = buildTask({
      id: 'new',
      title: 'Call',
      startTime: '2025-05-02T10:30',
      endTime: '2025-05-02T10:45',
    });
    let thrown: unknown;
    try {
      h.actions().saveEditedTask(edited);
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toMatchObject({ name: 'AbortError', message: 'Overlap not confirmed' });
    expect(confirm.mock.calls[0][0]).toContain('• Dentist');
    expect(tasksOf(h.store).map((t) => t.id)).toEqual(['x']);
    confirm.mockReturnValue(true);
    h.actions().saveEditedTask(edited);
    expect(tasksOf(h.store).map((t) => t.id)).toEqual(['x', 'new']);
  });

  it('saves a new task whose id another computer already saved as a second task, its files copied', async () => {
    // Both computers opened the same synced draft; the other one saved it first as "Receipt".
    const photo = {
      id: 'p1',
      kind: 'photo' as const,
      relativePath: 'desktop/guest/d1/p1',
      fileName: 'p.png',
      mimeType: 'image/png',
      byteSize: 3,
      createdAt: '2025-01-06T09:00:00.000Z',
    };
    const doc = buildWorkspace({ tasks: [{ id: 'd1', title: 'Receipt', attachments: [photo] }] });
    doc.accounts.guest.deleted = { gone: '2025-01-05T09:00:00.000Z' };
    const h = harness(doc);
    h.files.files.set('guest/d1/p1', { mimeType: 'image/png', bytes: new Uint8Array([1, 2, 3]) });
    const first = tasksOf(h.store)[0];

    await act(async () => {
      await h
        .actions()
        .saveEditedTask(
          buildTask({ id: 'd1', title: 'Receipt, and the bus ticket', attachments: [photo] }),
          'all',
          undefined,
          { newTask: true },
        );
    });
    const [kept, added] = tasksOf(h.store);
    expect(kept).toBe(first);
    expect(added.title).toBe('Receipt, and the bus ticket');
    expect(added.id).not.toBe('d1');
    expect(added.attachments?.[0].relativePath).toBe(`desktop/guest/${added.id}/p1`);
    expect(h.files.files.get(`guest/${added.id}/p1`)?.bytes).toEqual(new Uint8Array([1, 2, 3]));

    // A tombstone's id counts as taken too; a free id is kept, and an edit still edits.
    await act(async () => {
      await h
        .actions()
        .saveEditedTask(buildTask({ id: 'gone', title: 'Again' }), 'all', undefined, { newTask: true });
      await h
        .actions()
        .saveEditedTask(buildTask({ id: 'free', title: 'Free' }), 'all', undefined, { newTask: true });
      await h.actions().saveEditedTask({ ...first, title: 'Receipt (edited)' });
    });
    const titles = Object.fromEntries(tasksOf(h.store).map((t) => [t.title, t.id]));
    expect(titles['Again']).not.toBe('gone');
    expect(titles['Free']).toBe('free');
    expect(titles['Receipt (edited)']).toBe('d1');
    expect(tasksOf(h.store)).toHaveLength(4);
  });
});

describe('task callbacks of the pages', () => {
  it('marks a task done and ends the timer running for it, but not one for another day', () => {
    const doc = buildWorkspace({
      tasks: [
        {
          id: 's',
          title: 'Stretch',
          recurrenceFrequency: 'daily',
          recurrenceStartDate: '2025-05-01',
          startTime: '2025-05-01T07:00',
        },
      ],
    });
    doc.timer = {
      owner: 'guest',
      taskId: 's',
      occurrenceDay: '2025-05-03',
      durationMs: 60_000,
      remainingMs: 60_000,
      endsAt: null,
    };
    const h = harness(doc);
    act(() => h.actions().toggleTask(tasksOf(h.store)[0], '2025-05-04'));
    expect(h.store.getSnapshot().data.timer).not.toBeNull();
    act(() => h.actions().toggleTask(tasksOf(h.store)[0], '2025-05-03'));
    expect(h.store.getSnapshot().data.timer).toBeNull();
    expect(tasksOf(h.store)[0].completedDates).toEqual(['2025-05-04', '2025-05-03']);
  });

  it('saves several tasks from the assistant in one change', () => {
    const h = harness(buildWorkspace());
    const seen: number[] = [];
    h.store.subscribe(() => seen.push(tasksOf(h.store).length));
    act(() =>
      h.actions().saveTasks([buildTask({ id: 'n1', title: 'One' }), buildTask({ id: 'n2', title: 'Two' })]),
    );
    expect(tasksOf(h.store).map((t) => t.title)).toEqual(['One', 'Two']);
    expect(seen[0]).toBe(2);
  });
});

describe('tool actions', () => {
  const permitted = (tasks: Array<Partial<Task>> = []) =>
    buildWorkspace({
      tasks,
      settings: {
        assistantPermissions: { add: true, edit: false, complete: true, delete: false, confirm: true },
      },
    });
  const FAILED = 'Could not complete the action. Check dates and details. Manage shared tasks from Friends.';

  it('applies actions confirmed together in order, clearing the notice at once', async () => {
    const h = harness(permitted());
    h.state.notice = 'Deleted. You can undo.';
    const actions = h.actions();
    expect(actions.applyToolAction({ type: 'add_memo', payload: { title: 'Buy stamps' } })).toBe(true);
    expect(h.state.notice).toBe('');
    expect(actions.applyToolAction({ type: 'add_expense', payload: { title: 'Lunch' } })).toBe(true);
    expect(actions.applyToolAction({ type: 'add_wish', payload: {} })).toBe(true);
    expect(actions.applyToolAction({ type: 'unknown', payload: {} })).toBe(false);
    // The actions run once the tools' models have loaded, before a later wait for them ends.
    await act(() => loadToolModels());
    expect(h.state.page).toBe('goals');
    expect(tasksOf(h.store)).toEqual([
      expect.objectContaining({ title: 'Buy stamps', structure: { memo: { enabled: true } } }),
    ]);
    expect(h.state.notice).toBe('');
  });

  it('shows the action notice for a refused action and leaves the account as it was', async () => {
    const h = harness(permitted([{ id: 's', title: 'Swim', assignmentId: 'as-1' }]));
    const before = h.store.getSnapshot().data;
    act(() => void h.actions().applyToolAction({ type: 'checkin_habit', payload: { title: 'swim' } }));
    await act(() => loadToolModels());
    expect(h.state.notice).toBe(FAILED);
    expect(h.store.getSnapshot().data).toBe(before);
  });

  it('applies nothing when the owner changed before the action ran', async () => {
    const h = harness(permitted());
    h.actions().applyToolAction({ type: 'add_memo', payload: { title: 'Buy stamps' } });
    h.store.update((doc) => ({
      ...doc,
      owner: 'supabase:u2',
      accounts: { ...doc.accounts, 'supabase:u2': { ...doc.accounts.guest, tasks: [] } },
    }));
    await act(() => loadToolModels());
    expect(h.store.getSnapshot().data.accounts.guest.tasks).toEqual([]);
    expect(tasksOf(h.store)).toEqual([]);
  });
});

describe('habit check-ins', () => {
  it('writes the task’s own list and refuses a shared task with the action notice', () => {
    const h = harness(
      buildWorkspace({
        tasks: [
          {
            id: 'h',
            title: 'Stretch',
            structure: { checkIns: { enabled: true, entries: [] } } as Task['structure'],
          },
          { id: 's', title: 'Swim', assignmentId: 'as-1' },
        ],
      }),
    );
    const structure = tasksOf(h.store)[0].structure;
    act(() => h.actions().setCheckIns('h', ['2025-05-01T08:00:00.000Z']));
    expect(tasksOf(h.store)[0]).toMatchObject({ checkIns: ['2025-05-01T08:00:00.000Z'], structure });
    act(() => h.actions().setCheckIns('s', ['2025-05-01T08:00:00.000Z']));
    expect(tasksOf(h.store)[1].checkIns).toBeUndefined();
    expect(h.state.notice).toMatch(/^Could not complete the action/);
  });
});

const signedOut = { user: null, avatarUrl: null, ready: true, sync: 'disabled', lastSync: null };
const cloud: ShellCloud = {
  getSnapshot: () => signedOut,
  subscribe: () => () => undefined,
  initialize: async () => undefined,
};

function renderSettings(document: WorkspaceDocument, confirm: (q: string) => boolean = () => true) {
  const store = createWorkspaceStore(document, () => undefined);
  const files = memoryFiles();
  render(<AppShell store={store} cloud={cloud} attachments={files.attachments} confirm={confirm} />);
  return { store, files, user: userEvent.setup({ applyAccept: false }) };
}

const exported = JSON.stringify({
  format: 'quillora.tasks',
  version: 1,
  exportedAt: '2025-01-06T09:00:00.000Z',
  scope: 'current-account-local-tasks',
  attachmentFilesIncluded: false,
  taskCount: 1,
  tasks: [
    {
      id: 'old',
      title: 'Imported task',
      note: '',
      category: '',
      priority: 50,
      estimatedMinutes: 25,
      taskType: 'schedule',
      isCompleted: false,
      completedDates: [],
      createdAt: '2025-01-06T09:00:00.000Z',
    },
  ],
});

describe('import, export and clearing from the settings page', () => {
  it('previews an imported list, reading any other name as JSON, and adds new copies once', async () => {
    const { store, user } = renderSettings(
      buildWorkspace({ locale: 'en', tasks: [{ id: 'keep', title: 'Existing' }] }),
    );
    await user.keyboard('{Control>}8{/Control}');
    await screen.findByRole('heading', { level: 1, name: 'Settings' });
    const picker = screen.getByLabelText('Import tasks/calendar') as HTMLInputElement;
    await user.upload(picker, new File([exported], 'backup.TXT', { type: 'text/plain' }));
    const dialog = await screen.findByRole('dialog');
    expect(picker.value).toBe('');
    await user.click(within(dialog).getByRole('button', { name: 'Import tasks' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    const titles = tasksOf(store).map((t: Task) => t.title);
    expect(titles).toEqual(['Existing', 'Imported task']);
    expect(tasksOf(store)[1].id).not.toBe('old');
  });

  it('refuses a file over 30 MiB before reading it', async () => {
    const { store, user } = renderSettings(buildWorkspace({ locale: 'en' }));
    await user.keyboard('{Control>}8{/Control}');
    await screen.findByRole('heading', { level: 1, name: 'Settings' });
    const big = new File(['x'], 'big.json');
    Object.defineProperty(big, 'size', { value: 31_457_281 });
    const text = vi.spyOn(big, 'text');
    await user.upload(screen.getByLabelText('Import tasks/calendar'), big);
    expect(await screen.findByText('Choose a valid Quillora JSON/CSV or calendar ICS file.')).toBeTruthy();
    expect(text).not.toHaveBeenCalled();
    expect(tasksOf(store)).toEqual([]);
  });

  // The picker sits far down the settings page, the notice line above it: each result is brought
  // into view, and a failure does not linger beside the next file's preview.
  it('brings each import result into view and drops an earlier failure when the next file is read', async () => {
    const scrolled: string[] = [];
    // The test document has no layout and no scrolling of its own.
    Object.defineProperty(Element.prototype, 'scrollIntoView', {
      configurable: true,
      value(this: Element) {
        scrolled.push(this.textContent ?? '');
      },
    });
    try {
      const { store, user } = renderSettings(buildWorkspace({ locale: 'en', tasks: [{ title: 'Mine' }] }));
      await user.keyboard('{Control>}8{/Control}');
      await screen.findByRole('heading', { level: 1, name: 'Settings' });
      const picker = screen.getByLabelText('Import tasks/calendar');
      const failure = 'Choose a valid Quillora JSON/CSV or calendar ICS file.';
      for (const damaged of [exported.slice(0, 120), 'schema_version,title\r\n"1']) {
        scrolled.length = 0;
        await user.upload(picker, new File([damaged], damaged.startsWith('{') ? 'a.json' : 'a.csv'));
        await screen.findByText(failure);
        expect(scrolled).toEqual([failure]);
      }
      await user.upload(picker, new File([exported], 'backup.json'));
      await screen.findByRole('dialog');
      expect(screen.queryByText(failure)).toBeNull();
      expect(tasksOf(store).map((task: Task) => task.title)).toEqual(['Mine']);
    } finally {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
  });

  it('clears the account after confirmation, purging its files first', async () => {
    const confirm = vi.fn((_question: string) => false);
    const { store, files, user } = renderSettings(
      buildWorkspace({ locale: 'en', tasks: [{ title: 'Mine' }] }),
      confirm,
    );
    await user.keyboard('{Control>}8{/Control}');
    await screen.findByRole('heading', { level: 1, name: 'Settings' });
    await user.click(screen.getByRole('button', { name: 'Clear local data' }));
    expect(tasksOf(store)).toHaveLength(1);
    confirm.mockReturnValue(true);
    await user.click(screen.getByRole('button', { name: 'Clear local data' }));
    expect(await screen.findByText('Local data cleared.')).toBeTruthy();
    expect(files.purged).toEqual(['guest']);
    expect(tasksOf(store)).toEqual([]);
  });
});

describe('the calendar page’s import and export', () => {
  const calendar = [
    'BEGIN:VCALENDAR',
    'VERSION:2.0',
    'PRODID:-//test//EN',
    'BEGIN:VEVENT',
    'UID:one@test',
    'DTSTAMP:20250106T090000Z',
    'DTSTART:20250110T090000Z',
    'DTEND:20250110T100000Z',
    'SUMMARY:Dentist',
    'END:VEVENT',
    'END:VCALENDAR',
    '',
  ].join('\r\n');

  it('reads an .ics file into the import dialog and adds its events as new tasks', async () => {
    const { store, user } = renderSettings(buildWorkspace({ locale: 'en' }));
    await user.keyboard('{Control>}2{/Control}');
    const picker = (await screen.findByLabelText('Import calendar')) as HTMLInputElement;
    expect(picker.accept).toBe('.ics');
    // A screen reader meets the one button, not the hidden picker as a second "Import calendar".
    expect(isInaccessible(picker)).toBe(true);
    const opened = vi.spyOn(picker, 'click').mockImplementation(() => undefined);
    await user.click(screen.getByRole('button', { name: 'Import calendar' }));
    expect(opened).toHaveBeenCalledTimes(1);
    await user.upload(picker, new File([calendar], 'work.ics', { type: 'text/calendar' }));
    const dialog = await screen.findByRole('dialog');
    expect(picker.value).toBe('');
    await user.click(within(dialog).getByRole('button', { name: 'Import tasks' }));
    expect(tasksOf(store).map((task: Task) => task.title)).toEqual(['Dentist']);
  });

  it('downloads the owner’s tasks as a calendar file named after today', async () => {
    const { files, user } = renderSettings(
      buildWorkspace({
        locale: 'en',
        tasks: [{ title: 'Team sync', startTime: '2025-01-10T09:00', endTime: '2025-01-10T10:00' }],
      }),
    );
    const download = vi.spyOn(files.attachments, 'downloadBlob').mockImplementation(() => undefined);
    await user.keyboard('{Control>}2{/Control}');
    await user.click(await screen.findByRole('button', { name: 'Export calendar' }));
    await vi.waitFor(() => expect(download).toHaveBeenCalledTimes(1));
    const [blob, name] = download.mock.calls[0];
    expect(name).toBe(`Quillora-${toDayKey(new Date())}.ics`);
    expect(blob.type).toBe('text/calendar;charset=utf-8');
    const text = await blob.text();
    expect(text).toMatch(/^BEGIN:VCALENDAR/);
    expect(text).toContain('SUMMARY:Team sync');
  });

  it('is offered on the calendar page only', async () => {
    const { user } = renderSettings(buildWorkspace({ locale: 'en' }));
    await screen.findByRole('heading', { level: 1, name: 'Today' });
    expect(screen.queryByRole('button', { name: 'Export calendar' })).toBeNull();
    await user.keyboard('{Control>}2{/Control}');
    expect(await screen.findByRole('button', { name: 'Export calendar' })).toBeTruthy();
  });
});
