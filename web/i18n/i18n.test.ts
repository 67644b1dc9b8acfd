// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { Dictionary, LocaleLoader } from '../locales/index';
import {
  baseLocale,
  categoryDisplayName,
  categoryNameFromDisplay,
  createLocaleRuntime,
  fillPlaceholders,
  loadLocale,
  isolateInSentence,
  localeDirection,
  localeDisplayName,
  pickSupportedLocale,
  pluralMember,
  supportedLocales,
  translate,
  translatePlural,
  useLocale,
} from './index';

/** A loader whose promise the test settles by hand, counting its calls. */
function manualLoader() {
  let resolve: (d: Dictionary) => void = () => {};
  let reject: (e: unknown) => void = () => {};
  const state = { calls: 0, resolve: (d: Dictionary) => resolve(d), reject: (e: unknown) => reject(e) };
  const loader: LocaleLoader = () => {
    state.calls += 1;
    return new Promise<Dictionary>((res, rej) => {
      resolve = res;
      reject = rej;
    });
  };
  return { loader, state };
}

const zhTW: Dictionary = {
  common: { today: '今天', close: '關閉' },
  tasks: { fields: { dayUnit: '日', monthUnit: '月' } },
  calendar: { weekdayShort: ['日', '一', '二', '三', '四', '五', '六'] },
  count: { n: 3 as unknown as string },
  only: { inBase: '只在基底' },
};
const en: Dictionary = {
  common: { today: 'Today' },
  tasks: { fields: { dayUnit: '' } },
  calendar: { weekdayShort: ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'] },
};

function stubRuntime(extra: Record<string, LocaleLoader> = {}) {
  const loaders = new Map<string, LocaleLoader>([
    ['zh-TW', () => Promise.resolve(zhTW)],
    ['en', () => Promise.resolve(en)],
    ...Object.entries(extra),
  ]);
  return createLocaleRuntime(loaders);
}

describe('lookup and fallback chain', () => {
  it('falls back locale → zh-TW → call site, and only for a missing result', async () => {
    const rt = stubRuntime();
    await rt.loadLocale('en');
    const cases: [code: string, path: string, expected: string][] = [
      ['en', 'common.today', 'Today'],
      ['en', 'common.close', '關閉'], // missing in en: zh-TW
      ['en', 'tasks.fields.dayUnit', ''], // empty text is a result, not a miss
      ['en', 'tasks.fields.monthUnit', '月'],
      ['en', 'nowhere.at.all', 'fallback'],
      ['en', 'common.today.more', 'fallback'], // a path continuing below a text
      ['en', 'calendar.weekdayShort', 'fallback'], // arrays are never texts
      ['en', 'calendar.weekdayShort.0', 'fallback'],
      ['en', 'count.n', 'fallback'], // neither are numbers
      ['en', 'common', 'fallback'], // nor subtrees
      ['en', 'common.__proto__', 'fallback'],
      ['en', 'common.toString', 'fallback'],
      ['xx-YY', 'common.today', '今天'], // unknown code goes straight to zh-TW
      ['en', '', 'fallback'],
    ];
    for (const [code, path, expected] of cases) {
      expect(rt.translate(code, path, 'fallback'), `${code} ${path}`).toBe(expected);
    }
  });

  it('treats a failing loader as an empty dictionary, never retries, and never rejects', async () => {
    const failing = manualLoader();
    const rt = stubRuntime({ de: failing.loader });
    const first = rt.loadLocale('de');
    failing.state.reject(new Error('missing asset'));
    await expect(first).resolves.toBeUndefined();
    expect(rt.isLocaleReady('de')).toBe(true);
    expect(rt.translate('de', 'common.today', 'x')).toBe('今天');
    await rt.loadLocale('de');
    expect(failing.state.calls).toBe(1);
  });

  it('answers only call-site fallbacks when zh-TW itself fails', async () => {
    const rt = createLocaleRuntime(new Map([['zh-TW', () => Promise.reject(new Error('gone'))]]));
    await rt.loadLocale('zh-TW');
    expect(rt.translate('zh-TW', 'common.today', 'Today')).toBe('Today');
  });

  it('shares one load per code, loads the base alongside, and notifies once per stored dictionary', async () => {
    const de = manualLoader();
    const base = manualLoader();
    const rt = createLocaleRuntime(
      new Map([
        ['de', de.loader],
        ['zh-TW', base.loader],
      ]),
    );
    const seen: number[] = [];
    const unsubscribe = rt.subscribeLocales(() => seen.push(rt.localeVersion()));
    expect(rt.isLocaleReady('de')).toBe(false);
    expect(rt.isLocaleReady('tlh')).toBe(true); // no loader: never needs loading
    const a = rt.loadLocale('de');
    const b = rt.loadLocale('de');
    expect(de.state.calls).toBe(1);
    expect(base.state.calls).toBe(1);
    de.state.resolve({ common: { today: 'Heute' } });
    await Promise.resolve();
    await Promise.resolve();
    expect(rt.isLocaleReady('de')).toBe(true);
    base.state.resolve(zhTW);
    await Promise.all([a, b]);
    expect(seen).toEqual([1, 2]);
    unsubscribe();
    await rt.loadLocale('zh-TW');
    expect(base.state.calls).toBe(1);
    expect(seen).toEqual([1, 2]);
  });

  it('loads a dictionary without the base when asked, falling back to the call site until the base is in', async () => {
    const de = manualLoader();
    const base = manualLoader();
    const rt = createLocaleRuntime(
      new Map([
        ['de', de.loader],
        ['zh-TW', base.loader],
      ]),
    );
    const alone = rt.loadLocale('de', { withBase: false });
    de.state.resolve({ common: { today: 'Heute' } });
    await alone;
    expect(base.state.calls).toBe(0);
    expect(rt.translate('de', 'common.today', 'Today')).toBe('Heute');
    expect(rt.translate('de', 'common.tomorrow', 'Tomorrow')).toBe('Tomorrow');
    const later = rt.loadLocale('de');
    expect(de.state.calls).toBe(1);
    base.state.resolve({ common: { tomorrow: '明天' } });
    await later;
    expect(rt.translate('de', 'common.tomorrow', 'Tomorrow')).toBe('明天');
  });
});

describe('useLocale', () => {
  it('keeps the shown locale until the last requested dictionary is stored', async () => {
    const de = manualLoader();
    const fr = manualLoader();
    const rt = stubRuntime({ de: de.loader, fr: fr.loader });
    await rt.loadLocale('en');
    const { result, rerender } = renderHook(({ code }) => useLocale(code, rt), {
      initialProps: { code: 'en' },
    });
    expect(result.current).toBe('en');

    rerender({ code: 'de' });
    expect(result.current).toBe('en');
    rerender({ code: 'fr' });
    expect(result.current).toBe('en');
    await act(async () => de.state.resolve({}));
    expect(result.current).toBe('en'); // de arrived, but fr is what is asked for now
    await act(async () => fr.state.resolve({}));
    expect(result.current).toBe('fr');
  });

  it('answers the requested code at once on first use and for unknown codes', () => {
    const rt = stubRuntime();
    expect(renderHook(() => useLocale('en', rt)).result.current).toBe('en');
    const { result, rerender } = renderHook(({ code }) => useLocale(code, rt), {
      initialProps: { code: 'en' },
    });
    rerender({ code: 'not-a-locale' });
    expect(result.current).toBe('not-a-locale');
  });
});

describe('pickSupportedLocale', () => {
  it.each<[string[], string]>([
    [['zh-Hans-HK'], 'zh-CN'],
    [['zh-Hant-HK'], 'zh-HK'],
    [['zh'], 'zh-TW'],
    [['zh-SG'], 'zh-CN'],
    [['zh_cn'], 'zh-CN'],
    [['zh-Hant-MO'], 'zh-MO'],
    [['zh-Hant-TW'], 'zh-TW'],
    [['zh-hks'], 'zh-TW'], // "hk" must be a whole subtag
    [['en_GB'], 'en-GB'],
    [['en-NZ'], 'en'],
    [['pt'], 'pt-BR'],
    [['pt-pt'], 'pt-PT'],
    [['fr-BE'], 'fr-FR'],
    [['fr-CA'], 'fr-CA'],
    [['es-AR'], 'es-ES'],
    [['nb-NO'], 'no'],
    [['nn'], 'no'],
    [['sr-RS', 'de-CH'], 'de'],
    [['  ', 'ja-JP'], 'ja'],
    [['tlh', 'xx'], 'en'],
    [[], 'en'],
    [['', '   '], 'en'],
  ])('%j gives %s', (languages, expected) => {
    expect(pickSupportedLocale(languages)).toBe(expected);
  });
});

describe('locale facts', () => {
  it('lists 53 codes in code-unit order with zh-TW as base', () => {
    expect(supportedLocales).toHaveLength(53);
    expect(supportedLocales.slice(0, 12)).toEqual([
      'ar',
      'bn',
      'ca',
      'cs',
      'da',
      'de',
      'el',
      'en',
      'en-AU',
      'en-CA',
      'en-GB',
      'en-US',
    ]);
    expect(supportedLocales.at(-1)).toBe('zh-TW');
    expect(baseLocale).toBe('zh-TW');
  });

  it('is right-to-left exactly for codes starting ar, he or ur', () => {
    for (const code of ['ar', 'ar-EG', 'he', 'he-IL', 'ur', 'ur-PK', 'arn'])
      expect(localeDirection(code)).toBe('rtl');
    for (const code of ['en', 'fa', 'zh-TW', 'de', 'hi']) expect(localeDirection(code)).toBe('ltr');
  });

  // The isolate's direction is the figure's own: its first letter's, Arabic-Indic digits reading right
  // to left; a right-to-left sentence then keeps "2 / 5 km" and "١٧ ديسمبر" whole and in their order.
  it('isolates a value set into a right-to-left sentence in its own direction, and nothing elsewhere', () => {
    const ltr = (text: string) => `\u2066${text}\u2069`;
    const rtl = (text: string) => `\u2067${text}\u2069`;
    const cases: [string, string, string][] = [
      ['ar', '2 / 5 km', ltr('2 / 5 km')],
      ['ar', '٢ / ٥ km', rtl('٢ / ٥ km')],
      ['ar', '۲ / ۵ km', rtl('۲ / ۵ km')],
      ['ar', '17 ديسمبر', rtl('17 ديسمبر')],
      ['he', '3 ק״מ', rtl('3 ק״מ')],
      ['ar', '40%', ltr('40%')],
      ['ar', 'Not recorded', ltr('Not recorded')],
      ['en-US', '2 / 5 km', '2 / 5 km'],
      ['fa', '۲ / ۵ km', '۲ / ۵ km'],
    ];
    for (const [locale, value, isolated] of cases)
      expect(isolateInSentence(locale, value), value).toBe(isolated);
  });

  it('names every supported locale in its own language, and an unknown code by itself', () => {
    const names = new Map(supportedLocales.map((code) => [code, localeDisplayName(code)]));
    for (const [code, name] of names) expect(name, code).not.toBe(code);
    expect(names.get('de')).toBe('Deutsch');
    expect(names.get('ja')).toBe('日本語');
    expect(localeDisplayName('not a tag!')).toBe('not a tag!');
    expect(localeDisplayName('')).toBe('');
  });
});

describe('categories', () => {
  it('translates built-in names both ways and leaves user names alone', async () => {
    await loadLocale('en');
    expect(categoryDisplayName('en', '工作')).toBe('Work');
    expect(categoryDisplayName('en', '未分類')).toBe('Uncategorized');
    expect(categoryDisplayName('zh-TW', '工作')).toBe('工作');
    expect(categoryDisplayName('en', 'Side project')).toBe('Side project');
    expect(categoryNameFromDisplay('en', 'Work')).toBe('工作');
    expect(categoryNameFromDisplay('en', 'work')).toBe('work'); // exact comparison only
    expect(categoryNameFromDisplay('en', 'Side project')).toBe('Side project');
    expect(categoryNameFromDisplay('zh-TW', '學業')).toBe('學業');
  });

  it('shows every stored default name in the interface’s own words in every locale, and reads them back', async () => {
    // "其他" is what the cloud stores for a task without a category; 學業, 工作 and 成長 come from older accounts.
    const stored = ['生活', '健康', '未分類', '學業', '工作', '成長', '其他'];
    await Promise.all(supportedLocales.map((code) => loadLocale(code)));
    for (const code of supportedLocales) {
      const chinese = code.startsWith('zh') || code === 'ja';
      for (const name of stored) {
        const shown = categoryDisplayName(code, name);
        if (!chinese) expect(shown, `${code} ${name}`).not.toMatch(/[\u4e00-\u9fff]/);
        expect(categoryNameFromDisplay(code, shown), `${code} ${shown}`).toBe(name);
      }
    }
    expect(categoryDisplayName('en', '其他')).toBe('Other');
    expect(categoryDisplayName('zh-CN', '其他')).toBe('其他');
    expect(categoryDisplayName('de', '其他')).toBe('Sonstiges');
  });
});

describe('plural members and placeholders', () => {
  it('picks members by the locale rules, zero taking Other', () => {
    const cases: [string, number, string][] = [
      ['en', 1, 'One'],
      ['en', 0, 'Other'],
      ['en', 2, 'Other'],
      ['ru', 1, 'One'],
      ['ru', 2, 'Few'],
      ['ru', 5, 'Many'],
      ['ru', 1.5, 'Other'],
      ['ar', 0, 'Other'], // Arabic has a "zero" category
      ['ar', 2, 'Two'],
      ['ar', 3, 'Few'],
      ['ar', 11, 'Many'],
      ['zh-TW', 1, 'Other'],
      ['not a tag!', 1, 'Other'],
    ];
    for (const [code, n, member] of cases) expect(pluralMember(code, n), `${code} ${n}`).toBe(member);
  });

  it('reads a family member, falling back to Other and then to zh-TW', async () => {
    await Promise.all([loadLocale('ru'), loadLocale('en')]);
    expect(translatePlural('ru', 'historyHub.dayCount', 2, '?')).toBe(
      translate('ru', 'historyHub.dayCountFew', ''),
    );
    expect(translatePlural('ru', 'historyHub.dayCount', 5, '?')).toBe(
      translate('ru', 'historyHub.dayCountMany', ''),
    );
    expect(translatePlural('ru', 'historyHub.dayCount', 1.5, '?')).toBe(
      translate('ru', 'historyHub.dayCountOther', ''),
    );
    expect(translatePlural('en', 'historyHub.dayCount', 1, '?')).toBe('{days} day');
    expect(translatePlural('en', 'historyHub.dayCount', 0, '?')).toBe('{days} days');
    expect(translatePlural('en', 'retention.briefTitle', 4, '?')).toBe('{count} things today');
    expect(translatePlural('en', 'no.such', 1, 'fallback')).toBe('fallback');

    expect(translatePlural('xx', 'historyHub.dayCount', 1, '?')).toBe('{days} 天');
  });

  it('fills every occurrence of supplied placeholders and leaves the rest', () => {
    expect(fillPlaceholders('{count} of {count} by {name}', { count: 3 })).toBe('3 of 3 by {name}');
    expect(fillPlaceholders('{0} → {1}', { 0: 'a', 1: 'b' })).toBe('a → b');
    expect(fillPlaceholders('Hi {name}', { name: '$& $1 {count}' })).toBe('Hi $& $1 {count}');
    expect(fillPlaceholders('{toString}', {})).toBe('{toString}');
  });
});
