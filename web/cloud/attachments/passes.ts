// How the account documents and the attachment backup plug into the client:
// the engine's three passes over the cycle's context, and the two core hooks
// of the document journal. A local saving fault of either becomes `storage`.

import { draftTasksForAttachmentScan } from '../../model/drafts';
import type { WorkspaceDocument } from '../../model/workspace';
import type { CloudCore, CloudHooks } from '../core';
import { cloudError } from '../errors';
import type { SyncPasses } from '../sync/engine';
import type { SyncContext } from '../syncContext';
import { AccountBackupStorageError } from '../documents/errors';
import { adoptAccountSettings } from '../documents/account';
import { journalLocalChanges } from '../documents/journal';
import { syncAccountDocuments, syncAssistantDocuments } from '../documents/pass';
import type { VersionCache } from '../documents/remote';
import {
  AttachmentBackupError,
  syncAttachmentOriginals,
  type AttachmentFiles,
  type ConfirmationScope,
} from './backup';

function storageFaults<T>(run: () => Promise<T>): Promise<T> {
  return run().catch((error: unknown) => {
    if (error instanceof AccountBackupStorageError || error instanceof AttachmentBackupError)
      throw cloudError('storage');
    throw error;
  });
}

export function attachmentTasks(document: WorkspaceDocument, owner: string): unknown[] {
  const account = document.accounts[owner];
  if (!account) return [];
  return [...account.tasks, ...draftTasksForAttachmentScan(account, owner)];
}

export function cloudDataPasses(core: () => CloudCore, files?: AttachmentFiles): Partial<SyncPasses> {
  const passes: Partial<SyncPasses> = {
    accountDocuments: (context: SyncContext, full: boolean) =>
      storageFaults(async () => {
        await syncAccountDocuments({
          ...context,
          cache: context.cache as VersionCache,
          full,
          now: core().now,
        });
      }),
    assistantDocuments: (context: SyncContext) =>
      storageFaults(() => syncAssistantDocuments({ ...context, now: core().now })),
  };
  if (files)
    passes.attachmentOriginals = (context: SyncContext, verify: boolean) =>
      storageFaults(() =>
        syncAttachmentOriginals({
          owner: context.owner,
          userId: context.userId,
          tasks: attachmentTasks(context.store.getSnapshot().data, context.owner),
          request: context.request,
          ensure: context.ensure,
          confirmationScope: context.cache as ConfirmationScope,
          verify,
          files,
          now: core().now,
        }),
      );
  return passes;
}

export const documentHooks: Partial<CloudHooks> = {
  journalLocalChanges: (_core, previous, current) => journalLocalChanges(previous, current),
  adoptAccountSettings: (_core, document, owner) => adoptAccountSettings(document, owner),
};
