import { beforeAll, describe, expect, it, vi } from 'vitest';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import phraseRows from './zhPhrases.json';
import { isSimplifiedChinese, loadSimplifiedPhrases, localizeZh, zhTemplate } from './zh';
import { readFileSync } from 'node:fs';
import { relative } from 'node:path';
import {
  INLINE_TEXTS_MARKER,
  composedChineseTexts,
  convertsInlineTexts,
  inlineChineseTexts,
  interfaceSourceFiles,
  scanInterface,
} from './zhScan.js';

describe('the phrase table, loaded on demand', () => {
  it('leaves a text as written until the table has loaded, then converts it', async () => {
    // A fresh copy of the module: the test set-up has loaded the shared one.
    vi.resetModules();
    const fresh = await import('./zh');
    expect(fresh.localizeZh('zh-CN', '匯入任務／日曆')).toBe('匯入任務／日曆');
    const table = await fresh.loadSimplifiedPhrases();
    expect(table.size).toBe(phraseRows.length);
    expect(fresh.localizeZh('zh-CN', '匯入任務／日曆')).toBe('导入任务／日历');
    expect(await fresh.loadSimplifiedPhrases()).toBe(table);
  });
});

describe('localizeZh', () => {
  beforeAll(() => loadSimplifiedPhrases());

  it.each<[locale: string, text: string, expected: string]>([
    ['zh-TW', '匯入任務／日曆', '匯入任務／日曆'],
    ['zh-CN', '匯入任務／日曆', '导入任务／日历'],
    ['zh-Hans-SG', '匯入任務／日曆', '导入任务／日历'],
    ['zh-SG', '儲存中…', '保存中…'],
    ['ZH-cn', '前往設定', '前往设置'],
    ['zh-hans', '傳送訊息失敗', '发送消息失败'],
    ['zh-HK', '匯入任務／日曆', '匯入任務／日曆'],
    ['zh-MO', '前往設定', '前往設定'],
    ['zh', '前往設定', '前往設定'],
    ['en', '前往設定', '前往設定'],
    ['zh-CN', ' 個孤立檔案。', ' 个孤立文件。'],
    ['zh-CN', ' 項（不支援的時區、重複規則或日期）。', ' 项（不支持的时区、重复规则或日期）。'],
    ['zh-CN', ' 件待辦', ' 件待办'],
    ['zh-CN', ' 件', ' 件'],
    ['zh-CN', '前往設定 ', '前往設定 '], // one extra space: no row, stays Traditional
    ['zh-CN', '沒有這一行的文字', '沒有這一行的文字'],
  ])('%s %j → %j', (locale, text, expected) => {
    expect(localizeZh(locale, text)).toBe(expected);
  });

  it('recognises the Simplified locale codes only', () => {
    for (const code of ['zh-CN', 'zh-cn', 'zh-SG', 'zh-Hans', 'zh-Hans-HK', 'zh-CN-x'])
      expect(isSimplifiedChinese(code)).toBe(true);
    for (const code of ['zh-TW', 'zh-HK', 'zh-MO', 'zh-Hant', 'zh', 'en', 'zhCN', ''])
      expect(isSimplifiedChinese(code)).toBe(false);
  });
});

describe('zhTemplate', () => {
  beforeAll(() => loadSimplifiedPhrases());
  it('converts literal pieces and never the inserted values', () => {
    const title = '儲存'; // a user's task title that happens to be a table key
    expect(zhTemplate('zh-CN')`今天還有 ${3} 件待辦：${title}`).toBe(
      `${localizeZh('zh-CN', '今天還有 ')}3${localizeZh('zh-CN', ' 件待辦：')}儲存`,
    );
    expect(zhTemplate('zh-CN')`${5} 件待辦`).toBe('5 件待办');
    expect(zhTemplate('zh-TW')`${5} 件待辦`).toBe('5 件待辦');
    expect(zhTemplate('zh-CN')(['匯入任務／日曆'])).toBe('导入任务／日历');
  });
});

describe('phrase table', () => {
  let simplifiedPhraseTable: ReadonlyMap<string, string>;
  beforeAll(async () => {
    simplifiedPhraseTable = await loadSimplifiedPhrases();
  });

  it('has one row per key, each keeping its placeholders and spacing', () => {
    expect(simplifiedPhraseTable.size).toBe(phraseRows.length);
    const placeholders = (t: string) => (t.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort();
    for (const [key, value] of phraseRows as [string, string][]) {
      expect(key.length >= 1 && key.length <= 165, key).toBe(true);
      expect(value.trim() !== '', key).toBe(true);
      expect(placeholders(value), key).toEqual(placeholders(key));
      expect(/^\s*/.exec(value)![0], key).toBe(/^\s*/.exec(key)![0]);
      expect(/\s*$/.exec(value)![0], key).toBe(/\s*$/.exec(key)![0]);
    }
  });

  it('has a row for every inline Chinese text of the interface (run tools/i18n-zh-phrases.mjs to add them)', () => {
    const webRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
    const missing = [...scanInterface(webRoot)].filter(([text]) => !simplifiedPhraseTable.has(text));
    expect(missing.map(([text, files]) => `${text} (${files.join(', ')})`)).toEqual([]);
  });
});

describe('interface texts for Simplified Chinese', () => {
  beforeAll(() => loadSimplifiedPhrases());
  const webRoot = join(dirname(fileURLToPath(import.meta.url)), '..');
  const HAN = /\p{Script=Han}/u;
  // Files whose Chinese is not an inline Traditional text shown as written: words and patterns that
  // readers match in what the user typed or pasted, prompts for the model, stored data, and tables
  // that carry their own Simplified Chinese version.
  const notInlineTexts = [
    /^assistant\/(intent|prompts|turn|replies|context|timetable)\//, // readers, prompts, own zh-CN lines
    /^tools\/parcels\/parcel(Text|Place|Words|Codes|Parser)\.ts$/, // pickup-code readers
    /^tools\/expenses\/(categories|statement)\.ts$/, // keyword lists of statement readers
    /^model\/(lunar|lunarHolidays|categories)\.ts$/, // month names per script, holiday words, stored names
    /^i18n\/index\.ts$/, // stored category names mapped to dictionary keys
    /^cloud\/social\/chat\.ts$/, // a filter of words
    /^cloud\/sync\/taskRows\.ts$/, // a stored category name
    /^tools\/yearReview\/YearReviewCard\.tsx$/, // stored category names looked up to dictionary keys
    /^cloud\/copy\/rows\/ja\.ts$/, // Japanese
    /^(cloud\/attachments\/cardCopy|shell\/payloads\/hostLabels|tasks\/copy\/copyTables)\.ts$/, // own zh-CN
    /(^|\/)(bench|testing)\/|\.bench\.ts$|\.itest\.ts$/, // benchmarks, test support and integration tests
  ];
  const sources = interfaceSourceFiles(webRoot).map((path) => ({
    file: relative(webRoot, path),
    text: readFileSync(path, 'utf8'),
  }));

  it('sends every file’s inline Chinese texts through the phrase table', () => {
    const unconverted = sources
      .filter(({ file, text }) => HAN.test(text) && !notInlineTexts.some((pattern) => pattern.test(file)))
      .filter(({ text }) => !convertsInlineTexts(text))
      .map(({ file }) => file);
    expect(unconverted).toEqual([]);
  });

  it('composes texts with numbers through zhTemplate, so each literal piece finds its row', () => {
    const composed = sources
      .filter(({ text }) => convertsInlineTexts(text))
      .flatMap(({ file, text }) => composedChineseTexts(file, text).map((line) => `${file}:${line}`));
    expect(composed).toEqual([]);
  });

  it('finds composed Chinese texts in a sample', () => {
    const sample = [
      'pick(locale, `今天還有 ${n} 件事`, `${n} left`);',
      "const a = '共 ' + n;",
      'const b = zh`今天還有 ${n} 件`;',
      "const c = `${n} left` + ' today';",
      "const d = `${say('刪除', 'Delete')} · ${title}`;",
    ].join('\n');
    expect(composedChineseTexts('sample.ts', sample)).toEqual([1, 2]);
  });
});

describe('inline text scanner', () => {
  it('collects texts that reach localizeZh or zhTemplate, and nothing else', () => {
    const source = `
      const label = localizeZh(locale, isZh ? '匯入任務' : 'Import tasks');
      const t = zhTemplate(locale);
      const a = t\`今天還有 \${n} 件\`;
      const b = zhTemplate(locale)\`共 \${n} 項\`;
      const c = localizeZh(locale, '前往設定');
      const months = ['正月', '二月'];
      const other = translate(locale, 'common.today', '今天');
      const plain = \`未轉換 \${x}\`;
      localizeZh(locale, 'English only');
    `;
    expect(inlineChineseTexts('page.tsx', source).sort()).toEqual(
      ['今天還有 ', '共 ', '匯入任務', '前往設定', ' 件', ' 項'].sort(),
    );
  });

  it('takes every Chinese literal of a marked file', () => {
    const source = `// ${INLINE_TEXTS_MARKER}\nconst pick = (l, zh, en) => l.startsWith('zh') ? localizeZh(l, zh) : en;\npick(locale, '儲存中…', 'Saving…');\nconst s = \`已選 \${n} 項\`;`;
    expect(inlineChineseTexts('tools.ts', source).sort()).toEqual(['儲存中…', '已選 ', ' 項'].sort());
  });
});
