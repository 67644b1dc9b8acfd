import type { Locator, Page } from 'playwright-core';
import type { WorkspaceDocument } from '../../model/workspace';
import { ShellPage } from './shellPage';

/** The friends page: in the whole program, or alone in its fixture with a stand-in client. */
export class FriendsPage extends ShellPage {
  constructor(page: Page, baseUrl: string) {
    super(page, baseUrl);
  }

  /** Opens the program over a stored workspace and goes to the friends page. */
  async openWith(document: WorkspaceDocument): Promise<this> {
    await this.openStored(document);
    const zh = /^zh/i.test(document.settings.locale);
    await this.navigation(zh ? '主要導覽' : 'Main navigation')
      .getByRole('button', { name: zh ? '好友' : 'Friends', exact: true })
      .click();
    await this.panel().waitFor();
    return this;
  }

  panel(): Locator {
    return this.page.locator('section.friends-page');
  }

  tab(name: string | RegExp): Locator {
    return this.panel().getByRole('tab', { name });
  }

  friendsCard(): Locator {
    return this.panel().locator('.friends-card');
  }

  chat(): Locator {
    return this.panel().locator('section.friends-chat');
  }

  async openChat(name: string): Promise<Locator> {
    await this.friendsCard()
      .getByRole('button', { name: new RegExp(` · ${name}$`) })
      .first()
      .click();
    await this.chat().getByRole('log').waitFor();
    return this.chat();
  }
}
