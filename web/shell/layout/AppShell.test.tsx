// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { lazy, type ComponentType } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { categoryModel } from '../../model/categories';
import { toDayKey } from '../../model/dayKey';
import { createLocalAttachments, type AttachmentHost } from '../../model/localAttachments';
import { createEmptyAccount, type FocusTimer, type WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore, type WorkspaceWriter } from '../../model/workspaceStore';
import { FakeHost } from '../../testing/fakeHost';
import { expectSaidInKnownRegion, statusRegions } from '../../testing/liveRegions';
import { buildWorkspace } from '../../testing/workspaceBuilders';
import { loadLocale } from '../../i18n';
import type { Task } from '../../model/task';
import { AppShell } from './AppShell';
import { COMPANION_SESSION_KEY } from './useCompanion';
import { pageModules, shellPage, type PageProps } from './pages';
import type { ShellCloud, ShellCloudSnapshot } from './shellCloud';
import { deferredCloud } from '../boot/deferredCloud';

const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 10)));

beforeAll(async () => {
  await loadLocale('en');
  await loadLocale('zh-TW');
  await loadLocale('zh-CN');
});

afterEach(() => {
  cleanup();
  delete window.__QUILLORA_HOST__;
  window.sessionStorage.clear();
  vi.restoreAllMocks();
});

function staticCloud(snapshot: Partial<ShellCloudSnapshot> = {}): ShellCloud {
  const value: ShellCloudSnapshot = {
    user: null,
    avatarUrl: null,
    ready: true,
    sync: 'disabled',
    lastSync: null,
    ...snapshot,
  };
  return { getSnapshot: () => value, subscribe: () => () => undefined, initialize: async () => undefined };
}

const browserFiles: AttachmentHost = {
  isDesktop: () => false,
  invoke: async () => null,
  saveAttachment: async () => null,
  readAttachment: async () => ({ mimeType: 'text/plain', bytes: [] }),
  copyAttachment: async () => null,
  removeAttachment: async () => null,
  purgeAttachmentOwner: async () => null,
  storage: { getItem: () => null, setItem: () => undefined },
};

interface ShellOptions {
  document?: WorkspaceDocument;
  writer?: WorkspaceWriter;
  confirm?: (question: string) => boolean;
  host?: FakeHost;
  cloud?: ShellCloud;
}

function renderShell(options: ShellOptions = {}) {
  if (options.host) window.__QUILLORA_HOST__ = options.host;
  const saved: WorkspaceDocument[] = [];
  const store = createWorkspaceStore(
    options.document ?? buildWorkspace({ locale: 'en' }),
    options.writer ?? ((doc) => void saved.push(doc)),
  );
  const confirm = vi.fn(options.confirm ?? (() => true));
  const attachments = createLocalAttachments(browserFiles);
  const view = render(
    <AppShell
      store={store}
      cloud={options.cloud ?? staticCloud()}
      attachments={attachments}
      confirm={confirm}
    />,
  );
  return { ...view, store, saved, confirm, user: userEvent.setup() };
}

const nav = () => screen.getByRole('navigation', { name: 'Main navigation' });
const current = () => within(nav()).getByRole('button', { current: 'page' }).textContent;

describe('pages and navigation', () => {
  it('starts on Today and follows the sidebar, titling the window after the page', async () => {
    const { user } = renderShell();
    expect(current()).toBe('Today');
    expect(document.title).toBe('Quillora · Today');
    await user.click(within(nav()).getByRole('button', { name: 'Friends' }));
    expect(await screen.findByText('Sign in for Friends')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Friends' })).toBeTruthy();
    await user.click(within(nav()).getByRole('button', { name: 'Settings' }));
    expect(current()).toBe('Settings');
    expect(document.title).toBe('Quillora · Settings');
    expect(await screen.findByRole('heading', { level: 1, name: 'Settings' })).toBeTruthy();
  });

  it.each([
    ['{Control>}2{/Control}', 'Calendar'],
    ['{Control>}9{/Control}', 'Parcels to pick up'],
    ['{Meta>}8{/Meta}', 'Settings'],
    ['{Control>}0{/Control}', 'Today'],
    ['{Control>}{Shift>}1{/Shift}{/Control}', 'Today'],
    ['{Control>}{Alt>}2{/Alt}{/Control}', 'Today'],
    ['2', 'Today'],
  ])('%s leads to %s', async (keys, page) => {
    const { user } = renderShell();
    await user.keyboard(keys);
    expect(current()).toBe(page);
  });

  it('ignores digit shortcuts while a dialog is open', async () => {
    const { user } = renderShell();
    const dialog = document.createElement('div');
    dialog.setAttribute('aria-modal', 'true');
    document.body.append(dialog);
    await user.keyboard('{Control>}2{/Control}');
    expect(current()).toBe('Today');
    dialog.remove();
  });

  it('turns Ctrl+N on another page into the today page’s own Ctrl+N', async () => {
    const { user } = renderShell();
    await user.keyboard('{Control>}8{/Control}');
    const seen: boolean[] = [];
    const record = (event: KeyboardEvent) => {
      if (event.key === 'n') seen.push(event.ctrlKey);
    };
    document.addEventListener('keydown', record);
    await user.keyboard('{Control>}n{/Control}');
    expect(current()).toBe('Today');
    // Passed on once the today page listens again.
    await waitFor(() => expect(seen).toEqual([true, true]));
    document.removeEventListener('keydown', record);
  });

  it.each([
    [
      'the sidebar',
      'Settings',
      () => userEvent.click(within(nav()).getByRole('button', { name: 'Settings' })),
    ],
    ['a digit shortcut', 'Calendar', () => userEvent.keyboard('{Control>}2{/Control}')],
    [
      'the palette',
      'Mood and review',
      async () => {
        await userEvent.keyboard('{Control>}k{/Control}');
        await userEvent.type(within(await screen.findByRole('dialog')).getByRole('combobox'), 'Mood{Enter}');
      },
    ],
  ])('after a switch by %s, the focus is on the heading of %s', async (_, heading, go) => {
    renderShell();
    await go();
    await waitFor(() =>
      expect(document.activeElement).toBe(screen.getByRole('heading', { level: 1, name: heading })),
    );
    // Focused for the screen reader and as the start of the next Tab, but no Tab stop itself.
    expect((document.activeElement as HTMLElement).tabIndex).toBe(-1);
  });

  it('leaves the focus where an editor opened by a switch puts it', async () => {
    const { user } = renderShell();
    await user.keyboard('{Control>}8{/Control}');
    await screen.findByRole('heading', { level: 1, name: 'Settings' });
    await user.keyboard('{Control>}n{/Control}');
    const editor = await screen.findByTestId('task-editor');
    await waitFor(() => expect(editor.contains(document.activeElement)).toBe(true));
    await settle();
    expect(editor.contains(document.activeElement)).toBe(true);
  });

  it('names the search button by what it shows, its word and its shortcut', () => {
    const { unmount } = renderShell();
    const search = screen.getByRole('button', { name: 'Search Ctrl+K' });
    expect(search.textContent).toBe('Search Ctrl+K');
    unmount();
    renderShell({ document: buildWorkspace({ locale: 'zh-CN' }) });
    expect(screen.getByRole('button', { name: '快速指令 Ctrl+K' })).toBeTruthy();
  });

  it('leaves out the hidden expenses page; tools keeps no digit and Ctrl+9 still opens parcels', async () => {
    const doc = buildWorkspace({ locale: 'en' });
    doc.accounts.guest.cloudPreferences = { appViewPrefs: { sectionVisibility: { expenses: false } } };
    const { user } = renderShell({ document: doc });
    const buttons = within(nav()).getAllByRole('button');
    expect(buttons).toHaveLength(10);
    expect(buttons[9].textContent).toBe('Tools');
    expect(buttons[9].getAttribute('title')).toBe('Tools');
    expect(buttons[8].getAttribute('title')).toBe('Parcels to pick up (Ctrl+9)');
    await user.keyboard('{Control>}9{/Control}');
    expect(current()).toBe('Parcels to pick up');
  });

  it('badges today with the open count, 99+ from 100', () => {
    const day = toDayKey(new Date());
    const tasks = Array.from({ length: 100 }, (_, i) => ({
      id: `t${i}`,
      title: `Task ${i}`,
      startTime: `${day}T23:00`,
    }));
    renderShell({ document: buildWorkspace({ locale: 'en', tasks }) });
    const todayButton = within(nav()).getByRole('button', { name: /Today/ });
    expect(todayButton.textContent).toBe('Today99+, 100 to do');
    expect(screen.getByText('100 left')).toBeTruthy();
  });

  it.each([
    ['zh-CN', '今天还有 1 件事', '，1件待办', '今天还有 1 件', '圆圆浮窗'],
    ['zh-TW', '今天還有 1 件事', '，1件待辦', '今天還有 1 件', '圓圓浮窗'],
  ])(
    'writes today’s count in %s in the sidebar and the companion',
    async (locale, line, spoken, companion, button) => {
      const day = toDayKey(new Date());
      const document = buildWorkspace({ locale, tasks: [{ title: 'One', startTime: `${day}T23:00` }] });
      const { user } = renderShell({ host: new FakeHost(), document });
      expect(screen.getByText(line)).toBeTruthy();
      expect(screen.getByText(spoken)).toBeTruthy();
      await user.click(screen.getByRole('button', { name: button }));
      expect(await screen.findByText(companion)).toBeTruthy();
    },
  );

  it('names a user without names by the player id when the e-mail is a placeholder address', () => {
    const cloud = staticCloud({
      user: { id: 'abcdef123456', email: `wx-${'a1'.repeat(20)}@wechat.example`, user_metadata: {} },
    });
    renderShell({ cloud });
    expect(screen.getByText('#QL-ABCDEF12')).toBeTruthy();
  });
});

describe('the attachment quota notice', () => {
  it('says a quota found full during the session in a status region that was already there', async () => {
    let snapshot: ShellCloudSnapshot = {
      user: { id: 'abcdef123456', email: 'ada@example.com', user_metadata: {} },
      avatarUrl: null,
      ready: true,
      sync: 'idle',
      lastSync: null,
    };
    const listeners = new Set<() => void>();
    const cloud: ShellCloud = {
      getSnapshot: () => snapshot,
      subscribe: (listener) => (listeners.add(listener), () => listeners.delete(listener)),
      initialize: async () => undefined,
    };
    renderShell({ cloud });
    const regions = statusRegions();
    act(() => {
      snapshot = { ...snapshot, attachmentQuotaExceeded: true };
      listeners.forEach((listener) => listener());
    });
    await expectSaidInKnownRegion(regions, /^Cloud attachment storage is full/);
  });
});

describe('settings', () => {
  it('stores language and theme and sets the document attributes', async () => {
    const { user, store } = renderShell();
    await user.keyboard('{Control>}8{/Control}');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Theme' }), 'dark');
    expect(store.getSnapshot().data.settings.theme).toBe('dark');
    expect(document.documentElement.dataset.theme).toBe('dark');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Language' }), 'zh-TW');
    await settle();
    expect(document.documentElement.lang).toBe('zh-TW');
    expect(screen.getByRole('navigation', { name: '主要導覽' })).toBeTruthy();
    expect(screen.getByRole('button', { current: 'page' }).textContent).toBe('設定');
  });

  it('writes a permission into both the account and the settings', async () => {
    const { user, store } = renderShell();
    await user.keyboard('{Control>}8{/Control}');
    await user.click(screen.getByRole('checkbox', { name: 'Allow deleting tasks' }));
    const data = store.getSnapshot().data;
    expect(data.settings.assistantPermissions.delete).toBe(true);
    expect(data.accounts.guest.assistantPermissions).toEqual({
      add: false,
      edit: false,
      complete: false,
      delete: true,
      confirm: true,
    });
  });

  it('keeps reminder options disabled while notifications are off, and a cleared time falls back', async () => {
    const { user, store } = renderShell();
    await user.keyboard('{Control>}8{/Control}');
    const morning = screen.getByRole('switch', { name: 'Daily morning brief' });
    expect(morning).toHaveProperty('disabled', true);
    expect(screen.getByRole('switch', { name: 'ZorVi nudges' })).toHaveProperty('disabled', true);
    const notifications = screen.getByRole('switch', { name: 'Windows task and timer notifications' });
    expect(notifications.getAttribute('aria-checked')).toBe('false');
    await user.click(notifications);
    expect(notifications.getAttribute('aria-checked')).toBe('true');
    await user.click(morning);
    const time = screen.getByLabelText('Morning brief time');
    expect(time).toHaveProperty('disabled', false);
    await user.clear(time);
    const prefs = store.getSnapshot().data.accounts.guest.cloudPreferences?.reminderPrefs;
    expect(prefs).toEqual({ morningBriefTime: '' });
    expect(time).toHaveProperty('value', '08:00');
    expect(screen.queryByRole('switch', { name: /signing in to Windows/ })).toBeNull();
  });

  it.each([
    [
      'linux',
      'Linux',
      'Task and timer notifications',
      'Open Quillora when signing in to Linux',
      'Interactive Walkthroughs (Linux)',
    ],
    [
      'windows',
      'Windows',
      'Windows task and timer notifications',
      'Open Quillora when signing in to Windows',
      'Interactive Walkthroughs (Windows)',
    ],
  ])('names the %s desktop and its own features', async (platform, brand, notify, startup, walkthroughs) => {
    const host = new FakeHost();
    (host as { platform: string }).platform = platform;
    host.answer('get_autostart', () => false);
    const { user } = renderShell({ host });
    expect(document.querySelector('.workspace-brand')?.textContent).toBe(`Quillora ${brand}`);
    await user.keyboard('{Control>}8{/Control}');
    expect(screen.getByRole('switch', { name: notify })).toBeTruthy();
    expect(await screen.findByRole('switch', { name: startup })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: walkthroughs }));
    expect(screen.getByRole('tab', { name: brand })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Desktop Shortcuts & Widgets' }));
    expect(document.body.textContent?.includes('Windows')).toBe(platform === 'windows');
  });

  it('shows the unsaved alert with the host’s sentence and retries on request', async () => {
    const writer = vi.fn<WorkspaceWriter>().mockRejectedValue(new Error('Storage lock failed.'));
    const { user, store } = renderShell({ writer });
    await user.keyboard('{Control>}8{/Control}');
    await user.selectOptions(screen.getByRole('combobox', { name: 'Theme' }), 'light');
    await settle();
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('Changes are not saved. Retry before leaving.');
    expect(alert.textContent).toContain('Storage lock failed.');
    expect(screen.getByText('Not saved')).toBeTruthy();
    writer.mockResolvedValue(undefined);
    await user.click(within(alert).getByRole('button', { name: 'Retry' }));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(store.getSnapshot().status).toBe('saved');
  });
});

describe('focus footer', () => {
  const withTimer = (timer: FocusTimer, done = false) => {
    const doc = buildWorkspace({
      locale: 'en',
      tasks: [{ id: 'a', title: 'Write report', isCompleted: done }],
    });
    return { ...doc, timer };
  };

  it('pauses, resumes and ends the running timer', async () => {
    const endsAt = Date.now() + 600_000;
    const { user, store } = renderShell({
      document: withTimer({
        owner: 'guest',
        taskId: 'a',
        durationMs: 1_500_000,
        remainingMs: 1_500_000,
        endsAt,
      }),
    });
    const footer = screen.getByRole('contentinfo', { name: 'Focus timer' });
    expect(within(footer).getByText('Write report')).toBeTruthy();
    expect(within(footer).getByRole('status').textContent).toBe('Timer running');
    await user.click(within(footer).getByRole('button', { name: 'Pause timer' }));
    expect(store.getSnapshot().data.timer?.endsAt).toBeNull();
    await user.click(within(footer).getByRole('button', { name: 'Resume timer' }));
    expect(store.getSnapshot().data.timer?.endsAt).not.toBeNull();
    await user.click(within(footer).getByRole('button', { name: 'End timer' }));
    expect(screen.queryByRole('contentinfo', { name: 'Focus timer' })).toBeNull();
  });

  it('shows the finished state and Complete never reopens a finished task', async () => {
    const { user, store } = renderShell({
      document: withTimer(
        { owner: 'guest', taskId: 'a', durationMs: 60_000, remainingMs: 0, endsAt: null },
        true,
      ),
    });
    const footer = screen.getByRole('contentinfo', { name: 'Focus timer' });
    expect(footer.className).toContain('expired');
    expect(within(footer).getByRole('button', { name: 'Resume timer' })).toHaveProperty('disabled', true);
    await user.click(within(footer).getByRole('button', { name: 'Complete' }));
    const data = store.getSnapshot().data;
    expect(data.timer).toBeNull();
    expect(data.accounts.guest.tasks[0].isCompleted).toBe(true);
  });
});

describe('window', () => {
  it('shrinks to the companion and back, where Ctrl+K and Ctrl+N do nothing', async () => {
    const host = new FakeHost();
    const { user } = renderShell({ host });
    await user.click(screen.getByRole('button', { name: 'ZorVi companion' }));
    const open = await screen.findByRole('button', { name: 'Open Quillora' });
    expect(document.activeElement).toBe(open);
    expect(host.calls.find((c) => c.command === 'plugin:window|set_min_size')?.args).toEqual({
      value: { width: 180, height: 210 },
    });
    expect(screen.getByText('Nothing planned')).toBeTruthy();
    await user.keyboard('{Control>}n{/Control}');
    expect(screen.queryByRole('navigation')).toBeNull();
    await user.click(open);
    await screen.findByRole('navigation', { name: 'Main navigation' });
    expect(host.calls.filter((c) => c.command === 'plugin:window|set_min_size').at(-1)?.args).toEqual({
      value: { width: 760, height: 540 },
    });
  });

  it('keeps the view and says so when the window cannot be resized', async () => {
    const host = new FakeHost();
    host.fail('plugin:window|set_min_size', 'no');
    const { user } = renderShell({ host });
    await user.click(screen.getByRole('button', { name: 'ZorVi companion' }));
    expect(await screen.findByText('Could not resize the window.')).toBeTruthy();
    expect(screen.getByRole('navigation', { name: 'Main navigation' })).toBeTruthy();
  });

  it('gives back a usable window after a reload in companion size', async () => {
    window.sessionStorage.setItem(COMPANION_SESSION_KEY, '1');
    const host = new FakeHost();
    renderShell({ host });
    await settle();
    expect(host.calls.find((c) => c.command === 'plugin:window|set_min_size')?.args).toEqual({
      value: { width: 760, height: 540 },
    });
    expect(host.calls.find((c) => c.command === 'plugin:window|set_size')?.args).toEqual({
      width: 1180,
      height: 780,
    });
    expect(window.sessionStorage.getItem(COMPANION_SESSION_KEY)).toBeNull();
  });

  it('stores keep-on-top only after the window took it', async () => {
    const host = new FakeHost();
    const { user, store } = renderShell({ host });
    const pin = screen.getByRole('button', { name: 'Keep on top' });
    await user.click(pin);
    expect(store.getSnapshot().data.settings.alwaysOnTop).toBe(true);
    expect(pin.getAttribute('aria-pressed')).toBe('true');
    host.fail('plugin:window|set_always_on_top', 'no');
    await user.click(pin);
    expect(await screen.findByText('Could not keep the window on top. Please retry.')).toBeTruthy();
    expect(store.getSnapshot().data.settings.alwaysOnTop).toBe(true);
  });
});

describe('page callbacks', () => {
  function FakeToday(props: PageProps) {
    const start = props.startFocusTimer as (task: Task) => void;
    const { deleteTasksWithUndo } = props.actions as { deleteTasksWithUndo(tasks: readonly Task[]): void };
    const tasks = props.tasks as Task[];
    return (
      <div>
        {tasks.map((task) => (
          <span key={task.id}>
            <button type="button" onClick={() => start(task)}>
              Focus {task.title}
            </button>
            <button type="button" onClick={() => deleteTasksWithUndo([task])}>
              Delete {task.title}
            </button>
          </span>
        ))}
      </div>
    );
  }

  const realToday = pageModules.today;
  beforeAll(() => {
    pageModules.today = lazy(async () => ({ default: FakeToday }));
  });

  afterAll(() => {
    pageModules.today = realToday;
  });

  it('asks before replacing a timer with time left, and replaces a finished one without asking', async () => {
    const doc = buildWorkspace({
      locale: 'en',
      tasks: [
        { id: 'a', title: 'A' },
        { id: 'b', title: 'B', estimatedMinutes: 0 },
      ],
    });
    const { user, store, confirm } = renderShell({ document: doc, confirm: () => false });
    await user.click(await screen.findByRole('button', { name: 'Focus A' }));
    expect(confirm).not.toHaveBeenCalled();
    expect(store.getSnapshot().data.timer).toMatchObject({ taskId: 'a', durationMs: 1_500_000 });
    await user.click(screen.getByRole('button', { name: 'Focus B' }));
    expect(confirm).toHaveBeenCalledWith('End the current timer and switch tasks?');
    expect(store.getSnapshot().data.timer?.taskId).toBe('a');
    act(() =>
      store.update((d) => ({ ...d, timer: d.timer && { ...d.timer, remainingMs: 0, endsAt: null } })),
    );
    await user.click(screen.getByRole('button', { name: 'Focus B' }));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(store.getSnapshot().data.timer).toMatchObject({ taskId: 'b', durationMs: 60_000 });
  });

  it('shows a delete’s notice only to the owner who deleted, while the undo waits for that owner', async () => {
    const doc = buildWorkspace({ locale: 'en', tasks: [{ id: 'a', title: 'A' }] });
    const { user, store } = renderShell({ document: doc });
    await user.click(await screen.findByRole('button', { name: 'Delete A' }));
    expect(screen.getByText('Deleted. You can undo.')).toBeTruthy();
    // Signed in to another account (or signed out of one): nothing of that owner was deleted.
    const other = 'supabase:0b7e2a52-1f3c-4c55-9a51-7d0c7e1f2a10';
    act(() =>
      store.update((d) => ({
        ...d,
        owner: other,
        accounts: { ...d.accounts, [other]: createEmptyAccount() },
      })),
    );
    expect(screen.queryByText('Deleted. You can undo.')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Undo' })).toBeNull();
    act(() => store.update((d) => ({ ...d, owner: 'guest' })));
    expect(screen.getByText('Deleted. You can undo.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() =>
      expect(store.getSnapshot().data.accounts.guest.tasks.map((t) => t.title)).toEqual(['A']),
    );
  });
});

describe('the keyboard focus around a delete and its Undo', () => {
  const width = window.innerWidth;
  afterEach(() => {
    window.innerWidth = width;
  });

  function scheduledToday(titles: string[]) {
    const today = toDayKey(new Date());
    return buildWorkspace({
      locale: 'en',
      tasks: titles.map((title) => ({ id: title.toLowerCase(), title, scheduledStart: today })),
    });
  }

  /** What holds the keyboard focus, as a user hears it: a row by its title, else the control. */
  function focused(): string {
    const active = document.activeElement as HTMLElement | null;
    if (!active || active === document.body) return 'the page body';
    const row = active.closest('li[data-row]');
    if (row && active.classList.contains('tw-task-main'))
      return `row ${row.querySelector('.tw-task-title')?.textContent}`;
    const memo = active.closest('.expense-row label');
    if (memo && active instanceof HTMLInputElement) return `memo ${memo.textContent}`;
    return active.getAttribute('aria-label') ?? active.textContent?.trim() ?? active.tagName;
  }

  const rowButton = async (title: string) =>
    (await screen.findByText(title, { selector: '.tw-task-title bdi' })).closest('button')!;

  type Shell = ReturnType<typeof renderShell>;
  /** Each way of deleting B, from the keyboard, starting with the focus on B's row. */
  const deletes: Array<{ path: string; width: number; run(shell: Shell): Promise<void> }> = [
    {
      path: 'the task editor as a dialog',
      width: 600,
      async run({ user }) {
        (await rowButton('B')).focus();
        await user.keyboard('{Enter}');
        const editor = await screen.findByRole('dialog');
        within(editor).getByRole('button', { name: 'Delete task' }).focus();
        await user.keyboard('{Enter}');
      },
    },
    {
      path: 'the details panel beside the list',
      width: 1200,
      async run({ user }) {
        (await rowButton('B')).focus();
        await user.keyboard('{Enter}');
        const editor = await screen.findByTestId('task-editor');
        within(editor).getByRole('button', { name: 'Delete task' }).focus();
        await user.keyboard('{Enter}');
      },
    },
    {
      path: 'the selection of several rows',
      width: 1200,
      async run({ user }) {
        await rowButton('B');
        screen.getByRole('button', { name: 'Select tasks' }).focus();
        await user.keyboard('{Enter}');
        screen.getByRole('checkbox', { name: 'Select tasks: B' }).focus();
        await user.keyboard(' ');
        screen.getByRole('button', { name: 'Delete selected' }).focus();
        await user.keyboard('{Enter}');
      },
    },
    {
      path: 'the calendar’s day agenda',
      width: 1200,
      async run({ user }) {
        await user.click(within(nav()).getByRole('button', { name: 'Calendar' }));
        (await rowButton('B')).focus();
        await user.keyboard('{Enter}');
        const editor = await screen.findByTestId('task-editor');
        within(editor).getByRole('button', { name: 'Delete task' }).focus();
        await user.keyboard('{Enter}');
      },
    },
  ];

  it.each(deletes)(
    'after a delete from $path the focus is on Undo, and after Undo on the task’s row again',
    async ({ width: shellWidth, run }) => {
      window.innerWidth = shellWidth;
      const shell = renderShell({ document: scheduledToday(['A', 'B', 'C']) });
      await run(shell);
      await waitFor(() => expect(screen.queryByTestId('task-editor')).toBeNull());
      expect(screen.getByText('Deleted. You can undo.')).toBeTruthy();
      expect(focused()).toBe('Undo');
      await shell.user.keyboard('{Enter}');
      await waitFor(() => expect(screen.queryByText('Deleted. You can undo.')).toBeNull());
      // The task came back under a new id, so its row is a new one.
      expect(shell.store.getSnapshot().data.accounts.guest.tasks.map((task) => task.title)).toContain('B');
      // The calendar's day agenda draws the restored row in a deferred render: the focus follows it there.
      await waitFor(() => expect(focused()).toBe('row B'));
    },
  );

  it.each(deletes)(
    'after a delete from $path, closing the notice hands the focus to the row now in its place',
    async ({ width: shellWidth, run }) => {
      window.innerWidth = shellWidth;
      const shell = renderShell({ document: scheduledToday(['A', 'B', 'C']) });
      await run(shell);
      await waitFor(() => expect(focused()).toBe('Undo'));
      await shell.user.keyboard('{Tab}');
      expect(focused()).toBe('Close');
      await shell.user.keyboard('{Enter}');
      expect(screen.queryByText('Deleted. You can undo.')).toBeNull();
      expect(focused()).toBe('row C');
    },
  );

  it('after Undo of one day of a series, the focus is on that day’s row again', async () => {
    window.innerWidth = 600;
    const today = toDayKey(new Date());
    const workspace = buildWorkspace({
      locale: 'en',
      tasks: [
        { id: 'a', title: 'A', scheduledStart: today },
        { id: 'b', title: 'B', recurrenceFrequency: 'daily', recurrenceStartDate: today },
        { id: 'c', title: 'C', scheduledStart: today },
      ],
    });
    const shell = renderShell({ document: workspace });
    await deletes[0].run(shell);
    // A repeating task asks first; the question starts on its Cancel.
    const editor = screen.getByRole('dialog');
    expect(focused()).toBe('Cancel');
    within(editor).getByRole('button', { name: 'Delete task' }).focus();
    await shell.user.keyboard('{Enter}');
    await waitFor(() => expect(focused()).toBe('Undo'));
    await shell.user.keyboard('{Enter}');
    await waitFor(() => expect(screen.queryByText('Deleted. You can undo.')).toBeNull());
    expect(focused()).toBe('row B');
    expect(document.activeElement?.closest('li')?.dataset.row).toBe(`b|${today}`);
  });

  it.each([
    { case: 'the last row goes', titles: ['A', 'B'], after: 'row A' },
    { case: 'the only row goes', titles: ['B'], after: 'New task' },
  ])('closing the notice after $case hands the focus to the list', async ({ titles, after }) => {
    window.innerWidth = 600;
    const shell = renderShell({ document: scheduledToday(titles) });
    await deletes[0].run(shell);
    await waitFor(() => expect(focused()).toBe('Undo'));
    await shell.user.keyboard('{Tab}{Enter}');
    expect(focused()).toBe(after);
  });

  it.each([
    { case: 'a memo', tab: 'Memos (3)', press: 'Delete B', keys: '{Enter}', after: 'memo B' },
    { case: 'a memo', tab: 'Memos (3)', press: 'Delete B', keys: '{Tab}{Enter}', after: 'memo C' },
    { case: 'the only memo', tab: 'Memos (1)', press: 'Delete B', keys: '{Tab}{Enter}', after: 'Memos (0)' },
    {
      case: 'a series',
      tab: 'Recurring (3)',
      press: 'Delete series',
      keys: '{Tab}{Enter}',
      after: 'Delete series',
    },
  ])(
    'on the tools page, after deleting $case the focus is on Undo, then after $keys on $after',
    async ({ tab, press, keys, after }) => {
      const titles = tab.endsWith('(1)') ? ['B'] : ['A', 'B', 'C'];
      const memo = press !== 'Delete series';
      const workspace = buildWorkspace({
        locale: 'en',
        tasks: titles.map((title) => ({
          id: title.toLowerCase(),
          title,
          ...(memo
            ? { structure: { memo: { enabled: true } } }
            : { recurrenceFrequency: 'daily' as const, recurrenceStartDate: toDayKey(new Date()) }),
        })),
      });
      const shell = renderShell({ document: workspace });
      await shell.user.click(within(nav()).getByRole('button', { name: 'Tools' }));
      await shell.user.click(await screen.findByRole('tab', { name: tab }));
      const row = screen.getByText('B', { selector: 'li bdi' }).closest('li')!;
      within(row).getByRole('button', { name: press }).focus();
      await shell.user.keyboard('{Enter}');
      await waitFor(() => expect(focused()).toBe('Undo'));
      await shell.user.keyboard(keys);
      await waitFor(() => expect(screen.queryByText('Deleted. You can undo.')).toBeNull());
      expect(focused()).toBe(after);
      if (after === 'Delete series') expect(document.activeElement?.closest('li')?.textContent).toMatch(/^C/);
    },
  );
});

describe('the settings page', () => {
  it('heads its outline in order: each heading at most one level under the one before', async () => {
    const { user } = renderShell();
    await user.click(within(nav()).getByRole('button', { name: 'Settings' }));
    await screen.findByRole('heading', { name: 'Categories and subcategories' });
    await screen.findByRole('heading', { name: 'Account and cloud' });
    for (const name of [/^Interactive Walkthroughs/, 'Feedback & Roadmap'])
      await user.click(screen.getByRole('button', { name, expanded: false }));
    await screen.findByRole('heading', { name: 'Question Wall & Feedback' });
    const outline = within(screen.getByRole('main'))
      .getAllByRole('heading')
      .map((heading) => ({ level: Number(heading.tagName.slice(1)), name: heading.textContent }));
    expect(outline[0]).toEqual({ level: 1, name: 'Settings' });
    for (const [index, heading] of outline.entries())
      if (index > 0)
        expect(heading.level, heading.name ?? '').toBeLessThanOrEqual(outline[index - 1].level + 1);
    // The page's own sections stand beside the account panel (an h2 too), not under it.
    for (const name of ['Categories and subcategories', 'Appearance & System', /^Interactive Walkthroughs/])
      expect(screen.getByRole('heading', { name }).tagName, String(name)).toBe('H2');
  });
});

describe('command palette', () => {
  it('opens with Ctrl+K, holds the digit shortcuts while open, and closes with Escape', async () => {
    const { user } = renderShell();
    await user.keyboard('{Control>}k{/Control}');
    const search = within(await screen.findByRole('dialog')).getByRole('combobox');
    expect(document.activeElement).toBe(search);
    await user.keyboard('{Control>}2{/Control}');
    expect(current()).toBe('Today');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('listbox')).toBeNull();
    await user.keyboard('{Control>}2{/Control}');
    expect(current()).toBe('Calendar');
  });

  it('runs a page command and opens a goal task’s editor on the goals page once the palette is closed', async () => {
    const doc = buildWorkspace({
      locale: 'en',
      tasks: [
        {
          id: 'g1',
          title: 'Run a marathon',
          structure: { goal: { target: 'Marathon' } } as Task['structure'],
        },
      ],
    });
    const { user } = renderShell({ document: doc });
    const opened: unknown[] = [];
    const onOpen = (event: Event) => opened.push((event as CustomEvent).detail);
    window.addEventListener('quillora:open-task', onOpen);
    await user.click(screen.getByRole('button', { name: 'Search Ctrl+K' }));
    await user.type(within(await screen.findByRole('dialog')).getByRole('combobox'), 'Run a marathon');
    await user.keyboard('{Enter}');
    await settle();
    expect(current()).toBe('Goals');
    expect(opened).toEqual([{ id: 'g1' }]);

    await user.keyboard('{Control>}k{/Control}');
    await user.type(within(await screen.findByRole('dialog')).getByRole('combobox'), 'Settings');
    await user.keyboard('{Enter}');
    expect(current()).toBe('Settings');
    window.removeEventListener('quillora:open-task', onOpen);
  });
});

describe('the feedback section of the settings page', () => {
  it('is closed at first and opens the question wall, which tells a guest to sign in', async () => {
    const { user } = renderShell();
    await user.click(within(nav()).getByRole('button', { name: 'Settings' }));
    const toggle = screen.getByRole('button', { name: 'Feedback & Roadmap' });
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    await user.click(toggle);
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    const region = document.getElementById(toggle.getAttribute('aria-controls') ?? '');
    expect(region).toBeTruthy();
    await vi.waitFor(() => expect(region?.textContent?.length ?? 0).toBeGreaterThan(0), { timeout: 30_000 });
  });
});

describe('the category card of the settings page', () => {
  it('adds a category into the owner account and refuses a name that exists with the uniqueness text', async () => {
    const { user, store } = renderShell();
    await user.click(within(nav()).getByRole('button', { name: 'Settings' }));
    const name = await screen.findByLabelText('New category');
    await user.type(name, 'Garden');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    const doc = store.getSnapshot().data;
    expect(categoryModel(doc.accounts[doc.owner]).categories).toContain('Garden');

    await user.type(screen.getByLabelText('New category'), 'Garden');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(screen.getByRole('alert').textContent).toBe(
      'Use a unique category name and choose a main category as its parent.',
    );
  });
});

describe('the personal tools on the task pages', () => {
  const ownerAccount = (store: { getSnapshot(): { data: WorkspaceDocument } }) => {
    const data = store.getSnapshot().data;
    return data.accounts[data.owner];
  };

  it('shows the habits tab on the goals page, where a check-in lands on the task and can be undone', async () => {
    const doc = buildWorkspace({
      locale: 'en',
      tasks: [{ id: 'h', title: 'Stretch', dailyTargetCount: 1 } as Partial<Task>],
    });
    const { user, store } = renderShell({ document: doc });
    await user.click(within(nav()).getByRole('button', { name: 'Goals' }));
    await user.click(await screen.findByRole('tab', { name: 'Habits & Wishlist' }));
    await user.click(await screen.findByRole('button', { name: 'Check in' }));
    const habit = () => ownerAccount(store).tasks.find((task) => task.id === 'h')!;
    expect(habit().checkIns).toEqual([expect.stringMatching(/^\d{4}-\d\d-\d\dT/)]);
    expect(habit().structure).toEqual(doc.accounts.guest.tasks[0].structure);
    expect(screen.getByText(/^1\/1 · 1d streak$/)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Undo' }));
    expect(habit().checkIns).toEqual([]);
  });

  it('turns a wish into a goal task named after it', async () => {
    const { user, store } = renderShell();
    await user.click(within(nav()).getByRole('button', { name: 'Goals' }));
    await user.click(await screen.findByRole('tab', { name: 'Habits & Wishlist' }));
    await user.click(await screen.findByRole('tab', { name: /^Wishlist/ }));
    await user.type(screen.getByRole('textbox', { name: 'Wish title' }), 'Learn the cello');
    await user.click(screen.getByRole('button', { name: 'Add Wish' }));
    expect(ownerAccount(store).cloudPreferences?.wishlist).toEqual([
      expect.objectContaining({ title: 'Learn the cello' }),
    ]);
    await user.click(screen.getByRole('button', { name: 'Convert to Goal' }));
    const goal = ownerAccount(store).tasks.find((task) => task.title === 'Learn the cello');
    expect(goal?.structure).toMatchObject({ kind: 'goal', goal: { target: 'Learn the cello' } });
    expect(screen.getByRole('button', { name: 'Goal linked' })).toHaveProperty('disabled', true);
  });

  it.each([
    ['both habits and the wishlist hidden', { habits: false, wishlist: false }, false],
    ['only habits hidden', { habits: false }, true],
  ])('with %s the goals page %s the tab', async (_label, sectionVisibility, shown) => {
    const doc = buildWorkspace({ locale: 'en' });
    doc.accounts.guest.cloudPreferences = { appViewPrefs: { sectionVisibility } };
    const { user } = renderShell({ document: doc });
    await user.click(within(nav()).getByRole('button', { name: 'Goals' }));
    await screen.findByRole('button', { name: 'In progress' });
    expect(screen.queryByRole('tab', { name: 'Habits & Wishlist' }) !== null).toBe(shown);
  });

  it('keeps a day of the diary from the calendar’s diary tab in the account', async () => {
    const { user, store } = renderShell();
    await user.click(within(nav()).getByRole('button', { name: 'Calendar' }));
    await user.click(await screen.findByRole('tab', { name: 'Diary' }));
    await user.type(await screen.findByRole('textbox', { name: 'Diary text' }), 'Snow at dawn');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    const entries = (ownerAccount(store).diaryJournal as { entries: Record<string, { text: string }> })
      .entries;
    expect(entries[toDayKey(new Date())].text).toBe('Snow at dawn');
  });

  it('hides the calendar’s diary tab with the diary section', async () => {
    const doc = buildWorkspace({ locale: 'en' });
    doc.accounts.guest.cloudPreferences = { appViewPrefs: { sectionVisibility: { diary: false } } };
    const { user } = renderShell({ document: doc });
    await user.click(within(nav()).getByRole('button', { name: 'Calendar' }));
    expect(await screen.findByRole('complementary', { name: 'Day agenda' })).toBeTruthy();
    expect(screen.queryByRole('tab', { name: 'Diary' })).toBeNull();
  });
});

describe('the today page’s parcel entry', () => {
  const parcel = (id: string, codes: string[], extra: Partial<Task> = {}) =>
    ({
      id,
      title: `Pick up parcel · ${id}`,
      structure: { parcel: { codes, station: id } },
      ...extra,
    }) as Partial<Task>;

  it('counts the codes still waiting and opens the parcels page', async () => {
    const doc = buildWorkspace({
      locale: 'en',
      tasks: [
        parcel('North', ['1-2-3', '4-5-6']),
        parcel('South', ['7-8-9']),
        parcel('Old', ['0-0-1'], { isCompleted: true }),
      ],
    });
    const { user, store } = renderShell({ document: doc });
    const entry = await screen.findByRole('button', { name: 'Parcels to pick up 3' });
    act(() =>
      store.update((d) => ({
        ...d,
        accounts: {
          ...d.accounts,
          guest: { ...d.accounts.guest, tasks: d.accounts.guest.tasks.filter((task) => task.id !== 'South') },
        },
      })),
    );
    expect(entry.textContent).toBe('Parcels to pick up 2');
    await user.click(entry);
    expect(current()).toBe('Parcels to pick up');
    expect(
      within(screen.getByRole('main')).queryByRole('button', { name: /^Parcels to pick up \d/ }),
    ).toBeNull();
  });

  it('is not shown while nothing waits', async () => {
    renderShell({
      document: buildWorkspace({ locale: 'en', tasks: [parcel('Old', ['1'], { isCompleted: true })] }),
    });
    await settle();
    await screen.findByRole('heading', { name: 'Today' });
    expect(
      within(screen.getByRole('main')).queryByRole('button', { name: /^Parcels to pick up/ }),
    ).toBeNull();
  });
});

describe('what the shell hands the tools, moods and assistant pages', () => {
  const seen: PageProps[] = [];
  function Recorder(props: PageProps) {
    seen.push(props);
    return <p>Recorded {props.page}</p>;
  }
  function FakeAssistant(props: PageProps) {
    seen.push(props);
    const actions = props.actions as { applyToolAction(action: { type: string; payload: unknown }): boolean };
    return (
      <button
        type="button"
        onClick={() => actions.applyToolAction({ type: 'add_diary', payload: { text: ' ' } })}
      >
        Apply diary action
      </button>
    );
  }
  const real = { tools: pageModules.tools, assistant: pageModules.assistant };
  beforeAll(() => {
    pageModules.tools = lazy(async () => ({ default: Recorder }));
    pageModules.assistant = lazy(async () => ({ default: FakeAssistant }));
  });
  afterAll(() => {
    pageModules.tools = real.tools;
    pageModules.assistant = real.assistant;
  });

  it('reads the owner’s own AI key from the protected store for the tools page', async () => {
    const host = new FakeHost();
    host.answer('read_secret_setting', (args) =>
      args.name === 'ownDeepSeekKey'
        ? JSON.stringify({ guest: 'sk-guest', 'supabase:other': 'sk-other' })
        : null,
    );
    const { user } = renderShell({ host });
    await user.click(within(nav()).getByRole('button', { name: 'Tools' }));
    await screen.findByText('Recorded tools');
    await vi.waitFor(() => expect(seen.at(-1)?.ownKey).toBe('sk-guest'));
    expect(host.calls.filter((call) => call.command === 'read_secret_setting')).toHaveLength(1);
    // Pages that send no portrait never see the key.
    await user.keyboard('{Control>}4{/Control}');
    await screen.findByRole('button', { name: 'Apply diary action' });
    expect(seen.at(-1)?.page).toBe('assistant');
    expect(seen.at(-1)?.ownKey).toBeUndefined();
  });

  it('passes no key outside the desktop program', async () => {
    const { user } = renderShell();
    await user.click(within(nav()).getByRole('button', { name: 'Tools' }));
    await screen.findByText('Recorded tools');
    await settle();
    expect(seen.at(-1)?.ownKey).toBe('');
  });

  it('opens the mood page on its diary tab after the assistant’s diary action without text, and on the mood tab later', async () => {
    const { user } = renderShell();
    await user.keyboard('{Control>}4{/Control}');
    await user.click(await screen.findByRole('button', { name: 'Apply diary action' }));
    await vi.waitFor(() => expect(current()).toBe('Mood and review'), { timeout: 30_000 });
    expect((await screen.findByRole('tab', { name: 'Diary' })).getAttribute('aria-selected')).toBe('true');
    await user.click(within(nav()).getByRole('button', { name: 'Today' }));
    await user.click(within(nav()).getByRole('button', { name: /^Mood and review/ }));
    expect((await screen.findByRole('tab', { name: 'Mood' })).getAttribute('aria-selected')).toBe('true');
  });
});

describe('a page whose code loads on demand', () => {
  const real = pageModules.tools;
  afterAll(() => {
    pageModules.tools = real;
  });

  it('shows a loading line, then the page; a failed load shows a message in its place and a retry loads it', async () => {
    const loads: Array<{
      resolve(page: (props: { locale: string }) => React.ReactNode): void;
      reject(error: Error): void;
    }> = [];
    pageModules.tools = shellPage(
      () =>
        new Promise((resolve, reject) => {
          loads.push({ resolve, reject });
        }),
    );
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { user } = renderShell();
    await user.click(within(nav()).getByRole('button', { name: 'Tools' }));
    await vi.waitFor(() =>
      expect(screen.getAllByRole('status').map((status) => status.textContent)).toContain('Loading…'),
    );

    // The chunk cannot be fetched: the page's place says so, the rest of the window stays usable.
    const failed = loads.length;
    await act(async () =>
      loads.forEach((load) => load.reject(new TypeError('Importing a module script failed.'))),
    );
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('This page could not be loaded.');
    expect(current()).toBe('Tools');

    await user.click(within(alert).getByRole('button', { name: 'Retry' }));
    await vi.waitFor(() => expect(loads.length).toBeGreaterThan(failed));
    await act(async () =>
      loads.slice(failed).forEach((load) => load.resolve(({ locale }) => <p>Tools in {locale}</p>)),
    );
    expect(await screen.findByText('Tools in en')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('leaves a failed page behind when another page is chosen', async () => {
    pageModules.tools = shellPage(() => Promise.reject(new TypeError('Importing a module script failed.')));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { user } = renderShell();
    await user.click(within(nav()).getByRole('button', { name: 'Tools' }));
    expect((await screen.findByRole('alert')).textContent).toContain('This page could not be loaded.');
    await user.click(within(nav()).getByRole('button', { name: 'Today' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Today' })).toBeTruthy();
    expect(screen.queryByText(/could not be loaded/)).toBeNull();
  });
});

describe('a cloud client still loading after the first render', () => {
  const real = pageModules.friends;
  const handed: unknown[] = [];
  beforeAll(() => {
    pageModules.friends = lazy(async () => ({
      default: (props: PageProps) => {
        handed.push(props.cloud);
        return <p>Friends here</p>;
      },
    }));
  });
  afterAll(() => {
    pageModules.friends = real;
  });

  it('draws the shell at once and holds a page opened by shortcut until the client is there', async () => {
    let arrive: (client: ShellCloud) => void = () => undefined;
    const cloud = deferredCloud(() => new Promise<ShellCloud>((resolve) => (arrive = resolve)), {
      user: null,
      avatarUrl: null,
      ready: false,
      sync: 'disabled',
      lastSync: null,
    });
    const { user } = renderShell({ cloud });
    expect(current()).toBe('Today');
    void cloud.initialize();
    await user.keyboard('{Control>}5{/Control}');
    expect(current()).toBe('Friends');
    expect(await screen.findByText('Loading…')).toBeTruthy();
    await settle();
    expect(screen.queryByText('Friends here')).toBeNull();

    const client = staticCloud();
    await act(async () => arrive(client));
    expect(await screen.findByText('Friends here')).toBeTruthy();
    expect(handed.length).toBeGreaterThan(0);
    expect(handed.every((given) => given === client)).toBe(true);
  });

  it('draws the today page with the stand-in, and opens a task asked for before its code loaded', async () => {
    const cloud = deferredCloud(() => new Promise<ShellCloud>(() => undefined), {
      user: null,
      avatarUrl: null,
      ready: false,
      sync: 'disabled',
      lastSync: null,
    });
    // The today page's code arrives only when the test lets it.
    let release: () => void = () => undefined;
    const held = new Promise<void>((resolve) => (release = resolve));
    const realToday = pageModules.today;
    pageModules.today = lazy(() =>
      held
        .then(() => import('../../tasks/workspace'))
        .then((module) => ({ default: module.TaskPageModule as unknown as ComponentType<PageProps> })),
    );
    try {
      const doc = buildWorkspace({ locale: 'en', tasks: [{ id: 'w1', title: 'Water the plants' }] });
      const { user } = renderShell({ document: doc, cloud });
      void cloud.initialize();
      await user.click(screen.getByRole('button', { name: 'Search Ctrl+K' }));
      await user.type(within(await screen.findByRole('dialog')).getByRole('combobox'), 'Water the plants');
      await user.keyboard('{Enter}');
      await settle();
      expect(screen.queryByTestId('task-editor')).toBeNull();

      await act(async () => release());
      expect(await screen.findByTestId('task-editor')).toBeTruthy();
      expect(screen.getByDisplayValue('Water the plants')).toBeTruthy();
      // The client never arrived: the today page did not wait for it.
      expect(cloud.loaded()).toBeNull();
    } finally {
      pageModules.today = realToday;
    }
  });
});
