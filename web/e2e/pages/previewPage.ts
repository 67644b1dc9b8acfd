import type { Locator, Page } from 'playwright-core';

/** One HTML page of the preview, found by its file and its root element's test id. */
export class PreviewPage {
  constructor(
    readonly page: Page,
    private readonly baseUrl: string,
    private readonly file: string,
    private readonly rootTestId: string,
  ) {}

  async open(): Promise<this> {
    await this.page.goto(this.baseUrl + this.file);
    return this;
  }

  root(): Locator {
    return this.page.getByTestId(this.rootTestId);
  }
}
