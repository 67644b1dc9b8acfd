// i18n-zh: inline-texts
// The built-in texts of the read-error screen, for zh-TW and English: they
// must show before (or without) any dictionary.

import { isSimplifiedChinese, localizeZh } from '../../i18n';

const zhTexts: Readonly<Record<string, string>> = {
  readError: '無法讀取已保存的資料。',
  readErrorBody: '原有資料已保留。請重新開啟；若仍然出現，請保留資料檔以便檢查。',
  reload: '重新開啟',
};

const enTexts: Readonly<Record<string, string>> = {
  readError: 'Couldn’t read your saved data.',
  readErrorBody:
    'Your existing data has been preserved. Reopen the app; if this continues, keep the data file for troubleshooting.',
  reload: 'Reopen',
};

export type TextLookup = (key: string, parameters?: Readonly<Record<string, string | number>>) => string;

/** A lookup of the built-in texts for a locale; each "{name}" takes the parameter of that name. */
export function legacyCompanionText(locale: string): TextLookup {
  const chinese = locale.toLowerCase().startsWith('zh');
  const table = chinese ? zhTexts : enTexts;
  return (key, parameters = {}) => {
    const raw = Object.hasOwn(table, key) ? table[key] : key;
    const text = chinese && isSimplifiedChinese(locale) ? localizeZh(locale, raw) : raw;
    return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
      Object.hasOwn(parameters, name) ? String(parameters[name]) : whole,
    );
  };
}
