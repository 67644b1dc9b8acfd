// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { toDayKey } from '../../model/dayKey';
import { createLocalAttachments, type AttachmentHost } from '../../model/localAttachments';
import type { WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { FakeHost } from '../../testing/fakeHost';
import { buildWorkspace } from '../../testing/workspaceBuilders';
import { loadLocale } from '../../i18n';
import { nextFrameDone } from '../kit/afterNextFrame';
import { AppShell } from './AppShell';
import type { ShellCloud } from './shellCloud';

const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 10)));
/** Waits until work held back for the next frame (the reminder list) has run. */
const frame = () => act(() => nextFrameDone());

beforeAll(async () => {
  await loadLocale('en');
});

afterEach(() => {
  cleanup();
  delete window.__QUILLORA_HOST__;
  vi.restoreAllMocks();
});

const signedOut = { user: null, avatarUrl: null, ready: true, sync: 'disabled', lastSync: null };
const cloud: ShellCloud = {
  getSnapshot: () => signedOut,
  subscribe: () => () => undefined,
  initialize: async () => undefined,
};
const noFiles: AttachmentHost = {
  isDesktop: () => true,
  invoke: async () => null,
  saveAttachment: async () => null,
  readAttachment: async () => ({ mimeType: 'text/plain', bytes: [] }),
  copyAttachment: async () => null,
  removeAttachment: async () => null,
  purgeAttachmentOwner: async () => null,
};

async function renderDesktop(document: WorkspaceDocument, host = new FakeHost()) {
  window.__QUILLORA_HOST__ = host;
  const store = createWorkspaceStore(document, () => undefined);
  render(
    <AppShell
      store={store}
      cloud={cloud}
      attachments={createLocalAttachments(noFiles)}
      confirm={() => true}
    />,
  );
  await settle();
  await frame();
  return { host, store, user: userEvent.setup() };
}

const sends = (host: FakeHost, command: string) => host.calls.filter((c) => c.command === command);
const later = () => new Date(Date.now() + 3 * 3_600_000);
const reminderTask = () => {
  const at = later();
  return {
    id: 'r',
    title: 'Call mum',
    reminderAt: `${toDayKey(at)}T${String(at.getHours()).padStart(2, '0')}:00`,
  };
};

describe('what the shell hands the host', () => {
  it('sends the tray texts at start and again in a new language', async () => {
    const { host, store } = await renderDesktop(buildWorkspace({ locale: 'en' }));
    expect(sends(host, 'set_tray_labels').at(-1)?.args).toEqual({
      open: 'Open Quillora',
      quit: 'Quit Quillora',
      tooltip: 'Quillora · Reminders active',
      widget: 'Desktop widget',
    });
    await loadLocale('zh-TW');
    act(() => store.update((doc) => ({ ...doc, settings: { ...doc.settings, locale: 'zh-TW' } })));
    await settle();
    expect(sends(host, 'set_tray_labels').at(-1)?.args).toMatchObject({ quit: '完全退出 Quillora' });
  });

  it('sends an empty reminder list once while notifications are off, the full list when on, and empty again when off', async () => {
    const doc = buildWorkspace({ locale: 'en', tasks: [reminderTask()] });
    const { host, store } = await renderDesktop(doc);
    expect(sends(host, 'set_reminders').map((c) => c.args)).toEqual([{ ownerId: 'guest', reminders: [] }]);
    act(() => store.update((d) => ({ ...d, settings: { ...d.settings, theme: 'dark' } })));
    await frame();
    expect(sends(host, 'set_reminders')).toHaveLength(1);
    act(() => store.update((d) => ({ ...d, settings: { ...d.settings, notifications: true } })));
    await frame();
    const list = sends(host, 'set_reminders').at(-1)?.args.reminders as Array<{ title: string }>;
    expect(list.map((r) => r.title)).toContain('Call mum');
    act(() => store.update((d) => ({ ...d, settings: { ...d.settings, notifications: false } })));
    await frame();
    expect(sends(host, 'set_reminders').at(-1)?.args).toEqual({ ownerId: 'guest', reminders: [] });
  });

  it('says so when reminders cannot be scheduled or shown', async () => {
    const host = new FakeHost();
    host.fail('set_reminders', 'Reminder lock failed.');
    await renderDesktop(buildWorkspace({ locale: 'en' }), host);
    expect(await screen.findByText('Could not schedule reminders. Please retry.')).toBeTruthy();
    act(() => host.emit('desktop-reminder-error'));
    expect(
      await screen.findByText(
        'The desktop could not display a reminder. Check the system’s notification settings.',
      ),
    ).toBeTruthy();
  });

  it('publishes the widget summary once per change of its text, and again after a failed send', async () => {
    const host = new FakeHost();
    host.answer('get_desktop_widget', () => true);
    const { store } = await renderDesktop(
      buildWorkspace({ locale: 'en', tasks: [{ id: 'a', title: 'Walk' }] }),
      host,
    );
    expect(sends(host, 'publish_desktop_widget')).toHaveLength(1);
    act(() => store.update((d) => ({ ...d, settings: { ...d.settings, alwaysOnTop: true } })));
    await settle();
    expect(sends(host, 'publish_desktop_widget')).toHaveLength(1);
    host.fail('publish_desktop_widget', 'too large');
    act(() => store.update((d) => ({ ...d, settings: { ...d.settings, theme: 'dark' } })));
    await settle();
    expect(sends(host, 'publish_desktop_widget')).toHaveLength(2);
    host.answer('publish_desktop_widget', () => null);
    act(() => store.update((d) => ({ ...d, settings: { ...d.settings, theme: 'light' } })));
    await settle();
    expect(sends(host, 'publish_desktop_widget')).toHaveLength(3);
    act(() => host.emit('desktop-widget-changed', false));
    await settle();
    act(() => store.update((d) => ({ ...d, settings: { ...d.settings, theme: 'system' } })));
    await settle();
    expect(sends(host, 'publish_desktop_widget')).toHaveLength(3);
  });

  it('opens the editor of a task the widget names, leaving the companion first, and ignores a vanished task', async () => {
    const host = new FakeHost();
    host.answer('get_desktop_widget', () => true);
    const { store, user } = await renderDesktop(
      buildWorkspace({ locale: 'en', tasks: [{ id: 'a', title: 'Walk' }] }),
      host,
    );
    await user.click(screen.getByRole('button', { name: 'ZorVi companion' }));
    await screen.findByRole('button', { name: 'Open Quillora' });
    const opened: unknown[] = [];
    const onOpen = (event: Event) => opened.push((event as CustomEvent).detail);
    window.addEventListener('quillora:open-task', onOpen);
    act(() => host.emit('desktop-widget-action', { kind: 'open', taskId: 'a' }));
    await screen.findByRole('navigation', { name: 'Main navigation' });
    // The request reaches the today page once its code has loaded and it listens.
    await waitFor(() => expect(opened).toEqual([{ id: 'a' }]));

    const before = store.getSnapshot().data;
    const published = sends(host, 'publish_desktop_widget').length;
    act(() => host.emit('desktop-widget-action', { kind: 'toggle', taskId: 'gone' }));
    await settle();
    expect(store.getSnapshot().data).toBe(before);
    expect(sends(host, 'publish_desktop_widget').length).toBe(published + 1);

    act(() => host.emit('desktop-widget-action', { kind: 'toggle', taskId: 'a' }));
    await settle();
    expect(store.getSnapshot().data.accounts.guest.tasks[0].isCompleted).toBe(true);
    window.removeEventListener('quillora:open-task', onOpen);
  });

  it('reads the start-up switch once and reports a failed change', async () => {
    const host = new FakeHost();
    host.fail('get_autostart', 'unavailable');
    const { user } = await renderDesktop(buildWorkspace({ locale: 'en' }), host);
    await user.keyboard('{Control>}8{/Control}');
    await screen.findByRole('heading', { level: 1, name: 'Settings' });
    const startup = screen.getByRole('switch', { name: 'Open Quillora when signing in to Linux' });
    expect(startup).toHaveProperty('disabled', true);
    expect(screen.getByText(/Couldn’t read the startup setting/)).toBeTruthy();
    const widget = screen.getByRole('switch', { name: 'Show today’s tasks on the desktop' });
    host.fail('set_desktop_widget', 'no');
    await user.click(widget);
    expect(await screen.findByText('Could not show the desktop widget. Please retry.')).toBeTruthy();
    expect(widget).toHaveProperty('checked', false);
  });

  it('removes its listeners when the shell goes away before the host confirmed them', async () => {
    const host = new FakeHost();
    host.holdListens = true;
    window.__QUILLORA_HOST__ = host;
    const store = createWorkspaceStore(buildWorkspace({ locale: 'en' }), () => undefined);
    const view = render(
      <AppShell
        store={store}
        cloud={cloud}
        attachments={createLocalAttachments(noFiles)}
        confirm={() => true}
      />,
    );
    view.unmount();
    host.releaseListens();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(host.listenerCount('desktop-widget-action')).toBe(0);
    expect(host.listenerCount('desktop-reminder-error')).toBe(0);
  });
});
