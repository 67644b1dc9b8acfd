import type { Locator, Page } from 'playwright-core';
import { TasksPage } from './tasksPage';

/** The task editor dialog over the task pages. */
export class EditorPage extends TasksPage {
  constructor(page: Page, baseUrl: string) {
    super(page, baseUrl);
  }

  dialog(): Locator {
    return this.page.getByRole('dialog');
  }

  async openNew(): Promise<Locator> {
    await this.page.keyboard.press('Control+n');
    await this.dialog().waitFor();
    return this.dialog();
  }

  title(): Locator {
    return this.dialog().locator('textarea').first();
  }

  /** Opens a closed section through its "Add details" chip. */
  async addSection(name: string): Promise<void> {
    await this.dialog().locator('.tw-detail-chip', { hasText: name }).click();
  }

  attachments(): Locator {
    return this.dialog().locator('.workspace-attachments');
  }

  async attachPhoto(name: string, bytes: Buffer, mimeType: string): Promise<void> {
    await this.attachments()
      .locator('input[type="file"]')
      .first()
      .setInputFiles({ name, mimeType, buffer: bytes });
  }

  async save(): Promise<void> {
    await this.dialog()
      .getByRole('button', { name: /^(Save task|儲存任務)$/ })
      .click();
    await this.dialog().waitFor({ state: 'detached' });
  }
}
