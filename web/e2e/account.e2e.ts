import type { Server } from 'node:http';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { BrowserContext, Page } from 'playwright-core';
import { build } from 'vite';
import type { TestProject } from 'vitest/node';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { BROWSER_WORKSPACE_KEY } from '../model/localAttachments';
import type { BackendInfo } from '../cloud/integration/backendSetup';
import startBackend from '../cloud/integration/backendSetup';
import { nodeHttpsFetch } from '../cloud/integration/nodeTransport';
import { buildWorkspace } from '../testing/workspaceBuilders';
import { openBrowser, serveFolder, type Session } from './harness';
import { MainPage } from './pages/mainPage';

// The account section in Chromium inside the whole program, against the real
// backend started for this file (its test switch holds the mailbox). The
// interface is built with the backend's address; screenshots of the section go
// to $QUILLORA_SCREENSHOTS (default: a temporary folder).

const webRoot = resolve(import.meta.dirname, '..');
const PASSWORD = 'correct horse battery';
// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

let backend: BackendInfo;
let stopBackend: () => Promise<void>;
let work: string;
let server: Server;
let base: string;
let confirmServer: Server;
let confirmBase: string;
let session: Session;
const shots = process.env.QUILLORA_SCREENSHOTS ?? join(tmpdir(), 'quillora-account-screenshots');
let counter = 0;
const uniqueEmail = (label: string) => `${label}-${process.pid}-${Date.now()}-${++counter}@example.test`;

async function buildInterface(origin: string, anonKey: string, outDir: string): Promise<void> {
  process.env.VITE_QUILLORA_BACKEND_URL = origin;
  process.env.VITE_QUILLORA_ANON_KEY = anonKey;
  process.env.VITE_QUILLORA_RELAY_URLS = '';
  try {
    await build({
      configFile: join(webRoot, 'vite.config.ts'),
      logLevel: 'silent',
      root: webRoot,
      build: { outDir, emptyOutDir: true },
    });
  } finally {
    delete process.env.VITE_QUILLORA_BACKEND_URL;
    delete process.env.VITE_QUILLORA_ANON_KEY;
    delete process.env.VITE_QUILLORA_RELAY_URLS;
  }
}

beforeAll(async () => {
  let provided: BackendInfo | undefined;
  stopBackend = await startBackend({
    provide: (_key: string, value: BackendInfo) => {
      provided = value;
    },
  } as unknown as TestProject);
  backend = provided!;
  work = mkdtempSync(join(tmpdir(), 'quillora-account-e2e-'));
  await buildInterface(backend.origins[0], backend.anonKey, join(work, 'dist'));
  await buildInterface(backend.confirmOrigin, backend.anonKey, join(work, 'dist-confirm'));
  ({ server, base } = await serveFolder(join(work, 'dist')));
  ({ server: confirmServer, base: confirmBase } = await serveFolder(join(work, 'dist-confirm')));
  session = await openBrowser();
  mkdirSync(shots, { recursive: true });
}, 300_000);

afterAll(async () => {
  await session?.close();
  server?.close();
  confirmServer?.close();
  await stopBackend?.();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function mailbox(email: string): Promise<Array<{ kind: string; code: string; link: string }>> {
  const response = await nodeHttpsFetch(backend.ca)(
    `${backend.origins[0]}/test/v1/mailbox?email=${encodeURIComponent(email)}`,
    { method: 'GET' },
  );
  return (await response.json()) as Array<{ kind: string; code: string; link: string }>;
}

interface Opened {
  context: BrowserContext;
  page: Page;
}

/** The program in a fresh browser profile, over a stored guest workspace, on the settings page. */
async function openAccount(
  locale = 'en-US',
  theme: 'light' | 'dark' = 'light',
  from = base,
): Promise<Opened> {
  const context = await session.browser.newContext({
    locale,
    colorScheme: theme,
    ignoreHTTPSErrors: true,
    viewport: { width: 1280, height: 1000 },
  });
  const page = await context.newPage();
  const document = buildWorkspace({
    locale,
    settings: { theme },
    tasks: [{ id: 'guest-task', title: 'Guest task' }],
  });
  await new MainPage(page, from).openStored(document);
  await page.locator('.workspace-account-label').click();
  await page.locator('#account-panel-heading').waitFor();
  return { context, page };
}

const hero = (page: Page) => page.getByRole('region', { name: /Personal profile|個人檔案/ });
const field = (page: Page, label: string) => hero(page).getByLabel(label, { exact: true });
const submit = (page: Page) => hero(page).locator('form.cloud-form button[type="submit"]');

async function signUp(page: Page, email: string, name: string): Promise<void> {
  await hero(page).getByRole('button', { name: 'Create account', exact: true }).click();
  await field(page, 'Display name').fill(name);
  await field(page, 'Email').fill(email);
  await field(page, 'Password').fill(PASSWORD);
  await submit(page).click();
}

async function signIn(page: Page, email: string, password = PASSWORD): Promise<void> {
  await field(page, 'Email').fill(email);
  await field(page, 'Password').fill(password);
  await submit(page).click();
}

const playerIdShown = (page: Page) => page.locator('.profile-player-id');

describe('account section in Chromium against the backend', () => {
  it('signs up, changes the name, uploads and removes an avatar, hides presence and turns sync off and on', async () => {
    const { context, page } = await openAccount();
    const email = uniqueEmail('ada');
    await signUp(page, email, 'Ada Lovelace');
    await playerIdShown(page).waitFor({ timeout: 20_000 });
    expect(await page.locator('.profile-hero-badges').textContent()).toBe(email);

    await field(page, 'Display name').fill('Grace Hopper');
    await hero(page).getByRole('button', { name: 'Update name' }).click();
    await page.getByText('Display name updated ✓').waitFor();
    expect(await page.locator('.workspace-account-label').textContent()).toContain('Grace Hopper');

    await hero(page)
      .locator('input[type=file]')
      .setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: PNG });
    await page.getByText('Avatar updated ✓').waitFor({ timeout: 20_000 });
    await page.reload();
    await page.getByTestId('app-root').waitFor();
    await page.locator('.workspace-account-label').click();
    await hero(page).locator('img.profile-hero-avatar-img').waitFor({ timeout: 20_000 });
    await hero(page).getByRole('button', { name: 'Remove avatar' }).click();
    await page.getByText('Avatar removed').waitFor();
    await hero(page).getByTestId('avatar-initials').waitFor();

    const presence = page.getByRole('switch', { name: /Hide online status/ });
    await presence.waitFor({ timeout: 20_000 });
    await presence.check();
    await page.waitForFunction(
      () =>
        (document.querySelector('.privacy-presence-block input[role=switch]') as HTMLInputElement | null)
          ?.checked === true &&
        !(document.querySelector('.privacy-presence-block input[role=switch]') as HTMLInputElement).disabled,
    );
    await page.reload();
    await page.getByTestId('app-root').waitFor();
    await page.locator('.workspace-account-label').click();
    await page.getByRole('switch', { name: /Hide online status/ }).waitFor({ timeout: 20_000 });
    expect(await page.getByRole('switch', { name: /Hide online status/ }).isChecked()).toBe(true);

    const syncSwitch = page.getByRole('switch', { name: 'Enable cloud sync' });
    await syncSwitch.uncheck();
    await page.getByText('Sync is off').waitFor();
    expect(await page.getByRole('button', { name: 'Sync now' }).isDisabled()).toBe(true);
    await syncSwitch.check();
    // The sync card's own status line: while a cycle runs, the sidebar says "Syncing…" too.
    await page
      .locator('.cloud-sync-status')
      .getByText(/Connected · automatic sync on|Enabled · waiting for first sync|Syncing…/)
      .waitFor();
    await context.close();
  });

  it('a sign-up that needs confirmation shows the confirm text and stays signed out', async () => {
    const { context, page } = await openAccount('en-US', 'light', confirmBase);
    const email = uniqueEmail('confirm');
    await signUp(page, email, 'Confirm Me');
    await page.getByText('Confirm your email, then return to sign in.').waitFor({ timeout: 20_000 });
    expect(await page.getByText('Guest mode').isVisible()).toBe(true);
    expect((await mailbox(email)).some((entry) => entry.kind === 'signup')).toBe(true);
    await context.close();
  });

  it('changes the e-mail: "awaiting" after the request, "updated" once confirmed and the window regains focus', async () => {
    const { context, page } = await openAccount();
    await signUp(page, uniqueEmail('mover'), 'Mover');
    await playerIdShown(page).waitFor({ timeout: 20_000 });
    const target = uniqueEmail('moved');
    await hero(page).getByRole('button', { name: 'Change email' }).click();
    // The locale dictionary's wording stands in for the built-in one where it has the key.
    const send = hero(page).getByRole('button', { name: /Send (verification emails|confirmation)/ });
    await hero(page).getByLabel('New email').fill('not-an-address');
    expect(await send.isDisabled()).toBe(true);
    await hero(page).getByLabel('New email').fill(target.toUpperCase());
    await send.click();
    await hero(page).locator('.cloud-email-pending', { hasText: target }).waitFor({ timeout: 20_000 });

    const code = (await mailbox(target)).filter((entry) => entry.kind === 'email_change').at(-1)?.code ?? '';
    const answer = await nodeHttpsFetch(backend.ca)(`${backend.origins[0]}/auth/v1/verify`, {
      method: 'POST',
      headers: { apikey: backend.anonKey, 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: target, token: code, type: 'email_change' }),
    });
    expect(answer.status).toBe(200);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await hero(page).getByText(`Email updated to ${target}`).waitFor({ timeout: 20_000 });
    await context.close();
  });

  it('shows a failed sign-in under its button, and keeps every form at the sign-in form’s width', async () => {
    const { context, page } = await openAccount();
    const formWidth = async () => (await hero(page).locator('form.cloud-form').boundingBox())!.width;
    const signInWidth = await formWidth();
    await signIn(page, uniqueEmail('nobody'), 'not-the-password');
    const alert = hero(page).getByRole('alert');
    await alert.waitFor();
    const [button, error] = await Promise.all([submit(page).boundingBox(), alert.boundingBox()]);
    expect(error!.y - (button!.y + button!.height)).toBeLessThan(30);
    expect(await page.getByRole('alert').count()).toBe(1);
    expect(await formWidth()).toBe(signInWidth);
    // The reset form with its code, label and notice, and the sign-up form, keep that width.
    await hero(page).getByRole('button', { name: 'Forgot password' }).click();
    await field(page, 'Email').fill(uniqueEmail('nobody'));
    await submit(page).click();
    await page.getByText(/Reset email sent/).waitFor();
    expect(await formWidth()).toBe(signInWidth);
    await hero(page).getByRole('button', { name: 'Create account' }).click();
    expect(await formWidth()).toBe(signInWidth);
    await page.screenshot({ path: join(shots, 'account-forms-en-light.png') });
    await context.close();
  });

  it('resets a password with the six-digit code, signs out and in with no half-filled form carried over', async () => {
    const { context, page } = await openAccount();
    const email = uniqueEmail('reset');
    await signUp(page, email, 'Reset Me');
    await playerIdShown(page).waitFor({ timeout: 20_000 });
    await hero(page).getByRole('button', { name: 'Sign out' }).click();
    await page.getByText('Guest mode').waitFor();

    await hero(page).getByRole('button', { name: 'Forgot password' }).click();
    await field(page, 'Email').fill(email);
    await submit(page).click();
    await page.getByText(/Reset email sent/).waitFor();
    const code =
      (await mailbox(email)).filter((entry) => /recover|reset/i.test(entry.kind)).at(-1)?.code ?? '';
    expect(code).toMatch(/^\d{6}$/);
    await field(page, 'Six-digit code').fill(code);
    await field(page, 'New password (at least 8 characters)').fill('a-brand-new-pass');
    await submit(page).click();
    // The code signs the user in, which rebuilds the settings page for the new owner; the
    // confirmation is still there, and the new password is the proof.
    await playerIdShown(page).waitFor({ timeout: 20_000 });
    await page.getByText('Password updated.').waitFor();
    await hero(page).getByRole('button', { name: 'Sign out' }).click();
    await page.getByText('Guest mode').waitFor();

    await signIn(page, email, 'a-brand-new-pass');
    await playerIdShown(page).waitFor({ timeout: 20_000 });
    await field(page, 'Display name').fill('half typed');
    await page.getByText('Delete account', { exact: true }).first().click();
    await page.getByLabel('Type DELETE').fill('DEL');
    await hero(page).getByRole('button', { name: 'Sign out' }).click();
    await page.getByText('Guest mode').waitFor();
    expect(await field(page, 'Email').inputValue()).toBe('');
    expect(await field(page, 'Password').inputValue()).toBe('');

    const other = uniqueEmail('other');
    await signUp(page, other, 'Other');
    await playerIdShown(page).waitFor({ timeout: 20_000 });
    expect(await field(page, 'Display name').inputValue()).toBe('Other');
    await page.getByText('Delete account', { exact: true }).first().click();
    expect(await page.getByLabel('Type DELETE').inputValue()).toBe('');
    await context.close();
  });

  it('a gender chosen while signed in reaches the backend and fills the card on another computer', async () => {
    const first = await openAccount();
    const email = uniqueEmail('gender');
    await signUp(first.page, email, 'Gender');
    await playerIdShown(first.page).waitFor({ timeout: 20_000 });
    await first.page.locator('.period-panel').getByRole('radio', { name: 'Female' }).click();
    await first.page.locator('.period-status-card').waitFor();
    await first.page.waitForFunction(
      () => !document.querySelector('.period-gender-row')?.textContent?.includes('Working…'),
    );
    expect(await first.page.locator('.period-panel [role=alert]').count()).toBe(0);
    await first.context.close();

    const second = await openAccount();
    await signIn(second.page, email);
    await playerIdShown(second.page).waitFor({ timeout: 20_000 });
    await second.page
      .locator('.period-panel [role=radio][aria-checked="true"]', { hasText: 'Female' })
      .waitFor({ timeout: 20_000 });
    await second.context.close();
  });

  it('deletes the account and returns to the guest hero with its local data purged', async () => {
    const { context, page } = await openAccount();
    await signUp(page, uniqueEmail('gone'), 'Gone Soon');
    await playerIdShown(page).waitFor({ timeout: 20_000 });
    const owner = await page.evaluate(
      (key) => (JSON.parse(window.localStorage.getItem(key) ?? '{}') as { owner?: string }).owner ?? '',
      BROWSER_WORKSPACE_KEY,
    );
    expect(owner).toMatch(/^supabase:/);
    await page.getByText('Delete account', { exact: true }).first().click();
    const button = page.locator('details button.cloud-danger');
    await page.getByLabel('Type DELETE').fill('delete');
    expect(await button.isDisabled()).toBe(true);
    await page.getByLabel('Type DELETE').fill('DELETE');
    await button.click();
    await page.getByText('Guest mode').waitFor({ timeout: 30_000 });
    await page.waitForFunction(
      ([key, gone]) => {
        const stored = JSON.parse(window.localStorage.getItem(key) ?? '{}') as {
          owner?: string;
          accounts?: Record<string, unknown>;
        };
        return stored.owner === 'guest' && !(gone in (stored.accounts ?? {}));
      },
      [BROWSER_WORKSPACE_KEY, owner] as const,
    );
    await context.close();
  });

  it('shows its cloud texts in the chosen language, and in a language chosen while it is open', async () => {
    const { context, page } = await openAccount('de');
    const heading = page.locator('#account-panel-heading');
    expect(await heading.textContent()).toBe('Konto und Cloud');
    await page.locator('select:has(option[value="ja"])').selectOption('ja');
    await heading.filter({ hasText: 'アカウントとクラウド' }).waitFor();
    expect(await heading.textContent()).toBe('アカウントとクラウド');
    await context.close();
  });

  it.each([
    ['en-US', 'light'],
    ['en-US', 'dark'],
    ['zh-TW', 'light'],
    ['zh-TW', 'dark'],
  ] as const)(
    'shows the section in %s, %s theme, as guest and signed in (screenshot)',
    async (locale, theme) => {
      const { context, page } = await openAccount(locale, theme);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(shots, `account-guest-${locale}-${theme}.png`) });
      const zh = locale.startsWith('zh');
      await hero(page)
        .getByRole('button', { name: zh ? '建立帳號' : 'Create account', exact: true })
        .click();
      const labels = zh ? ['顯示名稱', 'Email', '密碼'] : ['Display name', 'Email', 'Password'];
      await hero(page).getByLabel(labels[0], { exact: true }).fill('Ada');
      await hero(page).getByLabel(labels[1], { exact: true }).fill(uniqueEmail('shot'));
      await hero(page).getByLabel(labels[2], { exact: true }).fill(PASSWORD);
      await submit(page).click();
      await playerIdShown(page).waitFor({ timeout: 20_000 });
      await page
        .getByRole('switch', { name: /Hide online status|隱藏/ })
        .waitFor({ timeout: 20_000 })
        .catch(() => undefined);
      await hero(page).evaluate((element) => element.scrollIntoView({ block: 'start' }));
      await page.screenshot({ path: join(shots, `account-signed-in-${locale}-${theme}.png`) });
      await page.locator('.period-panel [role=radio]').first().click();
      await page.locator('.period-status-card button.cloud-primary').click();
      await page.locator('.period-panel').evaluate((element) => element.scrollIntoView({ block: 'start' }));
      await page.screenshot({ path: join(shots, `account-period-${locale}-${theme}.png`) });
      await page
        .locator('.privacy-linked-section')
        .evaluate((element) => element.scrollIntoView({ block: 'start' }));
      await page.screenshot({ path: join(shots, `account-cards-${locale}-${theme}.png`) });
      // The logged period shows in the task calendar's month grid.
      await page
        .getByRole('navigation', { name: zh ? '主要導覽' : 'Main navigation' })
        .getByRole('button', { name: zh ? '日曆' : 'Calendar', exact: true })
        .click();
      await page.locator('[data-period="actual"]').first().waitFor();
      await page.screenshot({ path: join(shots, `calendar-period-${locale}-${theme}.png`) });
      await context.close();
    },
  );
});
