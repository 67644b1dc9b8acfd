// i18n-zh: inline-texts
// The sentence a cloud action shows when no usable server is set up:
// Traditional Chinese (the base) and English; Simplified through the phrase
// table, other languages in English. The server card's own texts load with the
// account page (account/serverText.ts).

import { localizeZh } from '../../i18n';
import type { ServerProblem } from '../errors';

const problemRows: Record<ServerProblem, readonly [string, string]> = {
  none: ['尚未設定雲端伺服器，請到「設定 › 帳號 › 伺服器」設定。', 'No cloud server is set up: set one in Settings › Account › Server.'],
  unconfirmed: [
    '伺服器的憑證尚未確認，請到「設定 › 帳號 › 伺服器」確認。',
    "The server's certificate is not confirmed yet: confirm it in Settings › Account › Server.",
  ],
  changed: [
    '伺服器的憑證已變更，程式拒絕連線，請到「設定 › 帳號 › 伺服器」檢視。',
    "The server's certificate has changed and is refused: review it in Settings › Account › Server.",
  ],
  unreachable: [
    '雲端伺服器沒有回應，請到「設定 › 帳號 › 伺服器」檢查。',
    'The cloud server does not answer: check it in Settings › Account › Server.',
  ],
};

/** The one sentence a cloud action shows when no usable server is set up, and where to set it. */
export function serverProblemText(locale: string, problem: ServerProblem): string {
  const row = problemRows[problem];
  return /^zh/i.test(locale) ? localizeZh(locale, row[0]) : row[1];
}
