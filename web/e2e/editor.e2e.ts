import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, type BrowserContext } from 'playwright-core';
import { build, type Rollup } from 'vite';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Task } from '../model/task';
import type { WorkspaceDocument } from '../model/workspace';
import { buildWorkspace } from '../testing/workspaceBuilders';
import { openBrowser, type Session } from './harness';
import { EditorPage } from './pages/editorPage';

// A 1×1 PNG: small enough to inline, real enough for the browser to decode.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

describe('task editor in Chromium', () => {
  let session: Session;
  beforeAll(async () => {
    session = await openBrowser();
  });
  afterAll(async () => {
    await session.close();
  });

  async function openEditorPage(locale = 'en-US'): Promise<EditorPage> {
    const context = await session.browser.newContext({
      locale,
      viewport: { width: 1280, height: 860 },
    });
    const page = new EditorPage(await context.newPage(), inject('baseUrl'));
    await page.openWith(buildWorkspace({ locale }));
    return page;
  }

  const storedTasks = (editor: EditorPage) =>
    editor.page.evaluate(() => {
      const text = window.localStorage.getItem('quillora-desktop-workspace-v2') ?? '{}';
      const document = JSON.parse(text) as WorkspaceDocument;
      return document.accounts?.[document.owner]?.tasks ?? [];
    }) as Promise<Task[]>;

  it('attaches a photo, previews it as a picture, removes it and saves the task', async () => {
    const editor = await openEditorPage();
    await editor.openNew();
    await editor.title().fill('Receipt');
    await editor.addSection('Attachments');
    await editor.attachPhoto('receipt.png', PNG, 'image/png');
    await editor.attachPhoto('receipt.png', PNG, 'image/png');
    const rows = editor.attachments().locator('.workspace-attachment');
    await expect.poll(() => rows.count()).toBe(2);
    await rows.first().getByRole('button', { name: 'receipt.png', exact: true }).click();
    const image = editor.attachments().getByRole('img', { name: 'Task photo' });
    await image.waitFor();
    await expect.poll(() => image.evaluate((element) => (element as HTMLImageElement).naturalWidth)).toBe(1);
    await editor.attachments().getByRole('button', { name: 'Remove receipt.png' }).first().click();
    await expect.poll(() => rows.count()).toBe(1);
    await editor.save();
    // Written once the frame showing the save has been painted.
    await expect.poll(async () => (await storedTasks(editor)).length).toBe(1);
    const [saved] = await storedTasks(editor);
    expect(saved.title).toBe('Receipt');
    expect(saved.attachments).toEqual([
      expect.objectContaining({
        kind: 'photo',
        fileName: 'receipt.png',
        mimeType: 'image/png',
        byteSize: PNG.length,
      }),
    ]);
    await editor.page.context().close();
  });

  // In a right-to-left language a name that begins in another script still reads from its start
  // to its extension, instead of showing the extension first.
  it('shows an attachment name in its own direction in Arabic', async () => {
    const editor = await openEditorPage('ar');
    await editor.openNew();
    await editor.title().fill('إيصال');
    await editor.addSection('المرفقات');
    await editor.attachPhoto('我的 照片 صورة.png', PNG, 'image/png');
    const name = editor.attachments().locator('.workspace-attachment button').first();
    await name.waitFor();
    const order = await name.evaluate((button) => {
      const text = [...button.querySelectorAll('*'), button]
        .flatMap((element) => [...element.childNodes])
        .find((node) => node.nodeType === Node.TEXT_NODE && node.textContent!.includes('png'))!;
      const at = (offset: number) => {
        const range = document.createRange();
        range.setStart(text, offset);
        range.setEnd(text, offset + 1);
        return range.getBoundingClientRect().left;
      };
      const value = text.textContent!;
      return { first: at(0), extension: at(value.indexOf('png')) };
    });
    expect(order.extension).toBeGreaterThan(order.first);
    await editor.page.context().close();
  });

  it('keeps the dialog in place when every section is open, attachments last', async () => {
    const editor = await openEditorPage();
    await editor.openNew();
    // Every other section first, so that the attachment buttons stand far down a scrolled dialog.
    const others = editor.dialog().locator('.tw-detail-chip').filter({ hasNotText: 'Attachments' });
    while ((await others.count()) > 0) await others.first().click();
    await editor.addSection('Attachments');
    await editor.attachments().waitFor();
    // The backdrop has nothing to scroll: the wheel over it cannot move the dialog out of view.
    const backdrop = await editor.page
      .locator('.tw-modal-backdrop')
      .evaluate((element) => ({ scroll: element.scrollHeight, client: element.clientHeight }));
    expect(backdrop.scroll).toBe(backdrop.client);
    await editor.page.context().close();
  });

  it('keeps a typed new task as a draft across a reload and clears it after saving', async () => {
    const editor = await openEditorPage();
    // A draft is written once typing has paused, and a first save waits for the frame showing its
    // change: the test waits for what is stored rather than reload or read in the same moment.
    const storedDrafts = () =>
      editor.page.evaluate(() => {
        const document = JSON.parse(window.localStorage.getItem('quillora-desktop-workspace-v2') ?? '{}');
        return JSON.stringify(document.accounts?.[document.owner]?.taskDrafts ?? {});
      });
    await editor.openNew();
    await editor.title().fill('Half-typed');
    await expect.poll(storedDrafts).toContain('Half-typed');
    await editor.page.reload();
    await editor.workspace().waitFor();
    await editor.openNew();
    expect(await editor.title().inputValue()).toBe('Half-typed');
    await editor.save();
    await expect.poll(storedDrafts).toBe('{}');
    await editor.page.context().close();
  });
});

async function bundleVoiceCapture(): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      lib: {
        entry: resolve(import.meta.dirname, '../tasks/editor/voiceCapture.ts'),
        formats: ['iife'],
        name: 'voice',
      },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rollup.RollupOutput[];
  const chunk = outputs[0].output.find((item) => item.type === 'chunk');
  if (!chunk || chunk.type !== 'chunk') throw new Error('the voice capture bundle is missing');
  return `${chunk.code}\nwindow.voice = voice;`;
}

interface WavFacts {
  text: string;
  header: string[];
  rate: number;
  byteRate: number;
  channels: number;
  bits: number;
  riffSize: number;
  dataSize: number;
  size: number;
  loudest: number;
}

describe('dictation recorded in the page', () => {
  let folder: string;
  let context: BrowserContext;
  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'quillora-voice-'));
    const speech = join(folder, 'speech.wav');
    execFileSync('espeak-ng', ['-v', 'en-us', '-w', speech, 'buy milk and eggs tomorrow morning']);
    context = await chromium.launchPersistentContext(join(folder, 'profile'), {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--use-fake-ui-for-media-stream',
        '--use-fake-device-for-media-stream',
        `--use-file-for-fake-audio-capture=${speech}`,
        '--autoplay-policy=no-user-gesture-required',
      ],
    });
  });
  afterAll(async () => {
    await context.close();
    rmSync(folder, { recursive: true, force: true });
  });

  it('hands the transcriber a valid 16 kHz mono WAV of the spoken words', async () => {
    const code = await bundleVoiceCapture();
    const page = await context.newPage();
    await page.goto(inject('baseUrl') + 'index.html');
    await page.evaluate(code);
    const facts: WavFacts = await page.evaluate(async () => {
      interface Voice {
        startVoiceCapture(
          locale: string,
          wanted: () => boolean,
          transcribe: (recording: Blob, signal: AbortSignal) => Promise<string>,
        ): Promise<{ finish(signal: AbortSignal): Promise<string> } | null>;
      }
      const voice = (globalThis as unknown as { voice: Voice }).voice;
      let received: Blob | null = null;
      const session = await voice.startVoiceCapture(
        'en-US',
        () => true,
        async (recording) => {
          received = recording;
          return 'transcribed';
        },
      );
      if (!session) throw new Error('no session');
      await new Promise((done) => setTimeout(done, 2_500));
      const text = await session.finish(new AbortController().signal);
      const wav = received as unknown as Blob;
      const view = new DataView(await wav.arrayBuffer());
      const tag = (at: number) => String.fromCharCode(...new Uint8Array(view.buffer, at, 4));
      let loudest = 0;
      for (let at = 44; at < view.byteLength; at += 2)
        loudest = Math.max(loudest, Math.abs(view.getInt16(at, true)));
      return {
        text,
        header: [tag(0), tag(8), tag(12), tag(36), wav.type],
        rate: view.getUint32(24, true),
        byteRate: view.getUint32(28, true),
        channels: view.getUint16(22, true),
        bits: view.getUint16(34, true),
        riffSize: view.getUint32(4, true),
        dataSize: view.getUint32(40, true),
        size: view.byteLength,
        loudest,
      };
    });
    expect(facts.text).toBe('transcribed');
    expect(facts.header).toEqual(['RIFF', 'WAVE', 'fmt ', 'data', 'audio/wav']);
    expect([facts.rate, facts.byteRate, facts.channels, facts.bits]).toEqual([16_000, 32_000, 1, 16]);
    expect(facts.riffSize).toBe(facts.size - 8);
    expect(facts.dataSize).toBe(facts.size - 44);
    // About two and a half seconds were recorded, and the fake microphone played speech, not silence.
    expect(facts.dataSize / 32_000).toBeGreaterThan(1.5);
    expect(facts.dataSize / 32_000).toBeLessThan(4);
    expect(facts.loudest).toBeGreaterThan(1_000);
    await page.close();
  });
});
