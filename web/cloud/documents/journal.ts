// The account's backup journal: which account documents changed locally since
// they were last synchronised. The store watch records every local change
// here; the sync pass clears what it has pushed or adopted.

import type { WorkspaceDocument } from '../../model/workspace';
import { buildAccountDocuments, defaultAccountDocuments } from './account';
import { storageError } from './errors';
import { accountDocumentKey, splitDocumentKey, type BackupJournal } from './types';
import { documentEquals, isObj, mergeConversationRepair } from './values';

const SIGNED_IN_PREFIX = 'supabase:';
const own = (value: object, key: string) => Object.prototype.hasOwnProperty.call(value, key);

export function emptyBackupJournal(): BackupJournal {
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

/** A new journal; with `importExisting`, every document that differs from a fresh workspace's waits as initial. */
export function newBackupJournal(document: WorkspaceDocument, importExisting: boolean): BackupJournal {
  const journal = emptyBackupJournal();
  if (!importExisting) return journal;
  const defaults = defaultAccountDocuments(document.owner);
  for (const [key, value] of buildAccountDocuments(document))
    if (!documentEquals(value, defaults.get(key))) journal.initial[key] = value;
  return journal;
}

export function checkBackupJournal(value: unknown): BackupJournal {
  if (
    !isObj(value) ||
    value.version !== 1 ||
    !Number.isSafeInteger(value.sequence) ||
    !isObj(value.baseline) ||
    !isObj(value.dirty) ||
    !isObj(value.initial)
  )
    throw storageError('Invalid desktop backup journal');
  return value as unknown as BackupJournal;
}

/** The current account's journal, checked; undefined when the account has none. */
export function readBackupJournal(document: WorkspaceDocument): BackupJournal | undefined {
  const account = document.accounts[document.owner];
  if (!account || account.accountBackup === undefined || account.accountBackup === null) return undefined;
  return checkBackupJournal(account.accountBackup);
}

export function copyJournal(journal: BackupJournal): BackupJournal {
  return {
    ...journal,
    baseline: { ...journal.baseline },
    dirty: { ...journal.dirty },
    initial: { ...journal.initial },
  };
}

export function withJournal(document: WorkspaceDocument, journal: BackupJournal): WorkspaceDocument {
  const account = document.accounts[document.owner];
  return {
    ...document,
    accounts: { ...document.accounts, [document.owner]: { ...account, accountBackup: journal } },
  };
}

/** Records what changed between two documents of the same signed-in owner. */
export function journalLocalChanges(previous: WorkspaceDocument, next: WorkspaceDocument): WorkspaceDocument {
  if (previous === next || previous.owner !== next.owner || !next.owner.startsWith(SIGNED_IN_PREFIX))
    return next;
  const before = previous.accounts[previous.owner];
  const after = next.accounts[next.owner];
  if (!before || !after || before.accountBackup !== after.accountBackup) return next;
  const oldDocs = buildAccountDocuments(previous);
  const newDocs = buildAccountDocuments(next);
  const changed: string[] = [];
  for (const key of new Set([...oldDocs.keys(), ...newDocs.keys()]))
    if (!documentEquals(oldDocs.get(key), newDocs.get(key))) changed.push(key);
  if (changed.length === 0) return next;
  const stored = readBackupJournal(next);
  const journal = copyJournal(stored ?? newBackupJournal(previous, true));
  const repair = new Set(Array.isArray(after.chatRepairKeys) ? after.chatRepairKeys : []);
  for (const key of changed) {
    let value = newDocs.has(key) ? newDocs.get(key) : null;
    const [collection, recordKey] = splitDocumentKey(key);
    const base = own(journal.baseline, key) ? journal.baseline[key] : undefined;
    if (collection === 'zorvi' && repair.has(recordKey) && value !== null && base)
      value = mergeConversationRepair(base.value, value);
    if (base && documentEquals(base.value, value)) delete journal.dirty[key];
    else {
      journal.sequence += 1;
      journal.dirty[key] = { value, baseRevision: base ? base.revision : 0, sequence: journal.sequence };
    }
    delete journal.initial[key];
  }
  const prefs: Record<string, unknown> = { ...(isObj(after.cloudPreferences) ? after.cloudPreferences : {}) };
  for (const name of SETTINGS_DERIVED) {
    const key = accountDocumentKey('preferences', name);
    if (newDocs.has(key)) prefs[name] = newDocs.get(key);
    else delete prefs[name];
  }
  return {
    ...next,
    accounts: {
      ...next.accounts,
      [next.owner]: { ...after, accountBackup: journal, cloudPreferences: prefs },
    },
  };
}

const SETTINGS_DERIVED = new Set([
  'themeMode',
  'interfaceLocale',
  'notificationsEnabled',
  'zorviAssistant',
  'zorviModel',
]);
