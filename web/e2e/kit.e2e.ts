/// <reference lib="dom" />
// Code inside page.evaluate runs in the browser.
import { createServer, type Server } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { tmpdir } from 'node:os';
import type { Page } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openBrowser, type Session } from './harness';

// The global style sheets checked in Chromium on small fixture pages that use
// the class vocabulary the pages put on their elements. The fixtures load
// /shell/styles/index.css, which is answered with the sheet as Vite builds it
// for the program (the build rewrites newer colour functions for older
// engines); /source/… answers the files as written.

const webRoot = resolve(import.meta.dirname, '..');
const stylesEntry = join(webRoot, 'shell/styles/index.css');
const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
};

// Bundles the style sheets with the project's build tool, as the interface build does.
async function buildStyles(): Promise<string> {
  const work = mkdtempSync(join(tmpdir(), 'quillora-kit-css-'));
  try {
    const entry = join(work, 'entry.js');
    writeFileSync(entry, `import ${JSON.stringify(stylesEntry)};\n`);
    await build({
      configFile: false,
      logLevel: 'silent',
      root: work,
      build: { outDir: join(work, 'dist'), rollupOptions: { input: entry } },
    });
    const assets = join(work, 'dist/assets');
    const css = readdirSync(assets).filter((name) => name.endsWith('.css'));
    expect(css).toHaveLength(1);
    return readFileSync(join(assets, css[0]), 'utf8');
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

function fileFor(path: string): string | null {
  const source = path.startsWith('/source/') ? path.slice('/source'.length) : null;
  const relative = source ?? path;
  const allowed = source
    ? relative.startsWith('/shell/styles/')
    : relative.startsWith('/e2e/fixtures/') || relative.startsWith('/assets/');
  const file = normalize(join(webRoot, relative));
  if (!allowed || !file.startsWith(webRoot + sep)) return null;
  return statSync(file, { throwIfNoEntry: false })?.isFile() ? file : null;
}

function startServer(builtCss: string): Promise<{ server: Server; base: string }> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    if (path === '/shell/styles/index.css') {
      res.writeHead(200, { 'Content-Type': types['.css'] }).end(builtCss);
      return;
    }
    const file = fileFor(path);
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((done) =>
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      done({ server, base: `http://127.0.0.1:${port}` });
    }),
  );
}

interface View {
  width: number;
  /** Load the style sheets as written instead of as built. */
  source?: boolean;
  height?: number;
  theme?: 'light' | 'dark' | 'system';
  scheme?: 'light' | 'dark';
  platform?: 'windows' | 'macos';
  lang?: string;
  reducedMotion?: boolean;
}

let session: Session;
let server: Server;
let base: string;
const screenshots = join(tmpdir(), 'quillora-kit-screens');

beforeAll(async () => {
  ({ server, base } = await startServer(await buildStyles()));
  session = await openBrowser();
  mkdirSync(screenshots, { recursive: true });
});

afterAll(async () => {
  await session?.close();
  server?.close();
});

async function open(fixture: string, view: View): Promise<Page> {
  const page = await session.context.newPage();
  await page.setViewportSize({ width: view.width, height: view.height ?? 800 });
  await page.emulateMedia({
    colorScheme: view.scheme ?? 'light',
    reducedMotion: view.reducedMotion ? 'reduce' : 'no-preference',
  });
  if (view.source) {
    await page.route('**/shell/styles/*.css', (route) =>
      route.continue({ url: route.request().url().replace('/shell/styles/', '/source/shell/styles/') }),
    );
  }
  await page.goto(`${base}/e2e/fixtures/styles/${fixture}.html`);
  await page.evaluate(
    ({ theme, platform, lang }) => {
      const root = document.documentElement;
      root.dataset.theme = theme;
      root.dataset.platform = platform;
      root.lang = lang;
      // The fixtures' mascots name the light art; the components pick the set by theme.
      if (theme === 'dark') {
        for (const image of document.querySelectorAll('image')) {
          image.setAttribute('href', image.getAttribute('href')!.replace('/mascot/light/', '/mascot/dark/'));
        }
      }
    },
    { theme: view.theme ?? 'light', platform: view.platform ?? 'windows', lang: view.lang ?? 'en' },
  );
  return page;
}

async function withPage<T>(fixture: string, view: View, body: (page: Page) => Promise<T>): Promise<T> {
  const page = await open(fixture, view);
  try {
    return await body(page);
  } finally {
    await page.close();
  }
}

function css(page: Page, selector: string, property: string, pseudo?: string): Promise<string> {
  return page.$eval(
    selector,
    (el, [prop, pseudoElt]) => getComputedStyle(el, pseudoElt || null).getPropertyValue(prop as string),
    [property, pseudo ?? ''] as const,
  );
}

async function box(page: Page, selector: string) {
  const b = await page.locator(selector).first().boundingBox();
  if (!b) throw new Error(`${selector} is not shown`);
  return { ...b, right: b.x + b.width, bottom: b.y + b.height };
}

function shown(page: Page, selector: string): Promise<boolean> {
  return page.locator(selector).first().isVisible();
}

describe('tokens and theme', () => {
  it.each([
    // data-theme, system scheme, sheet as written, body text colour
    ['light', 'dark', false, 'rgb(38, 38, 38)'],
    ['dark', 'light', false, 'rgb(250, 250, 250)'],
    ['system', 'dark', false, 'rgb(250, 250, 250)'],
    ['system', 'light', false, 'rgb(38, 38, 38)'],
    ['light', 'dark', true, 'rgb(38, 38, 38)'],
    ['dark', 'light', true, 'rgb(250, 250, 250)'],
    ['system', 'dark', true, 'rgb(250, 250, 250)'],
    ['system', 'light', true, 'rgb(38, 38, 38)'],
  ] as const)(
    'data-theme %s under a %s system (sheet as written: %s) draws ink %s',
    async (theme, scheme, source, ink) => {
      await withPage('pages', { width: 800, theme, scheme, source }, async (page) => {
        expect(await css(page, 'body', 'color')).toBe(ink);
        // Tokens declared below the root follow the scheme too.
        const pink = await css(page, '#chip-selected', 'color');
        expect(pink).toBe(ink === 'rgb(38, 38, 38)' ? 'rgb(190, 24, 93)' : 'rgb(249, 168, 212)');
      });
    },
  );

  it('switches live when the user changes the theme or the system its scheme', async () => {
    await withPage('pages', { width: 800, theme: 'system', scheme: 'light' }, async (page) => {
      expect(await css(page, '.yr-heat-level-1', 'background-color')).toBe('rgb(160, 160, 160)');
      await page.emulateMedia({ colorScheme: 'dark' });
      expect(await css(page, '.yr-heat-level-1', 'background-color')).toBe('rgb(102, 102, 106)');
      await page.evaluate(() => (document.documentElement.dataset.theme = 'light'));
      expect(await css(page, '.yr-heat-level-1', 'background-color')).toBe('rgb(160, 160, 160)');
    });
  });

  it('switches shadows with the scheme', async () => {
    await withPage('rows', { width: 800, theme: 'system', scheme: 'dark' }, async (page) => {
      expect(await css(page, '.tw-task-list', 'box-shadow')).toBe(
        'rgba(255, 255, 255, 0.02) 0px 0px 0px 1px',
      );
    });
    await withPage('rows', { width: 800, theme: 'light', scheme: 'dark' }, async (page) => {
      expect(await css(page, '.tw-task-list', 'box-shadow')).toBe('rgba(20, 20, 18, 0.06) 0px 1px 0px 0px');
    });
  });

  it.each([
    ['zh-TW', 'Noto Sans CJK TC'],
    ['zh-CN', 'Noto Sans CJK SC'],
    ['zh-SG', 'Noto Sans CJK SC'],
    ['ja', 'Noto Sans CJK JP'],
    ['ko', 'Noto Sans CJK KR'],
  ])('a %s page uses %s for its script', async (lang, face) => {
    await withPage('rows', { width: 800, lang }, async (page) => {
      const family = await css(page, 'body', 'font-family');
      expect(family).toContain(face);
      expect(family.indexOf('Segoe UI')).toBeLessThan(family.indexOf(face));
    });
  });

  // Inside the Linux host each family another platform names would be one more failed look-up per weight.
  it.each([
    ['en', 'Noto Sans CJK TC'],
    ['zh-TW', 'Noto Sans CJK TC'],
    ['zh-CN', 'Noto Sans CJK SC'],
    ['zh-SG', 'Noto Sans CJK SC'],
    ['ja', 'Noto Sans CJK JP'],
    ['ko', 'Noto Sans CJK KR'],
  ])('inside the Linux host a %s page names the system font, Noto Sans and %s only', async (lang, face) => {
    await withPage('rows', { width: 800, lang }, async (page) => {
      await page.evaluate(() => (document.documentElement.dataset.os = 'linux'));
      expect(await css(page, 'body', 'font-family')).toBe(`system-ui, "Noto Sans", "${face}", sans-serif`);
      // Where the shell found no face behind the system font, the lists start with the one that follows it.
      await page.evaluate(() => (document.documentElement.dataset.systemFont = 'none'));
      expect(await css(page, 'body', 'font-family')).toBe(`"Noto Sans", "Noto Sans", "${face}", sans-serif`);
    });
  });
});

describe('frame', () => {
  it('at 1200 px shows the full sidebar, labels and a count badge', async () => {
    await withPage('frame', { width: 1200 }, async (page) => {
      expect((await box(page, '.workspace-sidebar')).width).toBe(216);
      expect(await shown(page, '#nav-today .workspace-nav-label')).toBe(true);
      expect(await shown(page, '.workspace-sidebar-intro')).toBe(true);
      expect((await box(page, '#badge')).width).toBeGreaterThan(8);
      expect(await css(page, '.desktop-workspace', 'border-radius')).toBe('12px');
      expect(await css(page, '.desktop-workspace', 'min-height')).toBe('540px');
      expect((await box(page, '.workspace-titlebar')).height).toBeGreaterThanOrEqual(44);
      expect(await css(page, '.workspace-titlebar', 'user-select')).toBe('none');
      const nav = await box(page, '#nav-today');
      expect(nav.height).toBeGreaterThanOrEqual(38);
      expect(await css(page, '#nav-assistant', 'margin-top')).toBe('14px');
      expect(await css(page, '#nav-assistant', 'top', '::before')).toBe('-8px');
    });
  });

  it('at 900 px turns the sidebar into a 64 px icon rail with a dot for the badge', async () => {
    await withPage('frame', { width: 900 }, async (page) => {
      expect((await box(page, '.workspace-sidebar')).width).toBe(64);
      for (const hidden of [
        '#nav-today .workspace-nav-label',
        '.workspace-sidebar-intro',
        '.workspace-account-text',
        '.workspace-command-trigger > span',
      ]) {
        expect(await shown(page, hidden), hidden).toBe(false);
      }
      const badge = await box(page, '#badge');
      expect([badge.width, badge.height]).toEqual([8, 8]);
      expect(await css(page, '#badge', 'background-color')).toBe('rgb(15, 118, 110)');
      const nav = await box(page, '#nav-today');
      expect(badge.right).toBeLessThanOrEqual(nav.right);
      expect(badge.y).toBeLessThan(nav.y + nav.height / 2);
      const trigger = await box(page, '.workspace-command-trigger');
      expect(trigger.width).toBe(44);
      expect(trigger.height).toBeGreaterThanOrEqual(38);
    });
  });

  it('on a short window hides the intro, and with a running timer the sync line and account', async () => {
    await withPage('frame', { width: 1200, height: 600 }, async (page) => {
      expect(await shown(page, '.workspace-sidebar-intro')).toBe(false);
      expect(await shown(page, '.workspace-sync-link')).toBe(false);
      expect(await shown(page, '.workspace-account-label')).toBe(false);
      await page.evaluate(() => document.getElementById('focus')?.remove());
      expect(await shown(page, '.workspace-sync-link')).toBe(true);
      expect(await shown(page, '.workspace-sidebar-intro')).toBe(false);
    });
    await withPage('frame', { width: 1200, height: 601 }, async (page) => {
      expect(await shown(page, '.workspace-sidebar-intro')).toBe(true);
      expect(await shown(page, '.workspace-sync-link')).toBe(true);
    });
  });

  it('draws macOS without border or rounding and leaves room for the system buttons', async () => {
    await withPage('frame', { width: 1200, platform: 'macos' }, async (page) => {
      expect(await css(page, '.desktop-workspace', 'border-radius')).toBe('0px');
      expect(await css(page, '.desktop-workspace', 'border-top-width')).toBe('0px');
      expect(await css(page, '.workspace-titlebar', 'padding-left')).toBe('84px');
    });
  });

  it('turns Hide to tray white on red under the pointer, and shows a pressed toggle in accent', async () => {
    await withPage('frame', { width: 1200 }, async (page) => {
      await page.hover('#hide');
      expect(await css(page, '#hide', 'background-color')).toBe('rgb(196, 43, 28)');
      expect(await css(page, '#hide', 'color')).toBe('rgb(255, 255, 255)');
      expect(await css(page, '[aria-pressed="true"]', 'color')).toBe('rgb(15, 118, 110)');
    });
  });

  it('draws the focus footer with its progress bar, time and accent Complete button', async () => {
    await withPage('frame', { width: 1200 }, async (page) => {
      const footer = await box(page, '#focus');
      expect(footer.height).toBeGreaterThanOrEqual(62);
      expect(await css(page, '#focus', 'height', '::before')).toBe('3px');
      expect(parseFloat(await css(page, '#focus', 'width', '::before'))).toBeCloseTo(footer.width * 0.4, 0);
      expect(await css(page, '#focus', 'transition-timing-function', '::before')).toBe('linear');
      expect(await css(page, '.workspace-focus-time', 'font-size')).toBe('26px');
      expect(await css(page, '#complete', 'background-color')).toBe('rgb(94, 234, 212)');
      await page.evaluate(() => document.getElementById('focus')?.classList.add('expired'));
      expect(await css(page, '.workspace-focus-time', 'color')).toBe('rgb(201, 112, 109)');
    });
  });

  it('keeps the today side column beside the list on wide windows and below it at 1099 px', async () => {
    await withPage('frame', { width: 1200 }, async (page) => {
      const main = await box(page, '#today-main');
      const aside = await box(page, '#aside');
      expect(aside.x).toBeGreaterThan(main.right);
      expect(aside.width).toBeGreaterThanOrEqual(260);
      expect(await css(page, '#aside', 'position')).toBe('sticky');
    });
    await withPage('frame', { width: 1099 }, async (page) => {
      const main = await box(page, '#today-main');
      const aside = await box(page, '#aside');
      expect(aside.y).toBeGreaterThanOrEqual(main.bottom);
      expect(await css(page, '#aside', 'position')).toBe('static');
    });
  });

  it("draws the notice line's buttons as the app's text buttons, with room between icon and word", async () => {
    await withPage('frame', { width: 1200 }, async (page) => {
      for (const id of ['#notice-undo', '#notice-close', '#notice-retry']) {
        expect(await css(page, id, 'border-top-width')).toBe('0px');
        expect(await css(page, id, 'background-color')).toBe('rgba(0, 0, 0, 0)');
      }
      const accent = await page.evaluate(() => {
        const probe = document.body.appendChild(document.createElement('span'));
        probe.style.color = 'var(--accent)';
        return getComputedStyle(probe).color;
      });
      expect(await css(page, '#notice-undo', 'color')).toBe(accent);
      expect(await css(page, '#notice-retry', 'color')).toBe(await css(page, '.workspace-error', 'color'));
      const icon = await box(page, '#notice-undo svg');
      const word = await page.$eval('#notice-undo', (button) => {
        const range = document.createRange();
        range.selectNodeContents(button.lastChild!);
        return range.getBoundingClientRect().left;
      });
      expect(word - icon.right).toBeGreaterThanOrEqual(4);
    });
  });

  it('wraps a title without spaces inside its row without widening the list', async () => {
    await withPage('frame', { width: 1200 }, async (page) => {
      const list = await box(page, '#list');
      const title = await box(page, '#long-title');
      expect(title.right).toBeLessThanOrEqual(list.right);
      expect(title.height).toBeGreaterThan(30);
      expect(await page.$eval('#list', (el) => el.scrollWidth <= el.clientWidth)).toBe(true);
    });
  });
});

describe('motion and forced colours', () => {
  it('shortens every transition to practically nothing with reduced motion', async () => {
    await withPage('frame', { width: 1200 }, async (page) => {
      expect(await css(page, '#focus', 'transition-duration', '::before')).toBe('1s');
    });
    await withPage('frame', { width: 1200, reducedMotion: true }, async (page) => {
      expect(parseFloat(await css(page, '#focus', 'transition-duration', '::before'))).toBeLessThan(0.001);
    });
  });

  it('outlines the current page, pressed toggles and pressed segments under forced colours', async () => {
    await withPage('frame', { width: 1200 }, async (page) => {
      await page.emulateMedia({ forcedColors: 'active' });
      expect(await css(page, '#nav-today', 'outline-width')).toBe('2px');
      expect(await css(page, '[aria-pressed="true"]', 'outline-width')).toBe('2px');
      await expect.poll(() => css(page, '.tw-row-more', 'opacity')).toBe('1');
    });
    await withPage('frame', { width: 1200 }, async (page) => {
      await page.emulateMedia({ contrast: 'more' });
      expect(await css(page, '#list', 'border-top-color')).toBe('rgb(38, 38, 38)');
      expect(await css(page, '.workspace-notice', 'border-top-color')).toBe('rgb(38, 38, 38)');
      await expect.poll(() => css(page, '.tw-row-more', 'opacity')).toBe('1');
    });
    await withPage('calendar', { width: 1200 }, async (page) => {
      await page.emulateMedia({ forcedColors: 'active' });
      expect(await css(page, '.tw-segments [aria-pressed="true"]', 'border-top-width')).toBe('1px');
      expect(await css(page, '.tw-date-button[aria-pressed="true"]', 'border-top-width')).toBe('1px');
    });
  });
});

describe('companion and switches', () => {
  it('draws the companion mascot at 110 px, lifted by 5 % of its size', async () => {
    await withPage('companion', { width: 800 }, async (page) => {
      const mascot = await box(page, '#companion-mascot');
      expect([mascot.width, mascot.height]).toEqual([110, 110]);
      expect(await css(page, '#companion-mascot', 'translate')).toBe('0px -5%');
      expect(await css(page, '#companion', 'min-height')).toBe('210px');
      expect(await css(page, '#companion', 'border-radius')).toBe('24px');
    });
    await withPage('companion', { width: 800, platform: 'macos' }, async (page) => {
      expect(await css(page, '#companion', 'border-radius')).toBe('0px');
    });
  });

  it('draws switches as 40 × 22 pills whose 16 px knob moves 18 px when on', async () => {
    await withPage('companion', { width: 800 }, async (page) => {
      const on = await box(page, '#toggle-on');
      expect([on.width, on.height]).toEqual([40, 22]);
      expect(await css(page, '#toggle-on', 'width', '::before')).toBe('16px');
      expect(await css(page, '#toggle-on', 'transform', '::before')).toBe('matrix(1, 0, 0, 1, 18, 0)');
      expect(await css(page, '#toggle-off', 'transform', '::before')).toBe('none');
      expect((await box(page, '#reminder-time')).width).toBeGreaterThanOrEqual(112);
      expect((await box(page, '#accordion')).width).toBeGreaterThan(200);
    });
  });
});

describe('task rows', () => {
  async function countdownAt(width: number) {
    return withPage('rows', { width: 1200 }, async (page) => {
      await page.$eval('#ws', (el, w) => ((el as HTMLElement).style.width = `${w}px`), width);
      const title = await box(page, '#countdown-title');
      const countdown = await box(page, '#countdown');
      return { title, countdown };
    });
  }

  it('puts the countdown on its own line under the title at a 620 px page', async () => {
    const { title, countdown } = await countdownAt(620);
    expect(countdown.y).toBeGreaterThanOrEqual(title.bottom);
    expect(countdown.x).toBeCloseTo(title.x, 0);
  });

  it('keeps the countdown on the row at a 621 px page', async () => {
    const { title, countdown } = await countdownAt(621);
    expect(countdown.y).toBeLessThan(title.bottom);
    expect(countdown.x).toBeGreaterThan(title.right);
  });

  it('pops the check of a completed task, but not with reduced motion', async () => {
    await withPage('rows', { width: 1000 }, async (page) => {
      expect(await css(page, '#done-check', 'animation-name', '::before')).toBe('tw-pop');
      expect(await css(page, '#done-check', 'animation-timing-function', '::before')).toBe(
        'cubic-bezier(0.3, 1.6, 0.5, 1)',
      );
    });
    await withPage('rows', { width: 1000, reducedMotion: true }, async (page) => {
      expect(await css(page, '#done-check', 'animation-name', '::before')).toBe('none');
      expect(await css(page, '#done-check', 'background-color', '::before')).toBe('rgb(15, 118, 110)');
      expect(await css(page, '.tw-task-row', 'transition-duration')).toBe('0s');
    });
  });

  it('shows the row buttons only while the row is hovered or holds focus', async () => {
    await withPage('rows', { width: 1000 }, async (page) => {
      const opacity = () => css(page, '#countdown-row .tw-row-more', 'opacity');
      await page.mouse.move(990, 890);
      await expect.poll(opacity).toBe('0');
      await page.hover('#countdown-title');
      await expect.poll(opacity).toBe('1');
      await page.mouse.move(990, 890);
      await expect.poll(opacity).toBe('0');
      await page.focus('#countdown-main');
      await expect.poll(opacity).toBe('1');
    });
  });

  it('lets goal cards of one grid row end level', async () => {
    await withPage('rows', { width: 1000 }, async (page) => {
      const cards = await page.locator('.tw-goal-card').all();
      const [a, b] = await Promise.all(cards.map((c) => c.boundingBox()));
      expect(a!.y + a!.height).toBe(b!.y + b!.height);
      const actions = await page.locator('.tw-goal-actions').all();
      const [x, y] = await Promise.all(actions.map((c) => c.boundingBox()));
      expect(x!.y + x!.height).toBe(y!.y + y!.height);
      expect(await css(page, '.tw-goal-card:nth-child(2) .tw-countdown strong', 'font-size')).toBe('24px');
      expect(await css(page, '.tw-goal-card:nth-child(1) .tw-countdown strong', 'font-size')).toBe('40px');
    });
  });
});

describe('inspector', () => {
  it('stands in a 360 px column beside the list at 1100 px', async () => {
    await withPage('inspector', { width: 1100 }, async (page) => {
      const inspector = await box(page, '#inspector');
      const ws = await box(page, '#ws');
      expect(inspector.width).toBe(360);
      expect(inspector.x).toBeGreaterThan(ws.right);
      expect(await css(page, '#inspector', 'position')).toBe('sticky');
    });
  });

  it('becomes a drawer under the title bar at 1000 px', async () => {
    await withPage('inspector', { width: 1000, height: 700 }, async (page) => {
      const inspector = await box(page, '#inspector');
      expect(await css(page, '#inspector', 'position')).toBe('fixed');
      expect(await css(page, '#inspector', 'z-index')).toBe('90');
      expect(inspector.y).toBe(44);
      expect(inspector.bottom).toBe(700);
      expect(inspector.right).toBe(1000);
      expect(inspector.width).toBe(380);
      expect(await css(page, '#inspector', 'border-top-width')).toBe('0px');
      expect(await css(page, '#inspector', 'border-left-width')).toBe('1px');
      expect((await box(page, '#ws')).right).toBeGreaterThan(inspector.x);
    });
  });

  it('is narrower than 380 px on narrow drawers and hidden below 760 px', async () => {
    await withPage('inspector', { width: 760 }, async (page) => {
      expect((await box(page, '#inspector')).width).toBe(380);
    });
    await withPage('inspector', { width: 759 }, async (page) => {
      expect(await shown(page, '#inspector')).toBe(false);
    });
  });
});

describe('the editor in the inspector at 1180 px', () => {
  it.each([
    ['light', 'en', null],
    ['dark', 'zh-TW', ['刪除任務', '封存任務', '取消', '儲存變更']],
  ] as const)(
    'lays the fields out one per line and keeps every button whole (%s, %s)',
    async (theme, lang, labels) => {
      await withPage('inspector', { width: 1180, height: 780, theme, scheme: theme, lang }, async (page) => {
        if (labels) {
          await page.evaluate((texts) => {
            ['delete', 'archive', 'cancel', 'save'].forEach((id, i) => {
              document.getElementById(id)!.textContent = texts[i];
            });
          }, labels);
        }
        expect(await css(page, '#form-grid', 'grid-template-columns')).toMatch(/^\S+px$/);
        // The segments keep their inner padding around the last button.
        const group = await box(page, '#type-switch');
        const reminder = await box(page, '#type-reminder');
        expect(group.right - reminder.right).toBeGreaterThanOrEqual(2.5);
        // A whole date and time shows: the field is as wide as the form.
        expect((await box(page, '#start')).width).toBeGreaterThan(280);
        // The stepper's buttons stand on the number's line.
        const down = await box(page, '#step-down');
        const lead = await box(page, '#lead');
        const up = await box(page, '#step-up');
        expect(Math.abs(down.y - lead.y)).toBeLessThan(2);
        expect(Math.abs(up.y - lead.y)).toBeLessThan(2);
        expect(down.right).toBeLessThanOrEqual(lead.x);
        expect(lead.right).toBeLessThanOrEqual(up.x);
        // Footer: delete and archive share a line, cancel and save the next, each label on one line.
        const [remove, archive, cancel, save] = await Promise.all(
          ['#delete', '#archive', '#cancel', '#save'].map((id) => box(page, id)),
        );
        expect(Math.abs(remove.y - archive.y)).toBeLessThan(1);
        expect(Math.abs(cancel.y - save.y)).toBeLessThan(1);
        expect(cancel.y).toBeGreaterThan(remove.bottom - 1);
        const lineHeight = parseFloat(await css(page, '#save', 'line-height'));
        for (const button of ['#delete', '#archive', '#cancel', '#save']) {
          const padding = parseFloat(await css(page, button, 'padding-top')) * 2;
          expect((await box(page, button)).height - padding).toBeLessThan(lineHeight * 1.5);
        }
      });
    },
  );

  it('keeps what scrolling brings into view above the pinned footer', async () => {
    await withPage('inspector', { width: 1180, height: 780 }, async (page) => {
      expect(
        parseFloat(await css(page, '#inspector .tw-editor-form', 'scroll-padding-bottom')),
      ).toBeGreaterThanOrEqual((await box(page, '#footer')).height);
      await page.$eval('#date-picker', (el) => el.scrollIntoView({ block: 'nearest' }));
      const picker = await box(page, '#date-picker');
      const footer = await box(page, '#footer');
      expect(picker.bottom).toBeLessThanOrEqual(footer.y + 0.5);
    });
  });
});

describe('calendar', () => {
  it.each([
    // window width, side column width, date field shown, side column below
    [1200, 19 * 16, true, false],
    [900, 17 * 16, false, false],
    [700, null, false, true],
  ] as const)('at %i px', async (width, side, dateShown, below) => {
    await withPage('calendar', { width }, async (page) => {
      const calendar = await box(page, '#calendar');
      const agenda = await box(page, '#agenda');
      if (side !== null) expect(agenda.width).toBe(side);
      expect(await shown(page, '#date-field')).toBe(dateShown);
      expect(agenda.y >= calendar.bottom).toBe(below);
      expect(await css(page, '#agenda', 'position')).toBe(below ? 'static' : 'sticky');
    });
  });

  it('cuts a long item chip in the month with an ellipsis', async () => {
    await withPage('calendar', { width: 1200 }, async (page) => {
      expect(await css(page, '#long-chip', 'text-overflow')).toBe('ellipsis');
      expect(await css(page, '#long-chip', 'white-space')).toBe('nowrap');
      expect(await page.$eval('#long-chip', (el) => el.scrollWidth > el.clientWidth)).toBe(true);
      expect((await box(page, '#long-chip')).height).toBeLessThan(24);
    });
  });

  it('shows a dot instead of item chips on windows of 480 px', async () => {
    await withPage('calendar', { width: 480 }, async (page) => {
      expect(await shown(page, '#long-chip')).toBe(false);
      expect(await css(page, '#previews', 'display', '::after')).toBe('block');
      expect(parseFloat(await css(page, '#previews', 'width', '::after'))).toBeCloseTo(0.3 * 16, 1);
      expect(await css(page, '.tw-day-task-previews:empty', 'content', '::after')).toBe('none');
    });
  });

  it('places time grid blocks at their minutes', async () => {
    await withPage('calendar', { width: 1200 }, async (page) => {
      const body = await box(page, '#tg-week .tw-tg-body');
      expect(body.height).toBe(24 * 48);
      const block = await box(page, '#wk-30');
      expect(block.y - body.y).toBe(8 * 48);
      expect(block.height).toBe(48 / 2 - 2);
      expect(await css(page, '#wk-30', 'z-index')).toBe('1');
      expect(await css(page, '#tg-week .tw-tg-now', 'z-index')).toBe('2');
      expect(await css(page, '#tg-week .tw-tg-scroll', 'overscroll-behavior-y')).toBe('contain');
    });
  });

  it('shows a 30 minute block in week view as one line without time, in day view with its time beside', async () => {
    await withPage('calendar', { width: 1200 }, async (page) => {
      expect(await shown(page, '#wk-30 span')).toBe(false);
      const weekTitle = await box(page, '#wk-30 strong');
      expect(weekTitle.height).toBeLessThan(20);

      const dayTitle = await box(page, '#day-30 strong');
      const dayTime = await box(page, '#day-30 span');
      expect(dayTime.x).toBeGreaterThanOrEqual(dayTitle.right);
      expect(Math.abs(dayTime.bottom - dayTitle.bottom)).toBeLessThan(4);

      const title45 = await box(page, '#day-45 strong');
      const time45 = await box(page, '#day-45 span');
      expect(time45.y).toBeGreaterThanOrEqual(title45.bottom - 1);
    });
  });

  it.each([
    ['light', 'en'],
    ['dark', 'zh-TW'],
  ] as const)(
    'keeps a short week-view block’s title lines above its time, inside the block (%s, %s)',
    async (theme, lang) => {
      await withPage('calendar', { width: 1180, height: 780, theme, scheme: theme, lang }, async (page) => {
        for (const [id, lines] of [
          ['#wk-45-wrap', 1],
          ['#wk-70-wrap', 2],
        ] as const) {
          const block = await box(page, id);
          const title = await box(page, `${id} strong`);
          const time = await box(page, `${id} span`);
          const lineHeight = parseFloat(await css(page, `${id} strong`, 'line-height'));
          expect(title.height).toBeCloseTo(lineHeight * lines, 0);
          expect(time.y).toBeGreaterThanOrEqual(title.bottom - 0.5);
          expect(time.bottom).toBeLessThanOrEqual(block.bottom + 0.5);
        }
      });
    },
  );

  it('wraps a long week-view block title over at most three lines', async () => {
    await withPage('calendar', { width: 1200 }, async (page) => {
      const lineHeight = parseFloat(await css(page, '#wk-long strong', 'line-height'));
      const title = await box(page, '#wk-long strong');
      expect(title.height).toBeGreaterThan(lineHeight * 1.5);
      expect(title.height).toBeLessThanOrEqual(lineHeight * 3 + 1);
    });
  });

  it('hides every block time and shrinks the hours on a 640 px page', async () => {
    await withPage('calendar', { width: 672 }, async (page) => {
      expect(await shown(page, '#day-45 span')).toBe(false);
      const body = await box(page, '#tg-week .tw-tg-body');
      expect(body.height).toBeCloseTo(24 * 2.6 * 16, 0);
    });
  });
});

describe('editor', () => {
  it('is a dialog up to 40rem wide with two columns on wide windows', async () => {
    await withPage('editor', { width: 1200 }, async (page) => {
      expect((await box(page, '#editor')).width).toBe(640);
      expect(await css(page, '#backdrop', 'z-index')).toBe('100');
      expect(await css(page, '#backdrop', 'backdrop-filter')).toBe('blur(2px)');
      expect(await css(page, '#form-grid', 'grid-template-columns')).toMatch(/^\S+px \S+px$/);
      expect(await css(page, '#editor', 'border-radius')).toBe('24px');
    });
  });

  it('nearly fills a 480 px window with one column and a split footer', async () => {
    await withPage('editor', { width: 480, height: 700 }, async (page) => {
      const editor = await box(page, '#editor');
      expect(editor.width).toBeCloseTo(480 - 2 * 0.45 * 16, 0);
      expect(await css(page, '#editor', 'border-radius')).toBe('16px');
      expect(await css(page, '#form-grid', 'grid-template-columns')).toMatch(/^\S+px$/);
      const cancel = await box(page, '#cancel');
      const save = await box(page, '#save');
      expect(cancel.y).toBe(save.y);
      expect(Math.abs(cancel.width - save.width)).toBeLessThan(1);
      expect((await box(page, '#footer > div')).bottom).toBeLessThanOrEqual(cancel.y);
    });
  });

  it('lays the 31 days and the last day out as five full rows of seven', async () => {
    await withPage('editor', { width: 1200 }, async (page) => {
      const buttons = await page.locator('#date-picker button').all();
      expect(buttons).toHaveLength(32);
      const boxes = await Promise.all(buttons.map((b) => b.boundingBox()));
      const rows = new Set(boxes.map((b) => Math.round(b!.y)));
      expect(rows.size).toBe(5);
      const picker = await box(page, '#date-picker');
      const last = boxes[31]!;
      expect(last.x + last.width).toBeCloseTo(picker.right, 0);
      expect(last.x).toBeCloseTo(boxes[24]!.x, 0);
    });
  });

  it('reflows a checklist row at 720 px: remove button on the first line, quantity and unit below the title', async () => {
    await withPage('editor', { width: 720 }, async (page) => {
      const title = await box(page, '#cl-title');
      const qty = await box(page, '#cl-qty');
      const unit = await box(page, '#cl-unit');
      const remove = await box(page, '#cl-remove');
      expect(remove.x).toBeGreaterThan(title.right);
      expect(remove.y).toBeLessThan(title.bottom);
      expect(qty.y).toBeGreaterThan(title.bottom);
      expect(unit.y).toBeGreaterThan(qty.bottom);
      expect(Math.round(qty.x)).toBe(Math.round(title.x));
    });
    await withPage('editor', { width: 1200 }, async (page) => {
      const title = await box(page, '#cl-title');
      const qty = await box(page, '#cl-qty');
      expect(qty.x).toBeGreaterThan(title.right);
      expect(qty.width).toBeCloseTo(5 * 16, 0);
    });
  });
});

describe('palette and banners', () => {
  it('draws the palette within the window and marks the selected item', async () => {
    await withPage('palette', { width: 1000, height: 700 }, async (page) => {
      const dialog = await box(page, '#palette');
      expect(dialog.width).toBe(38 * 16);
      expect(await css(page, '#selected-item', 'background-color')).toBe('rgb(227, 244, 241)');
      expect(await css(page, '#selected-item', 'outline-style')).toBe('solid');
      expect(await css(page, '#palette', 'background-color', '::backdrop')).toBe('rgba(0, 0, 0, 0.33)');
    });
    await withPage('palette', { width: 400, height: 500 }, async (page) => {
      const dialog = await box(page, '#palette');
      expect(dialog.width).toBe(400 - 32);
      expect(dialog.height).toBeLessThanOrEqual(500 - 16);
    });
  });

  it('keeps the line breaks of a notice and indents a subcategory', async () => {
    await withPage('palette', { width: 1000 }, async (page) => {
      await page.evaluate(() => (document.getElementById('palette') as HTMLDialogElement).close());
      const text = await box(page, '#notice-text');
      const lineHeight = parseFloat(await css(page, '#notice-text', 'line-height')) || 20;
      expect(text.height).toBeGreaterThanOrEqual(lineHeight * 2 - 1);
      expect(await css(page, '#child-row', 'padding-left')).toBe('24px');
      expect(await css(page, '#update', 'background-color')).toBe('rgb(254, 243, 199)');
    });
    await withPage('palette', { width: 1000, theme: 'dark' }, async (page) => {
      expect(await css(page, '#update', 'color')).toBe('rgb(253, 230, 138)');
    });
  });
});

describe('other pages', () => {
  it.each([
    [1200, false],
    [961, false],
    [960, true],
    [900, true],
  ])('at %i px the friends side pane is below the list: %s', async (width, below) => {
    await withPage('pages', { width }, async (page) => {
      const list = await box(page, '#friend-list');
      const pane = await box(page, '#side-pane');
      expect(pane.y >= list.bottom).toBe(below);
    });
  });

  it.each([
    [1200, '30px'],
    [900, '23.4px'],
    [700, '21px'],
  ])('at %i px a parcel code is %s', async (width, size) => {
    await withPage('pages', { width }, async (page) => {
      expect(await css(page, '#parcel-code strong', 'font-size')).toBe(size);
    });
  });

  it('breaks a long link inside a user bubble that ends on the right', async () => {
    await withPage('pages', { width: 1000 }, async (page) => {
      const bubble = await box(page, '#user-bubble');
      const conversation = await box(page, '.cloud-conversation');
      expect(await page.$eval('#user-bubble', (el) => el.scrollWidth <= el.clientWidth)).toBe(true);
      expect(conversation.right - bubble.right).toBeCloseTo(20, 0);
      expect(await css(page, '#user-bubble', 'border-bottom-right-radius')).toBe('6px');
      expect(await css(page, '#user-bubble', 'border-bottom-left-radius')).toBe('16px');
      expect(await css(page, '#assistant-bubble', 'border-bottom-left-radius')).toBe('6px');
      expect((await box(page, '#assistant-bubble')).x).toBeLessThan(conversation.x + 80);
    });
  });

  it('moves a month bar under its name and count in a 320 px year review', async () => {
    await withPage('pages', { width: 1000 }, async (page) => {
      const bar = await box(page, '#bars li:first-child .yr-bar-track');
      const label = await box(page, '#bars li:first-child > span:first-child');
      expect(Math.abs(bar.y + bar.height / 2 - (label.y + label.height / 2))).toBeLessThan(4);
      await page.$eval('#year-review', (el) => ((el as HTMLElement).style.width = '320px'));
      const bar2 = await box(page, '#bars li:first-child .yr-bar-track');
      const label2 = await box(page, '#bars li:first-child > span:first-child');
      const count2 = await box(page, '#bars li:first-child > span:last-child');
      expect(bar2.y).toBeGreaterThanOrEqual(label2.bottom);
      expect(Math.abs(count2.y - label2.y)).toBeLessThan(2);
    });
  });

  it('marks a selected period row with the accent and a selected symptom chip in pink', async () => {
    await withPage('pages', { width: 1000 }, async (page) => {
      expect(await css(page, '#history-selected', 'border-top-color')).toBe('rgb(15, 118, 110)');
      expect(await css(page, '#chip-selected', 'color')).toBe('rgb(190, 24, 93)');
      expect(await css(page, '#chip-selected', 'background-color')).toBe('rgb(252, 231, 243)');
    });
    await withPage('pages', { width: 1000, theme: 'dark' }, async (page) => {
      expect(await css(page, '#chip-selected', 'color')).toBe('rgb(249, 168, 212)');
    });
  });
});

describe('screenshots', () => {
  const pages: [string, number, number][] = [
    ['frame', 1200, 800],
    ['companion', 800, 300],
    ['frame', 900, 700],
    ['rows', 1000, 900],
    ['calendar', 1200, 1400],
    ['inspector', 1000, 800],
    ['editor', 1200, 1300],
    ['editor', 480, 900],
    ['palette', 1000, 700],
    ['pages', 1200, 2000],
  ];
  it.each(
    pages.flatMap(([name, width, height]) =>
      (['light', 'dark'] as const).map((theme) => [name, width, height, theme] as const),
    ),
  )('saves %s at %i × %i in the %s theme', async (name, width, height, theme) => {
    await withPage(name, { width, height, theme }, async (page) => {
      await page.evaluate(() => document.fonts.ready);
      await page.waitForFunction(() => [...document.images].every((img) => img.complete));
      const file = join(screenshots, `${name}-${width}-${theme}.png`);
      const shot = await page.screenshot({ path: file, fullPage: true, animations: 'disabled' });
      expect(shot.length).toBeGreaterThan(1000);
    });
  });
});

describe('cards of the account and tools pages', () => {
  it.each(['light', 'dark'] as const)(
    'draws the period card’s cycle bar across its row in the %s theme',
    async (theme) => {
      await withPage('cards', { width: 1180, theme, scheme: theme }, async (page) => {
        const row = await box(page, '#period .period-phase-inline');
        const track = await box(page, '#phase-track');
        const fill = await box(page, '#phase-fill');
        expect(track.width).toBeGreaterThanOrEqual(128);
        expect(track.right).toBeLessThanOrEqual(row.right + 0.5);
        expect(fill.width).toBeCloseTo(track.width, 0);
        await page.screenshot({ path: join(screenshots, `period-card-${theme}.png`) });
      });
    },
  );

  it.each(['light', 'dark'] as const)(
    'styles the storage, report, persona and tools cards (%s)',
    async (theme) => {
      await withPage('cards', { width: 1280, height: 900, theme, scheme: theme }, async (page) => {
        // The storage card's texts are the size of the cards around it, and its bar shows.
        for (const id of ['#storage-usage', '#storage-note'])
          expect(await css(page, id, 'font-size')).toBe('13.5px');
        expect((await box(page, '#storage-bar > div')).width).toBeGreaterThan(0);
        expect((await box(page, '#storage-bar')).height).toBeGreaterThan(3);
        // A report's category and status are pills on a tint, beside the thread button.
        for (const id of ['#report-category', '#report-status']) {
          expect(await css(page, id, 'background-color')).not.toBe('rgba(0, 0, 0, 0)');
          expect(parseFloat(await css(page, id, 'border-radius'))).toBeGreaterThan(8);
        }
        expect(await css(page, '#report', 'border-top-style')).toBe('solid');
        // A report's follow-ups read like its text: no bullets, the same size, in line with it.
        expect(await css(page, '#followup', 'font-size')).toBe(await css(page, '#report > p', 'font-size'));
        expect(await css(page, '#followup', 'list-style-type')).toBe('none');
        expect((await box(page, '#followup')).x).toBeCloseTo((await box(page, '#report > p')).x, 0);
        // The persona's radio and slider take the accent, not the engine's blue.
        const accent = await page.evaluate(() => {
          const probe = document.createElement('span');
          probe.style.color = 'var(--accent)';
          document.body.append(probe);
          const value = getComputedStyle(probe).color;
          probe.remove();
          return value;
        });
        expect(await css(page, '#persona-radio', 'accent-color')).toBe(accent);
        expect(await css(page, '#persona-range', 'accent-color')).toBe(accent);
        // The tools form's controls stand a little below the tabs, on one line, one height, one bottom edge.
        expect(
          (await box(page, '#tools-tab')).y - (await box(page, '#tools-tabs')).bottom,
        ).toBeGreaterThanOrEqual(12);
        const controls = await Promise.all(
          ['#tool-title', '#tool-date', '#tool-mode', '#tool-add'].map((id) => box(page, id)),
        );
        for (const control of controls) {
          expect(control.height).toBeCloseTo(40, 0);
          expect(control.bottom).toBeCloseTo(controls[0].bottom, 0);
        }
        const lunar = await box(page, '#tool-lunar');
        expect(lunar.y).toBeGreaterThan(controls[0].y);
        expect(lunar.bottom).toBeLessThanOrEqual(controls[0].bottom + 0.5);
        await page.screenshot({ path: join(screenshots, `cards-${theme}.png`), fullPage: true });
      });
    },
  );

  it('wraps the sidebar’s sync line instead of cutting the time of the last sync', async () => {
    await withPage('cards', { width: 1180, height: 780, lang: 'zh-CN' }, async (page) => {
      const size = await page.$eval('#sync-text', (el) => ({
        scrollWidth: el.scrollWidth,
        clientWidth: el.clientWidth,
        scrollHeight: el.scrollHeight,
        clientHeight: el.clientHeight,
      }));
      expect(size.scrollWidth).toBeLessThanOrEqual(size.clientWidth);
      expect(size.scrollHeight).toBeLessThanOrEqual(size.clientHeight);
      const lineHeight = parseFloat(await css(page, '#sync-text', 'line-height'));
      expect((await box(page, '#sync-text')).height).toBeLessThanOrEqual(lineHeight * 2 + 1);
    });
  });
});
