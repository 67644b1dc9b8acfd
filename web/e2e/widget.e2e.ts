/// <reference lib="dom" />
// Code inside page.evaluate and the init script runs in the browser.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { wcagViolations } from './axe';
import { openBrowser, type Session } from './harness';
import { readings } from './pages/reading';
import { WidgetPage } from './pages/widgetPage';

// The desktop widget's page in Chromium, built as the program ships it. A
// small stand-in for the host's page object is installed before the page's
// own scripts run: it answers the read with a summary, records every command,
// and lets the test publish summaries as the host's event does.

interface Recorded {
  command: string;
  args: Record<string, unknown>;
}
interface HostGlobals {
  __calls: Recorded[];
  __emit(event: string, payload: unknown): void;
}

const labels = {
  open: 'Open Quillora',
  add: 'New task',
  hide: 'Hide widget',
  complete: 'Complete',
  empty: 'Nothing planned',
  allDone: 'All done today',
  overdue: 'Overdue',
  focus: 'Focus timer',
};

const item = (title: string, extra: Record<string, unknown> = {}) => ({
  key: `${title}:`,
  taskId: title,
  title,
  time: '',
  overdue: false,
  canToggle: true,
  ...extra,
});

function summary(extra: Record<string, unknown> = {}) {
  return {
    locale: 'en',
    dir: 'ltr',
    theme: 'light',
    date: 'Fri, March 14',
    items: [
      item('Dentist', { time: '9:00 AM' }),
      item('Report', { overdue: true }),
      item('Stretch', { key: 's::2025-03-14:2025-03-14', taskId: 's', date: '2025-03-14' }),
    ],
    more: 0,
    done: 0,
    focus: null,
    labels,
    ...extra,
  };
}

function installHost(initial: unknown) {
  const listeners = new Map<number, { event: string; handler: (e: unknown) => void }>();
  let next = 1;
  const w = window as unknown as HostGlobals & { __QUILLORA_HOST__: unknown };
  w.__calls = [];
  w.__emit = (event, payload) => {
    for (const [id, listener] of listeners)
      if (listener.event === event) listener.handler({ event, id, payload });
  };
  w.__QUILLORA_HOST__ = {
    platform: 'linux',
    windowLabel: 'widget',
    invoke(command: string, args: Record<string, unknown> = {}) {
      w.__calls.push({ command, args });
      if (command === 'read_desktop_widget') return Promise.resolve(initial);
      return Promise.resolve(null);
    },
    listen(event: string, handler: (e: unknown) => void) {
      const id = next++;
      listeners.set(id, { event, handler });
      return Promise.resolve(id);
    },
    unlisten(_event: string, id: number) {
      listeners.delete(id);
      return Promise.resolve();
    },
    onCloseRequested() {
      return () => {};
    },
  };
}

async function openWidget(page: Page, initial: unknown): Promise<WidgetPage> {
  await page.addInitScript(installHost, initial);
  const widget = await new WidgetPage(page, inject('baseUrl')).open();
  await widget.root().waitFor();
  return widget;
}

// A fixed start for the tests that set the page's clock.
const CLOCK_START = Date.UTC(2025, 2, 14, 9, 0, 0);

const calls = (page: Page, command: string) =>
  page.evaluate(
    (name) => (window as unknown as HostGlobals).__calls.filter((c) => c.command === name).map((c) => c.args),
    command,
  );
const publish = (page: Page, payload: unknown) =>
  page.evaluate((p) => (window as unknown as HostGlobals).__emit('desktop-widget-state', p), payload);

describe('desktop widget page in Chromium', () => {
  let session: Session;
  beforeAll(async () => {
    session = await openBrowser();
  });
  afterAll(async () => {
    await session.close();
  });

  it('shows only the title and the open button without a host', async () => {
    const page = await session.context.newPage();
    const widget = await new WidgetPage(page, inject('baseUrl')).open();
    await widget.root().waitFor();
    expect(await page.getByRole('heading').textContent()).toBe('Quillora');
    expect(await page.getByRole('button').count()).toBe(1);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('zh-Hant');
    await page.close();
  });

  it('draws the card as the style sheet says, in light and dark', async () => {
    const page = await session.context.newPage();
    await openWidget(page, summary());
    await page.getByRole('checkbox', { name: 'Complete: Dentist' }).waitFor();
    const look = () =>
      page.evaluate(() => {
        const css = (selector: string) => getComputedStyle(document.querySelector(selector)!);
        const card = css('.desktop-widget');
        return {
          page: getComputedStyle(document.body).backgroundColor,
          width: card.width,
          radius: card.borderTopLeftRadius,
          background: card.backgroundColor,
          heading: [css('.desktop-widget-heading').fontSize, css('.desktop-widget-heading').fontWeight],
          row: css('.desktop-widget-row').minHeight,
          check: [css('.desktop-widget-check').width, css('.desktop-widget-check').borderTopLeftRadius],
          time: css('.desktop-widget-time:not(.is-overdue)').color,
          overdue: css('.desktop-widget-time.is-overdue').color,
        };
      });
    const light = await look();
    expect(light).toMatchObject({
      page: 'rgba(0, 0, 0, 0)',
      width: '300px',
      radius: '17px',
      heading: ['15px', '650'],
      row: '38px',
      check: ['20px', '50%'],
      time: 'rgb(15, 118, 110)',
      overdue: 'rgb(161, 72, 68)',
    });
    expect(light.background).toMatch(/^(rgba\(255, 255, 255, 0\.92\)|color\(srgb 1 1 1 \/ 0\.92\))$/);
    await publish(page, summary({ theme: 'dark' }));
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    const dark = await look();
    expect(dark.time).toBe('rgb(94, 234, 212)');
    expect(dark.background).not.toBe(light.background);
    await page.close();
  });

  it('breaks no WCAG 2.1 A or AA rule, in light and dark', async () => {
    const page = await session.context.newPage();
    await openWidget(page, summary());
    await page.getByRole('checkbox', { name: 'Complete: Dentist' }).waitFor();
    const light = await wcagViolations(page);
    await publish(page, summary({ theme: 'dark' }));
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    expect({ light, dark: await wcagViolations(page) }).toEqual({ light: [], dark: [] });
    await page.close();
  });

  it('sends a tick 450 ms after the click and the other actions at once', async () => {
    const page = await session.context.newPage();
    // The page's timers run on a clock the test moves, so a slow machine cannot stretch the 450 ms.
    await page.clock.install({ time: CLOCK_START });
    await openWidget(page, summary());
    await page.clock.pauseAt(CLOCK_START + 10 * 60_000);
    const check = page.getByRole('checkbox', { name: 'Complete: Stretch' });
    await check.click();
    expect(await check.getAttribute('aria-checked')).toBe('true');
    expect(await calls(page, 'desktop_widget_action')).toEqual([]);
    await page.clock.runFor(449);
    expect(await calls(page, 'desktop_widget_action')).toEqual([]);
    await page.clock.runFor(1);
    await page.waitForFunction(() =>
      (window as unknown as HostGlobals).__calls.some((c) => c.command === 'desktop_widget_action'),
    );
    await page.getByRole('button', { name: 'Dentist' }).click();
    await page.getByRole('button', { name: 'New task' }).click();
    expect(await calls(page, 'desktop_widget_action')).toEqual([
      { action: { kind: 'toggle', taskId: 's', date: '2025-03-14' } },
      { action: { kind: 'open', taskId: 'Dentist', date: null } },
      { action: { kind: 'new' } },
    ]);
    // A second click within 450 ms takes the tick back.
    const dentist = page.getByRole('checkbox', { name: 'Complete: Dentist' });
    await dentist.click();
    await dentist.click();
    await page.clock.runFor(700);
    expect(await calls(page, 'desktop_widget_action')).toHaveLength(3);
    expect(await dentist.getAttribute('aria-checked')).toBe('false');
    await page.close();
  });

  it('fits the window to its content as rows come and go, and drags from the header', async () => {
    const page = await session.context.newPage();
    await openWidget(page, summary());
    const height = () =>
      page.evaluate(() => Math.ceil(document.querySelector('main')!.getBoundingClientRect().height));
    await page.waitForFunction(() =>
      (window as unknown as HostGlobals).__calls.some((c) => c.command === 'plugin:window|set_size'),
    );
    const three = await height();
    await publish(page, summary({ items: ['A', 'B', 'C', 'D', 'E'].map((t) => item(t)) }));
    await page.getByRole('checkbox', { name: 'Complete: E' }).waitFor();
    const five = await height();
    expect(five).toBeGreaterThan(three);
    // Wait for the size request that follows the new rows, however long the machine takes.
    await page.waitForFunction(
      (expected) =>
        (window as unknown as HostGlobals).__calls
          .filter((c) => c.command === 'plugin:window|set_size')
          .at(-1)?.args.height === expected,
      five,
    );
    const sizes = await calls(page, 'plugin:window|set_size');
    expect(sizes.at(-1)).toEqual({ width: 300, height: five });
    expect(sizes.map((s) => s.height)).toContain(three);
    // An unchanged height is never set twice in a row.
    expect(sizes.every((s, i) => i === 0 || s.height !== sizes[i - 1].height)).toBe(true);

    await page.getByRole('heading').click();
    await page.getByRole('button', { name: 'Hide widget' }).click();
    expect(await calls(page, 'plugin:window|start_dragging')).toHaveLength(1);
    await page.close();
  });

  it('counts the focus timer down and mirrors the layout right to left', async () => {
    const page = await session.context.newPage();
    // The page's clock stands still until the test moves it, so each step of the countdown shows
    // however long the machine takes to load and draw the page.
    await page.clock.install({ time: CLOCK_START });
    await page.clock.pauseAt(CLOCK_START + 1_000);
    const endsAt = CLOCK_START + 4_500;
    await openWidget(
      page,
      summary({ dir: 'rtl', locale: 'ar', more: 6, focus: { title: 'Write', endsAt, remainingMs: 0 } }),
    );
    const focus = page.getByRole('button', { name: 'Focus timer: Write' });
    await focus.waitFor();
    const shown = (text: string) =>
      page.waitForFunction(
        (t) => document.querySelector('.desktop-widget-focus strong')?.textContent === t,
        text,
      );
    await shown('00:03');
    await page.clock.runFor(1_000);
    await shown('00:02');
    await page.clock.runFor(3_000);
    await page.waitForFunction(() =>
      document.querySelector('.desktop-widget-focus')?.classList.contains('is-expired'),
    );
    expect(await page.locator('.desktop-widget-focus strong').textContent()).toBe('00:00');
    const boxes = await page.evaluate(() => {
      const heading = document.querySelector('.desktop-widget-heading')!.getBoundingClientRect();
      const actions = document.querySelector('.desktop-widget-actions')!.getBoundingClientRect();
      return { heading: heading.left, actions: actions.left, dir: document.documentElement.dir };
    });
    expect(boxes.dir).toBe('rtl');
    expect(boxes.actions).toBeLessThan(boxes.heading);
    // The count of tasks left out still reads "+6", its sign before its number.
    const more = await page.evaluate(() => {
      const walker = document.createTreeWalker(
        document.querySelector('.desktop-widget-more button')!,
        NodeFilter.SHOW_TEXT,
      );
      const left: Record<string, number> = {};
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const range = document.createRange();
        range.selectNodeContents(node);
        left[node.textContent!] = range.getBoundingClientRect().left;
      }
      return left;
    });
    expect(more['+']).toBeLessThan(more['6']);
    await page.close();
  });

  // English titles on a right-to-left widget keep their own order: the full stop stays at their end.
  it('keeps English task and focus titles in their own order on a right-to-left widget', async () => {
    const page = await session.context.newPage();
    await openWidget(
      page,
      summary({
        dir: 'rtl',
        locale: 'ar',
        items: [item('Call the dentist (2 pm).')],
        focus: { title: 'Draft the plan.', endsAt: null, remainingMs: 60_000 },
      }),
    );
    await page.locator('.desktop-widget-item').waitFor();
    const stopLast: boolean[] = [];
    for (const selector of ['.desktop-widget-item', '.desktop-widget-focus-title'])
      stopLast.push(...(await readings(page.locator(selector).first())).map((r) => r.lastAfterFirst));
    expect(stopLast).toEqual([true, true]);
    await page.close();
  });
});
