/// <reference lib="dom" />
// Code inside page.evaluate runs in the browser.
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBrowser, serveBuiltFixture, type ServedFixture, type Session } from './harness';
import { readingLines, readings } from './pages/reading';

// The assistant page in Chromium: the page alone (e2e/fixtures/assistant) with
// a scripted chat client, built with the project's build tool and served over
// loopback with the program's global style sheets. Screenshots in light and
// dark theme, English and Traditional Chinese go to $QUILLORA_SCREENSHOTS.

const FIXTURE = 'e2e/fixtures/assistant/index.html';
const shots = process.env.QUILLORA_SCREENSHOTS ?? join(tmpdir(), 'quillora-assistant-screenshots');
const CONFLICT = 'The data changed or the request already exists. Refresh and retry.';

let fixtureServer: ServedFixture | undefined;
let base: string;
let session: Session;

beforeAll(async () => {
  fixtureServer = await serveBuiltFixture(FIXTURE, 'assistant');
  ({ base } = fixtureServer);
  session = await openBrowser();
  mkdirSync(shots, { recursive: true });
}, 180_000);

afterAll(async () => {
  await session?.close();
  fixtureServer?.close();
});

async function open(script: unknown[], locale = 'en', theme = 'light', guest = false): Promise<Page> {
  const context = await session.browser.newContext({ locale, viewport: { width: 1000, height: 1000 } });
  const page = await context.newPage();
  await page.addInitScript((turns) => {
    (window as unknown as { assistantScript: unknown[] }).assistantScript = turns;
  }, script);
  await page.goto(`${base}${FIXTURE}?locale=${locale}&theme=${theme}${guest ? '&guest=1' : ''}`);
  await page.getByRole('textbox').first().waitFor();
  return page;
}

async function say(page: Page, text: string) {
  await page.getByRole('textbox', { name: /Message|訊息/ }).fill(text);
  await page.keyboard.press('Enter');
}

const tasksList = (page: Page) => page.getByRole('list', { name: 'tasks' });

describe('assistant page in Chromium', () => {
  it('chats, confirms a proposed task, shows it, and undoes a change', async () => {
    const page = await open([
      { content: 'How about this?', actions: [{ type: 'add', task: { title: 'Buy flowers' } }] },
      {
        content: 'Renaming it',
        actions: [{ type: 'edit', taskId: 'dentist', task: { title: 'Dentist at noon' } }],
      },
    ]);
    await say(page, 'Remind me to buy flowers');
    await page.getByText('How about this?').waitFor();
    const card = page.getByRole('region', { name: 'Review tasks to add' });
    await card.getByRole('button', { name: 'Add selected tasks (1)' }).click();
    await tasksList(page).getByText('Buy flowers').waitFor();

    await say(page, 'Rename the dentist');
    const review = page.getByRole('region', { name: 'Review ZorVi’s suggested changes' });
    await review.getByRole('button', { name: 'Confirm changes' }).click();
    await tasksList(page).getByText('Dentist at noon').waitFor();
    await page.getByRole('button', { name: 'Undo' }).click();
    await tasksList(page).getByText('Dentist', { exact: true }).waitFor();
    expect(await tasksList(page).getByText('Dentist at noon').count()).toBe(0);
    await page.context().close();
  });

  it('shows the conflict text for a stale second confirm', async () => {
    const page = await open([
      { content: 'Delete it?', actions: [{ type: 'delete', taskId: 'dentist', task: {} }] },
    ]);
    await say(page, 'Delete the dentist');
    const review = page.getByRole('region', { name: 'Review ZorVi’s suggested changes' });
    const confirm = review.getByRole('button', { name: 'Confirm changes' });
    await confirm.waitFor();
    // Another window decides first; this card's click lands before it has redrawn.
    await confirm.evaluate((button: HTMLButtonElement) => {
      (window as unknown as { dismissCardsElsewhere(): void }).dismissCardsElsewhere();
      button.click();
    });
    expect(await page.getByRole('alert').textContent()).toBe(CONFLICT);
    await tasksList(page).getByText('Dentist').waitFor();
    await page.context().close();
  });

  it('hands confirmed tool actions to the shell', async () => {
    const page = await open([
      {
        content: 'Logged',
        actions: [],
        toolActions: [
          { type: 'add_expense', payload: { title: 'Coffee', amount: 3 } },
          { type: 'add_wish', payload: { title: 'Kyoto trip' } },
          { type: 'add_memo', payload: { title: 'Call mum' } },
        ],
      },
    ]);
    await say(page, 'Coffee for 3, I wish for Kyoto, memo call mum');
    await page
      .getByRole('region', { name: 'Review ZorVi’s suggested changes (tools)' })
      .getByRole('button', { name: 'Confirm changes' })
      .click();
    const applied = page.getByRole('list', { name: 'applied' });
    await applied.getByText('add_memo: Call mum').waitFor();
    expect(await applied.locator('li').allTextContents()).toEqual([
      'add_expense: Coffee',
      'add_wish: Kyoto trip',
      'add_memo: Call mum',
    ]);
    await page.context().close();
  });

  it('renders model text strictly as text and takes screenshots', async () => {
    for (const [locale, theme] of [
      ['en', 'light'],
      ['en', 'dark'],
      ['zh-TW', 'light'],
      ['zh-TW', 'dark'],
    ]) {
      const zh = locale.startsWith('zh');
      const page = await open(
        [
          {
            content: zh ? '<b>好的</b>！要我幫你改時間嗎？' : '<b>Sure</b>! Shall I move it?',
            actions: [
              { type: 'edit', taskId: 'dentist', task: { title: zh ? '中午看牙醫' : 'Dentist at noon' } },
            ],
          },
        ],
        locale,
        theme,
      );
      await say(page, zh ? '把看牙醫改到中午' : 'Move the dentist to noon');
      await page
        .getByText(zh ? '<b>好的</b>！要我幫你改時間嗎？' : '<b>Sure</b>! Shall I move it?')
        .waitFor();
      expect(await page.locator('.cloud-bubble b').count()).toBe(0);
      await page.screenshot({ path: join(shots, `assistant-${locale}-${theme}.png`), fullPage: true });
      await page.getByRole('tab', { name: zh ? '人設與換裝' : 'Persona & Outfits' }).click();
      await page.getByRole('combobox', { name: zh ? '造型' : 'Skin' }).waitFor();
      await page.screenshot({
        path: join(shots, `assistant-persona-${locale}-${theme}.png`),
        fullPage: true,
      });
      await page.context().close();
    }
  });

  it('shows a signed-out user the sign-in line inside the chat card, padded and one line high', async () => {
    for (const [locale, theme] of [
      ['en', 'light'],
      ['zh-TW', 'dark'],
    ]) {
      const page = await open([], locale, theme, true);
      const line = page.locator('.cloud-chat p.cloud-muted').first();
      await line.waitFor();
      const card = await page.locator('.cloud-chat').boundingBox();
      const box = await line.boundingBox();
      expect(card && box).toBeTruthy();
      // Inset from the card's edges, and not stretched to fill the chat's height.
      expect(box!.x - card!.x).toBeGreaterThanOrEqual(16);
      expect(box!.height).toBeLessThan(60);
      expect(await page.locator('.cloud-chat-layout > *').count()).toBe(1);
      const signIn = page.getByRole('button', { name: locale === 'en' ? 'Go to sign in' : '前往登入' });
      expect(await signIn.isVisible()).toBe(true);
      await page.screenshot({ path: join(shots, `assistant-guest-${locale}-${theme}.png`), fullPage: true });
      await page.context().close();
    }
  });

  it('notes a past time on a proposed task, and takes screenshots of the card', async () => {
    for (const [locale, theme] of [
      ['en', 'dark'],
      ['zh-TW', 'light'],
    ]) {
      const zh = locale.startsWith('zh');
      const page = await open(
        [
          {
            content: zh ? '要加入這個嗎？' : 'Shall I add this?',
            actions: [{ type: 'add', task: { title: zh ? '散步' : 'Walk', deadline: '2020-01-01' } }],
          },
        ],
        locale,
        theme,
      );
      await say(page, zh ? '提醒我散步' : 'Remind me to walk');
      const card = page.getByRole('region', { name: zh ? '確認要新增的任務' : 'Review tasks to add' });
      await card.getByRole('note').first().waitFor();
      expect(await card.getByRole('note').allTextContents()).toEqual([
        zh
          ? '設定的時間已過去，請確認是否需要調整。'
          : 'This time has already passed. Please verify before saving.',
      ]);
      await page.screenshot({ path: join(shots, `assistant-draft-${locale}-${theme}.png`), fullPage: true });
      await page.context().close();
    }
  });

  // On an Arabic page an English message keeps its own order: its full stop stays at its end.
  it('keeps English messages in their own order on an Arabic page', async () => {
    const page = await open(
      [{ content: 'Sure! I added 3 tasks for Monday (9:00 and 15:00).', actions: [] }],
      'ar',
    );
    expect(await page.evaluate(() => document.documentElement.dir)).toBe('rtl');
    await say(page, 'Add 3 tasks for Monday, please.');
    await page.getByText('Sure! I added').waitFor();
    const stopLast = readingLines(await readings(page.locator('.cloud-bubble')));
    expect(stopLast).toEqual([
      'Add 3 tasks for Monday, please.: true',
      'Sure! I added 3 tasks for Monday (9:00 and 15:00).: true',
    ]);
    await page.context().close();
  });
});
