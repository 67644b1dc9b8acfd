// The words of the task pages, the editors and the goal views for one locale:
// a built-in table chosen by script, the macOS or Linux wording where a text
// names system settings, and every dictionary-backed key from the locale's
// dictionary (falling back to zh-TW's, then to the table). The table's own
// texts are also translated in the dictionaries (sections "taskPages",
// "taskPagesMac" and "taskPagesLinux"); those are read from the locale alone,
// so a locale without them keeps its table's words rather than Traditional
// Chinese ones.

import { isLinuxPlatform } from '../../bridge';
import { lookupText, pluralMember, translate } from '../../i18n';
import {
  dictionaryCopyPaths,
  englishCopy,
  linuxCopy,
  macCopy,
  simplifiedCopy,
  tableCopyKeys,
  traditionalCopy,
  type CopyTable,
  type CopyTextKey,
  type DictionaryCopyKey,
  type LinuxCopyKey,
  type MacCopyKey,
} from './copyTables';
import { dateTimeFormat } from '../../model/intl';

export type TaskWorkspaceCopy = Readonly<Record<CopyTextKey, string>> & {
  /** the seven long weekday names, Sunday first */
  readonly weekdayNames: readonly string[];
};

export type CopyPlatform = 'windows' | 'macos';

type TableName = 'en' | 'zh-TW' | 'zh-CN';

function tableNameFor(locale: string): TableName {
  const lower = locale.toLowerCase();
  if (lower.startsWith('zh-cn') || lower.startsWith('zh-sg')) return 'zh-CN';
  if (lower.startsWith('zh')) return 'zh-TW';
  return 'en';
}

const tables: Readonly<Record<TableName, CopyTable>> = {
  en: englishCopy,
  'zh-TW': traditionalCopy,
  'zh-CN': simplifiedCopy,
};

/** Sunday 4 January 2026 to Saturday 10 January 2026, at noon so no zone moves the day. */
function weekdayNamesFor(locale: string): string[] {
  const format = dateTimeFormat(locale, { weekday: 'long' });
  return Array.from({ length: 7 }, (_, i) => format.format(new Date(2026, 0, 4 + i, 12)));
}

/**
 * A new copy record for a locale. The dictionary of the locale (and zh-TW's)
 * must already be loaded for its words to appear; pages build the record once
 * per shown locale. A Linux desktop is of the Windows family: `linux` only
 * swaps the texts that would send its user to a Windows settings page.
 */
export function taskWorkspaceCopy(
  locale: string,
  platform: CopyPlatform = 'windows',
  linux: boolean = isLinuxPlatform(),
): TaskWorkspaceCopy {
  const name = tableNameFor(locale);
  const texts: Record<CopyTextKey, string> = { ...tables[name] };
  for (const key of tableCopyKeys) {
    const own = texts[key] === '' ? undefined : lookupText(locale, `taskPages.${key}`);
    if (own !== undefined) texts[key] = own;
  }
  if (platform === 'macos') {
    for (const key of Object.keys(macCopy[name]) as MacCopyKey[]) {
      texts[key] = lookupText(locale, `taskPagesMac.${key}`) ?? macCopy[name][key];
    }
  } else if (linux) {
    for (const key of Object.keys(linuxCopy[name]) as LinuxCopyKey[]) {
      texts[key] = lookupText(locale, `taskPagesLinux.${key}`) ?? linuxCopy[name][key];
    }
  }
  for (const key of Object.keys(dictionaryCopyPaths) as DictionaryCopyKey[]) {
    texts[key] = translate(locale, dictionaryCopyPaths[key], texts[key]);
  }
  return { ...texts, weekdayNames: weekdayNamesFor(locale) };
}

/**
 * The list's count of tasks: the singular text for a number the locale says
 * "one" of, the plural one for every other number.
 */
export function taskCountText(copy: TaskWorkspaceCopy, locale: string, count: number): string {
  const text = pluralMember(locale, count) === 'One' ? copy.taskCountOne : copy.taskCount;
  return text.replace('{count}', String(count));
}
