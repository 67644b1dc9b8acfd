/// <reference lib="dom" />
// Every page of the main window checked against the WCAG 2.1 A and AA rules by axe-core, in the
// light and the dark theme, and the pages a zoomed-in window shows without scrolling sideways.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { shiftDayKey, toDayKey } from '../model/dayKey';
import type { Theme } from '../model/workspace';
import { buildWorkspace } from '../testing/workspaceBuilders';
import { wcagViolations } from './axe';
import { openBrowser, type Session } from './harness';
import { TasksPage } from './pages/tasksPage';

/** A workspace that fills the task pages: a task today, one overdue, a goal and one done. */
function plannerWorkspace(theme: Theme) {
  const today = toDayKey(new Date());
  return buildWorkspace({
    locale: 'en-US',
    settings: { theme },
    tasks: [
      { id: 'dentist', title: 'Dentist', scheduledStart: `${today}T09:00:00`, priority: 2 },
      { id: 'report', title: 'Quarterly report', scheduledStart: shiftDayKey(today, -2) },
      { id: 'marathon', title: 'Run a marathon', structure: { kind: 'goal', goal: { target: '42 km' } } },
      { id: 'milk', title: 'Buy milk', scheduledStart: today, isCompleted: true },
    ],
  });
}

const navigationPages = [
  'Today',
  'Calendar',
  'Goals',
  'ZorVi',
  'Friends',
  'History',
  'Mood and review',
  'Settings',
  'Parcels to pick up',
  'Expenses',
  'Tools',
];

describe('accessibility in Chromium', () => {
  let session: Session;
  beforeAll(async () => {
    session = await openBrowser();
  });
  afterAll(async () => {
    await session.close();
  });

  async function openPlanner(theme: Theme, viewport = { width: 1280, height: 860 }): Promise<TasksPage> {
    const context = await session.browser.newContext({ locale: 'en-US', viewport, reducedMotion: 'reduce' });
    const planner = new TasksPage(await context.newPage(), inject('baseUrl'));
    await planner.openWith(plannerWorkspace(theme));
    return planner;
  }

  /**
   * Goes to a page by the sidebar (to Today, whose entry also counts its tasks, by its shortcut) and
   * waits until the page is drawn and its heading holds the focus.
   */
  async function show(planner: TasksPage, label: string): Promise<void> {
    if (label === 'Today') await planner.pressShortcut('1');
    else await planner.goTo(label);
    await planner.page.waitForFunction(() => document.activeElement?.matches('main h1') === true);
  }

  it.each<Theme>(['light', 'dark'])(
    'finds no violation on any page, dialog or tool in the %s theme',
    async (theme) => {
      const planner = await openPlanner(theme);
      const page = planner.page;
      const found: string[] = [];
      const check = async (where: string) => {
        for (const line of await wcagViolations(page)) found.push(`${where}: ${line}`);
      };

      for (const label of navigationPages) {
        if (label !== 'Today') await show(planner, label);
        if (label === 'Settings') {
          // The signed-out account card, and the sections that open under their headings.
          await page.getByRole('button', { name: 'Sign in', exact: true }).waitFor();
          for (const section of ['Walkthroughs', 'Feedback & Roadmap'])
            await page.getByRole('button', { name: section }).click();
          await page.getByRole('tablist', { name: 'Device platform' }).waitFor();
          await page.getByRole('region', { name: 'Question Wall & Feedback' }).waitFor();
        }
        await check(label);
        if (label === 'Tools') {
          for (const tab of await page.getByRole('tab').all()) {
            const name = (await tab.textContent()) ?? '';
            if ((await tab.getAttribute('aria-selected')) === 'true') continue;
            await tab.click();
            await check(`Tools › ${name}`);
          }
        }
      }

      await show(planner, 'Today');
      await planner.page.keyboard.press('Control+n');
      await page.getByRole('dialog').waitFor();
      await check('New task');
      await page.keyboard.press('Escape');
      await page.getByRole('dialog').waitFor({ state: 'detached' });

      await planner.openPalette();
      await check('Command palette');
      // The search field holding the focus is ringed by a solid line of the focus colour.
      const ring = await page.evaluate(() => {
        const field = document.querySelector('.desktop-command-search')!;
        const style = getComputedStyle(field);
        return {
          focused: field.contains(document.activeElement),
          ring: [style.outlineStyle, style.outlineWidth],
        };
      });
      expect(ring).toEqual({ focused: true, ring: ['solid', '2px'] });
      await page.keyboard.press('Escape');
      await planner.palette().waitFor({ state: 'detached' });

      await show(planner, 'Calendar');
      await planner.calendarChip('Dentist').click();
      await page.locator('.tw-inspector').getByRole('button', { name: 'Delete task' }).waitFor();
      await check('Calendar › task details');

      expect(found).toEqual([]);
      await page.context().close();
    },
  );

  // A window of 1280 px at 400 % zoom lays its pages out 320 CSS px wide.
  it.each(['Today', 'Settings'])('lays %s out 320 px wide without scrolling sideways', async (label) => {
    const planner = await openPlanner('light', { width: 320, height: 215 });
    const page = planner.page;
    // The narrow sidebar shows its entries' icons only.
    if (label === 'Settings') await planner.pressShortcut('8');
    await page.getByRole('heading', { level: 1, name: label }).waitFor();
    // Neither the window nor the page's own scrolling area scrolls sideways; what sticks out is named.
    const sideways = await page.evaluate(() => {
      const overflow = (box: Element) => box.scrollWidth - box.clientWidth;
      const main = document.querySelector('main')!;
      const edge = main.getBoundingClientRect().left + main.clientLeft + main.clientWidth;
      const wider = [...main.querySelectorAll('*')]
        .filter((element) => element.getBoundingClientRect().right > edge + 0.5)
        .map((element) => `${element.tagName.toLowerCase()}.${element.getAttribute('class') ?? ''}`);
      return { window: overflow(document.scrollingElement!), main: overflow(main), wider: wider.slice(0, 6) };
    });
    expect(sideways).toEqual({ window: 0, main: 0, wider: [] });
    await page.context().close();
  });
});
