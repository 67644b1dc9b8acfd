import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { openBrowser, type Session } from './harness';
import { MainPage } from './pages/mainPage';
import { WidgetPage } from './pages/widgetPage';

describe('interface in Chromium', () => {
  let session: Session;
  beforeAll(async () => {
    session = await openBrowser();
  });
  afterAll(async () => {
    await session.close();
  });

  it('renders the main page and the widget page', async () => {
    const page = await session.context.newPage();
    const main = await new MainPage(page, inject('baseUrl')).open();
    await main.root().waitFor();
    await expect(main.root().isVisible()).resolves.toBe(true);
    const widget = await new WidgetPage(page, inject('baseUrl')).open();
    await expect(widget.root().count()).resolves.toBe(1);
  });
});
