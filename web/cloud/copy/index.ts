// The cloud-facing texts: `cloudCopy` gives the text of a copy key for a
// locale, `cloudErrorText` the sentence for a failed cloud operation. Both
// combine the built-in table with the locale dictionaries, the Simplified
// phrase table and the other languages' own texts, which load per language
// (see translations.ts).

import { localizeZh, translate } from '../../i18n';
import { DesktopCloudError, type CloudErrorCode } from '../errors';
import { copyTable, errorTable, speechNotes, type CopyKey, type SpeechPlatform } from './table';
import { translationFor } from './translations';
import { serverProblemText } from './server';

export { copyTable, errorTable, speechNotes, type CopyKey, type SpeechPlatform } from './table';
export { withCloudTexts } from './withCloudTexts';
export { serverProblemText } from './server';

/** Copy keys first looked up in the locale dictionaries, under these keys. */
export const localeKeyMap: Readonly<Partial<Record<CopyKey, string>>> = {
  emailChange: 'emailChange.title',
  emailChangeNew: 'emailChange.newEmail',
  emailChangePreserve: 'emailChange.preserveData',
  emailChangeInstructions: 'emailChange.instructions',
  emailChangePending: 'emailChange.pending',
  emailChangeSubmit: 'emailChange.submit',
  emailChangeCheck: 'emailChange.checkStatus',
  emailChangeSuccess: 'emailChange.success',
  emailChangeUnchanged: 'emailChange.unchanged',
  email: 'auth.fields.email',
  password: 'auth.fields.password',
  name: 'auth.fields.displayName',
  login: 'auth.tabs.signIn',
  signup: 'auth.tabs.signUp',
  copy: 'common.copy',
  cancel: 'common.cancel',
  save: 'common.save',
  retry: 'common.retry',
  send: 'common.send',
  stop: 'common.stop',
  edit: 'common.edit',
  note: 'tasks.fields.note',
  taskTitle: 'tasks.fields.title',
  deleteAccount: 'settings.data.deleteAccount',
  consent: 'aiConsent.title',
  consentHint: 'aiConsent.body',
  accept: 'common.accept',
  reject: 'common.reject',
  friends: 'tabs.friends',
  complete: 'common.complete',
};

const isChinese = (locale: string) => /^zh/i.test(locale);

function hasKey<T extends object>(table: T, key: unknown): key is keyof T {
  return typeof key === 'string' && Object.prototype.hasOwnProperty.call(table, key);
}

/** The platform whose voice path the consent text describes. */
export function speechPlatform(
  userAgent = typeof navigator === 'undefined' ? '' : navigator.userAgent,
): SpeechPlatform {
  if (userAgent.includes('Macintosh')) return 'macos';
  if (userAgent.includes('Windows NT')) return 'windows';
  return 'linux';
}

function pick(locale: string, row: readonly [string, string], own: string | undefined): string {
  if (isChinese(locale)) return localizeZh(locale, row[0]);
  return own ?? row[1];
}

/** A key's built-in text for the locale. */
export function builtInCopy(locale: string, key: CopyKey): string {
  const own: Readonly<Partial<Record<CopyKey, string>>> | undefined = translationFor(locale)?.copy;
  return pick(locale, copyTable[key], own?.[key]);
}

function speechNote(locale: string, platform: SpeechPlatform): string {
  const own = platform === 'linux' ? translationFor(locale)?.speech : undefined;
  return pick(locale, speechNotes[platform], own);
}

/** The text of a copy key for a locale; undefined for a key outside the table. */
export function cloudCopy(
  locale: string,
  key: string,
  platform: SpeechPlatform = speechPlatform(),
): string | undefined {
  if (!hasKey(copyTable, key)) return undefined;
  if (key === 'consentHint') {
    return [
      translate(locale, 'aiConsent.body', builtInCopy(locale, 'consentHint')),
      translate(locale, 'aiConsent.dataFields', ''),
      translate(locale, 'aiConsent.thirdPartyProviders', ''),
      speechNote(locale, platform),
    ].join('\n');
  }
  const localeKey = localeKeyMap[key];
  if (localeKey !== undefined) return translate(locale, localeKey, builtInCopy(locale, key));
  return builtInCopy(locale, key);
}

function errorCode(error: unknown): CloudErrorCode {
  if (error instanceof DesktopCloudError) return error.code;
  // The cloud snapshot carries its error as the bare code.
  if (typeof error === 'string' && hasKey(errorTable, error)) return error;
  if (typeof error === 'object' && error !== null) {
    const code = (error as { code?: unknown }).code;
    if (hasKey(errorTable, code)) return code;
  }
  return 'server';
}

/** The user-facing sentence for a failed cloud operation (or an object {code}); unknown failures read as `server`. */
export function cloudErrorText(locale: string, error: unknown): string {
  if (error instanceof DesktopCloudError && error.server) return serverProblemText(locale, error.server);
  const code = errorCode(error);
  return pick(locale, errorTable[code], translationFor(locale)?.errors?.[code]);
}
