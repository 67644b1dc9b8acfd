import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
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
