import { beforeAll, describe, expect, it } from 'vitest';
import { loadLocale, localizeZh, supportedLocales, translate } from '../../i18n';
import { DesktopCloudError } from '../errors';
import { cloudCopy, cloudErrorText, copyTable, errorTable, speechNotes, speechPlatform } from './index';
import { loadCloudTexts, translatedLanguages, translationFor } from './translations';

const copyRowsOf = (code: string) => translationFor(code)!.copy;

describe('cloud copy before any dictionary is loaded', () => {
  it('composes the consent text of four parts, the missing ones empty', () => {
    const text = cloudCopy('xx', 'consentHint', 'linux')!;
    expect(text.split('\n')).toEqual([copyTable.consentHint[1], '', '', speechNotes.linux[1]]);
  });
});

describe('cloud copy', () => {
  beforeAll(async () => {
    await Promise.all(['en', 'zh-CN', 'zh-HK', 'de', 'ja'].map((code) => loadLocale(code)));
    await Promise.all(translatedLanguages.map(loadCloudTexts));
  });

  it('takes texts of the mapped keys from the dictionaries, and the built-in text where they have none', () => {
    expect(cloudCopy('en', 'email')).toBe('Email');
    expect(cloudCopy('zh-CN', 'email')).toBe('Email');
    expect(cloudCopy('en', 'emailChangeSuccess')).toBe('Email updated to {email}');
    expect(cloudCopy('en', 'consent')).toBe('Allow cloud AI processing?');
    expect(cloudCopy('en', 'note')).toBe('Notes');
    expect(cloudCopy('en', 'stop')).toBe('Stop');
    expect(cloudCopy('de', 'cancel')).toBe(translate('de', 'common.cancel', ''));
    expect(cloudCopy('de', 'syncing')).toBe('Wird synchronisiert…');
  });

  it('shows Traditional Chinese unchanged for zh-HK and Simplified for zh-CN', () => {
    expect(cloudCopy('zh-HK', 'syncing')).toBe('同步中…');
    expect(cloudCopy('zh-CN', 'syncing')).toBe(localizeZh('zh-CN', '同步中…'));
    expect(cloudCopy('zh-HK', 'password')).toBe('密碼');
    expect(cloudCopy('zh-CN', 'password')).toBe('密码');
  });

  it('says "sign out" in mainland wording, not the word for cancelling the account', () => {
    expect(cloudCopy('zh-CN', 'logout')).toBe('退出登录');
    expect(cloudCopy('zh-TW', 'logout')).toBe('登出');
  });

  it('answers nothing for a key outside the table', () => {
    expect(cloudCopy('en', 'teapot')).toBeUndefined();
    expect(cloudCopy('en', '__proto__')).toBeUndefined();
    expect(cloudCopy('en', 'toString')).toBeUndefined();
  });

  it('ends the consent text with this platform’s truthful voice note', () => {
    const english = cloudCopy('en', 'consentHint', 'linux')!;
    expect(english.split('\n')).toHaveLength(4);
    expect(english.split('\n')[0]).toBe(translate('en', 'aiConsent.body', ''));
    expect(english.endsWith(speechNotes.linux[1])).toBe(true);
    expect(speechNotes.linux[1]).toContain('stays here');
    expect(speechNotes.linux[1]).toContain('transcription service');
    expect(cloudCopy('de', 'consentHint', 'linux')!.split('\n')[3]).toBe(translationFor('de')!.speech);
    expect(cloudCopy('zh-CN', 'consentHint', 'linux')!.split('\n')[3]).toBe(
      localizeZh('zh-CN', speechNotes.linux[0]),
    );
    expect(cloudCopy('en', 'consentHint', 'windows')!.split('\n')[3]).toBe(speechNotes.windows[1]);
  });

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'linux'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'macos'],
  ])('reads the platform of %s as %s', (agent, platform) => {
    expect(speechPlatform(agent)).toBe(platform);
  });
});

describe('cloud error text', () => {
  beforeAll(() => Promise.all(translatedLanguages.map(loadCloudTexts)));

  it.each([
    ['a plain failure', new Error('boom')],
    ['an object with an unknown code', { code: 'teapot' }],
    ['null', null],
    ['a code that is not text', { code: 7 }],
  ])('reads %s as the server sentence', (_name, failure) => {
    expect(cloudErrorText('en', failure)).toBe(errorTable.server[1]);
  });

  it('gives the sentence of an error or a bare code, in English, Chinese and the other languages', () => {
    expect(cloudErrorText('en-GB', new DesktopCloudError('consent'))).toBe('Allow AI data processing first.');
    expect(cloudErrorText('zh-TW', { code: 'auth' })).toBe(errorTable.auth[0]);
    expect(cloudErrorText('zh-CN', { code: 'auth' })).toBe(localizeZh('zh-CN', errorTable.auth[0]));
    expect(cloudErrorText('zh-CN', { code: 'auth' })).not.toBe(errorTable.auth[0]);
    expect(cloudErrorText('fr-CA', { code: 'timeout' })).toBe('La demande a expiré. Veuillez réessayer.');
    expect(cloudErrorText('es-MX', { code: 'network' })).toBe(cloudErrorText('es-ES', { code: 'network' }));
    // The cloud snapshot's error is the code itself, as the account page hands it over.
    expect(cloudErrorText('en', 'network')).toBe(cloudErrorText('en', { code: 'network' }));
    expect(cloudErrorText('en', 'network')).not.toBe(errorTable.server[1]);
    expect(cloudErrorText('en', 'toString')).toBe(errorTable.server[1]);
  });

  it('has its own sentences in every shipped language beyond Chinese and English', () => {
    const codes = Object.keys(errorTable) as (keyof typeof errorTable)[];
    for (const locale of supportedLocales) {
      if (/^(zh|en)/.test(locale)) continue;
      const own = translationFor(locale);
      expect(own, locale).toBeDefined();
      for (const code of codes) {
        const text = cloudErrorText(locale, { code });
        expect(text.trim(), `${locale} ${code}`).not.toBe('');
        expect(text, `${locale} ${code}`).not.toBe(errorTable[code][1]);
      }
      expect(new Set(codes.map((code) => cloudErrorText(locale, { code }))).size, locale).toBe(codes.length);
      expect(own!.copy, `${locale} copy rows`).toBeDefined();
      expect(own!.speech, locale).toContain('Quillora');
      expect(own!.speech, locale).toContain('DeepSeek');
    }
  });
});

describe('translated copy rows', () => {
  beforeAll(() => Promise.all(translatedLanguages.map(loadCloudTexts)));

  const placeholders = (text: string) => (text.match(/\{\w+\}/g) ?? []).sort();

  it('keep every placeholder of the English row and leave no key out', () => {
    for (const language of translatedLanguages) {
      const rows = copyRowsOf(language);
      for (const key of Object.keys(copyTable) as (keyof typeof copyTable)[]) {
        if (key === 'consentHint') continue;
        const text = rows[key];
        expect(text?.trim(), `${language} ${key}`).toBeTruthy();
        expect(placeholders(text), `${language} ${key}`).toEqual(placeholders(copyTable[key][1]));
      }
    }
  });

  it('show in the built-in place of a key, and the dictionary still wins for mapped keys', () => {
    expect(cloudCopy('ja', 'syncing')).toBe(copyRowsOf('ja').syncing);
    expect(cloudCopy('fr-CA', 'logout')).toBe(copyRowsOf('fr').logout);
    expect(cloudCopy('de', 'emailChangeSuccess')).toBe(translate('de', 'emailChange.success', ''));
  });
});
