import type { Locator, Page } from 'playwright-core';
import { BROWSER_WORKSPACE_KEY } from '../../model/localAttachments';
import type { WorkspaceDocument } from '../../model/workspace';
import { ShellPage } from './shellPage';

/** The tools page: its tabs, the life tools' figures and the stored preferences. */
export class ToolsPage extends ShellPage {
  constructor(page: Page, baseUrl: string) {
    super(page, baseUrl);
  }

  /** Opens the program over a stored workspace and goes to the tools page. */
  async openWith(document: WorkspaceDocument): Promise<this> {
    await this.openStored(document);
    const zh = /^zh/i.test(document.settings.locale);
    await this.navigation(zh ? '主要導覽' : 'Main navigation')
      .getByRole('button', { name: zh ? '工具' : 'Tools', exact: true })
      .click();
    await this.page.locator('.cloud-page .space-selector').waitFor();
    return this;
  }

  tab(name: string | RegExp): Locator {
    return this.page.getByRole('tab', { name });
  }

  metrics(): Locator {
    return this.page.locator('.tool-metrics');
  }

  async storedDocument(): Promise<WorkspaceDocument> {
    const text = await this.page.evaluate((key) => window.localStorage.getItem(key), BROWSER_WORKSPACE_KEY);
    return JSON.parse(text ?? 'null') as WorkspaceDocument;
  }
}
