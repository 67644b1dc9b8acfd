import type { Page } from 'playwright-core';

/** The desktop widget's page as a user sees it in the preview. */
export class WidgetPage {
  constructor(
    readonly page: Page,
    private readonly baseUrl: string,
  ) {}

  async open(): Promise<this> {
    await this.page.goto(this.baseUrl + 'widget.html');
    return this;
  }

  root() {
    return this.page.getByTestId('widget-root');
  }
}
