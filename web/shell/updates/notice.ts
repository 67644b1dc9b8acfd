// The notice document of the download site and the text a user sees of it.

import type { UpdatePlatform } from './versions';

export type NoticeLevel = 'info' | 'warning';

export interface Notice {
  id: string;
  level: NoticeLevel;
  dismissible: boolean;
  startsAt: number | null;
  endsAt: number | null;
  platforms: string[] | null;
  /** lower-case language tag → text */
  text: Record<string, string>;
}

export const DISMISSED_STORAGE_KEY = 'quillora-desktop-notice-dismissed-v1';
export const MAX_DISMISSED = 20;

const NOTICE_ID = /^[A-Za-z0-9_.-]{1,64}$/;
const TEXT_TAG = /^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})?$/;
// Control characters except the line feed.
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u0009\u000B-\u001F\u007F]/g;
const MAX_TEXT = 280;

export function isNoticeId(value: unknown): value is string {
  return typeof value === 'string' && NOTICE_ID.test(value);
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** absent or null: no limit; else an ISO-8601 date-time; undefined when unreadable. */
function readTime(value: unknown): number | null | undefined {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string' || !/^\d{4}-\d{2}-\d{2}T/.test(value)) return undefined;
  const time = Date.parse(value);
  return Number.isFinite(time) ? time : undefined;
}

function readTexts(value: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!isPlainObject(value)) return out;
  for (const [tag, raw] of Object.entries(value)) {
    if (!TEXT_TAG.test(tag) || typeof raw !== 'string') continue;
    const text = raw.replace(CONTROL, '').trim();
    if (text.length >= 1 && text.length <= MAX_TEXT) out[tag.toLowerCase()] = text;
  }
  return out;
}

/** The active notice of a notice document, or null; throws "Invalid notice manifest". */
export function parseNoticeManifest(document: unknown): Notice | null {
  if (!isPlainObject(document) || document.schemaVersion !== 1) throw new Error('Invalid notice manifest');
  const notice = document.notice;
  if (!isPlainObject(notice) || notice.active !== true) return null;
  if (!isNoticeId(notice.id)) return null;
  const startsAt = readTime(notice.startsAt);
  const endsAt = readTime(notice.endsAt);
  if (startsAt === undefined || endsAt === undefined) return null;
  let platforms: string[] | null = null;
  if (notice.platforms !== undefined && notice.platforms !== null) {
    if (!Array.isArray(notice.platforms) || !notice.platforms.every((p) => typeof p === 'string')) return null;
    platforms = [...(notice.platforms as string[])];
  }
  const text = readTexts(notice.text);
  if (Object.keys(text).length === 0) return null;
  return {
    id: notice.id,
    level: notice.level === 'info' ? 'info' : 'warning',
    dismissible: notice.dismissible !== false,
    startsAt,
    endsAt,
    platforms,
    text,
  };
}

/** The tags tried for a locale, in order. */
function tagsFor(locale: string): string[] {
  const lower = locale.toLowerCase();
  const tags = [lower];
  if (lower.startsWith('zh')) tags.push(/^zh-(cn|sg|hans)/.test(lower) ? 'zh-cn' : 'zh-tw');
  tags.push(lower.split('-')[0], 'en', 'zh-tw');
  return tags;
}

/** What the banner shows of a notice now, or null. */
export function noticeTextFor(
  notice: Notice | null,
  locale: string,
  dismissed: readonly string[],
  now: number,
  platform: UpdatePlatform,
): string | null {
  if (notice === null) return null;
  if (notice.startsAt !== null && now < notice.startsAt) return null;
  if (notice.endsAt !== null && now >= notice.endsAt) return null;
  if (notice.platforms !== null && !notice.platforms.includes(platform)) return null;
  if (notice.dismissible && dismissed.includes(notice.id)) return null;
  for (const tag of tagsFor(locale)) {
    const text = Object.hasOwn(notice.text, tag) ? notice.text[tag] : '';
    if (text !== '') return text;
  }
  return null;
}

/** A stored dismissed list: the valid ids, the last 20. */
export function normalizeDismissed(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isNoticeId).slice(-MAX_DISMISSED);
}

export function addDismissed(list: readonly string[], id: string): string[] {
  return [...list.filter((entry) => entry !== id), id].slice(-MAX_DISMISSED);
}
