import { beforeAll, describe, expect, it } from 'vitest';
import { loadLocale, lookupText, supportedLocales } from '../../i18n';
import { taskCountText, taskWorkspaceCopy } from './copy';
import {
  dictionaryCopyPaths,
  englishCopy,
  linuxCopy,
  macCopy,
  simplifiedCopy,
  tableCopyKeys,
  traditionalCopy,
  type CopyTextKey,
  type LinuxCopyKey,
} from './copyTables';

beforeAll(async () => {
  for (const code of supportedLocales) await loadLocale(code);
});

const placeholders = (text: string) => (text.match(/\{[A-Za-z]+\}/g) ?? []).sort();

describe('task page copy', () => {
  it('chooses the table by script and the words by locale', () => {
    const cases: [string, CopyTextKey, string][] = [
      ['zh-SG', 'reopen', '标记为未完成'],
      ['zh-CN', 'reopen', '标记为未完成'],
      ['zh-HK', 'reopen', '標記為未完成'],
      ['zh-MO', 'reopen', '標記為未完成'],
      ['zh-TW', 'today', '今天'],
      ['ja', 'reopen', '未完了に戻す'],
      ['ja', 'today', lookupText('ja', 'common.today')!],
      ['de', 'customRepeat', lookupText('de', 'advancedRecurrence.custom')!],
      // A locale without a dictionary: table words in English, dictionary words from zh-TW.
      ['xx', 'reopen', 'Mark incomplete'],
      ['xx', 'today', '今天'],
      ['en-GB', 'emptyDescription', ''],
    ];
    for (const [locale, key, text] of cases)
      expect(taskWorkspaceCopy(locale)[key], `${locale} ${key}`).toBe(text);
  });

  it('names the system settings of the platform', () => {
    expect(taskWorkspaceCopy('en-US').micDenied).toContain('Windows Settings');
    expect(taskWorkspaceCopy('en-US', 'macos').micDenied).toBe(macCopy.en.micDenied);
    expect(taskWorkspaceCopy('zh-TW', 'macos').micDenied).toContain('系統設定');
    expect(taskWorkspaceCopy('zh-CN', 'macos').openSpeechPrivacy).toBe('打开语音识别设置');
    expect(taskWorkspaceCopy('de', 'macos').micDenied).toContain('Systemeinstellungen');
    expect(taskWorkspaceCopy('xx', 'macos').speechNetwork).toBe(macCopy.en.speechNetwork);
    // A Linux desktop is of the Windows family; only its microphone texts change.
    expect(taskWorkspaceCopy('en-US', 'windows', false).attachMicError).toContain('Windows');
    expect(taskWorkspaceCopy('en-US', 'windows', true).micDenied).toBe(linuxCopy.en.micDenied);
    expect(taskWorkspaceCopy('zh-HK', 'windows', true).micDenied).toBe(linuxCopy['zh-TW'].micDenied);
    expect(taskWorkspaceCopy('zh-SG', 'windows', true).attachMicError).toBe(
      linuxCopy['zh-CN'].attachMicError,
    );
    expect(taskWorkspaceCopy('xx', 'windows', true).attachMicError).toBe(linuxCopy.en.attachMicError);
    expect(taskWorkspaceCopy('en-US', 'windows', true).speechNetwork).toBe(englishCopy.speechNetwork);
  });

  // Texts that answer failures of the Windows recognisers (speech privacy, a missing language, the
  // network); a Linux host never reports those (see "what a Linux desktop shows" in voiceCapture.test.ts).
  const windowsRecognizerKeys: readonly CopyTextKey[] = [
    'speechPrivacy',
    'speechLanguage',
    'speechNetwork',
    'openSpeechPrivacy',
    'openLanguageSettings',
  ];

  it('gives a Linux desktop no text that names Windows, in every locale, each in its own language', () => {
    for (const code of [...supportedLocales, 'zh-SG', 'xx']) {
      const linux = taskWorkspaceCopy(code, 'windows', true);
      const windows = taskWorkspaceCopy(code, 'windows', false);
      for (const key of Object.keys(englishCopy) as CopyTextKey[]) {
        if (!windowsRecognizerKeys.includes(key)) expect(linux[key], `${code} ${key}`).not.toMatch(/Windows/);
      }
      for (const key of Object.keys(linuxCopy.en) as LinuxCopyKey[]) {
        expect(windows[key], `${code} ${key}`).toMatch(/Windows/);
        if (code.startsWith('en') || !supportedLocales.includes(code)) continue;
        expect(linux[key], `${code} ${key}`).not.toBe(linuxCopy.en[key]);
        expect(lookupText(code, `taskPagesLinux.${key}`), `${code} ${key}`).toBe(linux[key]);
      }
    }
  });

  it('keeps {language} without spaces in Chinese, and the weekdays from Sunday', () => {
    expect(taskWorkspaceCopy('zh-TW').speechLanguage).toMatch(/[^ ]\{language\}[^ ]/);
    expect(taskWorkspaceCopy('en-US').weekdayNames).toEqual([
      'Sunday',
      'Monday',
      'Tuesday',
      'Wednesday',
      'Thursday',
      'Friday',
      'Saturday',
    ]);
    expect(taskWorkspaceCopy('zh-TW').weekdayNames[0]).toBe('星期日');
  });

  it('gives every locale all 235 keys with the placeholders of the English table', () => {
    for (const code of [...supportedLocales, 'zh-SG']) {
      for (const [platform, linux] of [
        ['windows', false],
        ['windows', true],
        ['macos', false],
      ] as const) {
        const copy = taskWorkspaceCopy(code, platform, linux);
        expect(Object.keys(copy), code).toHaveLength(235);
        expect(copy.weekdayNames, code).toHaveLength(7);
        for (const key of Object.keys(englishCopy) as CopyTextKey[]) {
          expect(typeof copy[key], `${code} ${key}`).toBe('string');
          expect(placeholders(copy[key]), `${code} ${platform} ${key}`).toEqual(
            placeholders(englishCopy[key]),
          );
        }
      }
    }
  });

  it('keeps the built-in tables and the dictionaries of their locales in agreement', () => {
    const tables = [
      ['en', englishCopy, 'en'],
      ['zh-TW', traditionalCopy, 'zh-TW'],
      ['zh-CN', simplifiedCopy, 'zh-CN'],
    ] as const;
    for (const [code, table, macTable] of tables) {
      for (const key of tableCopyKeys) {
        if (table[key] === '') continue;
        expect(lookupText(code, `taskPages.${key}`), `${code} ${key}`).toBe(table[key]);
      }
      for (const [key, text] of Object.entries(macCopy[macTable])) {
        expect(lookupText(code, `taskPagesMac.${key}`), `${code} mac ${key}`).toBe(text);
      }
      for (const [key, text] of Object.entries(linuxCopy[macTable])) {
        expect(lookupText(code, `taskPagesLinux.${key}`), `${code} linux ${key}`).toBe(text);
      }
    }
    for (const [key, path] of Object.entries(dictionaryCopyPaths)) {
      expect(lookupText('zh-TW', path), path).toBe(traditionalCopy[key as CopyTextKey]);
    }
  });

  it('counts one task in the singular and every other number in the plural, as each language does', () => {
    const counts = [0, 1, 2, 5, 21];
    const cases: [string, string[]][] = [
      ['en', ['0 tasks', '1 task', '2 tasks', '5 tasks', '21 tasks']],
      ['en-GB', ['0 tasks', '1 task', '2 tasks', '5 tasks', '21 tasks']],
      ['zh-CN', ['0 件任务', '1 件任务', '2 件任务', '5 件任务', '21 件任务']],
      ['zh-HK', ['0 件任務', '1 件任務', '2 件任務', '5 件任務', '21 件任務']],
      // Languages whose "one" takes 0 or 21 as well label the number, which reads right for any.
      ['fr-FR', counts.map((n) => `Tâches : ${n}`)],
      ['ru', counts.map((n) => `Задач: ${n}`)],
      ['ar', counts.map((n) => `المهام: ${n}`)],
      // A locale without a dictionary counts with the English table.
      ['xx', ['0 tasks', '1 task', '2 tasks', '5 tasks', '21 tasks']],
    ];
    for (const [locale, texts] of cases) {
      const copy = taskWorkspaceCopy(locale);
      expect(
        counts.map((n) => taskCountText(copy, locale, n)),
        locale,
      ).toEqual(texts);
    }
  });
});
