// @vitest-environment jsdom
import { act, cleanup, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { buildWorkspace, renderWithWorkspace } from '../../testing';
import type { WorkspaceDocument } from '../../model/workspace';
import { ExpensesPageModule } from './ExpensesPageModule';

afterEach(cleanup);

const USER = '0f8fad5b-d9cb-469f-a165-70867728950e';
const OWNER = `supabase:${USER}`;

function signedIn(): WorkspaceDocument {
  const base = buildWorkspace();
  return {
    ...base,
    owner: OWNER,
    accounts: {
      ...base.accounts,
      [OWNER]: {
        ...base.accounts[base.owner],
        cloudPreferences: { theme: 'keep me' },
        expenseLedger: { entries: {}, cleared: {}, pending: {}, cloud: null, defaultCurrency: 'JPY' },
      },
    },
  };
}

function fakeCloud(user: { id: string } | null) {
  const listeners = new Set<() => void>();
  const cloud = {
    state: { user },
    getSnapshot: () => cloud.state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    request: async () => [],
    signOut() {
      cloud.state = { user: null };
      listeners.forEach((listener) => listener());
    },
  };
  return cloud;
}

describe('expenses page in the shell', () => {
  it('reads the owner’s ledger and rules, writes changes back to that account, and follows the signed-in user', async () => {
    const document = signedIn();
    const cloud = fakeCloud({ id: USER });
    const { store } = renderWithWorkspace(<ExpensesPageModule locale="en-US" cloud={cloud} />, { document });
    const user = userEvent.setup();
    expect(screen.getByLabelText('Home currency')).toHaveProperty('value', 'JPY');
    expect(screen.getByRole('button', { name: 'Sync expenses' })).toBeTruthy();

    await user.type(screen.getByPlaceholderText('Amount'), '500');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    const account = store.getSnapshot().data.accounts[OWNER];
    expect(Object.values((account.expenseLedger as { entries: object }).entries)).toMatchObject([
      { amountMinor: 500, currency: 'JPY' },
    ]);

    await user.click(screen.getByRole('button', { name: 'Recurring (0)' }));
    await user.type(screen.getByPlaceholderText('Rule title'), 'Rent');
    await user.type(screen.getAllByPlaceholderText('Amount')[1], '80000');
    await user.click(screen.getByRole('button', { name: 'Add rule' }));
    const preferences = store.getSnapshot().data.accounts[OWNER].cloudPreferences!;
    expect(preferences.theme).toBe('keep me');
    expect(Object.values((preferences.recurringExpenses as { rules: object }).rules)).toMatchObject([
      { title: 'Rent', amountMinor: 80000, currency: 'JPY' },
    ]);

    act(() => cloud.signOut());
    expect(screen.queryByRole('button', { name: 'Sync expenses' })).toBeNull();
  });

  it('writes nothing once the workspace belongs to someone else', async () => {
    const document = signedIn();
    const { store } = renderWithWorkspace(<ExpensesPageModule locale="en-US" cloud={fakeCloud(null)} />, {
      document,
    });
    const user = userEvent.setup();
    act(() => store.update((doc) => ({ ...doc, owner: 'guest' })));
    await user.type(screen.getByPlaceholderText('Amount'), '500');
    await user.click(screen.getByRole('button', { name: 'Add' }));
    const after = store.getSnapshot().data;
    expect(Object.keys((after.accounts[OWNER].expenseLedger as { entries: object }).entries)).toEqual([]);
    expect(after.accounts.guest.expenseLedger).toBeUndefined();
  });
});
