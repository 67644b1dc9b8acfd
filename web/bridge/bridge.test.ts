// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, monitorWithWorkArea } from '../testing/fakeHost';

type Bridge = typeof import('./index');

// Every test gets a fresh module, as every page does.
async function loadBridge(): Promise<Bridge> {
  vi.resetModules();
  return import('./index');
}

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 5));

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setUserAgent(text: string) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(text);
}

const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15';
const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36';
const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';

let host: FakeHost;
let bridge: Bridge;

beforeEach(async () => {
  host = new FakeHost();
  window.__QUILLORA_HOST__ = host;
  bridge = await loadBridge();
});

afterEach(() => {
  delete window.__QUILLORA_HOST__;
  vi.restoreAllMocks();
});

describe('platform', () => {
  it('takes the platform from the host, never from the user agent alone', () => {
    setUserAgent(MAC_UA);
    expect(bridge.isDesktop()).toBe(true);
    expect(bridge.isMacPlatform()).toBe(false);
    expect(bridge.isWindowsPlatform()).toBe(true);
    expect(bridge.shortcutLabel('k')).toBe('Ctrl+K');
    expect(bridge.shortcutAccelerator('k')).toBe('Control+k');
  });

  it.each([
    [MAC_UA, true, false, '⌘N', 'Meta+n'],
    [WINDOWS_UA, false, true, 'Ctrl+N', 'Control+n'],
    [LINUX_UA, false, false, 'Ctrl+N', 'Control+n'],
  ])('in a plain browser follows the user agent %#', (ua, mac, windows, label, accelerator) => {
    delete window.__QUILLORA_HOST__;
    setUserAgent(ua);
    expect(bridge.isDesktop()).toBe(false);
    expect(bridge.isMacPlatform()).toBe(mac);
    expect(bridge.isWindowsPlatform()).toBe(windows);
    expect(bridge.shortcutLabel('n')).toBe(label);
    expect(bridge.shortcutAccelerator('n')).toBe(accelerator);
  });
});

describe('commands and events', () => {
  it('passes the host answer and the host error value through unchanged', async () => {
    host.answer('get_autostart', () => true);
    await expect(bridge.invokeCommand('get_autostart')).resolves.toBe(true);
    host.fail('speech_start', 'language_missing:de-DE');
    await expect(bridge.invokeCommand('speech_start', { locale: 'de-DE' })).rejects.toBe(
      'language_missing:de-DE',
    );
    expect(host.calls.at(-1)).toEqual({ command: 'speech_start', args: { locale: 'de-DE' } });
  });

  it('refuses commands with "unavailable" when there is no host', async () => {
    delete window.__QUILLORA_HOST__;
    await expect(bridge.invokeCommand('get_autostart')).rejects.toBe('unavailable');
    await expect(bridge.speechStart('en-US')).rejects.toBe('unavailable');
  });

  it('resolves listen once the host registered it and stops delivery on unlisten', async () => {
    const seen: unknown[] = [];
    const pending = bridge.listen<string>('desktop-oauth-callback', (e) => seen.push(e.payload));
    let resolved = false;
    void pending.then(() => (resolved = true));
    await Promise.resolve();
    expect(resolved).toBe(false);

    const unlisten = await pending;
    host.emit('desktop-oauth-callback', 'http://127.0.0.1:53682/auth/x?code=1');
    expect(seen).toEqual(['http://127.0.0.1:53682/auth/x?code=1']);

    unlisten();
    unlisten();
    host.emit('desktop-oauth-callback', 'late');
    expect(seen).toHaveLength(1);
    expect(host.unlistened).toEqual([{ event: 'desktop-oauth-callback', id: 1 }]);
  });

  it('lets a caller that unmounted before listen resolved still end the listener', async () => {
    host.holdListens = true;
    const seen: unknown[] = [];
    // The usual effect clean-up: unlisten as soon as the promise gives the function.
    const pending = bridge.listen('desktop-widget-changed', (e) => seen.push(e.payload));
    void pending.then((unlisten) => unlisten());
    host.releaseListens();
    await settle();
    host.emit('desktop-widget-changed', true);
    expect(seen).toEqual([]);
    expect(host.listenerCount('desktop-widget-changed')).toBe(0);
  });

  it('passes a refused listen on to the caller', async () => {
    host.listen = () => Promise.reject('Command plugin:event|listen not allowed by ACL');
    await expect(bridge.listen('desktop-reminder-error', () => {})).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    );
  });

  it('sends hostFetch through the host and reports a refusal as a network error', async () => {
    host.fail('plugin:http|fetch', 'url not allowed on the configured scope');
    await expect(bridge.hostFetch('https://quillora.example/downloads/notice.json')).rejects.toThrow(
      TypeError,
    );
    expect(host.calls[0]?.command).toBe('plugin:http|fetch');
  });

  it('hands the OAuth handlers the callback URL and the timeout event', async () => {
    const urls: string[] = [];
    const timeouts: unknown[] = [];
    await bridge.onOAuthCallback((url) => urls.push(url));
    await bridge.onOAuthTimeout((event) => timeouts.push(event.event));
    host.emit('desktop-oauth-callback', 'http://127.0.0.1:53682/auth/abc?code=z');
    host.emit('desktop-oauth-timeout', null);
    expect(urls).toEqual(['http://127.0.0.1:53682/auth/abc?code=z']);
    expect(timeouts).toEqual(['desktop-oauth-timeout']);
  });
});

describe('wrapped commands', () => {
  const bytes = [0, 127, 255];
  const cases: Array<[string, (b: Bridge) => Promise<unknown>, string, Record<string, unknown>]> = [
    ['setAlwaysOnTop', (b) => b.setAlwaysOnTop(true), 'plugin:window|set_always_on_top', { value: true }],
    ['startDragging', (b) => b.startDragging(), 'plugin:window|start_dragging', {}],
    ['minimizeWindow', (b) => b.minimizeWindow(), 'plugin:window|minimize', {}],
    ['toggleMaximize', (b) => b.toggleMaximize(), 'plugin:window|toggle_maximize', {}],
    ['closeWindow', (b) => b.closeWindow(), 'plugin:window|close', {}],
    [
      'setTrayLabels without widget',
      (b) => b.setTrayLabels('Open', 'Quit', 'Quillora'),
      'set_tray_labels',
      { open: 'Open', quit: 'Quit', tooltip: 'Quillora', widget: null },
    ],
    [
      'setTrayLabels with widget',
      (b) => b.setTrayLabels('Open', 'Quit', 'Quillora', 'Widget'),
      'set_tray_labels',
      { open: 'Open', quit: 'Quit', tooltip: 'Quillora', widget: 'Widget' },
    ],
    ['readSnapshot', (b) => b.readSnapshot(), 'read_snapshot', {}],
    [
      'saveAttachment',
      (b) => b.saveAttachment('guest', 'task-1', 'att-1', ' Audio/WebM; codecs=opus ', bytes),
      'save_attachment',
      { ownerId: 'guest', taskId: 'task-1', id: 'att-1', mimeType: 'audio/webm', bytes },
    ],
    [
      'readAttachment',
      (b) => b.readAttachment('guest', 'task-1', 'att-1'),
      'read_attachment',
      { ownerId: 'guest', taskId: 'task-1', id: 'att-1' },
    ],
    [
      'copyAttachment',
      (b) => b.copyAttachment('guest', 'task-1', 'task-2', 'att-1'),
      'copy_attachment',
      { ownerId: 'guest', taskId: 'task-1', targetTaskId: 'task-2', id: 'att-1' },
    ],
    [
      'removeAttachment',
      (b) => b.removeAttachment('guest', 'task-1', 'att-1'),
      'remove_attachment',
      { ownerId: 'guest', taskId: 'task-1', id: 'att-1' },
    ],
    [
      'purgeAttachmentOwner',
      (b) => b.purgeAttachmentOwner('guest'),
      'purge_attachments',
      { ownerId: 'guest' },
    ],
    ['listAttachments', (b) => b.listAttachments('guest'), 'list_attachments', { ownerId: 'guest' }],
    [
      'openExternal',
      (b) => b.openExternal('https://quillora.example/help?a=1'),
      'open_external',
      { url: 'https://quillora.example/help?a=1' },
    ],
    ['startOAuthLoopback', (b) => b.startOAuthLoopback(), 'start_oauth_loopback', {}],
    ['cancelOAuthLoopback', (b) => b.cancelOAuthLoopback(), 'cancel_oauth_loopback', {}],
    [
      'speechStart default mode',
      (b) => b.speechStart('zh-TW'),
      'speech_start',
      { locale: 'zh-TW', mode: 'online' },
    ],
    [
      'speechStart offline',
      (b) => b.speechStart('en-US', 'offline'),
      'speech_start',
      { locale: 'en-US', mode: 'offline' },
    ],
    ['speechStop', (b) => b.speechStop(4), 'speech_stop', { session: 4 }],
    ['speechCancel', (b) => b.speechCancel(4), 'speech_cancel', { session: 4 }],
    [
      'openSpeechSettings',
      (b) => b.openSpeechSettings('privacy'),
      'open_speech_settings',
      { page: 'privacy' },
    ],
  ];

  it.each(cases)('%s sends its command with camelCase arguments', async (_name, call, command, args) => {
    await call(bridge);
    expect(host.calls).toEqual([{ command, args }]);
  });

  it.each(cases)('%s rejects with the host error string unchanged', async (_name, call, command) => {
    host.fail(command, `refused: ${command}`);
    await expect(call(bridge)).rejects.toBe(`refused: ${command}`);
  });

  it('answers the host results the callers read', async () => {
    host.answer('save_attachment', () => ({ id: 'att-1', mimeType: 'image/png', size: 3 }));
    host.answer('list_attachments', () => [{ taskId: 't', id: 'a', size: 9 }]);
    host.answer('purge_attachments', () => 7);
    host.answer('speech_start', () => 12);
    host.answer('speech_stop', () => ['hello', 'world']);
    host.answer('start_oauth_loopback', () => ({ redirectUri: 'http://127.0.0.1:53682/auth/00' }));
    await expect(bridge.saveAttachment('o', 't', 'att-1', 'image/png', bytes)).resolves.toEqual({
      id: 'att-1',
      mimeType: 'image/png',
      size: 3,
    });
    await expect(bridge.listAttachments('o')).resolves.toEqual([{ taskId: 't', id: 'a', size: 9 }]);
    await expect(bridge.purgeAttachmentOwner('o')).resolves.toBeUndefined();
    await expect(bridge.speechStart('en-US')).resolves.toBe(12);
    await expect(bridge.speechStop(12)).resolves.toEqual(['hello', 'world']);
    await expect(bridge.startOAuthLoopback()).resolves.toEqual({
      redirectUri: 'http://127.0.0.1:53682/auth/00',
    });
  });

  it('sends the macOS-only commands only on a macOS host', async () => {
    await bridge.setMenuLabels({ about: 'About' });
    await expect(bridge.reauthorizeApple()).rejects.toBe('unavailable');
    expect(host.calls).toEqual([]);

    (host as { platform: string }).platform = 'macos';
    host.fail('set_window_buttons', 'ignored');
    await bridge.setMenuLabels({ about: 'About' });
    await bridge.setWindowButtonsVisible(false);
    await bridge.reauthorizeApple();
    expect(host.calls).toEqual([
      { command: 'set_menu_labels', args: { labels: { about: 'About' } } },
      { command: 'set_window_buttons', args: { visible: false } },
      { command: 'apple_reauthorize', args: {} },
    ]);
  });
});

describe('close guard', () => {
  function flushAnswering(...answers: boolean[]) {
    return vi.fn(async () => answers.shift() ?? true);
  }

  it('hides the window only once the workspace is saved, and retries on the next click', async () => {
    const flush = flushAnswering(false, true);
    bridge.guardClose(flush);

    const first = host.requestClose();
    expect(first.prevented).toBe(true);
    await first.done;
    expect(host.commands()).not.toContain('finish_close');

    await host.requestClose().done;
    expect(flush).toHaveBeenCalledTimes(2);
    expect(host.calls).toEqual([{ command: 'finish_close', args: { quit: false } }]);
  });

  it('quits after a quit request from the tray', async () => {
    bridge.guardClose(flushAnswering(true));
    await settle();
    host.emit('desktop-quit-requested');
    await settle();
    expect(host.calls).toEqual([
      { command: 'plugin:window|close', args: {} },
      { command: 'finish_close', args: { quit: true } },
    ]);
  });

  it('quits after quitDesktop once saved', async () => {
    bridge.guardClose(flushAnswering(true));
    await bridge.quitDesktop();
    await settle();
    expect(host.calls.at(-1)).toEqual({ command: 'finish_close', args: { quit: true } });
  });

  it('drops a quit close request that arrives while another is handled, and quits on the next', async () => {
    const saving = deferred<boolean>();
    const flush = vi.fn(() => saving.promise);
    bridge.guardClose(flush);
    await settle();

    const first = host.requestClose();
    host.emit('desktop-quit-requested');
    await settle();
    expect(flush).toHaveBeenCalledTimes(1);

    saving.resolve(true);
    await first.done;
    expect(host.calls.filter((c) => c.command === 'finish_close')).toEqual([
      { command: 'finish_close', args: { quit: false } },
    ]);

    flush.mockResolvedValue(true);
    await host.requestClose().done;
    expect(host.calls.at(-1)).toEqual({ command: 'finish_close', args: { quit: true } });
  });

  it('ends the request on a rejected flush or finish_close and handles the next one', async () => {
    const flush = vi.fn<() => Promise<boolean>>().mockRejectedValueOnce(new Error('disk full'));
    flush.mockResolvedValue(true);
    bridge.guardClose(flush);

    await host.requestClose().done;
    expect(host.commands()).toEqual([]);

    host.fail('finish_close', 'Window could not be hidden.');
    await host.requestClose().done;
    host.answer('finish_close', () => null);
    await host.requestClose().done;
    expect(host.commands()).toEqual(['finish_close', 'finish_close']);
  });

  it('removes both listeners, even before the host confirmed the event listener', async () => {
    host.holdListens = true;
    const flush = flushAnswering(true);
    const remove = bridge.guardClose(flush);
    remove();
    host.releaseListens();
    await settle();

    expect(host.closeHandlerCount()).toBe(0);
    expect(host.listenerCount('desktop-quit-requested')).toBe(0);
    expect(host.unlistened).toEqual([{ event: 'desktop-quit-requested', id: 1 }]);
    host.emit('desktop-quit-requested');
    await host.requestClose().done;
    expect(flush).not.toHaveBeenCalled();
  });

  it('does nothing in a plain browser', async () => {
    delete window.__QUILLORA_HOST__;
    const flush = flushAnswering(true);
    const remove = bridge.guardClose(flush);
    remove();
    await bridge.quitDesktop();
    await bridge.closeWindow();
    await bridge.setCompanionMode();
    await bridge.setWorkspaceMode(true);
    await bridge.setTrayLabels('a', 'b', 'c');
    expect(flush).not.toHaveBeenCalled();
    expect(host.calls).toEqual([]);
  });
});

describe('companion and workspace modes', () => {
  const windowOps = () =>
    host.calls
      .filter((c) => c.command.startsWith('plugin:window|'))
      .map((c) => [c.command.slice('plugin:window|'.length), c.args]);

  it('shrinks to the mascot window and restores the remembered logical size', async () => {
    host.window.inner = { width: 1500, height: 1000 };
    host.window.scaleFactor = 1.25;
    await bridge.setCompanionMode();
    expect(windowOps()).toEqual([
      ['is_maximized', {}],
      ['inner_size', {}],
      ['scale_factor', {}],
      ['set_min_size', { value: { width: 180, height: 210 } }],
      ['set_size', { width: 180, height: 210 }],
      ['set_always_on_top', { value: true }],
    ]);

    host.calls.length = 0;
    await bridge.setWorkspaceMode();
    expect(windowOps().slice(0, 3)).toEqual([
      ['set_min_size', { value: { width: 760, height: 540 } }],
      ['set_size', { width: 1200, height: 800 }],
      ['set_always_on_top', { value: false }],
    ]);
    expect(windowOps()[3]).toEqual(['current_monitor', {}]);
  });

  it('keeps the remembered size when companion mode starts from a small window', async () => {
    host.window.inner = { width: 1400, height: 1000 };
    host.window.scaleFactor = 2; // 700 x 500 logical: below the workspace minimum
    await bridge.setCompanionMode();
    host.calls.length = 0;
    await bridge.setWorkspaceMode(true);
    expect(windowOps().slice(1, 3)).toEqual([
      ['set_size', { width: 1180, height: 780 }],
      ['set_always_on_top', { value: true }],
    ]);
  });

  it('returns a window that was maximised to a maximised window', async () => {
    host.window.maximized = true;
    await bridge.setCompanionMode();
    expect(windowOps()[1]).toEqual(['unmaximize', {}]);
    host.calls.length = 0;
    await bridge.setWorkspaceMode();
    expect(windowOps().at(-1)).toEqual(['maximize', {}]);
    expect(host.commands()).not.toContain('plugin:window|current_monitor');
    expect(host.window.maximized).toBe(true);
  });

  it('passes a failing step on, but ignores a failing work-area check', async () => {
    host.fail('plugin:window|set_size', 'Command plugin:window|set_size not allowed by ACL');
    await expect(bridge.setCompanionMode()).rejects.toBe('Command plugin:window|set_size not allowed by ACL');
    expect(host.commands()).not.toContain('plugin:window|set_always_on_top');

    host.answer('plugin:window|set_size', () => null);
    host.fail('plugin:window|current_monitor', 'monitor gone');
    await expect(bridge.setWorkspaceMode()).resolves.toBeUndefined();
  });

  it('asks a macOS host to hide and show the window buttons, ignoring failures', async () => {
    (host as { platform: string }).platform = 'macos';
    host.fail('set_window_buttons', 'no buttons');
    await bridge.setCompanionMode();
    await bridge.setWorkspaceMode();
    const buttons = host.calls.filter((c) => c.command === 'set_window_buttons').map((c) => c.args);
    expect(buttons).toEqual([{ visible: false }, { visible: true }]);
  });

  describe('keepInsideWorkArea', () => {
    const area = monitorWithWorkArea(0, 0, 1920, 1040);
    const rightMonitor = monitorWithWorkArea(1920, 0, 1280, 984);
    it.each([
      ['inside the area', area, [100, 100], [800, 600], null],
      ['past the right edge', area, [1800, 100], [400, 300], [1520, 100]],
      ['above and left of the area', area, [-40, -10], [400, 300], [0, 0]],
      ['past the bottom edge', area, [10, 900], [400, 300], [10, 740]],
      ['wider and taller than the area', area, [300, 200], [2500, 1200], [0, 0]],
      ['on a second monitor', rightMonitor, [3100, 50], [300, 200], [2900, 50]],
      ['left of a second monitor', rightMonitor, [1800, 50], [300, 200], [1920, 50]],
    ] as const)('%s', async (_name, monitor, [x, y], [width, height], moved) => {
      host.window.monitor = monitor;
      host.window.outerPosition = { x, y };
      host.window.outerSize = { width, height };
      await bridge.keepInsideWorkArea();
      const moves = host.calls.filter((c) => c.command === 'plugin:window|set_position').map((c) => c.args);
      expect(moves).toEqual(moved ? [{ x: moved[0], y: moved[1] }] : []);
    });

    it('does nothing without a monitor', async () => {
      host.window.monitor = null;
      await bridge.keepInsideWorkArea();
      expect(host.commands()).toEqual(['plugin:window|current_monitor']);
    });
  });
});

describe('attachment checks before the host', () => {
  it.each([
    ['240 characters', 'a'.repeat(240), true],
    ['241 characters', 'a'.repeat(241), false],
    ['240 code units of astral characters', '😀'.repeat(120), true],
    ['empty', '', false],
    ['"."', '.', false],
    ['".."', '..', false],
    ['"..." (not a dot name)', '...', true],
    ['a slash', 'a/b', false],
    ['a backslash', 'a\\b', false],
    ['NUL', 'a\u0000b', false],
    ['U+001F', '\u001f', false],
    ['DEL', 'a\u007f', false],
    ['U+0080', 'a\u0080', true],
    ['a number', 42 as unknown as string, false],
  ])('an id with %s is %s', async (_name, id, accepted) => {
    for (const call of [
      () => bridge.readAttachment(id, 'task', 'att'),
      () => bridge.removeAttachment('owner', id, 'att'),
      () => bridge.saveAttachment('owner', 'task', id, 'image/png', [1]),
    ]) {
      if (accepted) await expect(call()).resolves.not.toThrow();
      else await expect(call()).rejects.toThrow(new Error('Invalid attachment identifier.'));
    }
    const ownerCalls = [() => bridge.listAttachments(id), () => bridge.purgeAttachmentOwner(id)];
    for (const call of ownerCalls) {
      if (accepted) await call();
      else await expect(call()).rejects.toThrow('Invalid attachment identifier.');
    }
    expect(host.calls).toHaveLength(accepted ? 5 : 0);
  });

  it.each([
    ['an empty list', []],
    ['256', [1, 256]],
    ['1.5', [1.5]],
    ['-1', [-1]],
    ['NaN', [Number.NaN]],
    ['a text', ['1']],
    ['not a list', { 0: 1, length: 1 }],
    ['no bytes', new Uint8Array(0)],
  ])('refuses contents with %s', async (_name, bytes) => {
    await expect(bridge.saveAttachment('o', 't', 'a', 'image/png', bytes as number[])).rejects.toThrow(
      new Error('Unsupported attachment (maximum 20 MB).'),
    );
    expect(host.calls).toEqual([]);
  });

  it.each(['text/plain', 'image/svg+xml', '', 'image/jpeg/extra'])('refuses the type "%s"', async (type) => {
    await expect(bridge.saveAttachment('o', 't', 'a', type, [1])).rejects.toThrow(
      'Unsupported attachment (maximum 20 MB).',
    );
    expect(host.calls).toEqual([]);
  });

  it('checks the ids before the contents', async () => {
    await expect(bridge.saveAttachment('.', 't', 'a', 'text/plain', [])).rejects.toThrow(
      'Invalid attachment identifier.',
    );
  });

  it('accepts 20,971,520 bytes and refuses one more', async () => {
    const bytes = new Array<number>(20_971_520).fill(7);
    await bridge.saveAttachment('o', 't', 'a', 'application/pdf', bytes);
    expect(host.calls).toHaveLength(1);
    bytes.push(7);
    await expect(bridge.saveAttachment('o', 't', 'a', 'application/pdf', bytes)).rejects.toThrow(
      'Unsupported attachment (maximum 20 MB).',
    );
    // The same limits for bytes given as bytes, which go to the host as they are.
    const raw = new Uint8Array(20_971_520);
    await bridge.saveAttachment('o', 't', 'a', 'application/pdf', raw);
    expect(host.calls.at(-1)?.args.bytes).toBe(raw);
    await expect(
      bridge.saveAttachment('o', 't', 'a', 'application/pdf', new Uint8Array(20_971_521)),
    ).rejects.toThrow('Unsupported attachment (maximum 20 MB).');
    expect(host.calls).toHaveLength(2);
  });

  it('answers the browser record key', () => {
    expect(bridge.validateAttachmentIds('o', 't"1', 'a')).toBe('["o","t\\"1","a"]');
  });
});

describe('attachmentMimeType', () => {
  it.each([
    ['image/JPEG; charset=binary', 'photo.bin', 'image/jpeg'],
    ['  Audio/X-WAV ', '', 'audio/x-wav'],
    ['application/octet-stream', 'voice.OPUS', 'audio/ogg'],
    ['application/octet-stream', 'voice', ''],
    ['', 'scan.PDF', 'application/pdf'],
    ['', 'clip.mp4', 'audio/mp4'],
    ['', 'clip.m4a', 'audio/x-m4a'],
    ['', 'archive.tar.gz', ''],
    ['', 'weird.constructor', ''],
    ['', 'name.jp g', ''],
    ['text/plain', 'notes.txt', ''],
  ])('type "%s" with file "%s" gives "%s"', (type, fileName, expected) => {
    expect(bridge.attachmentMimeType(type, fileName)).toBe(expected);
  });

  it('accepts the same types the pickers offer', () => {
    const accepted = `${bridge.PHOTO_ACCEPT},${bridge.AUDIO_ACCEPT}`.split(',');
    for (const entry of accepted) {
      const type = entry.startsWith('.') ? bridge.attachmentMimeType('', `file${entry}`) : entry;
      expect(bridge.allowedAttachmentTypes.has(type)).toBe(true);
    }
  });
});

describe('external URLs', () => {
  /** The check's answer, and the host asked to open exactly the permitted address, or nothing. */
  async function expectOpened(url: string, permitted: boolean, server?: string) {
    expect(bridge.isPermittedExternalUrl(url, server)).toBe(permitted);
    if (permitted) {
      await bridge.openExternal(url, server);
      expect(host.calls).toEqual([{ command: 'open_external', args: { url } }]);
    } else {
      await expect(bridge.openExternal(url, server)).rejects.toThrow(
        new Error('This external URL is not permitted.'),
      );
      expect(host.calls).toEqual([]);
    }
  }

  it.each([
    ['https://quillora.example/', true],
    ['https://www.quillora.example/pricing?plan=pro#top', true],
    ['HTTPS://QUILLORA.EXAMPLE/Help', true],
    ['https://quillora.example:443/help', true],
    ['http://quillora.example/', false],
    ['https://quillora.example:8443/', false],
    ['https://user@quillora.example/', false],
    ['https://user:secret@quillora.example/', false],
    ['https://quillora.example./', false],
    ['https://shop.quillora.example/', false],
    ['https://quillora.example.evil.test/', false],
    ['https://192.0.2.1/', false],
    ['https://api.quillora-cloud.example/auth/v1/authorize?provider=google', true],
    ['https://api.quillora-cloud.example/auth/v1/authorize/', false],
    ['https://api.quillora-cloud.example/auth/v1/authorize/extra', false],
    ['https://api.quillora-cloud.example/', false],
    ['https://api.quillora.example/auth/v1/authorize', true],
    ['https://api-eu.quillora.example/auth/v1/authorize#x', true],
    ['https://api-ap.quillora.example/auth/v1/%61uthorize', false],
    ['https://www.api.quillora.example/auth/v1/authorize', false],
    ['javascript:alert(1)', false],
  ])('%s permitted: %s', async (url, permitted) => {
    await expectOpened(url, permitted);
  });

  it.each([
    ['https://cloud.home.test:8443', 'https://cloud.home.test:8443/auth/v1/authorize?provider=google', true],
    ['http://127.0.0.1:54321', 'http://127.0.0.1:54321/auth/v1/authorize', true],
    ['https://cloud.home.test:8443', 'https://cloud.home.test:8443/rest/v1/tasks', false],
    ['https://cloud.home.test:8443', 'https://cloud.home.test:8444/auth/v1/authorize', false],
    ['https://cloud.home.test:8443', 'http://cloud.home.test:8443/auth/v1/authorize', false],
    ['https://cloud.home.test:8443', 'https://u:p@cloud.home.test:8443/auth/v1/authorize', false],
    ['', 'http://127.0.0.1:54321/auth/v1/authorize', false],
  ])('with the chosen server %s, %s permitted: %s', async (server, url, permitted) => {
    await expectOpened(url, permitted, server);
  });

  it('passes the URL parser error on for a text that is not a URL', async () => {
    await expect(bridge.openExternal('quillora.example/help')).rejects.toThrow(TypeError);
    expect(host.calls).toEqual([]);
  });

  it('opens a permitted URL in a new browsing context without opener in a plain browser', async () => {
    delete window.__QUILLORA_HOST__;
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    await bridge.openExternal('https://quillora.example/help');
    expect(open).toHaveBeenCalledWith('https://quillora.example/help', '_blank', 'noopener,noreferrer');
    await expect(bridge.openExternal('http://quillora.example/')).rejects.toThrow(
      'This external URL is not permitted.',
    );
    expect(open).toHaveBeenCalledTimes(1);
  });
});
