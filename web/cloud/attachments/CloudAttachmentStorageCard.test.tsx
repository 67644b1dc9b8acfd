// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { expectSaidInKnownRegion, statusRegions } from '../../testing/liveRegions';
import type { AttachmentInventory, CloudAttachmentItem } from './backup';
import { CloudAttachmentStorageCard } from './CloudAttachmentStorageCard';

afterEach(() => cleanup());

const item = (objectPath: string, fields: Partial<CloudAttachmentItem>): CloudAttachmentItem => ({
  objectPath,
  fileName: objectPath,
  byteSize: 1_048_576,
  mimeType: 'image/jpeg',
  createdAt: '2026-03-05T00:00:00Z',
  kind: 'task-photo',
  ownerTitle: null,
  taskCompleted: false,
  isLarge: false,
  hasLocalOriginal: true,
  ...fields,
});

function inventory(items: CloudAttachmentItem[], usedBytes = 524_288_000): AttachmentInventory {
  return {
    usage: { usedBytes, limitBytes: 524_288_000, objectCount: items.length },
    syncWindowDays: null,
    orphans: items.filter((i) => i.kind === 'orphan'),
    activeItems: items.filter((i) => i.kind !== 'orphan'),
    items,
  };
}

function cloud(list: CloudAttachmentItem[]) {
  return {
    fetchCloudAttachmentInventory: vi.fn(async () => inventory(list)),
    deleteCloudAttachmentBackups: vi.fn(async (chosen: readonly { byteSize: number }[]) => ({
      deletedCount: chosen.length,
      freedBytes: chosen.reduce((sum, c) => sum + c.byteSize, 0),
      usage: { usedBytes: 0, limitBytes: 524_288_000, objectCount: 0 },
    })),
    saveAttachmentSyncWindow: vi.fn(async (days: number | null) => days),
  };
}

describe('attachment storage card', () => {
  it('opens with its list when the quota is full, leftovers first, and shows the full state', async () => {
    const members = cloud([
      item('u/a.jpg', { ownerTitle: 'Trip', taskCompleted: true }),
      item('u/b.jpg', { kind: 'orphan', byteSize: 2048 }),
    ]);
    render(
      <CloudAttachmentStorageCard cloud={members} snapshot={{ attachmentQuotaExceeded: true }} locale="en" />,
    );
    expect(screen.getByText('Storage Full')).toBeTruthy();
    expect(screen.getByText(/500 MB cloud attachment quota is full/)).toBeTruthy();
    await screen.findByText('Leftover cloud backup');
    const rows = screen.getAllByRole('listitem').map((li) => li.textContent);
    expect(rows[0]).toContain('Leftover · 2 KB · 2026/03 · Local original kept');
    expect(rows[1]).toContain('Trip');
    expect(rows[1]).toContain('Task photo · 1.0 MB · Done');
    expect(screen.getByText('1 leftover cloud file(s) with no matching task (2 KB)')).toBeTruthy();
  });

  it('warns before removing backups that exist only in the cloud, then reports what was freed', async () => {
    const members = cloud([item('u/c.jpg', { hasLocalOriginal: false, ownerTitle: 'Scan' })]);
    const confirm = vi.fn(() => true);
    render(<CloudAttachmentStorageCard cloud={members} snapshot={{}} locale="zh-CN" confirm={confirm} />);
    expect(screen.queryByText('空间已满')).toBeNull();
    fireEvent.click(screen.getByText('管理云端备份'));
    await screen.findByText('Scan');
    fireEvent.click(screen.getByRole('checkbox'));
    const regions = statusRegions();
    fireEvent.click(screen.getByText('删除所选 1 项云端备份（释放 1.0 MB）'));
    await waitFor(() => expect(members.deleteCloudAttachmentBackups).toHaveBeenCalledTimes(1));
    expect(confirm).toHaveBeenCalledWith(
      '将删除 1 项云端备份（释放 1.0 MB）。注意：其中 1 项在此设备没有本地原文件，删除云端后将无法恢复。确定继续吗？',
    );
    await expectSaidInKnownRegion(regions, '已删除 1 项云端备份，释放 1.0 MB。');
    expect(members.fetchCloudAttachmentInventory).toHaveBeenCalledTimes(2);
  });
});
