import type { Locator, Page } from 'playwright-core';
import { MainPage } from './mainPage';

/** The main window's frame: sidebar navigation, title bar and the settings page. */
export class ShellPage extends MainPage {
  constructor(page: Page, baseUrl: string) {
    super(page, baseUrl);
  }

  navigation(name = 'Main navigation'): Locator {
    return this.page.getByRole('navigation', { name });
  }

  navButton(label: string): Locator {
    return this.navigation().getByRole('button', { name: label, exact: true });
  }

  async currentPage(): Promise<string> {
    return (
      (await this.page.locator('nav button[aria-current="page"] .workspace-nav-label').textContent()) ?? ''
    );
  }

  async goTo(label: string): Promise<void> {
    await this.navButton(label).click();
  }

  async pressShortcut(key: string): Promise<void> {
    await this.page.keyboard.press(`Control+${key}`);
  }

  setting(name: string): Locator {
    return this.page.getByRole('combobox', { name });
  }

  async rootAttribute(name: string): Promise<string | null> {
    return this.page.evaluate((attribute) => document.documentElement.getAttribute(attribute), name);
  }
}
