import type { Page } from 'playwright-core';

/** The main window's page as a user sees it in the preview. */
export class MainPage {
  constructor(
    readonly page: Page,
    private readonly baseUrl: string,
  ) {}

  async open(): Promise<this> {
    await this.page.goto(this.baseUrl + 'index.html');
    return this;
  }

  root() {
    return this.page.getByTestId('app-root');
  }
}
