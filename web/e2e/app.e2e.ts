import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { openBrowser, type Session } from './harness';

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
    await page.goto(inject('baseUrl') + 'index.html');
    await expect(page.getByTestId('app-root').isVisible()).resolves.toBe(true);
    await page.goto(inject('baseUrl') + 'widget.html');
    await expect(page.getByTestId('widget-root').count()).resolves.toBe(1);
  });
});
