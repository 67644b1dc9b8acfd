import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { buildWorkspace } from '../testing/workspaceBuilders';
import { openBrowser, type Session } from './harness';
import { ToolsPage } from './pages/toolsPage';

// The tools page in Chromium inside the whole program, served by the
// end-to-end set-up from the project's build. The clock is fixed at 2026-03-18 10:00 local time. Screenshots of
// the page in light and dark theme, English and Traditional Chinese go to
// $QUILLORA_SCREENSHOTS (default: a temporary folder).

const NOW = new Date(2026, 2, 18, 10, 0);
// The built interface, served once for every end-to-end file by the global set-up.
const base = inject('baseUrl');

let session: Session;
const shots = process.env.QUILLORA_SCREENSHOTS ?? join(tmpdir(), 'quillora-tools-screenshots');

beforeAll(async () => {
  session = await openBrowser();
  mkdirSync(shots, { recursive: true });
}, 180_000);

afterAll(async () => {
  await session?.close();
});

function sampleWorkspace(locale: string, theme: 'light' | 'dark') {
  const zh = locale.startsWith('zh');
  const document = buildWorkspace({
    locale,
    settings: { theme },
    tasks: [
      { id: 'memo', title: zh ? '買牛奶' : 'Buy milk', structure: { memo: { enabled: true } } },
      {
        id: 'gym',
        title: zh ? '健身' : 'Gym',
        recurrenceFrequency: 'weekly',
        recurringDays: [1, 4],
        recurrenceStartDate: '2026-03-01',
      },
      { id: 'done', title: 'Report', isCompleted: true, completedDates: ['2026-03-17'] },
    ],
  });
  document.accounts.guest.cloudPreferences = {
    anniversaries: [
      {
        id: 'a1',
        title: zh ? '結婚紀念日' : 'Wedding',
        date: '2018-04-02',
        mode: 'countdown',
        createdAt: '2026-01-01T00:00:00.000Z',
      },
      {
        id: 'a2',
        title: zh ? '在一起' : 'Together',
        date: '2025-12-09',
        mode: 'countUp',
        createdAt: '2026-01-02T00:00:00.000Z',
      },
    ],
    lifeClock: { birthDate: '1986-03-18', lifespanYears: 80 },
  };
  return document;
}

async function openTools(locale: string, theme: 'light' | 'dark' = 'light'): Promise<ToolsPage> {
  const context = await session.browser.newContext({
    locale,
    colorScheme: theme,
    viewport: { width: 1280, height: 900 },
  });
  const page = await context.newPage();
  await page.clock.setFixedTime(NOW);
  return new ToolsPage(page, base).openWith(sampleWorkspace(locale, theme));
}

describe('tools page in Chromium', () => {
  it('shows the life clock at 12:00 at half a life and stores a new anniversary and view preference', async () => {
    const tools = await openTools('en-US');
    expect(await tools.page.getByText('Wedding · 2018-04-02 (15d)').count()).toBe(1);
    await tools.page.getByLabel('Title').fill('Graduation');
    await tools.page.getByRole('button', { name: 'Add' }).click();
    await tools.tab('Life Clock').click();
    expect(await tools.metrics().textContent()).toContain('12:00');
    expect(await tools.metrics().textContent()).toContain('50% elapsed');
    await tools.tab('Display & GC').click();
    await tools.page.getByLabel('Week Start').selectOption('sunday');
    await tools.page.waitForFunction(
      (key) => (window.localStorage.getItem(key) ?? '').includes('"weekStart":"sunday"'),
      'quillora-desktop-workspace-v2',
    );
    const stored = await tools.storedDocument();
    const prefs = stored.accounts.guest.cloudPreferences as Record<string, unknown>;
    expect((prefs.anniversaries as Array<{ title: string }>).map((record) => record.title)).toContain(
      'Graduation',
    );
    expect(prefs.appViewPrefs).toMatchObject({ weekStart: 'sunday', timeFormat: '24h' });
    await tools.page.context().close();
  });

  // On an Arabic page a user's title keeps its own order (an English one its "!" or full stop at its end),
  // and the ISO date after it reads left to right: after an Arabic title, unisolated, "2018-04-02" would be
  // drawn as "02-04-2018".
  it('keeps titles and dates in their own order on the Arabic anniversaries and memos tabs', async () => {
    const document = sampleWorkspace('ar', 'light');
    document.accounts.guest.tasks[0].title = 'Buy stamps (10 pcs).';
    const anniversaries = document.accounts.guest.cloudPreferences!.anniversaries as Array<{ title: string }>;
    anniversaries[0].title = 'عيد زواجنا';
    anniversaries[1].title = "Mom's birthday!";
    const context = await session.browser.newContext({
      locale: 'ar',
      viewport: { width: 1280, height: 900 },
    });
    const page = await context.newPage();
    await page.clock.setFixedTime(NOW);
    const tools = await new ToolsPage(page, base).openWith(document);
    // Where the first letter of each given piece of the element's text is drawn.
    const lefts = (element: Element, pieces: string[]) => {
      const text = element.textContent!;
      const walker = window.document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      const nodes: Text[] = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
      return pieces.map((piece) => {
        let offset = text.indexOf(piece);
        for (const node of nodes) {
          if (offset < node.length) {
            const range = window.document.createRange();
            range.setStart(node, offset);
            range.setEnd(node, offset + 1);
            return range.getBoundingClientRect().left;
          }
          offset -= node.length;
        }
        throw new Error(`no ${piece} in ${text}`);
      });
    };
    const rows = tools.page.locator('.habits-list li > span');
    const [year, day] = await rows.filter({ hasText: 'عيد زواجنا' }).evaluate(lefts, ['2018', '-02']);
    expect(year).toBeLessThan(day);
    const [first, bang] = await rows.filter({ hasText: 'birthday' }).evaluate(lefts, ['Mom', '!']);
    expect(first).toBeLessThan(bang);
    await tools.tab(/^Memos/).click();
    const memo = tools.page.locator('.habits-list label', { hasText: 'Buy stamps' });
    const [buy, stop] = await memo.evaluate(lefts, ['Buy', ').']);
    expect(buy).toBeLessThan(stop);
    await context.close();
  });

  it.each([
    ['en-US', 'light'],
    ['en-US', 'dark'],
    ['zh-TW', 'light'],
    ['zh-TW', 'dark'],
  ] as const)('shows the page in %s, %s theme (screenshot)', async (locale, theme) => {
    const tools = await openTools(locale, theme);
    await tools.page.evaluate(() => document.fonts.ready);
    await tools.page.screenshot({ path: join(shots, `tools-${locale}-${theme}.png`) });
    await tools.tab(locale.startsWith('zh') ? '生命時鐘' : 'Life Clock').click();
    await tools.page.screenshot({ path: join(shots, `life-${locale}-${theme}.png`) });
    await tools.tab(locale.startsWith('zh') ? '顯示與儲存' : 'Display & GC').click();
    await tools.page.screenshot({ path: join(shots, `display-${locale}-${theme}.png`) });
    await tools.page.context().close();
  });
});
