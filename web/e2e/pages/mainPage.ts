import type { Page } from 'playwright-core';
import { BROWSER_WORKSPACE_KEY } from '../../model/localAttachments';
import type { WorkspaceDocument } from '../../model/workspace';
import { PreviewPage } from './previewPage';

/** The main window's page as a user sees it in the preview. */
export class MainPage extends PreviewPage {
  constructor(page: Page, baseUrl: string) {
    super(page, baseUrl, 'index.html', 'app-root');
  }

  /** Opens the program over a stored workspace, as a browser that used it before, and waits for its frame. */
  async openStored(document: WorkspaceDocument): Promise<this> {
    await this.open();
    await this.page.evaluate(([key, text]) => window.localStorage.setItem(key, text), [
      BROWSER_WORKSPACE_KEY,
      JSON.stringify(document),
    ] as const);
    await this.page.reload();
    await this.root().waitFor();
    return this;
  }
}
