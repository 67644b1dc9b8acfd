import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { openBrowser, type Session } from './harness';
import { ShellPage } from './pages/shellPage';

describe('main window in Chromium', () => {
  let session: Session;
  beforeAll(async () => {
    session = await openBrowser();
  });
  afterAll(async () => {
    await session.close();
  });

  async function openShell(): Promise<ShellPage> {
    const context = await session.browser.newContext({ locale: 'en-US' });
    const shell = new ShellPage(await context.newPage(), inject('baseUrl'));
    await shell.open();
    await shell.navigation().waitFor();
    return shell;
  }

  it('moves between pages by the sidebar and the digit shortcuts', async () => {
    const shell = await openShell();
    expect(await shell.currentPage()).toBe('Today');
    await expect(shell.page.title()).resolves.toBe('Quillora · Today');
    await shell.goTo('Calendar');
    expect(await shell.currentPage()).toBe('Calendar');
    await shell.pressShortcut('9');
    expect(await shell.currentPage()).toBe('Parcels to pick up');
    await shell.pressShortcut('8');
    await shell.page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
    await expect(shell.page.title()).resolves.toBe('Quillora · Settings');
    await shell.page.context().close();
  });

  it('draws the keyboard ring of a sidebar page button where the scrolling list does not cut it', async () => {
    const shell = await openShell();
    await shell.page.getByRole('button', { name: 'Search Ctrl+K' }).focus();
    await shell.page.keyboard.press('Tab');
    const ring = await shell.page.evaluate(() => {
      const button = document.activeElement as HTMLElement;
      const style = getComputedStyle(button);
      const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
      const own = button.getBoundingClientRect();
      const list = button.closest('nav')!.getBoundingClientRect();
      return {
        label: button.textContent,
        style: style.outlineStyle,
        inside:
          own.left - reach >= list.left &&
          own.right + reach <= list.right &&
          own.top - reach >= list.top &&
          own.bottom + reach <= list.bottom,
      };
    });
    expect(ring).toEqual({ label: expect.stringContaining('Today'), style: 'solid', inside: true });
    await shell.page.context().close();
  });

  it('finds a page through the command palette', async () => {
    const shell = await openShell();
    await shell.pressShortcut('k');
    const search = shell.page.getByRole('dialog').getByRole('combobox');
    await search.fill('Mood');
    await search.press('Enter');
    await shell.page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await shell.currentPage()).toBe('Mood and review');
    await shell.page.context().close();
  });

  it('keeps the chosen theme and language across a reload, starting again on Today', async () => {
    const shell = await openShell();
    await shell.goTo('Settings');
    await shell.setting('Theme').selectOption('dark');
    expect(await shell.rootAttribute('data-theme')).toBe('dark');
    await shell.setting('Language').selectOption('zh-TW');
    await shell.navigation('主要導覽').waitFor();
    expect(await shell.rootAttribute('lang')).toBe('zh-TW');
    await shell.page.reload();
    await shell.navigation('主要導覽').waitFor();
    expect(await shell.currentPage()).toBe('今天');
    expect(await shell.rootAttribute('data-theme')).toBe('dark');
    await shell.page.context().close();
  });

  // The step controls follow the reading direction: in Arabic the previous-step arrow points right and
  // the step counter stands at the far (left) end, and the English captions keep their full stop last.
  it('lays the walkthrough step controls out along the reading direction', async () => {
    const shell = await openShell();
    await shell.goTo('Settings');
    const page = shell.page;
    const controls = () =>
      page
        .locator('video')
        .locator('xpath=..')
        .locator('div')
        .last()
        .evaluate((row) => {
          const area = row.getBoundingClientRect();
          const arrow = row.querySelector('button svg')!;
          const counter = row.querySelector('span')!.getBoundingClientRect();
          const caption = row.previousElementSibling!.firstChild!;
          const at = (offset: number) => {
            const range = document.createRange();
            range.setStart(caption, offset);
            range.setEnd(caption, offset + 1);
            return range.getBoundingClientRect().left;
          };
          return {
            mirrored: getComputedStyle(arrow).transform === 'matrix(-1, 0, 0, 1, 0, 0)',
            counterAtLeft: counter.left - area.left < area.right - counter.right,
            stopLast: at(caption.textContent!.length - 1) > at(0),
          };
        });
    const openWalkthroughs = async () => {
      if ((await page.locator('video').count()) === 0) {
        await page.getByRole('button', { name: /Walkthroughs/ }).click();
      }
      await page.locator('video').waitFor({ state: 'attached' });
    };
    await openWalkthroughs();
    expect(await controls()).toEqual({ mirrored: false, counterAtLeft: false, stopLast: true });
    await shell.setting('Language').selectOption('ar');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await openWalkthroughs();
    expect(await controls()).toEqual({ mirrored: true, counterAtLeft: true, stopLast: true });
    await page.context().close();
  });

  // Every module of the build held back: what shows is the page's own markup
  // and its small start-up script, as in the moments before the modules run.
  const holdScripts = (page: Page) => page.route(/\/assets\/(?!startup-).*\.js$/, (route) => route.abort());

  it('draws the frame the shell last showed before its scripts run, and the shell replaces it', async () => {
    const shell = await openShell();
    await shell.goTo('Settings');
    await shell.setting('Theme').selectOption('dark');
    await shell.setting('Language').selectOption('zh-TW');
    const navigation = shell.navigation('主要導覽');
    await navigation.waitFor();
    const labels = await navigation.locator('.workspace-nav-label').allTextContents();
    const width = (await shell.page.locator('.workspace-sidebar').boundingBox())?.width;
    // The search field, its label and its key where the shell draws them, the key in the shell's face.
    const searchField = async (root: Locator) => ({
      field: await root.locator('.workspace-command-trigger').boundingBox(),
      label: await root.locator('.workspace-command-trigger > span:not(.boot-frame-icon)').boundingBox(),
      key: await root.locator('.workspace-command-trigger kbd').boundingBox(),
      keyFace: await root
        .locator('.workspace-command-trigger kbd')
        .evaluate((key) => getComputedStyle(key).fontFamily),
    });
    const shellSearch = await searchField(shell.page.locator('[data-testid="app-root"]'));

    await holdScripts(shell.page);
    await shell.page.reload();
    const frame = shell.page.locator('.boot-frame');
    await frame.waitFor();
    expect(await frame.locator('nav .workspace-nav-label').allTextContents()).toEqual(labels);
    expect(await frame.locator('nav button.selected').textContent()).toBe('今天');
    expect(await frame.locator('.workspace-command-trigger').innerText()).toMatch(/^快速指令\s*Ctrl\+K$/);
    expect((await frame.locator('.workspace-sidebar').boundingBox())?.width).toBe(width);
    expect(await searchField(frame)).toEqual(shellSearch);
    expect(await shell.rootAttribute('data-theme')).toBe('dark');
    expect(await shell.rootAttribute('lang')).toBe('zh-TW');

    await shell.page.unrouteAll();
    await shell.page.reload();
    await navigation.waitFor();
    expect(await frame.count()).toBe(0);
    await shell.page.context().close();
  });

  it('draws the bare frame when the stored record is missing or unreadable', async () => {
    const records = [
      null,
      '{',
      JSON.stringify({ v: 2, nav: [] }),
      JSON.stringify({ v: 1, nav: 'Today' }),
      'null',
    ];
    for (const record of records) {
      const context = await session.browser.newContext({ locale: 'en-US' });
      await context.addInitScript((text) => {
        if (text === null) window.localStorage.removeItem('quillora-boot-frame');
        else window.localStorage.setItem('quillora-boot-frame', text);
      }, record);
      const page = await context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (error) => errors.push(error.message));
      await holdScripts(page);
      await page.goto(inject('baseUrl') + 'index.html');
      const frame = page.locator('.boot-frame');
      await frame.waitFor();
      expect(await frame.locator('.workspace-brand').textContent()).toContain('Quillora');
      expect(await frame.locator('nav button').count()).toBe(0);
      expect(errors).toEqual([]);
      await context.close();
    }
  });

  it('shrinks to the companion and comes back', async () => {
    const shell = await openShell();
    await shell.page.getByRole('button', { name: 'ZorVi companion' }).click();
    const open = shell.page.getByRole('button', { name: 'Open Quillora' });
    await open.waitFor();
    expect(await shell.navigation().count()).toBe(0);
    await open.click();
    await shell.navigation().waitFor();
    await shell.page.context().close();
  });
});
