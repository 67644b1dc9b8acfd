// i18n-zh: inline-texts
// How the sidebar names the signed-in user and words the sync status.

import type { WorkspaceDocument } from '../../model/workspace';
import { localDayKeyOfTime } from '../../model/dayKey';
import type { ShellCloudSnapshot, ShellCloudUser } from './shellCloud';
import { pick } from './texts';
import { playerId, visibleEmail } from '../../account';
import { cloudErrorText } from '../../cloud';
import { dateTimeFormat } from '../../model/intl';

// The header shows the same initials, player id and e-mail as the account page.
export { avatarInitials, playerId, visibleEmail } from '../../account';

function metadataText(user: ShellCloudUser, key: string): string {
  const value = user.user_metadata?.[key];
  return typeof value === 'string' ? value.trim() : '';
}

export function userDisplayName(locale: string, user: ShellCloudUser | null): string {
  if (!user) return pick(locale, '訪客', 'Guest');
  return (
    metadataText(user, 'display_name') ||
    metadataText(user, 'full_name') ||
    visibleEmail(user.email) ||
    playerId(user.id)
  );
}

/** A secure picture address of at most 2,048 characters, else null. */
export function secureAvatarUrl(url: unknown): string | null {
  if (typeof url !== 'string' || url.length === 0 || url.length > 2048) return null;
  try {
    return new URL(url).protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

const copy = {
  cloudSync: ['雲端同步', 'Cloud sync'],
  syncFailed: ['同步失敗', 'Sync failed'],
  working: ['處理中…', 'Working…'],
  goSignIn: ['前往登入', 'Sign in'],
  syncDisabled: ['未開啟', 'Off'],
  syncing: ['同步中…', 'Syncing…'],
  synced: ['已同步', 'Synced'],
  syncPending: ['等待同步', 'Waiting to sync'],
} as const;

export function cloudText(locale: string, key: keyof typeof copy): string {
  return pick(locale, copy[key][0], copy[key][1]);
}

function syncTime(locale: string, iso: string, now: number): string {
  const when = new Date(iso);
  if (Number.isNaN(when.getTime())) return '';
  const sameDay = localDayKeyOfTime(when.getTime()) === localDayKeyOfTime(now);
  const options: Intl.DateTimeFormatOptions = sameDay
    ? { hour: 'numeric', minute: '2-digit' }
    : { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' };
  return dateTimeFormat(locale, options).format(when);
}

/** The status of the sidebar's sync entry. */
/** The sync steps a failed cycle can name. */
const passNames: Readonly<Record<string, readonly [string, string]>> = {
  tasks: ['任務', 'Tasks'],
  moods: ['心情', 'Moods'],
  categories: ['分類', 'Categories'],
  accountDocuments: ['帳號資料', 'Account data'],
  attachments: ['附件', 'Attachments'],
  assistant: ['助理', 'Assistant'],
  diary: ['日記', 'Diary'],
  expenses: ['記帳', 'Expenses'],
};

/** A failed cycle names the step that failed and the failure's sentence, where it knows them. */
function failedSyncText(locale: string, snapshot: ShellCloudSnapshot): string {
  const pass = snapshot.failedPass;
  if (!pass || !Object.prototype.hasOwnProperty.call(passNames, pass)) return cloudText(locale, 'syncFailed');
  const name = pick(locale, passNames[pass][0], passNames[pass][1]);
  const sentence = snapshot.error
    ? cloudErrorText(locale, { code: snapshot.error })
    : cloudText(locale, 'syncFailed');
  return `${name}${pick(locale, '：', ': ')}${sentence}`;
}

export function syncStatusText(
  locale: string,
  snapshot: ShellCloudSnapshot,
  document: WorkspaceDocument,
  now: number,
): string {
  if (snapshot.sync === 'error') return failedSyncText(locale, snapshot);
  if (!snapshot.ready) return cloudText(locale, 'working');
  if (!snapshot.user) return cloudText(locale, 'goSignIn');
  if (document.accounts[document.owner]?.cloudSyncEnabled === false) return cloudText(locale, 'syncDisabled');
  if (snapshot.sync === 'syncing') return cloudText(locale, 'syncing');
  if (snapshot.attachmentQuotaExceeded) return pick(locale, '附件空間已滿', 'Attachment storage full');
  if (snapshot.lastSync) return `${cloudText(locale, 'synced')} ${syncTime(locale, snapshot.lastSync, now)}`;
  return cloudText(locale, 'syncPending');
}

export function greetingKey(hour: number): { key: string; zh: string; en: string } {
  if (hour < 5 || hour >= 18) return { key: 'home.greetingEvening', zh: '晚安', en: 'Good evening' };
  if (hour < 12) return { key: 'home.greetingMorning', zh: '早安', en: 'Good morning' };
  return { key: 'home.greetingAfternoon', zh: '午安', en: 'Good afternoon' };
}
