// Clearing one account's local data: its account becomes empty (keeping the
// cloud-sync choice), its timer goes, and for the document's own owner the
// assistant's permissions and the AI consent are reset.

import {
  createEmptyAccount,
  defaultAssistantPermissions,
  type Account,
  type WorkspaceDocument,
} from '../../model/workspace';
import { hasOwn } from '../../model/util';

export const SIGNED_IN_PREFIX = 'supabase:';

/** A fresh account-backup journal for a signed-in owner. */
export function emptyBackupJournal() {
  return {
    version: 1,
    sequence: 0,
    baseline: {},
    dirty: {},
    initial: {},
    parcelHistoryImported: true,
    draftsImported: true,
  };
}

export function clearedDocument(document: WorkspaceDocument, owner: string): WorkspaceDocument {
  if (!hasOwn(document.accounts, owner)) return document;
  const old = document.accounts[owner];
  const account: Account = createEmptyAccount();
  if (owner.startsWith(SIGNED_IN_PREFIX)) account.accountBackup = emptyBackupJournal();
  if (old.cloudSyncEnabled !== undefined) account.cloudSyncEnabled = old.cloudSyncEnabled;
  if (old.cloudSyncUpdatedAt !== undefined) account.cloudSyncUpdatedAt = old.cloudSyncUpdatedAt;
  const next: WorkspaceDocument = {
    ...document,
    accounts: { ...document.accounts, [owner]: account },
    timer: document.timer?.owner === owner ? null : document.timer,
  };
  if (owner === document.owner) {
    next.settings = {
      ...document.settings,
      aiConsent: false,
      assistantPermissions: defaultAssistantPermissions(),
    };
  }
  return next;
}
