import type { Page } from 'playwright-core';
import { PreviewPage } from './previewPage';

/** The desktop widget's page as a user sees it in the preview. */
export class WidgetPage extends PreviewPage {
  constructor(page: Page, baseUrl: string) {
    super(page, baseUrl, 'widget.html', 'widget-root');
  }
}
