// Same pattern as the task workspace's hooks: one hook per concern returns at most about a dozen
// names, the page calls the hooks whose state must outlive a tab switch, and each view calls the
// few hooks it needs or receives only its own small typed slice.

import { useSyncExternalStore } from 'react';
import type { Account, AssistantPermissions, ChatThread } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { type AssistantCloud, currentThread } from './assistantPageModel';

/** The signed-in owner's account as the page sees it, and what the assistant may do with it. */
export interface AssistantAccount {
  owner: string;
  account: Account | undefined;
  /** the conversation shown: the account's latest thread */
  thread: ChatThread | null;
  permissions: AssistantPermissions;
  signedIn: boolean;
  consent: boolean;
  preferences: Record<string, unknown>;
  /** the cloud user's id, empty when signed out */
  userId: string;
}

/** The workspace's owner, account and settings and the cloud's user, kept current with both stores. */
export function useAssistantAccount(store: WorkspaceStore, cloud: AssistantCloud): AssistantAccount {
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  const cloudSnapshot = useSyncExternalStore(cloud.subscribe, cloud.getSnapshot);
  const data = snapshot.data;
  const owner = data.owner;
  const account = data.accounts[owner];
  return {
    owner,
    account,
    thread: account ? currentThread(account.chats) : null,
    permissions: data.settings.assistantPermissions,
    signedIn: cloudSnapshot.user !== null,
    consent: account?.aiConsent === true,
    preferences: account?.cloudPreferences ?? {},
    userId: cloudSnapshot.user?.id ?? '',
  };
}
