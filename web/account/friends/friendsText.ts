// The friends page's texts: copy keys through `cloudCopy`, dictionary keys
// through `translate` with the Part's two fallbacks, and the sentence of a
// failed cloud operation through `cloudErrorText`.

import { cloudCopy, cloudErrorText } from '../../cloud';
import { localizeZh, translate } from '../../i18n';

const isChinese = (locale: string) => /^zh/i.test(locale);

/** The text of a copy key of the cloud pages. */
export function copy(locale: string, key: string): string {
  return cloudCopy(locale, key) ?? key;
}

/** A dictionary text; the fallback is the Chinese text for Chinese locales, else the English one. */
export function dictionaryText(locale: string, key: string, zh: string, en: string): string {
  return translate(locale, key, isChinese(locale) ? localizeZh(locale, zh) : en);
}

/** A failure the page words itself, because the cloud error's sentence would not fit it. */
export class FriendsNotice extends Error {
  override readonly name = 'FriendsNotice';
}

/** The sentence for a failure: the page's own wording, else the cloud error's sentence. */
export function failureText(locale: string, failure: unknown): string {
  if (failure instanceof FriendsNotice) return failure.message;
  return cloudErrorText(locale, failure);
}

/**
 * The backend answers a code of someone who is already a friend with the same
 * conflict as too many tried codes, so the sentence names both.
 */
export function inviteConflictText(locale: string): string {
  return dictionaryText(
    locale,
    'friends.inviteConflict',
    '你們已經是好友，或邀請碼嘗試次數過多（請 10 分鐘後再試）。',
    'You are already friends with this code’s owner, or too many codes were tried (wait 10 minutes).',
  );
}

const STATUS_TEXTS: Readonly<Record<string, readonly [key: string, zh: string, en: string]>> = {
  pending: ['friends.assignmentPending', '等待回覆', 'Waiting for reply'],
  accepted: ['friends.assignmentAccepted', '進行中', 'In progress'],
  completed: ['friends.assignmentCompleted', '已完成', 'Completed'],
  rejected: ['friends.assignmentRejected', '已拒絕', 'Rejected'],
  retracted: ['friends.assignmentRetracted', '已撤銷', 'Withdrawn'],
  abandoned: ['friends.assignmentAbandoned', '無法完成', 'Unable to complete'],
};

/** The status text of a shared task. */
export function assignmentStatusCopy(locale: string, status: unknown): string {
  const row = typeof status === 'string' && Object.hasOwn(STATUS_TEXTS, status) ? STATUS_TEXTS[status] : null;
  if (!row) return dictionaryText(locale, 'profile.providerUnknown', '未知', 'Unknown');
  return dictionaryText(locale, row[0], row[1], row[2]);
}

/** The report reasons in the order the form lists them, with their texts. */
export const reportReasons: ReadonlyArray<readonly [reason: string, key: string, zh: string, en: string]> = [
  ['harassment', 'friends.reportReasonHarassment', '騷擾或霸凌', 'Harassment or bullying'],
  ['hate', 'friends.reportReasonHate', '仇恨言論', 'Hate speech'],
  ['sexual', 'friends.reportReasonSexual', '不當性內容', 'Inappropriate sexual content'],
  ['violence', 'friends.reportReasonViolence', '暴力或威脅', 'Violence or threats'],
  ['spam', 'friends.reportReasonSpam', '垃圾訊息或詐騙', 'Spam or scam'],
  ['other', 'friends.reportReasonOther', '其他問題', 'Other issue'],
];
