import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { buildWorkspace } from '../testing/workspaceBuilders';
import { openBrowser, serveBuiltFixture, type ServedFixture, type Session } from './harness';
import { FriendsPage } from './pages/friendsPage';

// The friends page in Chromium: signed out inside the whole program (the
// build the end-to-end set-up serves), and signed in alone in its fixture
// (e2e/fixtures/friends) whose client answers from memory, built with the
// project's build tool and served over loopback with the global style sheets.
// Screenshots in light and dark theme, English and Traditional Chinese go to
// $QUILLORA_SCREENSHOTS (default: a temporary folder).

const programBase = inject('baseUrl');
const FIXTURE = 'e2e/fixtures/friends/index.html';
const shots = process.env.QUILLORA_SCREENSHOTS ?? join(tmpdir(), 'quillora-friends-screenshots');

let fixtureServer: ServedFixture | undefined;
let fixtureBase: string;
let session: Session;

beforeAll(async () => {
  fixtureServer = await serveBuiltFixture(FIXTURE, 'friends');
  ({ base: fixtureBase } = fixtureServer);
  session = await openBrowser();
  mkdirSync(shots, { recursive: true });
}, 180_000);

afterAll(async () => {
  await session?.close();
  fixtureServer?.close();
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
