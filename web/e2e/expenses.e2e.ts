import { readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import iconv from 'iconv-lite';
import type { BrowserContext } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { openBrowser, serveBuiltFixture, type ServedFixture, type Session } from './harness';
import { ExpensesPage } from './pages/expensesPage';
import { ShellPage } from './pages/shellPage';

// The expenses page in Chromium: the page alone (e2e/fixtures/expenses), built
// with the project's build tool and served over loopback, with the program's
// global style sheets. The clock is fixed at 2026-03-15 10:00 local time.

const FIXTURE = 'e2e/fixtures/expenses/index.html';
const NOW = new Date(2026, 2, 15, 10, 0);

let work: string;
let fixtureServer: ServedFixture | undefined;
let base: string;
let session: Session;

beforeAll(async () => {
  fixtureServer = await serveBuiltFixture(FIXTURE, 'expenses');
  ({ base, work } = fixtureServer);
  session = await openBrowser();
});

afterAll(async () => {
  await session?.close();
  fixtureServer?.close();
});

async function openPage(
  options: { locale?: string; theme?: string; context?: BrowserContext } = {},
): Promise<ExpensesPage> {
  const context =
    options.context ??
    (await session.browser.newContext({
      locale: options.locale ?? 'en-US',
      viewport: { width: 1100, height: 900 },
    }));
  const page = await context.newPage();
  await page.clock.setFixedTime(NOW);
  await page.goto(`${base}${FIXTURE}?locale=${options.locale ?? 'en-US'}&theme=${options.theme ?? 'light'}`);
  const expenses = new ExpensesPage(page);
  await expenses.totals().waitFor();
  return expenses;
}

/** A month of entries, a budget and a rule, as the page stores them. */
function sample(locale: string) {
  return {
    ledger: {
      entries: Object.fromEntries(
        [
          ['2026-03-02', 12000, 'TWD', 'food', 'Lunch with the team', 'expense'],
          ['2026-03-05', 1500, 'JPY', 'transport', 'Tokyo metro', 'expense'],
          ['2026-03-09', 5200000, 'TWD', 'salary', 'March salary', 'income'],
          ['2026-03-12', 39000, 'TWD', 'fun', 'Netflix', 'expense'],
        ].map(([day, amountMinor, currency, category, title, direction], i) => {
          const id = `00000000-0000-4000-8000-00000000000${i}`;
          const at = '2026-03-01T00:00:00.000Z';
          return [
            id,
            {
              id,
              day,
              amountMinor,
              currency,
              category,
              title,
              direction,
              source: 'manual',
              createdAt: at,
              updatedAt: at,
            },
          ];
        }),
      ),
      cleared: {},
      pending: {},
      cloud: null,
      monthlyBudget: { amountMinor: 3000000, currency: 'TWD' },
    },
    recurring: {
      version: 1,
      rules: {
        rent: {
          id: 'rent',
          title: locale.startsWith('zh') ? '房租' : 'Rent',
          amountMinor: 1800000,
          currency: 'TWD',
          category: 'housing',
          frequency: 'monthly',
          dayOfMonth: 1,
          startDay: '2026-03-01',
        },
      },
      cleared: {},
    },
  };
}

describe('expenses page in Chromium', () => {
  it('adds, budgets, exports, imports and deletes, and keeps it all across a reload', async () => {
    const expenses = await openPage();
    const { page } = expenses;
    await expenses.heading('Expenses & Budgets').waitFor();

    await expenses.add('1,23');
    expect(await expenses.alert().textContent()).toBe('Enter a valid amount');
    await expenses.add('1,234.50', 'coffee beans');
    expect(await expenses.status().textContent()).toBe('Entry added');
    expect(await expenses.rows().allTextContents()).toEqual(['2026-03-15 · Food · coffee beans-$1,234.50']);

    await expenses.setBudget('1000');
    const bar = page.getByRole('progressbar', { name: 'Budget used' });
    expect(await bar.getAttribute('aria-valuenow')).toBe('100');
    expect(await page.getByText('100%').evaluate((node) => getComputedStyle(node).fontWeight)).toBe('600');

    const downloading = page.waitForEvent('download');
    await page.getByRole('button', { name: 'Export CSV' }).click();
    const download = await downloading;
    expect(download.suggestedFilename()).toBe('quillora-expenses-2026-03.csv');
    const saved = join(work, 'export.csv');
    await download.saveAs(saved);
    const exported = readFileSync(saved);
    expect([...exported.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(exported.toString('utf8').slice(1)).toBe(
      'Date,Category,Title,Amount,Currency,Note\r\n2026-03-15,food,coffee beans,-1234.5,TWD,\r\n',
    );

    const wechat = [
      '交易时间,交易类型,交易对方,商品,收/支,金额(元),支付方式,当前状态,交易单号,商户单号,备注',
      '2026-03-05 12:30:00,商户消费,地铁,车票,支出,¥4.00,零钱,支付成功,4200009876543210,M1,/',
    ].join('\n');
    await expenses.importFile('wechat.csv', iconv.encode(wechat, 'gb18030'));
    await expect.poll(() => expenses.status().textContent()).toBe('Imported 1 (wechat)');
    await expenses.importFile('wechat.csv', iconv.encode(wechat, 'gb18030'));
    await expect.poll(() => expenses.status().textContent()).toBe('Imported 0 (wechat); 1 already imported');
    await expenses.importFile('big.csv', Buffer.alloc(1_048_577, 0x41));
    await expect.poll(() => expenses.alert().textContent()).toBe('File must be under 1MB');

    await expenses.deleteRow('coffee beans');
    expect(await expenses.rows().allTextContents()).toEqual(['2026-03-05 · Transport · 地铁-¥4.00']);

    await page.reload();
    await expenses.totals().waitFor();
    expect(await expenses.rows().allTextContents()).toEqual(['2026-03-05 · Transport · 地铁-¥4.00']);
    expect(await page.getByRole('textbox', { name: 'Monthly budget' }).inputValue()).toBe('1000');
    await page.context().close();
  });

  it.each([
    ['en-US', 'light'],
    ['en-US', 'dark'],
    ['zh-TW', 'light'],
    ['zh-TW', 'dark'],
  ])('draws the page in %s, %s theme', async (locale, theme) => {
    const context = await session.browser.newContext({ locale, viewport: { width: 1100, height: 900 } });
    const seed = await context.newPage();
    await seed.goto(`${base}${FIXTURE}`);
    await seed.evaluate(
      ([key, text]) => localStorage.setItem(key, text),
      ['quillora-expenses-fixture', JSON.stringify(sample(locale))],
    );
    await seed.close();
    const expenses = await openPage({ locale, theme, context });
    const { page } = expenses;
    await page.getByRole('button', { name: locale === 'en-US' ? 'Recurring (1)' : '週期記帳 (1)' }).click();
    expect(await expenses.rows().count()).toBe(6);
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    const ink = await expenses
      .heading(locale === 'en-US' ? 'Expenses & Budgets' : '記帳與預算')
      .evaluate((node) => getComputedStyle(node).color);
    expect(background).not.toBe(ink);
    await page.screenshot({
      path: join(tmpdir(), `quillora-expenses-${locale}-${theme}.png`),
      fullPage: true,
    });
    await context.close();
  });
});

describe('expenses page in the program (browser mode)', () => {
  it('opens from the sidebar, adds an entry and finds it again after a reload', async () => {
    const context = await session.browser.newContext({
      locale: 'en-US',
      viewport: { width: 1280, height: 900 },
    });
    const page = await context.newPage();
    await page.clock.setFixedTime(NOW);
    const shell = new ShellPage(page, inject('baseUrl'));
    await shell.open();
    await shell.navigation().waitFor();
    await shell.goTo('Expenses');
    const expenses = new ExpensesPage(page);
    await expenses.heading('Expenses & Budgets').waitFor();
    await expenses.add('88', 'bubble tea');
    expect(await expenses.rows().allTextContents()).toEqual(['2026-03-15 · Food · bubble tea-$88.00']);
    await page.screenshot({ path: join(tmpdir(), 'quillora-expenses-app.png'), fullPage: true });
    await page.reload();
    await shell.navigation().waitFor();
    await shell.goTo('Expenses');
    await expect
      .poll(() => expenses.rows().allTextContents())
      .toEqual(['2026-03-15 · Food · bubble tea-$88.00']);
    await context.close();
  });
});
