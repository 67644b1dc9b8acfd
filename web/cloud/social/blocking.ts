// Blocking, the blocked list and reports. Blocking is one backend procedure,
// so the block, the end of the friendship and the dropped conversation happen
// together or not at all.

import { isRecord } from '../../model/util';
import { isUserId } from '../config';
import type { CloudCore } from '../core';
import { cloudError } from '../errors';
import { withQuery } from '../query';
import { readPages, type KeysetScan } from '../sync/paging';
import { rowInstantMs } from '../sync/timestamps';
import { cutText, listAnswer, otherUser, socialScope } from './context';
import { PROFILE_BATCH } from './friends';
import { reportReasons, type BlockedUser, type ReportReason } from './types';

export const BLOCK_PAGE = 100;
export const BLOCK_PAGES = 100;
const BLOCK_PAGES_SCAN: KeysetScan = { columns: ['blocked_id'], pageSize: BLOCK_PAGE };
export const REPORT_DETAILS_MAX = 1_000;

export async function blockUser(core: CloudCore, peerId: string): Promise<void> {
  const scope = socialScope(core);
  await scope.call('block_user', { p_blocked_id: otherUser(scope, peerId) });
}

export async function unblockUser(core: CloudCore, peerId: string): Promise<void> {
  const scope = socialScope(core);
  const them = otherUser(scope, peerId);
  await scope.send(
    withQuery('/rest/v1/user_blocks', [
      ['blocker_id', `eq.${scope.me}`],
      ['blocked_id', `eq.${them}`],
    ]),
    { method: 'DELETE' },
  );
}

interface BlockRow {
  id: string;
  blockedAt: string;
  /** `blockedAt` in ms, for the order. */
  at: number;
}

/** One page of blocks, checked: ids in strictly rising text order, times that parse. */
function blockPage(answer: unknown, after: string | undefined): BlockRow[] {
  if (!Array.isArray(answer) || answer.length > BLOCK_PAGE) throw cloudError('format');
  const rows: BlockRow[] = [];
  let previous = after;
  for (const row of answer) {
    if (!isRecord(row) || !isUserId(row.blocked_id)) throw cloudError('format');
    if (previous !== undefined && !(row.blocked_id > previous)) throw cloudError('format');
    const at = rowInstantMs(row.created_at);
    if (typeof row.created_at !== 'string' || at === null) throw cloudError('format');
    rows.push({ id: row.blocked_id, blockedAt: row.created_at, at });
    previous = row.blocked_id;
  }
  return rows;
}

export async function blockedUsers(core: CloudCore): Promise<BlockedUser[]> {
  const scope = socialScope(core);
  const blocks: BlockRow[] = [];
  let pages = 0;
  await readPages(BLOCK_PAGES_SCAN, async (page) => {
    // A hundredth full page would mean more blocks than the list can hold.
    if (++pages > BLOCK_PAGES) throw cloudError('format');
    const answer = await scope.send(
      withQuery('/rest/v1/user_blocks', [
        ['select', 'blocked_id,created_at'],
        ['blocker_id', `eq.${scope.me}`],
        ...page,
      ]),
    );
    const rows = blockPage(answer, blocks[blocks.length - 1]?.id);
    blocks.push(...rows);
    return answer;
  });

  const names = new Map<string, string>();
  for (let start = 0; start < blocks.length; start += PROFILE_BATCH) {
    const batch = blocks.slice(start, start + PROFILE_BATCH).map((block) => block.id);
    const asked = new Set(batch);
    const answer = listAnswer(await scope.call('get_related_profiles', { p_user_ids: batch }));
    for (const entry of answer) {
      if (!isRecord(entry) || typeof entry.id !== 'string' || !asked.has(entry.id))
        throw cloudError('format');
      const name = entry.display_name;
      if (name !== undefined && name !== null && typeof name !== 'string') throw cloudError('format');
      names.set(entry.id, typeof name === 'string' ? name.trim() : '');
    }
  }

  return [...blocks]
    .sort((a, b) => b.at - a.at || a.id.localeCompare(b.id))
    .map((block) => ({ id: block.id, displayName: names.get(block.id) ?? '', blockedAt: block.blockedAt }));
}

export function isReportReason(value: unknown): value is ReportReason {
  return typeof value === 'string' && (reportReasons as readonly string[]).includes(value);
}

export async function reportUser(
  core: CloudCore,
  peerId: string,
  reason: ReportReason,
  details?: string | null,
): Promise<unknown> {
  const scope = socialScope(core);
  const them = otherUser(scope, peerId);
  if (!isReportReason(reason)) throw cloudError('invalid');
  if (details !== undefined && details !== null && typeof details !== 'string') throw cloudError('invalid');
  const text = cutText((details ?? '').trim(), REPORT_DETAILS_MAX);
  return scope.send('/rest/v1/user_reports', {
    method: 'POST',
    body: {
      reporter_id: scope.me,
      reported_user_id: them,
      reason,
      details: text === '' ? null : text,
      message_id: null,
    },
  });
}
