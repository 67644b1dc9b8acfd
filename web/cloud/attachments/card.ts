// What the attachment storage card shows of the usage: the figures, the bar's
// percentage and whether the quota counts as full.

import type { CloudSnapshot } from '../types';
import { DEFAULT_QUOTA_BYTES, isAttachmentQuotaFull, type AttachmentUsage } from './model';

export interface StorageCardState {
  usage: AttachmentUsage;
  percent: number;
  full: boolean;
}

export function storageCardState(
  snapshot: Pick<CloudSnapshot, 'attachmentQuotaExceeded' | 'attachmentQuotaUsage'>,
  inventoryUsage?: AttachmentUsage | null,
): StorageCardState {
  const usage = inventoryUsage ??
    (snapshot.attachmentQuotaUsage as AttachmentUsage | undefined | null) ?? {
      usedBytes: 0,
      limitBytes: DEFAULT_QUOTA_BYTES,
      objectCount: 0,
    };
  const percent =
    usage.limitBytes > 0 ? Math.min(100, Math.round((usage.usedBytes / usage.limitBytes) * 100)) : 0;
  return { usage, percent, full: snapshot.attachmentQuotaExceeded === true || isAttachmentQuotaFull(usage) };
}
