import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { build, type Rollup } from 'vite';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { openBrowser, type Session } from './harness';

// The bridge in a real Chromium page of the preview origin, with no host
// object: its fallbacks use the browser's own local storage and IndexedDB.
// The module is bundled on its own and put on the page as the global `bridge`.

// This project type-checks without the DOM library, so the page side is
// described here by the few members the tests use.
interface AttachmentEntry {
  taskId: string;
  id: string;
  size: number;
}
interface PageBridge {
  isDesktop(): boolean;
  readSnapshot(): Promise<unknown>;
  saveAttachment(owner: string, task: string, id: string, type: string, bytes: number[]): Promise<unknown>;
  readAttachment(owner: string, task: string, id: string): Promise<{ mimeType: string; bytes: number[] }>;
  removeAttachment(owner: string, task: string, id: string): Promise<void>;
  purgeAttachmentOwner(owner: string): Promise<void>;
  listAttachments(owner: string): Promise<AttachmentEntry[]>;
  openExternal(url: string): Promise<void>;
  startOAuthLoopback(): Promise<unknown>;
  reauthorizeApple(): Promise<unknown>;
  speechStart(locale: string): Promise<unknown>;
}
interface PageGlobals {
  bridge: PageBridge;
  opener: unknown;
  localStorage: { setItem(key: string, value: string): void; removeItem(key: string): void };
}

async function bundleBridge(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      lib: { entry: resolve(import.meta.dirname, '../bridge/index.ts'), formats: ['iife'], name: 'bridge' },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rollup.RollupOutput[];
  const chunk = outputs[0].output.find((item) => item.type === 'chunk');
  if (!chunk || chunk.type !== 'chunk') throw new Error('the bridge bundle is missing');
  return `${chunk.code}\nwindow.bridge = bridge;`;
}

describe('bridge fallbacks in Chromium', () => {
  let session: Session;
  let bridgeCode: string;

  async function openPage(page?: Page): Promise<Page> {
    const target = page ?? (await session.context.newPage());
    await target.goto(inject('baseUrl') + 'index.html');
    await target.evaluate(bridgeCode);
    return target;
  }

  beforeAll(async () => {
    bridgeCode = await bundleBridge();
    session = await openBrowser();
  });
  afterAll(async () => {
    await session.close();
  });

  it('reads the snapshot fallback from local storage', async () => {
    const page = await openPage();
    const outcome = await page.evaluate(async () => {
      const g = globalThis as unknown as PageGlobals;
      const before = await g.bridge.readSnapshot();
      g.localStorage.setItem('quillora-desktop-v1', JSON.stringify({ version: 1, tasks: [{ id: 't1' }] }));
      const stored = await g.bridge.readSnapshot();
      g.localStorage.setItem('quillora-desktop-v1', '[]');
      const refused = await g.bridge.readSnapshot().then(
        () => 'accepted',
        (error: Error) => error.message,
      );
      g.localStorage.removeItem('quillora-desktop-v1');
      return { desktop: g.bridge.isDesktop(), before, stored, refused };
    });
    expect(outcome).toEqual({
      desktop: false,
      before: null,
      stored: { version: 1, tasks: [{ id: 't1' }] },
      refused: 'Stored data has no valid snapshot; the original data was preserved.',
    });
    await page.close();
  });

  it('keeps attachments in IndexedDB across reloads and purges one owner', async () => {
    const page = await openPage();
    const saved = await page.evaluate(async () => {
      const b = (globalThis as unknown as PageGlobals).bridge;
      const bytes = Array.from({ length: 300_000 }, (_, i) => i % 256);
      const first = await b.saveAttachment('guest', 'task-1', 'scan', 'application/pdf', bytes);
      await b.saveAttachment('guest', 'task-2', 'voice', 'audio/ogg; codecs=opus', [1, 2]);
      await b.saveAttachment('other', 'task-1', 'scan', 'image/png', [5]);
      const again = await b.saveAttachment('guest', 'task-1', 'scan', 'application/pdf', bytes);
      const clash = await b.saveAttachment('guest', 'task-1', 'scan', 'application/pdf', [1]).then(
        () => 'accepted',
        (error: Error) => error.message,
      );
      return { first, again, clash };
    });
    expect(saved).toEqual({
      first: { id: 'scan', mimeType: 'application/pdf', size: 300_000 },
      again: { id: 'scan', mimeType: 'application/pdf', size: 300_000 },
      clash: 'Attachment ID already exists.',
    });

    await page.reload();
    await page.evaluate(bridgeCode);
    const afterReload = await page.evaluate(async () => {
      const b = (globalThis as unknown as PageGlobals).bridge;
      const read = await b.readAttachment('guest', 'task-1', 'scan');
      const intact = read.bytes.length === 300_000 && read.bytes.every((value, i) => value === i % 256);
      const listed = (await b.listAttachments('guest')).sort((x, y) => x.id.localeCompare(y.id));
      await b.removeAttachment('guest', 'task-2', 'voice');
      const removed = await b.readAttachment('guest', 'task-2', 'voice').then(
        () => 'still there',
        (error: Error) => error.message,
      );
      await b.purgeAttachmentOwner('guest');
      return {
        mimeType: read.mimeType,
        intact,
        listed,
        removed,
        guestAfterPurge: await b.listAttachments('guest'),
        otherAfterPurge: await b.listAttachments('other'),
      };
    });
    expect(afterReload).toEqual({
      mimeType: 'application/pdf',
      intact: true,
      listed: [
        { taskId: 'task-1', id: 'scan', size: 300_000 },
        { taskId: 'task-2', id: 'voice', size: 2 },
      ],
      removed: 'Attachment is unavailable on this computer.',
      guestAfterPurge: [],
      otherAfterPurge: [{ taskId: 'task-1', id: 'scan', size: 1 }],
    });
    await page.close();
  });

  it('opens a permitted page without opener and refuses the host-only exports', async () => {
    await session.context.route('https://quillora.example/**', (route) =>
      route.fulfill({ status: 200, contentType: 'text/html', body: '<p>help</p>' }),
    );
    const page = await openPage();
    const popup = session.context.waitForEvent('page');
    const refusals = await page.evaluate(async () => {
      const b = (globalThis as unknown as PageGlobals).bridge;
      const message = (promise: Promise<unknown>) =>
        promise.then(
          () => 'accepted',
          (error: unknown) => (error instanceof Error ? error.message : String(error)),
        );
      await b.openExternal('https://quillora.example/help');
      return [
        await message(b.openExternal('http://quillora.example/help')),
        await message(b.startOAuthLoopback()),
        await message(b.reauthorizeApple()),
        await message(b.speechStart('en-US')),
      ];
    });
    expect(refusals).toEqual([
      'This external URL is not permitted.',
      'Browser login requires the installed desktop application.',
      'unavailable',
      'unavailable',
    ]);
    const opened = await popup;
    await opened.waitForLoadState();
    expect(opened.url()).toBe('https://quillora.example/help');
    await expect(opened.evaluate(() => (globalThis as unknown as PageGlobals).opener)).resolves.toBeNull();
    await page.close();
  });
});
