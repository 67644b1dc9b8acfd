// The expenses page as the app shell mounts it: the owner's ledger and
// recurring rules read from the store when the page opens, the signed-in user
// from the cloud client's snapshot, and every change written back to the
// account it was read from.

import { useCallback, useState, useSyncExternalStore } from 'react';
import { useWorkspace, useWorkspaceStore, type WorkspaceSnapshot } from '../../shell/store';
import type { WorkspaceStore } from '../../model/workspaceStore';
import type { Account } from '../../model/workspace';
import type { ExpenseRequester } from './expenseSync';
import { ExpensesPage } from './ExpensesPage';
import type { ExpenseLedger } from './ledger';
import type { RecurringExpenses } from './recurring';

/** What the page reads of the cloud client: its request and who is signed in. */
interface ExpensesCloud extends ExpenseRequester {
  getSnapshot(): { user: { id: string } | null };
  subscribe(listener: () => void): () => void;
}

function isExpensesCloud(value: unknown): value is ExpensesCloud {
  if (typeof value !== 'object' || value === null) return false;
  const cloud = value as Record<string, unknown>;
  return (
    typeof cloud.request === 'function' &&
    typeof cloud.getSnapshot === 'function' &&
    typeof cloud.subscribe === 'function'
  );
}

const noSubscription = () => () => undefined;
const noUser = () => null;

function changeAccount(store: WorkspaceStore, owner: string, change: (account: Account) => Account): void {
  store.update((document) => {
    if (document.owner !== owner || !Object.prototype.hasOwnProperty.call(document.accounts, owner))
      return document;
    return { ...document, accounts: { ...document.accounts, [owner]: change(document.accounts[owner]) } };
  });
}

const syncSwitch = (snapshot: WorkspaceSnapshot) =>
  snapshot.data.accounts[snapshot.data.owner]?.cloudSyncEnabled !== false;

export interface ExpensesPageModuleProps {
  locale: string;
  cloud?: unknown;
}

export function ExpensesPageModule({ locale, cloud }: ExpensesPageModuleProps) {
  const store = useWorkspaceStore();
  const [opened] = useState(() => {
    const document = store.getSnapshot().data;
    return { owner: document.owner, account: document.accounts[document.owner] };
  });
  const client = isExpensesCloud(cloud) ? cloud : null;
  const userId = useSyncExternalStore(
    client ? client.subscribe : noSubscription,
    client ? () => client.getSnapshot().user?.id ?? null : noUser,
  );
  const cloudSyncEnabled = useWorkspace(syncSwitch);

  const onLedgerChange = useCallback(
    (ledger: ExpenseLedger) =>
      changeAccount(store, opened.owner, (account) => ({ ...account, expenseLedger: ledger })),
    [store, opened.owner],
  );
  const onRecurringChange = useCallback(
    (record: RecurringExpenses) =>
      changeAccount(store, opened.owner, (account) => ({
        ...account,
        cloudPreferences: { ...account.cloudPreferences, recurringExpenses: record },
      })),
    [store, opened.owner],
  );

  return (
    <ExpensesPage
      cloud={client}
      locale={locale}
      userId={userId}
      cloudSyncEnabled={cloudSyncEnabled}
      initialLedger={opened.account?.expenseLedger}
      initialRecurring={opened.account?.cloudPreferences?.recurringExpenses}
      onLedgerChange={onLedgerChange}
      onRecurringChange={onRecurringChange}
    />
  );
}
