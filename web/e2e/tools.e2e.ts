import { createServer, type Server } from 'node:http';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildWorkspace } from '../testing/workspaceBuilders';
import { openBrowser, type Session } from './harness';
import { ToolsPage } from './pages/toolsPage';

// The tools page in Chromium inside the whole program, built with the
// project's build tool into a folder of this suite's own and served over
// loopback. The clock is fixed at 2026-03-18 10:00 local time. Screenshots of
// the page in light and dark theme, English and Traditional Chinese go to
// $QUILLORA_SCREENSHOTS (default: a temporary folder).

const webRoot = resolve(import.meta.dirname, '..');
const NOW = new Date(2026, 2, 18, 10, 0);
const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.json': 'application/json',
};

let work: string;
let server: Server;
let base: string;
let session: Session;
const shots = process.env.QUILLORA_SCREENSHOTS ?? join(tmpdir(), 'quillora-tools-screenshots');

beforeAll(async () => {
  work = mkdtempSync(join(tmpdir(), 'quillora-tools-e2e-'));
  await build({
    configFile: join(webRoot, 'vite.config.ts'),
    logLevel: 'silent',
    root: webRoot,
    build: { outDir: join(work, 'dist'), emptyOutDir: true },
  });
  const dist = join(work, 'dist');
  server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = normalize(join(dist, path));
    if (!file.startsWith(dist + sep) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const address = server.address();
  base = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}/`;
  session = await openBrowser();
  mkdirSync(shots, { recursive: true });
}, 180_000);

afterAll(async () => {
  await session?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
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
