// i18n-zh: inline-texts
// The parcels page's words: dictionary texts by key with their English
// fallbacks, and the sentence for a failed action.

import { fillPlaceholders, localizeZh, translate } from '../../shell/i18n';
import { DesktopCloudError } from './parcelErrors';

/** The locale's text of a dictionary key, with its placeholders filled. */
export function parcelText(
  locale: string,
  key: string,
  fallback: string,
  values: Readonly<Record<string, string | number>> = {},
): string {
  return fillPlaceholders(translate(locale, key, fallback), values);
}

// The sentences of the cloud failures this page can meet, Traditional Chinese first.
const errorSentences: Readonly<Record<string, readonly [zh: string, en: string]>> = {
  accountChanged: [
    '帳號或權限已變更，這次操作已停止。',
    'Your account or permissions changed. This request was stopped.',
  ],
  auth: [
    '登入未能完成。請檢查帳號與密碼，或重新登入。',
    'Sign-in failed. Check your credentials or sign in again.',
  ],
  storage: ['資料尚未安全儲存，請重試。', 'Your data has not been safely saved. Please retry.'],
  network: ['無法連線。請檢查網路後重試。', 'Could not connect. Check your network and retry.'],
  timeout: ['連線逾時，請稍後重試。', 'The request timed out. Please retry.'],
  server: [
    '服務暫時無法完成，請稍後重試。',
    'The service could not complete this request. Please retry later.',
  ],
  format: [
    '分析結果不完整，尚未新增任何任務。請縮短內容後重試。',
    'The analysis is incomplete. No tasks were added. Shorten the input and retry.',
  ],
  invalid: ['請檢查輸入格式後重試。', 'Check the input and retry.'],
  conflict: [
    '資料剛被更新或請求已存在，請重新整理後再試。',
    'The data changed or the request already exists. Refresh and retry.',
  ],
};

/** The user-facing sentence of a failure; anything without a known code reads as a server failure. */
export function parcelErrorText(locale: string, error: unknown): string {
  const code = error instanceof DesktopCloudError ? error.code : 'server';
  const [zh, en] = Object.hasOwn(errorSentences, code) ? errorSentences[code] : errorSentences.server;
  return locale.toLowerCase().startsWith('zh') ? localizeZh(locale, zh) : en;
}
