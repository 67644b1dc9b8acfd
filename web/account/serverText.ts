// i18n-zh: inline-texts
// The texts of the server card: Traditional Chinese (the base) and English;
// Simplified through the phrase table, other languages in English. The
// sentences of the section "cloudServer" (a server that does not answer, one
// found on its own, a sign-out the user did not ask for) come from the locale
// dictionaries, so every language has them.

import type { LocaleDictionary } from '../locales/shape';
import { isolateInSentence, localizeZh, translate } from '../i18n';

export const serverCopy = {
  heading: ['伺服器', 'Server'],
  address: ['伺服器位址', 'Server address'],
  addressHint: [
    'https 位址，例如這台電腦上啟動的伺服器：https://127.0.0.1:8443',
    'An https address, for example the server started on this computer: https://127.0.0.1:8443',
  ],
  connect: ['連線', 'Connect'],
  checking: ['正在檢查伺服器…', 'Checking the server…'],
  checkAgain: ['重新檢查', 'Check again'],
  ready: ['已連線至 {url}（伺服器版本 {version}）。', 'Connected to {url} (server version {version}).'],
  readyLocal: [
    '使用這台電腦上的伺服器 {url}（伺服器版本 {version}）。',
    'Using the server on this computer, {url} (server version {version}).',
  ],
  none: ['尚未設定雲端伺服器。', 'No cloud server is set up.'],
  unconfirmed: [
    '{url} 的憑證不是由這台電腦信任的機構簽發。請將下方的 SHA-256 指紋與伺服器啟動時印出的指紋逐字比對：',
    'The certificate of {url} is not signed by an authority this computer trusts. Compare its SHA-256 fingerprint below with the one the server printed when it started:',
  ],
  changed: [
    '{url} 的憑證已不是你先前確認的那一張，程式拒絕連線。若這不是你預期的變更，請不要信任它。',
    'The certificate of {url} is no longer the one you confirmed, so the program refuses to connect. If you did not expect this change, do not trust it.',
  ],
  review: ['檢視新憑證', 'Review the new certificate'],
  newFingerprint: ['新憑證的指紋（SHA-256）', 'Fingerprint of the new certificate (SHA-256)'],
  oldFingerprint: ['先前確認的指紋', 'Fingerprint you confirmed before'],
  fingerprint: ['憑證指紋（SHA-256）', 'Certificate fingerprint (SHA-256)'],
  confirm: ['指紋相符，信任此憑證', 'The fingerprints match: trust this certificate'],
  confirmedPin: ['已確認的憑證（SHA-256）：{fingerprint}', 'Confirmed certificate (SHA-256): {fingerprint}'],
  signOutNote: [
    '變更伺服器會登出目前的伺服器；這台電腦上的資料會保留。',
    'Changing the server signs you out of the current one; the data on this computer stays.',
  ],
  notHttps: [
    '伺服器位址必須以 https:// 開頭（只有 127.0.0.1 或 ::1 可以使用 http）。',
    'The server address must begin with https:// (plain http only for 127.0.0.1 or ::1).',
  ],
  notOrigin: [
    '伺服器位址只能包含 https://、主機名稱與連接埠，不能有路徑、查詢、使用者名稱或密碼。',
    'The server address may hold only https://, a host name and a port: no path, query, user name or password.',
  ],
  invalid: ['這不是有效的網址。', 'This is not a valid web address.'],
} as const;

export type ServerCopyKey = keyof typeof serverCopy;

function fill(text: string, values: Record<string, string>): string {
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => values[name] ?? whole);
}

/** A server text for the locale, with {name} placeholders filled in. */
export function serverText(locale: string, key: ServerCopyKey, values: Record<string, string> = {}): string {
  const row = serverCopy[key];
  return fill(/^zh/i.test(locale) ? localizeZh(locale, row[0]) : row[1], values);
}

/** A sentence of the dictionaries' section "cloudServer". */
export type CloudServerKey = keyof LocaleDictionary['cloudServer'];

/**
 * A sentence of the dictionaries' "cloudServer" section, its values kept in
 * their own reading order. The base dictionary loads with every locale, so no
 * text of the call site's own stands behind it.
 */
export function cloudServerText(
  locale: string,
  key: CloudServerKey,
  values: Record<string, string> = {},
): string {
  const isolated = Object.fromEntries(
    Object.entries(values).map(([name, value]) => [name, isolateInSentence(locale, value)]),
  );
  return fill(translate(locale, `cloudServer.${key}`, ''), isolated);
}
