import type { Locator, Page } from 'playwright-core';
import { BROWSER_WORKSPACE_KEY } from '../../model/localAttachments';
import type { WorkspaceDocument } from '../../model/workspace';
import { ShellPage } from './shellPage';

/** The task pages (today, calendar, goals, history), the palette and the category card. */
export class TasksPage extends ShellPage {
  constructor(page: Page, baseUrl: string) {
    super(page, baseUrl);
  }

  /** Opens the program over a stored workspace, as a browser that used it before. */
  async openWith(document: WorkspaceDocument): Promise<this> {
    await this.openStored(document);
    await this.workspace().waitFor();
    return this;
  }

  /** The body of the task page shown. */
  workspace(): Locator {
    return this.page.locator('.tw-workspace');
  }

  heading(): Locator {
    return this.workspace().getByRole('heading', { level: 1 });
  }

  /** Titles of the task rows, in the order shown. */
  async rowTitles(): Promise<string[]> {
    const labels = await this.workspace()
      .locator('.tw-task-row [role="checkbox"].tw-complete')
      .evaluateAll((boxes) => boxes.map((box) => box.getAttribute('aria-label') ?? ''));
    return labels.map((label) => label.replace(/^[^:]+: /, ''));
  }

  filter(name: string): Locator {
    return this.workspace().locator('.tw-view-toolbar').getByRole('button', { name, exact: true });
  }

  button(name: string | RegExp): Locator {
    return this.page.getByRole('button', { name, exact: typeof name === 'string' });
  }

  editor(): Locator {
    return this.page.getByTestId('task-editor');
  }

  /** Adds a task through the new-task dialog (Ctrl+N) with a title and, optionally, a day. */
  async addTask(title: string, day?: string): Promise<void> {
    await this.page.keyboard.press('Control+n');
    const dialog = this.page.getByRole('dialog');
    await dialog.locator('textarea').first().fill(title);
    if (day) {
      await dialog.getByRole('button', { name: /^(Time|時間)$/ }).click();
      await dialog.getByRole('checkbox', { name: /^(All day|全天)$/ }).check();
      await dialog.locator('input[type="date"]').first().fill(day);
    }
    await dialog.getByRole('button', { name: /^(Save task|儲存任務)$/ }).click();
    await dialog.waitFor({ state: 'detached' });
  }

  calendarChip(title: string): Locator {
    return this.workspace().locator('.tw-calendar-task', { hasText: title });
  }

  palette(): Locator {
    return this.page.locator('dialog.desktop-command-dialog');
  }

  async openPalette(): Promise<Locator> {
    await this.page.keyboard.press('Control+k');
    await this.palette().waitFor();
    return this.palette();
  }

  categories(): Locator {
    return this.page.locator('.desktop-categories');
  }

  /** The stored workspace as the browser fallback keeps it. */
  async storedDocument(): Promise<WorkspaceDocument> {
    const text = await this.page.evaluate((key) => window.localStorage.getItem(key), BROWSER_WORKSPACE_KEY);
    return JSON.parse(text ?? 'null') as WorkspaceDocument;
  }
}
