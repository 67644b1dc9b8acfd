import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { shiftDayKey, toDayKey } from '../model/dayKey';
import type { Task } from '../model/task';
import { buildWorkspace } from '../testing/workspaceBuilders';
import { openBrowser, type Session } from './harness';
import { readingLines, readings } from './pages/reading';
import { TasksPage } from './pages/tasksPage';

describe('task pages in Chromium', () => {
  let session: Session;
  beforeAll(async () => {
    session = await openBrowser();
  });
  afterAll(async () => {
    await session.close();
  });

  const today = () => toDayKey(new Date());

  async function openTasks(
    tasks: Array<Partial<Task>> = [],
    locale = 'en-US',
    viewport = { width: 1280, height: 860 },
  ): Promise<TasksPage> {
    const context = await session.browser.newContext({ locale, viewport });
    const page = new TasksPage(await context.newPage(), inject('baseUrl'));
    await page.openWith(buildWorkspace({ tasks, locale }));
    return page;
  }

  it('adds a task that shows on today and in the calendar, and is stored', async () => {
    const tasks = await openTasks();
    await tasks.addTask('Buy milk', today());
    expect(await tasks.rowTitles()).toEqual(['Buy milk']);
    await tasks.goTo('Calendar');
    await tasks.calendarChip('Buy milk').waitFor();
    await tasks.button('Week').click();
    await tasks.calendarChip('Buy milk').waitFor();
    await tasks.page.waitForFunction(
      (key) => (window.localStorage.getItem(key) ?? '').includes('Buy milk'),
      'quillora-desktop-workspace-v2',
    );
    const stored = await tasks.storedDocument();
    const titles = stored.accounts[stored.owner].tasks.map((task) => task.title);
    expect(titles).toEqual(['Buy milk']);
    await tasks.page.context().close();
  });

  it("reorders today's tasks, keeps the order across a reload, and restores the automatic order", async () => {
    const day = today();
    const tasks = await openTasks(
      ['First', 'Second', 'Third'].map((title, i) => ({
        id: `t${i}`,
        title,
        scheduledStart: day,
        priority: 3 - i,
      })),
    );
    expect(await tasks.rowTitles()).toEqual(['First', 'Second', 'Third']);
    await tasks.button('Reorder').click();
    await tasks.button('Move up: Third').click();
    await tasks.page.waitForFunction(
      () =>
        [...document.querySelectorAll('.tw-task-row .tw-complete')]
          .map((b) => b.getAttribute('aria-label'))
          .join() === 'Complete: First,Complete: Third,Complete: Second',
    );
    await tasks.page.reload();
    await tasks.workspace().waitFor();
    expect(await tasks.rowTitles()).toEqual(['First', 'Third', 'Second']);
    await tasks.button('Reorder').click();
    await tasks.button('Restore automatic order').click();
    await tasks.page.waitForFunction(
      () =>
        document.querySelectorAll('.tw-task-row .tw-complete')[1]?.getAttribute('aria-label') ===
        'Complete: Second',
    );
    expect(await tasks.rowTitles()).toEqual(['First', 'Second', 'Third']);
    await tasks.page.context().close();
  });

  // The side panels stick to the top of the page and scroll inside: each must end inside the window
  // wherever it starts, below the heading and toolbars, under a notice, or once the page scrolled.
  it.each([
    { width: 1280, height: 860 },
    { width: 1180, height: 780 },
  ])('keeps the calendar’s day agenda and task details inside a $width×$height window', async (viewport) => {
    const day = today();
    const busy = Array.from({ length: 14 }, (_, i) => ({
      id: `m${i}`,
      title: `Meeting ${i}`,
      scheduledStart: day,
    }));
    const tasks = await openTasks(
      [...busy, { id: 'old', title: 'Old', scheduledStart: shiftDayKey(day, 1) }],
      'en-US',
      viewport,
    );
    const page = tasks.page;
    const bottomOf = (selector: string) =>
      page.locator(selector).evaluate((element) => element.getBoundingClientRect().bottom);
    // A panel takes its height in the frame after it moved: the check waits for that frame.
    const insideWindow = (selector: string) =>
      expect.poll(() => bottomOf(selector)).toBeLessThanOrEqual(viewport.height);
    await tasks.goTo('Calendar');
    await tasks.calendarChip('Meeting 0').waitFor();
    await insideWindow('.tw-agenda');
    // The agenda's last button is reached by scrolling the agenda alone.
    await page.locator('.tw-agenda').evaluate((agenda) => agenda.scrollTo(0, agenda.scrollHeight));
    await insideWindow('.tw-agenda-add');
    // A notice over the page pushes the task details down.
    await tasks.calendarChip('Old').click();
    await tasks.button('Delete task').click();
    await page.getByText('Deleted. You can undo.').waitFor();
    await tasks.calendarChip('Meeting 0').click();
    const save = page.locator('.tw-inspector').getByRole('button', { name: 'Save task', exact: true });
    await save.waitFor();
    await insideWindow('.tw-inspector .tw-editor-footer');
    // Scrolled up to their sticky place, the panels still end inside the window.
    await page.locator('.workspace-main').evaluate((main) => main.scrollTo(0, main.scrollHeight));
    await page.waitForFunction(() => document.querySelector('.workspace-main')!.scrollTop > 0);
    await insideWindow('.tw-inspector .tw-editor-footer');
    await page.context().close();
  });

  it('bulk delete offers only one-off tasks: repeating and shared ones stay', async () => {
    const day = today();
    const tasks = await openTasks([
      { id: 'one', title: 'One-off', scheduledStart: day },
      { id: 'shared', title: 'Shared', scheduledStart: day, assignmentId: 'assign-1' },
      {
        id: 'daily',
        title: 'Daily',
        recurrenceFrequency: 'daily',
        recurrenceStartDate: shiftDayKey(day, -3),
      },
    ]);
    await tasks.button('Select tasks').click();
    expect(await tasks.page.getByRole('checkbox', { name: /^Select tasks: / }).count()).toBe(1);
    await tasks.button('Select all').click();
    await tasks.page.getByText('1 / 1').waitFor();
    await tasks.button('Delete selected').click();
    await tasks.page.waitForFunction(() => !document.body.textContent?.includes('One-off'));
    expect((await tasks.rowTitles()).sort()).toEqual(['Daily', 'Shared']);
    await tasks.page.context().close();
  });

  it('runs the palette: filters by words, opens a task, goes to a page', async () => {
    const tasks = await openTasks([{ id: 'milk', title: 'Milk', note: 'buy soon', scheduledStart: today() }]);
    let palette = await tasks.openPalette();
    await tasks.page.keyboard.type('buy  MILK');
    expect(await palette.getByRole('option').count()).toBe(1);
    await tasks.page.keyboard.press('Enter');
    await tasks.editor().waitFor();
    expect(await tasks.editor().getByRole('textbox').first().inputValue()).toBe('Milk');
    await tasks.editor().getByRole('button', { name: 'Close' }).click();

    palette = await tasks.openPalette();
    await tasks.page.keyboard.type('history');
    await tasks.page.keyboard.press('Enter');
    await tasks.heading().filter({ hasText: 'History' }).waitFor();

    palette = await tasks.openPalette();
    await tasks.page.keyboard.press('Escape');
    await palette.waitFor({ state: 'hidden' });
    expect(await tasks.heading().textContent()).toBe('History');
    await tasks.page.context().close();
  });

  it('ignores an open-task request for an unknown id', async () => {
    const tasks = await openTasks([{ id: 'known', title: 'Known', scheduledStart: today() }]);
    await tasks.page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('quillora:open-task', { detail: { id: 'unknown' } })),
    );
    expect(await tasks.editor().count()).toBe(0);
    await tasks.page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('quillora:open-task', { detail: { id: 'known' } })),
    );
    await tasks.editor().waitFor();
    await tasks.page.context().close();
  });
  // The import picker is at the foot of the long settings page and its result on the notice line at
  // the head: the result must come into view, and in a right-to-left language the dialog's list
  // must keep its bullets inside the list on the right.
  it.each(['en-US', 'ar'])('imports from the foot of the settings page in %s', async (locale) => {
    const tasks = await openTasks([{ id: 'keep', title: 'Existing', scheduledStart: today() }], locale, {
      width: 1280,
      height: 800,
    });
    const page = tasks.page;
    await tasks.pressShortcut('8');
    const picker = page.locator('input[type=file][accept=".json,.csv,.ics"]');
    await picker.waitFor({ state: 'attached' });
    await page.locator('.workspace-main').evaluate((main) => main.scrollTo(0, main.scrollHeight));
    await page.waitForFunction(() => document.querySelector('.workspace-main')!.scrollTop > 0);
    await picker.setInputFiles({
      name: 'backup.json',
      mimeType: 'application/json',
      buffer: Buffer.from('{"format":'),
    });
    const notice = page.locator('[role=status] > .workspace-notice');
    await notice.waitFor();
    await expect
      .poll(() =>
        notice.evaluate((line) => {
          const shown = line.getBoundingClientRect();
          const area = document.querySelector('.workspace-main')!.getBoundingClientRect();
          return shown.top >= area.top && shown.bottom <= area.bottom;
        }),
      )
      .toBe(true);
    // The English sentence reads left to right in either language: its full stop ends it on the right.
    const order = await notice.locator('span').evaluate((span) => {
      const text = span.firstChild!;
      const at = (offset: number) => {
        const range = document.createRange();
        range.setStart(text, offset);
        range.setEnd(text, offset + 1);
        return range.getBoundingClientRect().left;
      };
      return { first: at(0), stop: at(text.textContent!.length - 1) };
    });
    expect(order.stop).toBeGreaterThan(order.first);
    const calendar = [
      'BEGIN:VCALENDAR',
      'VERSION:2.0',
      'BEGIN:VEVENT',
      'UID:a@x',
      'DTSTART;VALUE=DATE:20250110',
      'SUMMARY:Dentist',
      'END:VEVENT',
      'END:VCALENDAR',
      '',
    ].join('\r\n');
    await picker.setInputFiles({
      name: 'work.ics',
      mimeType: 'text/calendar',
      buffer: Buffer.from(calendar),
    });
    const list = page.getByRole('dialog').locator('ul');
    await list.waitFor();
    const sides = await list.evaluate((ul) => {
      const style = getComputedStyle(ul);
      return { left: parseFloat(style.paddingLeft), right: parseFloat(style.paddingRight) };
    });
    const markerSide = locale === 'ar' ? sides.right : sides.left;
    expect(markerSide).toBeGreaterThan(10);
    await page.context().close();
  });

  // An English title or count on an Arabic page keeps its own order (number first, full stop last) and
  // stands on the reading side; date and time fields keep their parts left to right ("12:30 PM").
  it('keeps English titles and counts, and date and time fields, in their own order on an Arabic page', async () => {
    const title = 'Buy milk (2 packs).';
    const tasks = await openTasks(
      [{ id: 'milk', title, scheduledStart: `${today()}T12:30`, scheduledEnd: `${today()}T13:00` }],
      'ar',
    );
    const page = tasks.page;
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    // Where the first and last letters of an element's text are drawn, and where the element ends.
    const reading = (element: Element) => {
      const text = document.createTreeWalker(element, NodeFilter.SHOW_TEXT).nextNode()!;
      const at = (offset: number) => {
        const range = document.createRange();
        range.setStart(text, offset);
        range.setEnd(text, offset + 1);
        return range.getBoundingClientRect();
      };
      const last = at(text.textContent!.length - 1);
      return {
        text: text.textContent,
        lastAfterFirst: last.left > at(0).left,
        gapAtRight: Math.round(element.getBoundingClientRect().right - last.right),
      };
    };
    const row = await page.locator('.tw-task-title', { hasText: title }).evaluate(reading);
    expect(row).toMatchObject({ text: title, lastAfterFirst: true });
    expect(row.gapAtRight).toBeLessThan(4);
    const count = await page.locator('.workspace-sidebar-intro bdi').evaluate(reading);
    expect(count).toMatchObject({ text: '1 left', lastAfterFirst: true });
    await page.locator('.tw-task-main', { hasText: title }).click();
    const editor = tasks.editor();
    expect(await editor.getByRole('heading', { level: 2 }).evaluate(reading)).toMatchObject({
      text: title,
      lastAfterFirst: true,
    });
    const fields = await editor
      .locator('input[type="date"], input[type="time"], input[type="datetime-local"]')
      .evaluateAll((inputs) => inputs.map((input) => getComputedStyle(input).direction));
    expect(fields.length).toBeGreaterThan(0);
    expect(new Set(fields)).toEqual(new Set(['ltr']));
    await page.context().close();
  });

  // English texts shown where no Arabic text exists keep their own order: a sentence its full stop at
  // its end, on the right, and the expense totals their English label at their left end.
  it('keeps English sentences and totals in their own order on Arabic habits and expenses pages', async () => {
    const tasks = await openTasks([], 'ar');
    const page = tasks.page;
    await tasks.goTo('Expenses');
    const totals = await page.getByTestId('expense-totals').evaluate((line) => {
      const range = document.createRange();
      range.setStart(line.firstChild!, 0);
      range.setEnd(line.firstChild!, 'Out'.length);
      return {
        text: line.textContent,
        outAtLeft: range.getBoundingClientRect().left - line.getBoundingClientRect().left,
      };
    });
    expect(totals.text).toMatch(/^Out .* · In /);
    expect(totals.outAtLeft).toBeLessThan(2);
    await tasks.goTo('Goals');
    await page.getByRole('tab', { name: 'Habits & Wishlist' }).click();
    const empty = page.getByText(/^No habits yet/);
    const [stopLast] = await readings(empty);
    expect(stopLast.lastAfterFirst).toBe(true);
    await page.context().close();
  });

  // A goal's English title, outcome and next step keep their full stop at their end on an Arabic page.
  it('keeps English goal titles and steps in their own order on the Arabic goals page', async () => {
    const tasks = await openTasks(
      [
        {
          id: 'race',
          title: 'Run a 10K race (by June).',
          structure: {
            kind: 'goal',
            goal: { target: 'Finish under an hour.' },
            items: [{ id: 's1', title: 'Run 5 km twice a week.', isCompleted: false, source: 'input' }],
          },
        },
      ],
      'ar',
    );
    const page = tasks.page;
    await tasks.goTo('Goals');
    const card = page.locator('.tw-goal-card');
    await card.waitFor();
    const stopLast: string[] = [];
    // The last piece of text: the step's title comes after its small label.
    for (const selector of ['.tw-goal-open h2', '.tw-goal-open p', '.tw-next-step > span:last-child'])
      stopLast.push(...readingLines(await readings(card.locator(selector).first(), 'last')));
    expect(stopLast).toEqual([
      'Run a 10K race (by June).: true',
      'Finish under an hour.: true',
      'Run 5 km twice a week.: true',
    ]);
    await page.context().close();
  });

  // A figure of a number, a slash, a target and an English unit reads as it does in English on an
  // Arabic page ("2 / 5 km", not "km 5 / 2"), alone or set into an Arabic sentence; so do the habit
  // counts beside an English word.
  it('keeps progress figures with their unit in their own order on the Arabic goals page', async () => {
    const tasks = await openTasks(
      [
        {
          id: 'walk',
          title: 'Walk',
          structure: {
            kind: 'goal',
            goal: {
              target: 'Walk more',
              targetValue: 5,
              currentValue: 2,
              unit: 'km',
              progressHistory: [
                {
                  id: 'h1',
                  recordedAt: `${today()}T09:00:00.000Z`,
                  before: { value: 0, targetValue: 5, unit: 'km' },
                  after: { value: 2, targetValue: 5, unit: 'km' },
                },
              ],
            },
          },
        },
        { id: 'water', title: 'Water', dailyTargetCount: 1 },
      ],
      'ar',
    );
    const page = tasks.page;
    await tasks.goTo('Goals');
    const card = page.locator('.tw-goal-card');
    await card.waitFor();
    // Whether the figure's last letter is drawn right of its first, wherever it stands in its line.
    const figureReads = (selector: string, figure: string) =>
      card
        .locator(selector)
        .first()
        .evaluate((element, wanted) => {
          const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const start = node.textContent!.indexOf(wanted);
            if (start < 0) continue;
            const at = (offset: number) => {
              const range = document.createRange();
              range.setStart(node, offset);
              range.setEnd(node, offset + 1);
              return range.getBoundingClientRect().left;
            };
            return at(start + wanted.length - 1) > at(start);
          }
          return null;
        }, figure);
    await card.locator('summary').first().click();
    expect({
      caption: await figureReads('.tw-progress-caption', '2 / 5 km'),
      lastRecord: await figureReads('.tw-goal-last', '2 km'),
      history: await figureReads('ol', '0 / 5 km'),
    }).toEqual({ caption: true, lastRecord: true, history: true });

    await page.getByRole('tab', { name: 'Habits & Wishlist' }).click();
    // The whole line, which React writes as several text pieces: its very last letter right of its first.
    const lineReads = (element: Element) => {
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      const nodes: Node[] = [];
      for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);
      const left = (node: Node, offset: number) => {
        const range = document.createRange();
        range.setStart(node, offset);
        range.setEnd(node, offset + 1);
        return range.getBoundingClientRect().left;
      };
      const last = nodes[nodes.length - 1];
      return `${element.textContent}: ${left(last, last.textContent!.length - 1) > left(nodes[0], 0)}`;
    };
    expect([
      await page.getByRole('tab', { name: /^Habits \(/ }).evaluate(lineReads),
      await page.locator('.habit-card > span').first().evaluate(lineReads),
    ]).toEqual(['Habits (0/1): true', '0/1 · 0d streak: true']);
    await page.context().close();
  });
});
