import type { Page } from 'playwright-core';
import { PreviewPage } from './previewPage';

/** The main window's page as a user sees it in the preview. */
export class MainPage extends PreviewPage {
  constructor(page: Page, baseUrl: string) {
    super(page, baseUrl, 'index.html', 'app-root');
  }
}
