import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { buildWorkspace } from '../testing/workspaceBuilders';
import { openBrowser, type Session } from './harness';
import { MoodsPage } from './pages/moodsPage';

// The mood page in Chromium inside the whole program, served by the end-to-end
// set-up from the project's build. The
// clock is fixed at 2026-03-18 10:00 local time. Screenshots of the page in
// light and dark theme, English and Traditional Chinese go to
// $QUILLORA_SCREENSHOTS (default: a temporary folder).

const NOW = new Date(2026, 2, 18, 10, 0);
// The built interface, served once for every end-to-end file by the global set-up.
const base = inject('baseUrl');

let session: Session;
const shots = process.env.QUILLORA_SCREENSHOTS ?? join(tmpdir(), 'quillora-moods-screenshots');

beforeAll(async () => {
  session = await openBrowser();
  mkdirSync(shots, { recursive: true });
}, 180_000);

afterAll(async () => {
  await session?.close();
});

const at = (day: string) => `${day}T01:00:00.000Z`;

function sampleWorkspace(locale: string, theme: 'light' | 'dark') {
  const document = buildWorkspace({
    locale,
    settings: { theme },
    tasks: [
      {
        id: 'run',
        title: locale.startsWith('zh') ? '晨跑' : 'Morning run',
        category: '健康',
        recurrenceFrequency: 'daily',
        recurrenceStartDate: '2026-03-01',
        startTime: '2026-03-01T07:00',
        completedDates: [
          '2026-03-02',
          '2026-03-03',
          '2026-03-04',
          '2026-03-05',
          '2026-03-09',
          '2026-03-16',
          '2026-03-17',
        ],
      },
      { id: 'report', title: 'Report', category: '工作', isCompleted: true, completedDates: ['2026-02-12'] },
      { id: 'open', title: 'Open' },
    ],
  });
  document.accounts.guest.moodEntries = [
    ['2026-03-02', 'happy', 'Sunny walk'],
    ['2026-03-05', 'sleepy', ''],
    ['2026-03-09', 'happy', 'Lunch with a friend'],
    ['2026-03-12', 'concerned', 'Deadline'],
    ['2026-03-17', 'excited', 'Concert tickets!'],
  ].map(([day, mood, note]) => ({ id: `m-${day}`, day, mood, note, createdAt: at(day) }));
  document.accounts.guest.diaryJournal = {
    entries: { '2026-03-17': { dateKey: '2026-03-17', text: 'A good day.', updatedAt: at('2026-03-17') } },
  };
  return document;
}

async function openMoods(locale: string, theme: 'light' | 'dark' = 'light'): Promise<MoodsPage> {
  const context = await session.browser.newContext({
    locale,
    colorScheme: theme,
    viewport: { width: 1280, height: 1000 },
  });
  const page = await context.newPage();
  await page.clock.setFixedTime(NOW);
  const moods = new MoodsPage(page, base);
  return moods.openWith(
    sampleWorkspace(locale, theme),
    locale.startsWith('zh') ? '心情與回顧' : 'Mood and review',
  );
}

describe('mood page in Chromium', () => {
  it('records a mood, keeps it across a reload, and moves the heat map with the keyboard', async () => {
    const moods = await openMoods('en-US');
    await moods.mood('Calm').click();
    await moods.page.waitForFunction(
      (key) => (window.localStorage.getItem(key) ?? '').includes('"mood":"idle"'),
      'quillora-desktop-workspace-v2',
    );
    const stored = await moods.storedDocument();
    expect(stored.accounts.guest.moodEntries.find((entry) => entry.day === '2026-03-18')?.mood).toBe('idle');
    expect(await moods.recentMoods().first().textContent()).toContain('Calm');

    await moods.selectedHeatDay().focus();
    expect(await moods.selectedHeatDay().getAttribute('aria-label')).toBe(
      'Wednesday, March 18, 2026: 0 tasks completed',
    );
    await moods.page.keyboard.press('ArrowLeft');
    expect(await moods.selectedHeatDay().getAttribute('aria-label')).toBe(
      'Tuesday, March 17, 2026: 1 task completed',
    );
    await moods.page.keyboard.press('End');
    expect(await moods.selectedHeatDay().textContent()).toBe('31');
    expect(await moods.page.evaluate(() => document.activeElement?.getAttribute('aria-pressed'))).toBe(
      'true',
    );

    await moods.page.reload();
    await moods.root().waitFor();
    await moods.goTo('Mood and review');
    expect(await moods.mood('Calm').getAttribute('aria-pressed')).toBe('true');
    await moods.page.context().close();
  });

  it('turns the month arrows round on a right-to-left page, with the buttons that carry them', async () => {
    const arrows = async (moods: MoodsPage) =>
      moods.page.evaluate(() => {
        const button = (name: string) => document.querySelector(`button[aria-label="${name}"]`)!;
        const box = (name: string) => button(name).getBoundingClientRect();
        const mirrored = (name: string) =>
          getComputedStyle(button(name).querySelector('svg')!).transform === 'matrix(-1, 0, 0, 1, 0, 0)';
        return {
          dir: document.documentElement.dir,
          previousFirst: box('Previous month').left < box('Next month').left,
          mirrored: [mirrored('Previous month'), mirrored('Next month')],
        };
      });
    const english = await openMoods('en-US');
    expect(await arrows(english)).toEqual({ dir: 'ltr', previousFirst: true, mirrored: [false, false] });
    await english.page.context().close();
    // Previous sits on the right here, so its arrow must point right (the left chevron mirrored).
    const arabic = await openMoods('ar');
    expect(await arrows(arabic)).toEqual({ dir: 'rtl', previousFirst: false, mirrored: [true, true] });
    await arabic.page.evaluate(() => document.fonts.ready);
    await arabic.page.screenshot({ path: join(shots, 'moods-ar-light.png') });
    await arabic.page.context().close();
  });

  it.each([
    ['en-US', 'light'],
    ['en-US', 'dark'],
    ['zh-TW', 'light'],
    ['zh-TW', 'dark'],
  ] as const)('shows the page in %s, %s theme (screenshot)', async (locale, theme) => {
    const moods = await openMoods(locale, theme);
    await moods.page.evaluate(() => document.fonts.ready);
    await moods.page.screenshot({ path: join(shots, `moods-${locale}-${theme}.png`) });
    // The page area scrolls by itself: bring the recent list and the year review into view in turn.
    await moods.recentMoods().first().scrollIntoViewIfNeeded();
    await moods.page.screenshot({ path: join(shots, `recent-${locale}-${theme}.png`) });
    await moods.page.locator('.yr-calendar').scrollIntoViewIfNeeded();
    await moods.page.screenshot({ path: join(shots, `review-${locale}-${theme}.png`) });
    await moods.tab(locale.startsWith('zh') ? '日記' : 'Diary').click();
    await moods.page.locator('.diary-panel').waitFor();
    await moods.page.screenshot({ path: join(shots, `diary-${locale}-${theme}.png`) });
    await moods.page.context().close();
  });
});
