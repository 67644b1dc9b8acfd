import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { BROWSER_WORKSPACE_KEY } from '../model/localAttachments';
import { buildWorkspace } from '../testing/workspaceBuilders';
import { openBrowser, type Session } from './harness';
import { MainPage } from './pages/mainPage';

// The period card of the account page in Chromium, for a guest who logged a
// period: the note box as the browser's own text box handles it, and the line
// under it. Screenshots go to $QUILLORA_SCREENSHOTS (default: a temporary folder).

const base = inject('baseUrl');
let session: Session;
const shots = process.env.QUILLORA_SCREENSHOTS ?? join(tmpdir(), 'quillora-period-screenshots');

beforeAll(async () => {
  session = await openBrowser();
  mkdirSync(shots, { recursive: true });
}, 180_000);

afterAll(async () => {
  await session?.close();
});

async function openPeriodCard(locale: string, theme: 'light' | 'dark'): Promise<Page> {
  const context = await session.browser.newContext({
    locale,
    colorScheme: theme,
    viewport: { width: 1280, height: 800 },
  });
  const page = await context.newPage();
  await page.clock.setFixedTime(new Date(2026, 2, 18, 10, 0));
  const document = buildWorkspace({ locale, settings: { theme } });
  document.accounts.guest.periodSettings = { gender: 'female' } as never;
  document.accounts.guest.periodLog = { records: [{ start: '2026-03-16', end: null }] } as never;
  await new MainPage(page, base).openStored(document);
  await page.locator('.workspace-account-label').click();
  await page.locator('.period-note-box textarea').waitFor();
  await page.locator('.period-note-box').evaluate((element) => element.scrollIntoView({ block: 'center' }));
  return page;
}

describe('period card in Chromium', () => {
  it('takes a note of 120 emoji typed one by one, and keeps Clear and Save together after the counter', async () => {
    const page = await openPeriodCard('en-US', 'light');
    const note = page.locator('.period-note-box textarea');
    await note.click();
    // Typed, not pasted: the text box itself decides what it accepts.
    for (let i = 0; i < 121; i += 1) await page.keyboard.insertText('🌸');
    expect(await note.inputValue()).toBe('🌸'.repeat(120));
    const footer = page.locator('.period-note-footer');
    expect(await footer.locator('.cloud-muted').textContent()).toBe('120/120');

    const boxes = await footer.evaluate((element) => {
      const box = (el: Element | null) => el!.getBoundingClientRect();
      const buttons = [...element.querySelectorAll('button')];
      return {
        footer: box(element),
        counter: box(element.querySelector('.cloud-muted')),
        clear: box(buttons.find((b) => b.textContent === 'Clear note')!),
        save: box(buttons.find((b) => b.textContent === 'Save note')!),
      };
    });
    expect(boxes.counter.left - boxes.footer.left).toBeLessThan(2);
    // The two buttons sit side by side at the end, not spread across the line.
    expect(boxes.save.left - boxes.clear.right).toBeLessThanOrEqual(12);
    expect(boxes.footer.right - boxes.save.right).toBeLessThan(2);

    await page.getByRole('button', { name: 'Save note' }).click();
    await page.getByText('Note saved ✓').waitFor();
    const stored = await page.evaluate((key) => window.localStorage.getItem(key), BROWSER_WORKSPACE_KEY);
    expect(JSON.parse(stored ?? 'null').accounts.guest.periodLog.records[0].note).toBe('🌸'.repeat(120));
    await page.screenshot({ path: join(shots, 'period-note-en-US-light.png') });
    await page.context().close();
  });

  it.each([
    ['zh-TW', 'dark'],
    ['ar', 'light'],
  ] as const)('shows the note line in %s, %s theme (screenshot)', async (locale, theme) => {
    const page = await openPeriodCard(locale, theme);
    await page.locator('.period-note-box textarea').fill('Heating pad 🌸');
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(shots, `period-note-${locale}-${theme}.png`) });
    await page.context().close();
  });
});
