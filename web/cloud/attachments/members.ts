// The attachment operations of the signed-in user's account as the account
// page calls them: each checks the user and owner first, notes the epoch, and
// is guarded after every wait like every other member of the client.

import { ownerOf } from '../config';
import { ensure, publish, userId, type CloudCore } from '../core';
import { base, request } from '../request';
import {
  attachmentCloudInventory,
  deleteCloudAttachments,
  setAttachmentSyncWindow,
  signAccountAttachmentUrl,
  uploadAccountAttachmentBlob,
  type AttachmentFiles,
  type AttachmentInventory,
  type CloudAttachmentItem,
  type ConfirmationScope,
} from './backup';
import { isAttachmentQuotaFull, type AttachmentUsage } from './model';
import { attachmentTasks } from './passes';

export interface AttachmentMembers {
  fetchCloudAttachmentInventory(): Promise<AttachmentInventory>;
  deleteCloudAttachmentBackups(
    items: readonly Pick<CloudAttachmentItem, 'objectPath' | 'kind' | 'byteSize'>[],
  ): Promise<{ deletedCount: number; freedBytes: number; usage: AttachmentUsage }>;
  saveAttachmentSyncWindow(days: number | null): Promise<number | null>;
  uploadAccountAttachmentBlob(path: string, blob: Blob, contentType: string): Promise<string>;
  signAccountAttachmentUrl(path: string): Promise<string>;
}

interface ClientLike {
  readonly core: CloudCore;
  sync(force?: boolean): Promise<void>;
}

function scope(core: CloudCore) {
  const id = userId(core);
  const epoch = core.epoch;
  const owner = ownerOf(id);
  return {
    id,
    owner,
    guard: () => ensure(core, epoch, owner),
    request: <T>(path: string, options?: Parameters<typeof request>[2]) => request<T>(core, path, options),
  };
}

export function cloudAttachmentMembers(client: ClientLike, files?: AttachmentFiles): AttachmentMembers {
  const core = client.core;
  const publishUsage = (usage: AttachmentUsage) =>
    publish(core, { attachmentQuotaExceeded: isAttachmentQuotaFull(usage), attachmentQuotaUsage: usage });
  return {
    async fetchCloudAttachmentInventory() {
      const { id, owner, guard, request: send } = scope(core);
      const inventory = await attachmentCloudInventory({
        owner,
        userId: id,
        tasks: attachmentTasks(core.store.getSnapshot().data, owner),
        request: send,
        ensure: guard,
        files,
      });
      guard();
      publishUsage(inventory.usage);
      return inventory;
    },
    async deleteCloudAttachmentBackups(items) {
      const { id, owner, guard, request: send } = scope(core);
      const result = await deleteCloudAttachments(
        {
          owner,
          userId: id,
          request: send,
          ensure: guard,
          confirmationScope: core.attachmentConfirmationScope as ConfirmationScope,
        },
        items,
      );
      guard();
      publishUsage(result.usage);
      if (!isAttachmentQuotaFull(result.usage) && result.deletedCount > 0)
        client.sync(true).catch(() => undefined);
      return result;
    },
    async saveAttachmentSyncWindow(days) {
      const { id, guard, request: send } = scope(core);
      const saved = await setAttachmentSyncWindow(id, days, send, guard);
      client.sync(true).catch(() => undefined);
      return saved;
    },
    async uploadAccountAttachmentBlob(path, blob, contentType) {
      const { guard, request: send } = scope(core);
      const url = await uploadAccountAttachmentBlob(send, base(core), path, blob, contentType);
      guard();
      return url;
    },
    async signAccountAttachmentUrl(path) {
      const { guard, request: send } = scope(core);
      const url = await signAccountAttachmentUrl(send, base(core), path);
      guard();
      return url;
    },
  };
}
