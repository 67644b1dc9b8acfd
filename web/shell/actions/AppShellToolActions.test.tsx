// @vitest-environment jsdom
// The assistant's tool actions as a user confirms them in the whole shell: the reply's cards on the
// assistant page, Confirm, and the records in the owner's account.

import { cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createLocalAttachments, type AttachmentHost } from '../../model/localAttachments';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import { createWorkspaceStore } from '../../model/workspaceStore';
import { buildWorkspace } from '../../testing/workspaceBuilders';
import { loadLocale } from '../../i18n';
import { AppShell } from '../layout/AppShell';
import type { ShellCloud, ShellCloudSnapshot } from '../layout/shellCloud';

beforeAll(async () => {
  await loadLocale('en');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const browserFiles: AttachmentHost = {
  isDesktop: () => false,
  invoke: async () => null,
  saveAttachment: async () => null,
  readAttachment: async () => ({ mimeType: 'text/plain', bytes: [] }),
  copyAttachment: async () => null,
  removeAttachment: async () => null,
  purgeAttachmentOwner: async () => null,
  storage: { getItem: () => null, setItem: () => undefined },
};

/** A signed-in cloud client whose assistant answers each message with the next scripted reply. */
function assistantCloud(replies: unknown[]): ShellCloud {
  const snapshot: ShellCloudSnapshot & { error: null } = {
    user: { id: 'user-a' },
    avatarUrl: null,
    ready: true,
    sync: 'idle',
    lastSync: null,
    error: null,
  };
  return {
    getSnapshot: () => snapshot,
    subscribe: () => () => undefined,
    initialize: async () => undefined,
    askAssistant: async () => {
      const reply = replies.shift();
      if (reply === undefined) throw new Error('unscripted chat turn');
      return reply;
    },
    probeDeepSeekBalance: async () => ({ ok: true, totalBalance: '0', currency: 'USD' }),
    sync: async () => undefined,
  } as ShellCloud;
}

function renderShell(replies: unknown[], change: (account: Account) => Account = (a) => a) {
  const base = buildWorkspace({
    locale: 'en',
    tasks: [{ id: 'h', title: 'Stretch', dailyTargetCount: 1 }],
    settings: {
      assistantPermissions: { add: true, edit: true, complete: true, delete: true, confirm: true },
    },
  });
  const document: WorkspaceDocument = {
    ...base,
    accounts: { ...base.accounts, guest: change({ ...base.accounts.guest, aiConsent: true }) },
  };
  const store = createWorkspaceStore(document, () => undefined);
  render(
    <AppShell
      store={store}
      cloud={assistantCloud(replies)}
      attachments={createLocalAttachments(browserFiles)}
      confirm={() => true}
    />,
  );
  const account = () => store.getSnapshot().data.accounts.guest;
  return { store, account, user: userEvent.setup() };
}

async function confirmToolActions(user: ReturnType<typeof userEvent.setup>, message: string) {
  await user.keyboard('{Control>}4{/Control}');
  await user.type(await screen.findByRole('textbox', { name: 'Message' }), message);
  await user.click(screen.getByRole('button', { name: 'Send' }));
  const card = await screen.findByRole('region', { name: 'Review ZorVi’s suggested changes (tools)' });
  await user.click(within(card).getByRole('button', { name: 'Confirm changes' }));
}

describe('tool actions confirmed on the assistant page', () => {
  it('add an expense, a wish, a memo and a habit check-in to the account', async () => {
    const { account, user } = renderShell([
      {
        content: 'Noted.',
        actions: [],
        toolActions: [
          {
            type: 'add_expense',
            payload: { title: 'Coffee', amount: '3.50', currency: 'EUR', category: 'food' },
          },
          { type: 'add_wish', payload: { title: 'Kayak', category: 'travel' } },
          { type: 'add_memo', payload: { title: 'Buy stamps', note: 'blue' } },
          { type: 'checkin_habit', payload: { title: 'stretch' } },
        ],
      },
    ]);
    await confirmToolActions(user, 'Log my coffee and the rest');

    await vi.waitFor(() => expect(account().expenseLedger).toBeDefined(), { timeout: 30_000 });
    const ledger = account().expenseLedger as { entries: Record<string, unknown> };
    expect(Object.values(ledger.entries)).toEqual([
      expect.objectContaining({ title: 'Coffee', amountMinor: 350, currency: 'EUR', source: 'manual' }),
    ]);
    expect(account().cloudPreferences?.wishlist).toEqual([expect.objectContaining({ title: 'Kayak' })]);
    expect(account().tasks.map((task) => task.title)).toEqual(['Stretch', 'Buy stamps']);
    expect(account().tasks[0].checkIns).toEqual([expect.stringMatching(/^\d{4}-\d\d-\d\dT/)]);
    // The page stays where it is and no error notice shows.
    expect(screen.getByRole('textbox', { name: 'Message' })).toBeTruthy();
    expect(screen.queryByText(/^Could not complete the action/)).toBeNull();
  });

  it('opens the expenses page when the expense has no amount, and shows the notice for a shared task', async () => {
    const { account, user } = renderShell(
      [
        {
          content: 'Ok.',
          actions: [],
          toolActions: [
            { type: 'checkin_habit', payload: { title: 'Swim' } },
            { type: 'add_expense', payload: { title: 'Lunch' } },
          ],
        },
      ],
      (acc) => ({
        ...acc,
        tasks: [...acc.tasks, { ...acc.tasks[0], id: 's', title: 'Swim', assignmentId: 'as-1' }],
      }),
    );
    const before = account().tasks;
    await confirmToolActions(user, 'Swim done, lunch too');
    expect(
      await screen.findByText(
        'Could not complete the action. Check dates and details. Manage shared tasks from Friends.',
      ),
    ).toBeTruthy();
    const nav = screen.getByRole('navigation', { name: 'Main navigation' });
    await vi.waitFor(
      () => expect(within(nav).getByRole('button', { current: 'page' }).textContent).toBe('Expenses'),
      { timeout: 30_000 },
    );
    expect(account().tasks).toEqual(before);
    expect(account().expenseLedger).toBeUndefined();
  });
});
