// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../../testing/fakeHost';
import { buildWorkspace } from '../../testing/workspaceBuilders';
import { createLocalAttachments } from '../../model/localAttachments';
import type { WorkspaceDocument } from '../../model/workspace';
import { pickSupportedLocale } from '../../i18n';
import type { ShellCloud } from '../layout/shellCloud';
import type { BootDependencies } from './bootstrap';

type Bridge = typeof import('../../bridge');
type Boot = typeof import('./bootstrap');

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 5));

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => {
    resolve = res;
  });
  return { promise, resolve };
}

const WRITES = ['write_workspace', 'write_snapshot', 'write_auth'];
const DAMAGED = 'Stored workspace is not valid JSON; the original file was preserved.';

let host: FakeHost;
let bridge: Bridge;
let boot: Boot;

beforeEach(async () => {
  host = new FakeHost();
  window.__QUILLORA_HOST__ = host;
  vi.resetModules();
  bridge = await import('../../bridge');
  boot = await import('./bootstrap');
});

afterEach(() => {
  delete window.__QUILLORA_HOST__;
  vi.restoreAllMocks();
});

function signedOutCloud(): ShellCloud & { initialize: ReturnType<typeof vi.fn> } {
  return {
    getSnapshot: () => ({ user: null, avatarUrl: null, ready: true, sync: 'disabled', lastSync: null }),
    subscribe: () => () => undefined,
    initialize: vi.fn(async () => undefined),
  };
}

interface Run {
  deps: BootDependencies;
  readError: string[];
  rendered: Array<{ locale: string }>;
  unload: Array<(event: Event) => void>;
  reload: ReturnType<typeof vi.fn>;
}

function dependencies(languages: string[] = ['en-US']): Run {
  const readError: string[] = [];
  const rendered: Array<{ locale: string }> = [];
  const unload: Array<(event: Event) => void> = [];
  const reload = vi.fn();
  const deps: BootDependencies = {
    desktop: true,
    languages,
    guardClose: bridge.guardClose,
    onQuitRequested: (listener) => void bridge.listen('desktop-quit-requested', listener),
    closeWindow: bridge.closeWindow,
    attachments: createLocalAttachments(bridge.attachmentHost),
    readSnapshot: bridge.readSnapshot,
    loadLocale: async () => undefined,
    setAlwaysOnTop: bridge.setAlwaysOnTop,
    createCloud: () => signedOutCloud(),
    now: () => Date.UTC(2025, 0, 6, 9),
    showReadError: (locale) => readError.push(locale),
    renderShell: ({ locale }) => rendered.push({ locale }),
    window: {
      addEventListener: ((type: string, listener: (event: Event) => void) => {
        if (type === 'beforeunload') unload.push(listener);
      }) as Window['addEventListener'],
      location: { reload } as unknown as Location,
    },
  };
  return { deps, readError, rendered, unload, reload };
}

const legacySnapshot = {
  version: 1,
  tasks: [
    {
      id: 'legacy-1',
      title: 'Water the plants',
      completed: false,
      estimatedMinutes: 15,
      createdAt: 1,
      updatedAt: 2,
    },
  ],
  timer: null,
  settings: { locale: 'en', alwaysOnTop: false },
};

describe('boot', () => {
  it('starts a new document in the best system language and writes nothing', async () => {
    const run = dependencies(['fr-CA', 'en']);
    const result = await boot.bootstrap(run.deps);
    expect(result).not.toBeNull();
    const data = result!.store.getSnapshot().data;
    expect(data.settings.locale).toBe(pickSupportedLocale(['fr-CA', 'en']));
    expect(data.accounts[data.owner].tasks).toEqual([]);
    expect(run.rendered).toHaveLength(1);
    await settle();
    expect(host.commands().filter((c) => WRITES.includes(c))).toEqual([]);
    expect(host.commands()).toContain('read_snapshot');
  });

  it('opens a stored document as stored, with nothing written until the first change', async () => {
    const stored = buildWorkspace({ tasks: [{ id: 't1', title: 'Stored task' }], locale: 'en' });
    host.answer('read_workspace', () => structuredClone(stored));
    const run = dependencies();
    const result = await boot.bootstrap(run.deps);
    const data = result!.store.getSnapshot().data;
    expect(data.accounts.guest.tasks.map((t) => t.title)).toEqual(['Stored task']);
    expect(host.commands()).not.toContain('read_snapshot');
    await settle();
    expect(host.commands().filter((c) => WRITES.includes(c))).toEqual([]);

    result!.store.update((doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }));
    await result!.store.flush();
    expect(host.commands().filter((c) => WRITES.includes(c))).toEqual(['write_workspace']);
  });

  it('migrates the legacy snapshot on every start until the first change, never touching its file', async () => {
    host.answer('read_snapshot', () => structuredClone(legacySnapshot));
    for (let start = 0; start < 2; start += 1) {
      const run = dependencies(['zh-TW']);
      const result = await boot.bootstrap(run.deps);
      const data = result!.store.getSnapshot().data;
      expect(data.accounts[data.owner].tasks.map((t) => t.title)).toEqual(['Water the plants']);
    }
    await settle();
    expect(host.commands().filter((c) => WRITES.includes(c))).toEqual([]);
  });

  const otherVersion = { ...buildWorkspace(), version: 3 };
  const unknownTheme = { ...buildWorkspace(), settings: { ...buildWorkspace().settings, theme: 'neon' } };
  const textSwitch = {
    ...buildWorkspace(),
    settings: { ...buildWorkspace().settings, notifications: 'yes' },
  };
  it.each([
    ['a damaged file', (h: FakeHost) => h.fail('read_workspace', DAMAGED)],
    ['a file of another version', (h: FakeHost) => h.answer('read_workspace', () => otherVersion)],
    ['a theme the program does not know', (h: FakeHost) => h.answer('read_workspace', () => unknownTheme)],
    ['a switch that is not a boolean', (h: FakeHost) => h.answer('read_workspace', () => textSwitch)],
    [
      'a legacy snapshot the checker refuses',
      (h: FakeHost) => h.answer('read_snapshot', () => ({ version: 9 })),
    ],
    [
      'an unreadable legacy file',
      (h: FakeHost) => h.fail('read_snapshot', 'Stored snapshot could not be read.'),
    ],
  ])('stops at the read-error screen for %s, writing nothing', async (_name, arrange) => {
    arrange(host);
    const run = dependencies(['zh-CN']);
    expect(await boot.bootstrap(run.deps)).toBeNull();
    expect(run.readError).toEqual(['zh-CN']);
    expect(run.rendered).toEqual([]);
    await settle();
    expect(host.commands().filter((c) => WRITES.includes(c))).toEqual([]);
  });

  it('saves a title holding half an emoji with U+FFFD in its place, keeping the text in memory', async () => {
    const result = await boot.bootstrap(dependencies().deps);
    const store = result!.store;
    store.update((doc) => ({ ...doc, settings: { ...doc.settings, cutText: 'Party \uD83C' } }));
    await store.flush();
    const written = host.calls.find((c) => c.command === 'write_workspace')?.args.value as WorkspaceDocument;
    expect(written.settings.cutText).toBe('Party \uFFFD');
    expect(store.getSnapshot().data.settings.cutText).toBe('Party \uD83C');
  });

  it("sends a save's request before the frame showing the change once the writer has written the document whole, and only after that frame before", async () => {
    // Frames come only when the test paints one.
    let frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      // Ends the current task: its microtasks run, the timers stay where they are.
      const turn = () => new Promise((resolve) => setImmediate(resolve));
      const frame = () => {
        const due = frames;
        frames = [];
        for (const callback of due) callback(0);
      };
      const writes = () => host.commands().filter((c) => c === 'write_workspace').length;
      const theme = (value: 'dark' | 'light') => (doc: WorkspaceDocument) => ({
        ...doc,
        settings: { ...doc.settings, theme: value },
      });
      const stored = buildWorkspace({ tasks: [{ id: 't1', title: 'Stored task' }], locale: 'en' });
      const cases = [
        { name: 'a first save before the warm-up', warmUp: false },
        { name: 'after the warm-up at idle', warmUp: true },
      ];
      for (const { name, warmUp } of cases) {
        host = new FakeHost();
        window.__QUILLORA_HOST__ = host;
        vi.resetModules();
        boot = await import('./bootstrap');
        host.answer('read_workspace', () => structuredClone(stored));
        const store = (await boot.bootstrap(dependencies().deps))!.store;
        if (warmUp) {
          frame();
          await vi.advanceTimersByTimeAsync(boot.PRIME_DELAY_MS);
        }
        store.update(theme('dark'));
        await turn();
        expect(writes(), name).toBe(warmUp ? 1 : 0);
        frame();
        await vi.advanceTimersByTimeAsync(0);
        expect(writes(), name).toBe(1);
        // From then on every save leaves at once.
        store.update(theme('light'));
        await turn();
        expect(writes(), name).toBe(2);
      }
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });

  it('keeps settings fields it does not know', async () => {
    const stored = buildWorkspace({ locale: 'en' }) as WorkspaceDocument;
    stored.settings = { ...stored.settings, futureSwitch: { on: true } };
    host.answer('read_workspace', () => structuredClone(stored));
    const result = await boot.bootstrap(dependencies().deps);
    expect(result!.store.getSnapshot().data.settings.futureSwitch).toEqual({ on: true });
  });

  it('hides the window after a close only once the pending change is saved', async () => {
    const saving = deferred<void>();
    host.answer('write_workspace', () => saving.promise);
    const result = await boot.bootstrap(dependencies().deps);
    result!.store.update((doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }));
    const close = host.requestClose();
    expect(close.prevented).toBe(true);
    await settle();
    expect(host.commands()).not.toContain('finish_close');
    saving.resolve();
    await close.done;
    expect(host.calls.filter((c) => c.command === 'finish_close')).toEqual([
      { command: 'finish_close', args: { quit: false } },
    ]);
  });

  it('keeps the window open when the save fails', async () => {
    host.fail('write_workspace', 'Storage lock failed.');
    const result = await boot.bootstrap(dependencies().deps);
    result!.store.update((doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }));
    await host.requestClose().done;
    expect(host.commands()).not.toContain('finish_close');
    expect(result!.store.getSnapshot().lastError).toBe('Storage lock failed.');
  });

  it('answers a close at once before the store exists', async () => {
    host.holdListens = true;
    const reading = deferred<unknown>();
    host.answer('read_workspace', () => reading.promise);
    const booting = boot.bootstrap(dependencies().deps);
    await host.requestClose().done;
    expect(host.calls.at(-1)).toEqual({ command: 'finish_close', args: { quit: false } });
    reading.resolve(null);
    await booting;
  });

  it('quits after a tray Quit that arrived while a close was being saved', async () => {
    const saving = deferred<void>();
    host.answer('write_workspace', () => saving.promise);
    const result = await boot.bootstrap(dependencies().deps);
    await settle();
    result!.store.update((doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }));
    const close = host.requestClose();
    await settle();
    host.emit('desktop-quit-requested');
    await settle();
    saving.resolve();
    await close.done;
    await settle();
    await settle();
    expect(host.calls.filter((c) => c.command === 'finish_close')).toEqual([
      { command: 'finish_close', args: { quit: true } },
    ]);
  });

  it('refuses to unload while changes are unsaved, and reloads after saving', async () => {
    const saving = deferred<void>();
    host.answer('write_workspace', () => saving.promise);
    const run = dependencies();
    const result = await boot.bootstrap(run.deps);
    const unloadEvent = () => {
      const event = new Event('beforeunload', { cancelable: true }) as BeforeUnloadEvent;
      run.unload.forEach((listener) => listener(event));
      return event;
    };
    expect(unloadEvent().defaultPrevented).toBe(false);
    result!.store.update((doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }));
    expect(unloadEvent().defaultPrevented).toBe(true);
    saving.resolve();
    await result!.store.flush();
    expect(unloadEvent().defaultPrevented).toBe(false);
  });

  it("starts the cloud client, the attachment collector and the base texts only after the shell's first frame, and applies always-on-top, ignoring a failure", async () => {
    host.fail('plugin:window|set_always_on_top', 'no window');
    const cloud = signedOutCloud();
    const run = dependencies();
    run.deps.createCloud = () => cloud;
    const locales: Array<[string, boolean | undefined]> = [];
    run.deps.loadLocale = async (code, options) => void locales.push([code, options?.withBase]);
    const collector = vi.fn();
    run.deps.startAttachmentGc = collector;
    host.answer('read_workspace', () => buildWorkspace({ settings: { alwaysOnTop: true, locale: 'en' } }));
    expect(await boot.bootstrap(run.deps)).not.toBeNull();
    expect(run.rendered).toHaveLength(1);
    expect(cloud.initialize).not.toHaveBeenCalled();
    expect(collector).not.toHaveBeenCalled();
    expect(locales).toEqual([['en', false]]);
    await vi.waitFor(() => expect(cloud.initialize).toHaveBeenCalledTimes(1));
    expect(collector).toHaveBeenCalledTimes(1);
    expect(locales).toEqual([
      ['en', false],
      ['en', undefined],
    ]);
    expect(host.calls.find((c) => c.command === 'plugin:window|set_always_on_top')?.args).toEqual({
      value: true,
    });
  });
});

describe('inline texts of a Simplified-Chinese locale', () => {
  // The phrase table is loaded on demand: each screen waits for it when its language needs it.
  function gated(run: Run) {
    const asked: string[] = [];
    let open: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (open = resolve));
    run.deps.prepareInlineTexts = async (code) => {
      asked.push(code);
      await gate;
    };
    return { asked, open };
  }

  it.each<[name: string, languages: string[], documentLocale: string]>([
    ['a Simplified document on a Simplified system', ['zh-CN'], 'zh-CN'],
    ['an English document on a Simplified system (the render-error screen)', ['zh-Hans-SG'], 'en'],
    ['a document in a Simplified code without a dictionary of its own', ['en-US'], 'zh-Hans'],
  ])('renders the shell only once the texts are ready: %s', async (_name, languages, documentLocale) => {
    host.answer('read_workspace', () => buildWorkspace({ locale: documentLocale }));
    const run = dependencies(languages);
    const { asked, open } = gated(run);
    const booted = boot.bootstrap(run.deps);
    await vi.waitFor(() => expect(asked).toHaveLength(2));
    expect(asked.sort()).toEqual([documentLocale, pickSupportedLocale(languages)].sort());
    await settle();
    expect(run.rendered).toEqual([]);
    open();
    await booted;
    expect(run.rendered).toHaveLength(1);
  });

  it('shows the read-error screen only once its texts are ready', async () => {
    host.fail('read_workspace', DAMAGED);
    const run = dependencies(['zh-CN']);
    const { asked, open } = gated(run);
    const booted = boot.bootstrap(run.deps);
    await vi.waitFor(() => expect(asked).toEqual(['zh-CN']));
    await settle();
    expect(run.readError).toEqual([]);
    open();
    expect(await booted).toBeNull();
    expect(run.readError).toEqual(['zh-CN']);
  });
});

describe('systemLanguages', () => {
  it('uses the list when it has entries, else the single language', () => {
    expect(boot.systemLanguages({ languages: ['de-AT', 'en'], language: 'de-AT' })).toEqual(['de-AT', 'en']);
    expect(boot.systemLanguages({ languages: [], language: 'ja' })).toEqual(['ja']);
  });
});
