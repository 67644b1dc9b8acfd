// @vitest-environment jsdom
// The pages as a Simplified Chinese user sees them: no character that exists only in Traditional
// script may show, while Traditional locales keep their texts.
import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { SpacesPanel } from '../../account/spaces';
import { createLocalAttachments, type AttachmentHost } from '../../model/localAttachments';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { buildWorkspace } from '../../testing/workspaceBuilders';
import zhCN from '../../locales/zh-CN';
import phraseRows from '../../i18n/zhPhrases.json';
import { loadLocale } from '../../i18n';
import { AppShell } from './AppShell';
import type { ShellCloud } from './shellCloud';

beforeAll(async () => {
  await loadLocale('zh-CN');
  await loadLocale('zh-TW');
});
afterEach(cleanup);

/**
 * Characters that only Traditional script uses: those of the phrase table's Traditional texts that
 * appear in none of its Simplified texts nor in the Simplified dictionary (還, 個, 檔, 設…).
 */
const traditionalOnly: ReadonlySet<string> = (() => {
  const simplified = new Set<string>();
  for (const [, value] of phraseRows as [string, string][]) for (const c of value) simplified.add(c);
  for (const c of JSON.stringify(zhCN)) simplified.add(c);
  const only = new Set<string>();
  for (const [key] of phraseRows as [string, string][])
    for (const c of key) if (/\p{Script=Han}/u.test(c) && !simplified.has(c)) only.add(c);
  return only;
})();

/** The shown texts (and labels) that hold a Traditional-only character. */
function traditionalTexts(root: HTMLElement): string[] {
  const found = new Set<string>();
  const check = (text: string | null) => {
    if (text && [...text].some((c) => traditionalOnly.has(c))) found.add(text.trim());
  };
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) check(node.textContent);
  for (const element of root.querySelectorAll('[aria-label], [placeholder], [title]')) {
    check(element.getAttribute('aria-label'));
    check(element.getAttribute('placeholder'));
    check(element.getAttribute('title'));
  }
  return [...found];
}

const files: AttachmentHost = {
  isDesktop: () => false,
  invoke: async () => null,
  saveAttachment: async () => null,
  readAttachment: async () => ({ mimeType: 'text/plain', bytes: [] }),
  copyAttachment: async () => null,
  removeAttachment: async () => null,
  purgeAttachmentOwner: async () => null,
  storage: { getItem: () => null, setItem: () => undefined },
};

const guest = { user: null, avatarUrl: null, ready: true, sync: 'disabled', lastSync: null } as const;
const guestCloud: ShellCloud = {
  getSnapshot: () => guest,
  subscribe: () => () => undefined,
  initialize: async () => undefined,
};

function renderShell(locale: string) {
  const store = createWorkspaceStore(buildWorkspace({ locale }), () => undefined);
  render(
    <AppShell
      store={store}
      cloud={guestCloud}
      attachments={createLocalAttachments(files)}
      confirm={() => true}
    />,
  );
  return userEvent.setup();
}

const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 20)));

describe('Simplified Chinese on the pages whose texts are written in Traditional script', () => {
  it('finds the Traditional-only characters it looks for', () => {
    for (const c of ['還', '個', '檔', '設', '記', '帳']) expect(traditionalOnly.has(c), c).toBe(true);
    for (const c of ['还', '个', '今', '天', '日']) expect(traditionalOnly.has(c), c).toBe(false);
  });

  // Each page and each of its tabs, as a guest; the page is found by its place in the sidebar. The
  // goals page's second tab loads the habits panel, whose own tabs are walked too.
  it.each([
    ['expenses', 9, 'heading', null],
    ['tools', 10, 'tab', null],
    ['moods', 6, 'tab', null],
    ['goals', 2, 'tab', /^习惯打卡/],
  ])('shows the %s page and its tabs in Simplified script in zh-CN', async (_page, index, shown, inner) => {
    const user = renderShell('zh-CN');
    const navigation = screen.getByRole('navigation');
    await user.click(within(navigation).getAllByRole('button')[index]);
    await screen.findAllByRole(shown);
    await settle();
    const seen: string[] = traditionalTexts(document.body);
    const count = screen.queryAllByRole('tab').length;
    for (let i = 0; i < count; i += 1) {
      await user.click(screen.getAllByRole('tab')[i]);
      await settle();
      seen.push(...traditionalTexts(document.body));
    }
    if (inner) {
      await screen.findByRole('tab', { name: inner });
      for (const tab of screen.getAllByRole('tab').slice(count)) {
        await user.click(tab);
        await settle();
        seen.push(...traditionalTexts(document.body));
      }
    }
    expect([...new Set(seen)]).toEqual([]);
  });

  it.each([
    ['zh-CN', '共同空间与情侣空间', '请登录后使用'],
    ['zh-TW', '共同空間與情侶空間', '請登入後使用'],
    ['zh-HK', '共同空間與情侶空間', '請登入後使用'],
  ])('shows the spaces card to a guest in %s', (locale, heading, signIn) => {
    render(<SpacesPanel cloud={null} locale={locale} userId={null} />);
    expect(screen.getByRole('heading', { name: heading })).toBeTruthy();
    expect(screen.getByText(signIn)).toBeTruthy();
  });

  it('keeps the expenses page in Traditional script for zh-TW', async () => {
    const user = renderShell('zh-TW');
    await user.click(within(screen.getByRole('navigation')).getAllByRole('button')[9]);
    expect(await screen.findByRole('heading', { name: '記帳與預算' })).toBeTruthy();
  });
});
