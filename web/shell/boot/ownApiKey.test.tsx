// @vitest-environment jsdom
// An own AI key found in an older workspace document moves to the protected
// store at boot and is left out of the next save; a refused move loses nothing.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../../testing/fakeHost';
import { buildWorkspace } from '../../testing/workspaceBuilders';
import { createLocalAttachments } from '../../model/localAttachments';
import type { BootDependencies } from './bootstrap';

type Bridge = typeof import('../../bridge');
type Boot = typeof import('./bootstrap');

const KEY = 'sk-seeded-own-key';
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
});

function dependencies(): BootDependencies {
  return {
    desktop: true,
    languages: ['en'],
    guardClose: bridge.guardClose,
    onQuitRequested: () => undefined,
    closeWindow: bridge.closeWindow,
    attachments: createLocalAttachments(bridge.attachmentHost),
    readSnapshot: bridge.readSnapshot,
    loadLocale: async () => undefined,
    setAlwaysOnTop: async () => undefined,
    createCloud: () => ({
      getSnapshot: () => ({ user: null, avatarUrl: null, ready: true, sync: 'disabled', lastSync: null }),
      subscribe: () => () => undefined,
      initialize: async () => undefined,
    }),
    writeOwnApiKey: bridge.writeOwnApiKey,
    now: () => Date.UTC(2025, 0, 6, 9),
    showReadError: () => undefined,
    renderShell: () => undefined,
    window: {
      addEventListener: () => undefined,
      location: { reload: () => undefined } as unknown as Location,
    },
  };
}

function seeded() {
  const stored = buildWorkspace({ tasks: [{ id: 't1', title: 'Stored task' }], locale: 'en' }) as unknown as {
    accounts: Record<string, Record<string, unknown>>;
  };
  stored.accounts.guest.ownDeepSeekKey = KEY;
  return stored;
}

async function savedText(result: Awaited<ReturnType<Boot['bootstrap']>>): Promise<string> {
  result!.store.update((doc) => ({ ...doc, settings: { ...doc.settings, theme: 'dark' } }));
  await result!.store.flush();
  const writes = host.calls.filter((call) => call.command === 'write_workspace');
  expect(writes).toHaveLength(1);
  return JSON.stringify(writes[0].args);
}

describe('own AI key at boot', () => {
  it('moves a key from the stored document to the protected store and never saves it again', async () => {
    let sealed: unknown = null;
    host.answer('read_workspace', () => seeded());
    host.answer('read_secret_setting', () => sealed);
    host.answer('write_secret_setting', (args) => {
      sealed = args.value;
      return null;
    });
    const result = await boot.bootstrap(dependencies());
    expect(JSON.stringify(result!.store.getSnapshot().data)).not.toContain(KEY);
    expect(JSON.parse(sealed as string)).toEqual({ guest: KEY });
    expect(await bridge.readOwnApiKey('guest')).toBe(KEY);
    expect(await savedText(result)).not.toContain(KEY);
    expect(JSON.stringify(window.localStorage)).not.toContain(KEY);
  });

  it('keeps the key in the document when the protected store refuses it', async () => {
    host.answer('read_workspace', () => seeded());
    host.fail('write_secret_setting', 'Windows could not protect or restore this setting.');
    const result = await boot.bootstrap(dependencies());
    expect(await savedText(result)).toContain(KEY);
  });

  it('never overwrites a stored key value it cannot read', async () => {
    host.answer('read_secret_setting', () => 'not json');
    await expect(bridge.writeOwnApiKey('guest', KEY)).rejects.toThrow();
    expect(host.commands()).not.toContain('write_secret_setting');
  });
});
