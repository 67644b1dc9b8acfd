import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { openBrowser, type Session } from './harness';
import { ParcelsPage } from './pages/parcelsPage';

const HAPPY_LANE = '【菜鸟驿站】您的包裹已到达幸福里菜鸟驿站，取件码 3-2-1045，请尽快取件。';
const LIGHT_ROAD = '【兔喜生活】您的快递已到光明路兔喜快递超市，取件码 A12-3456。';
const MAPLE = 'Your parcel is ready at the Maple Street locker. Pickup code: 7734-21';

/** Where the page's screenshots go, for a person to look at. */
const shots = process.env.QUILLORA_SCREENSHOTS ?? join(tmpdir(), 'quillora-parcels-screenshots');

describe('parcels page in Chromium', () => {
  let session: Session;
  beforeAll(async () => {
    session = await openBrowser();
    mkdirSync(shots, { recursive: true });
  });
  afterAll(async () => {
    await session.close();
  });

  async function openParcels(): Promise<ParcelsPage> {
    const context = await session.browser.newContext({
      locale: 'en-US',
      viewport: { width: 1200, height: 860 },
    });
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: inject('baseUrl') });
    const page = new ParcelsPage(await context.newPage(), inject('baseUrl'));
    await page.open();
    await page.navigation().waitFor();
    return page.openParcels();
  }

  it('adds parcels from a paste, copies a code, picks one up and deletes one with undo', async () => {
    const parcels = await openParcels();
    await parcels.add(`${HAPPY_LANE}\n${LIGHT_ROAD}\n\n${MAPLE}`);
    await expect(parcels.status().textContent()).resolves.toBe('Added 3 parcels to pick up');
    await expect(parcels.cards().count()).resolves.toBe(3);

    await parcels.add(HAPPY_LANE);
    await expect(parcels.status().textContent()).resolves.toBe('These pickup codes were already added');

    await parcels
      .card('光明路兔喜快递超市')
      .getByRole('button', { name: 'Copy pickup code: A12-3456' })
      .click();
    await parcels.card('光明路兔喜快递超市').getByText('Copied').waitFor();
    await expect(parcels.page.evaluate(() => navigator.clipboard.readText())).resolves.toBe('A12-3456');

    await parcels.card('幸福里菜鸟驿站').getByRole('button', { name: 'Picked up' }).click();
    await parcels.collectedSection().getByText('Picked up today · 1').waitFor();

    await parcels.page.screenshot({ path: join(shots, 'parcels-light-en.png'), fullPage: true });

    await parcels
      .card('Pick up parcel')
      .getByRole('button', { name: /^Delete/ })
      .click();
    await parcels.panel().getByText('Deleted “Pick up parcel”').waitFor();
    await expect(parcels.cards().count()).resolves.toBe(1);
    await parcels.panel().getByRole('button', { name: 'Undo' }).click();
    await parcels.card('Pick up parcel').waitFor();

    // the parcels survive a reload of the window
    await parcels.page.reload();
    await parcels.navigation().waitFor();
    await parcels.openParcels();
    await expect(parcels.cards().count()).resolves.toBe(2);
    await parcels.page.context().close();
  });

  it('looks right in the dark theme and in Traditional Chinese', async () => {
    const parcels = await openParcels();
    await parcels.add(`${HAPPY_LANE}\n${LIGHT_ROAD}`);
    await parcels.card('幸福里菜鸟驿站').getByRole('button', { name: 'Picked up' }).click();

    await parcels.goTo('Settings');
    await parcels.setting('Theme').selectOption('dark');
    await parcels.openParcels();
    await parcels.openCollected();
    await parcels.page.screenshot({ path: join(shots, 'parcels-dark-en.png'), fullPage: true });

    await parcels.goTo('Settings');
    await parcels.setting('Language').selectOption('zh-TW');
    await parcels.navigation('主要導覽').waitFor();
    await parcels.openParcels('待取件', '主要導覽');
    await parcels.panel().getByRole('heading', { level: 1, name: '待取件' }).waitFor();
    await parcels.openCollected();
    await parcels.page.screenshot({ path: join(shots, 'parcels-dark-zh-TW.png'), fullPage: true });

    await parcels.navigation('主要導覽').getByRole('button', { name: '設定', exact: true }).click();
    await parcels.setting('主題').selectOption('light');
    await parcels.openParcels('待取件', '主要導覽');
    await parcels.openCollected();
    await parcels.page.screenshot({ path: join(shots, 'parcels-light-zh-TW.png'), fullPage: true });
    await parcels.page.context().close();
  });
});
