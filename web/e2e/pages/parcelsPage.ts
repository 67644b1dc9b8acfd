import type { Locator } from 'playwright-core';
import { ShellPage } from './shellPage';

/** The parcels page inside the main window: the paste box, the cards and the picked-up section. */
export class ParcelsPage extends ShellPage {
  async openParcels(label = 'Parcels to pick up', navigation = 'Main navigation'): Promise<this> {
    await this.navigation(navigation).getByRole('button', { name: label, exact: true }).click();
    await this.panel().waitFor();
    return this;
  }

  panel(): Locator {
    return this.page.locator('section.parcel-panel');
  }

  pasteBox(): Locator {
    return this.panel().locator('.parcel-add textarea');
  }

  async add(text: string): Promise<void> {
    await this.pasteBox().fill(text);
    await this.panel().locator('.parcel-add button[type="submit"]').click();
  }

  cards(): Locator {
    return this.panel().locator('.parcel-grid').first().locator('article.parcel-card');
  }

  card(place: string): Locator {
    return this.panel().getByRole('article', { name: place });
  }

  status(): Locator {
    return this.panel().getByRole('status').first();
  }

  collectedSection(): Locator {
    return this.panel().locator('details.parcel-collected');
  }

  /** Unfolds "Picked up today". */
  async openCollected(): Promise<void> {
    if ((await this.collectedSection().getAttribute('open')) === null)
      await this.collectedSection().locator('summary').click();
  }
}
