import type { Locator, Page } from 'playwright-core';
import { BROWSER_WORKSPACE_KEY } from '../../model/localAttachments';
import type { WorkspaceDocument } from '../../model/workspace';
import { ShellPage } from './shellPage';

/** The mood page: its tabs, the mood card, the recent list, the diary tab and the year review. */
export class MoodsPage extends ShellPage {
  constructor(page: Page, baseUrl: string) {
    super(page, baseUrl);
  }

  /** Opens the program over a stored workspace and goes to the mood page. */
  async openWith(document: WorkspaceDocument, navLabel: string): Promise<this> {
    await this.openStored(document);
    const zh = /^zh/i.test(document.settings.locale);
    await this.navigation(zh ? '主要導覽' : 'Main navigation')
      .getByRole('button', { name: navLabel, exact: true })
      .click();
    await this.page.locator('.yr-review').waitFor();
    return this;
  }

  tab(name: string): Locator {
    return this.page.getByRole('tab', { name, exact: true });
  }

  mood(name: string): Locator {
    return this.page.locator('[role=group]').getByRole('button', { name, exact: true });
  }

  recentMoods(): Locator {
    return this.page
      .getByRole('heading', { name: /Recent moods|最近的心情/ })
      .locator('..')
      .getByRole('button');
  }

  selectedHeatDay(): Locator {
    return this.page.locator('.yr-days button[aria-pressed="true"]');
  }

  async storedDocument(): Promise<WorkspaceDocument> {
    const text = await this.page.evaluate((key) => window.localStorage.getItem(key), BROWSER_WORKSPACE_KEY);
    return JSON.parse(text ?? 'null') as WorkspaceDocument;
  }
}
