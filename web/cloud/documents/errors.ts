// The failures of the account documents. A storage error is a local saving or
// journal fault (the cycle reports `storage`); an unreadable document is one
// remote row the pass skips and remembers; a conflict carries what the
// backend holds now.

import type { RemoteDocument } from './types';

export class AccountBackupStorageError extends Error {
  override readonly name = 'AccountBackupStorageError';
  readonly code = 'storage' as const;
}

export class UnreadableAccountDocument extends Error {
  override readonly name = 'UnreadableAccountDocument';
  constructor(readonly key: string) {
    super('Unreadable account backup document');
  }
}

export class AccountBackupConflict extends Error {
  override readonly name = 'AccountBackupConflict';
  constructor(readonly current: RemoteDocument | null) {
    super('Account backup conflict');
  }
}

export const storageError = (message: string) => new AccountBackupStorageError(message);
