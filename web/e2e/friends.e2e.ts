import { createServer, type Server } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import react from '@vitejs/plugin-react';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { buildWorkspace } from '../testing/workspaceBuilders';
import { openBrowser, type Session } from './harness';
import { FriendsPage } from './pages/friendsPage';

// The friends page in Chromium: signed out inside the whole program (the
// build the end-to-end set-up serves), and signed in alone in its fixture
// (e2e/fixtures/friends) whose client answers from memory, built with the
// project's build tool and served over loopback with the global style sheets.
// Screenshots in light and dark theme, English and Traditional Chinese go to
// $QUILLORA_SCREENSHOTS (default: a temporary folder).

const programBase = inject('baseUrl');
const webRoot = resolve(import.meta.dirname, '..');
const FIXTURE = 'e2e/fixtures/friends/index.html';
const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.woff2': 'font/woff2',
};
const shots = process.env.QUILLORA_SCREENSHOTS ?? join(tmpdir(), 'quillora-friends-screenshots');

let work: string;
let server: Server;
let fixtureBase: string;
let session: Session;

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'quillora-friends-e2e-'));
  await build({
    configFile: false,
    logLevel: 'silent',
    root: webRoot,
    base: './',
    plugins: [react()],
    build: {
      outDir: join(work, 'dist'),
      emptyOutDir: true,
      rollupOptions: { input: join(webRoot, FIXTURE) },
    },
  });
  const dist = join(work, 'dist');
  server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(dist, path));
    if (!file.startsWith(dist + sep) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const address = server.address();
  fixtureBase = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}/`;
  session = await openBrowser();
  mkdirSync(shots, { recursive: true });
}, 180_000);

afterAll(async () => {
  await session?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function openFixture(locale: string, theme: 'light' | 'dark' = 'light'): Promise<FriendsPage> {
  const context = await session.browser.newContext({
    locale,
    colorScheme: theme,
    viewport: { width: 1280, height: 900 },
  });
  const page: Page = await context.newPage();
  await page.goto(`${fixtureBase}${FIXTURE}?locale=${locale}&theme=${theme}`);
  const friends = new FriendsPage(page, fixtureBase);
  await friends.panel().waitFor();
  await friends.friendsCard().getByRole('button').first().waitFor();
  return friends;
}

describe('friends page in Chromium', () => {
  it('shows a signed-out user the sign-in notice in the program', async () => {
    const context = await session.browser.newContext({
      locale: 'en-US',
      viewport: { width: 1280, height: 900 },
    });
    const page = await context.newPage();
    const friends = await new FriendsPage(page, programBase).openWith(
      buildWorkspace({ locale: 'en-US', tasks: [{ id: 't1', title: 'Water the plants' }] }),
    );
    expect(await friends.panel().getByRole('heading', { name: 'Friends', level: 1 }).count()).toBe(1);
    await friends.panel().getByText('Sign in for Friends').waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(shots, 'friends-signed-out-en-light.png') });
    await friends.panel().getByRole('button', { name: 'Go to sign in' }).click();
    await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
    await context.close();
  });

  it('chats, shares a task and uses the spaces tab against the stand-in client', async () => {
    const friends = await openFixture('en');
    const { page } = friends;
    const chat = await friends.openChat('Mei Lin');
    await chat.getByRole('img', { name: 'Analyze photo' }).waitFor();
    await chat.getByRole('textbox', { name: 'Message' }).fill('See you at noon');
    await chat.getByRole('button', { name: 'Send' }).click();
    await chat.getByText('See you at noon').waitFor();
    expect(await chat.getByRole('textbox', { name: 'Message' }).inputValue()).toBe('');

    await friends.panel().getByRole('button', { name: 'Invite a friend' }).click();
    const form = friends.panel().getByRole('form', { name: 'Invite a friend' });
    await form.getByRole('combobox', { name: 'Choose a task' }).selectOption({ label: 'Buy flowers' });
    await form.getByRole('combobox', { name: 'Choose a friend' }).selectOption({ label: 'Mei Lin' });
    await form.getByRole('button', { name: 'Send invitation' }).click();
    await friends.panel().getByRole('group', { name: 'Buy flowers' }).waitFor();

    await friends.tab('Spaces & Couple').click();
    const space = friends.panel().getByRole('region', { name: 'Our home' });
    await space.getByText('Take out the trash').waitFor();
    await space.getByRole('checkbox', { name: 'Milk' }).click();
    await page.waitForFunction(
      () =>
        (window as unknown as { socialCalls(): string[] }).socialCalls().filter((name) => name === 'cloudRpc')
          .length >= 3,
    );
    await page.context().close();
  });

  it.each([
    ['en', 'light'],
    ['en', 'dark'],
    ['zh-TW', 'light'],
    ['zh-TW', 'dark'],
  ] as const)('shows the page in %s, %s theme (screenshot)', async (locale, theme) => {
    const friends = await openFixture(locale, theme);
    const zh = locale.startsWith('zh');
    await friends.page.evaluate(() => document.fonts.ready);
    await friends.page.screenshot({ path: join(shots, `friends-${locale}-${theme}.png`), fullPage: true });
    await friends.openChat(zh ? '小美' : 'Mei Lin');
    await friends.chat().getByRole('img').waitFor();
    await friends.page.screenshot({ path: join(shots, `chat-${locale}-${theme}.png`), fullPage: true });
    await friends.tab(zh ? '空間與情侶' : 'Spaces & Couple').click();
    await friends.panel().getByRole('region').first().waitFor();
    await friends.page.screenshot({ path: join(shots, `spaces-${locale}-${theme}.png`), fullPage: true });
    await friends.tab(zh ? '好友' : 'Friends').click();
    await friends
      .panel()
      .getByRole('button', { name: zh ? '封鎖名單' : 'Blocked Users' })
      .click();
    await friends.panel().locator('.workspace-blocked .cloud-friend-row').first().waitFor();
    await friends.page.screenshot({ path: join(shots, `blocked-${locale}-${theme}.png`) });
    await friends.page.context().close();
  });
});
