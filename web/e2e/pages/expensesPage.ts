import type { Locator, Page } from 'playwright-core';

/** The expenses page: its form, budget bar, actions, month list and status lines. */
export class ExpensesPage {
  constructor(readonly page: Page) {}

  heading(name: string): Locator {
    return this.page.getByRole('heading', { level: 1, name });
  }

  totals(): Locator {
    return this.page.getByTestId('expense-totals');
  }

  rows(): Locator {
    return this.page.locator('.expense-list .expense-row');
  }

  status(): Locator {
    return this.page.getByRole('status');
  }

  alert(): Locator {
    return this.page.getByRole('alert');
  }

  async add(amount: string, note = ''): Promise<void> {
    await this.page.getByRole('textbox', { name: 'Amount', exact: true }).first().fill(amount);
    await this.page.getByRole('textbox', { name: 'Note', exact: true }).fill(note);
    await this.page.getByRole('button', { name: 'Add', exact: true }).click();
  }

  async setBudget(amount: string): Promise<void> {
    await this.page.getByRole('textbox', { name: 'Monthly budget' }).fill(amount);
    await this.page.getByRole('button', { name: 'Set', exact: true }).click();
  }

  async deleteRow(text: string): Promise<void> {
    await this.rows().filter({ hasText: text }).getByRole('button', { name: 'Delete' }).click();
  }

  async importFile(name: string, content: Buffer | string, label = 'Import Statement'): Promise<void> {
    await this.page.getByLabel(label).setInputFiles({
      name,
      mimeType: 'text/csv',
      buffer: typeof content === 'string' ? Buffer.from(content) : content,
    });
  }
}
