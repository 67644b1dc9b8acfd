// The question wall and bug reports: rows from the backend made into the
// panel's records, the wall's order, version filter and search, and the report
// row the client sends.

import { isRecord } from '../../model/util';

export const MAX_DESCRIPTION = 2_000;
export const MAX_TITLE = 120;
export const MAX_FOLLOWUP = 2_000;
const EPOCH_ISO = '1970-01-01T00:00:00.000Z';

export interface QuestionWallItem {
  id: string;
  title: string;
  description: string;
  category: string;
  status: string | null;
  reply: string;
  repliedAt: string;
  repliedVersion: string | null;
  createdAt: string;
  isMine: boolean;
  replySeen: boolean;
}

export interface OwnBugReport {
  id: string;
  category: string;
  title?: string;
  description: string;
  status: string;
  reply?: string;
  createdAt: string;
}

export interface ReportFollowup {
  id: string;
  senderRole: string;
  message: string;
  createdAt: string;
}

export type BugCategory = 'crash' | 'feature' | 'data' | 'other';

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const nonEmpty = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);
const idOf = (value: unknown) =>
  typeof value === 'string' && value !== '' ? value : typeof value === 'number' ? String(value) : undefined;

export function normalizeQuestion(row: unknown): QuestionWallItem | undefined {
  if (!isRecord(row)) return undefined;
  const id = idOf(row.id);
  const title = text(row.title).trim();
  const description = text(row.description).trim();
  const reply = text(row.reply).trim();
  const isMine = Boolean(row.mine ?? row.is_mine);
  if (!id || (!title && !description) || (!reply && !isMine)) return undefined;
  const version = text(row.replied_version).trim();
  return {
    id,
    title,
    description,
    category: nonEmpty(row.category) ?? 'other',
    status: nonEmpty(row.status) ?? null,
    reply,
    repliedAt: nonEmpty(row.replied_at) ?? '',
    repliedVersion: version || null,
    createdAt: nonEmpty(row.created_at) ?? EPOCH_ISO,
    isMine,
    replySeen: Object.prototype.hasOwnProperty.call(row, 'reply_seen_at')
      ? row.reply_seen_at != null
      : Boolean(row.reply_seen),
  };
}

const timeOf = (value: string) => {
  const parsed = Date.parse(value);
  return Number.isFinite(parsed) ? parsed : 0;
};
const unseen = (item: QuestionWallItem) => item.isMine && item.reply !== '' && !item.replySeen;

export function sortQuestions(items: readonly QuestionWallItem[]): QuestionWallItem[] {
  return [...items].sort(
    (a, b) =>
      Number(b.isMine) - Number(a.isMine) ||
      (a.isMine && b.isMine ? Number(unseen(b)) - Number(unseen(a)) : 0) ||
      timeOf(b.repliedAt || b.createdAt) - timeOf(a.repliedAt || a.createdAt),
  );
}

const versionCollator = new Intl.Collator('en', { numeric: true });

export function questionVersions(items: readonly QuestionWallItem[]): string[] {
  const versions = new Set(
    items.map((item) => item.repliedVersion).filter((version): version is string => Boolean(version)),
  );
  return [...versions].sort((a, b) => versionCollator.compare(b, a));
}

export function filterQuestionsByVersion(
  items: readonly QuestionWallItem[],
  version: string | null,
): QuestionWallItem[] {
  return version ? items.filter((item) => item.repliedVersion === version) : [...items];
}

export function searchQuestions(items: readonly QuestionWallItem[], query: string): QuestionWallItem[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [...items];
  return items.filter((item) =>
    [item.title, item.description, item.reply, item.category].some((field) =>
      field.toLowerCase().includes(needle),
    ),
  );
}

export const hasUnseenReply = (items: readonly QuestionWallItem[]) => items.some(unseen);

export function normalizeOwnReport(row: unknown): OwnBugReport | undefined {
  if (!isRecord(row)) return undefined;
  const id = idOf(row.id);
  if (!id) return undefined;
  const report: OwnBugReport = {
    id,
    category: nonEmpty(row.category) ?? 'other',
    description: text(row.description),
    status: nonEmpty(row.status) ?? 'pending',
    createdAt: text(row.created_at),
  };
  if (typeof row.title === 'string') report.title = row.title;
  if (typeof row.reply === 'string') report.reply = row.reply;
  return report;
}

export function normalizeFollowup(row: unknown): ReportFollowup | undefined {
  if (!isRecord(row)) return undefined;
  return {
    id: idOf(row.id) ?? '',
    senderRole: nonEmpty(row.sender_role) ?? 'user',
    message: text(row.message),
    createdAt: text(row.created_at),
  };
}

export interface ReportDraft {
  category: BugCategory;
  title: string;
  description: string;
}

/** The report row's fields from the form; undefined for a blank description. */
export function reportFields(
  draft: ReportDraft,
  appVersion: string,
  userAgent: string,
  platformText: string,
) {
  const description = draft.description.trim().slice(0, MAX_DESCRIPTION);
  if (!description) return undefined;
  const title = (draft.title.trim() || description.split('\n')[0].trim() || description).slice(0, MAX_TITLE);
  return {
    category: draft.category,
    title,
    description,
    app_version: appVersion,
    platform: /macintosh|mac os/i.test(userAgent) ? 'macos' : 'windows',
    platform_version: platformText || 'desktop',
  };
}
