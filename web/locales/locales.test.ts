// Cross-checks every dictionary against the zh-TW base: same paths, same
// placeholders, complete plural families, and shared contents really shared.
import { describe, expect, it } from 'vitest';
import { localeLoaders, type Dictionary, type DictionaryValue } from './index';
import zhTW from './zh-TW';

type Leaf = string | readonly string[];

function leaves(dict: Dictionary, prefix = ''): Map<string, Leaf> {
  const out = new Map<string, Leaf>();
  for (const [key, value] of Object.entries(dict) as [string, DictionaryValue][]) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === 'string' || Array.isArray(value)) out.set(path, value as Leaf);
    else for (const [p, v] of leaves(value as Dictionary, path)) out.set(p, v);
  }
  return out;
}

const placeholders = (text: string) => (text.match(/\{[A-Za-z0-9_]+\}/g) ?? []).sort();

const base = leaves(zhTW);
const loaded = await Promise.all(
  [...localeLoaders].map(async ([code, load]) => [code, await load()] as const),
);

/** Paths the interface reads; each must exist in the base dictionary. */
const readPaths = [
  'common.today',
  'common.close',
  'common.retry',
  'tabs.calendar',
  'tabs.friends',
  'tabs.settings',
  'history.title',
  'parcel.sectionTitle',
  'parcel.pendingCount',
  'home.greetingMorning',
  'settings.sectionDataPrivacy',
  'anniversary.lunarMonthDay',
  'anniversary.lunarLeapMonthDay',
  'categories.uncategorized',
  'retention.briefTitleOne',
  'retention.briefTitleOther',
  'calendar.agenda.dueAt',
  'modal.editTask.alerts.discardTitle',
  'tasks.fields.frequency.yearly',
  'zorviAssistant.status.done.reopen',
  'uxEnhancements.home.selectTasks',
];

describe('every locale against the zh-TW base', () => {
  it('has the marker and the paths the interface reads', () => {
    expect(zhTW._identity).toBe('__identity__');
    for (const path of readPaths) expect(typeof base.get(path), path).toBe('string');
    expect(base.get('calendar.weekdayShort')).toEqual(['日', '一', '二', '三', '四', '五', '六']);
  });

  it.each(loaded)('%s has exactly the base paths, placeholders and value kinds', (code, dict) => {
    const mine = leaves(dict);
    expect([...mine.keys()].sort(), code).toEqual([...base.keys()].sort());
    expect(mine.get('_identity')).toBe('__identity__');
    for (const [path, baseValue] of base) {
      const value = mine.get(path)!;
      if (Array.isArray(baseValue)) {
        expect(
          Array.isArray(value) && value.length === 7 && value.every((d) => d.trim() !== ''),
          `${code} ${path}`,
        ).toBe(true);
        continue;
      }
      expect(typeof value, `${code} ${path}`).toBe('string');
      expect(placeholders(value as string), `${code} ${path}`).toEqual(placeholders(baseValue as string));
    }
  });

  it.each(loaded)('%s has complete plural families and translates its texts', (code, dict) => {
    const mine = leaves(dict);
    for (const path of mine.keys()) {
      const family = /^(.*)(One|Two|Few|Many|Other)$/.exec(path)?.[1];
      if (
        family === undefined ||
        !['historyHub.dayCount', 'historyHub.shareTasks', 'retention.briefTitle'].includes(family)
      )
        continue;
      expect(mine.has(`${family}Other`), `${code} ${family}`).toBe(true);
    }
    for (const member of ['One', 'Two', 'Few', 'Many', 'Other']) {
      expect(mine.has(`historyHub.dayCount${member}`), `${code} dayCount${member}`).toBe(true);
    }
    // A locale outside Chinese must not fall back to Traditional Chinese texts.
    if (!code.startsWith('zh') && code !== 'ja') {
      const han = [...mine].filter(([, v]) => typeof v === 'string' && /\p{Script=Han}/u.test(v));
      expect(
        han.map(([p]) => p),
        code,
      ).toEqual([]);
    }
  });

  it('shares one content between the codes of a language and keeps the others distinct', () => {
    const byCode = new Map(loaded);
    const groups = [
      ['en', 'en-AU', 'en-CA', 'en-GB', 'en-US'],
      ['es-ES', 'es-MX'],
      ['fr-CA', 'fr-FR'],
      ['zh-HK', 'zh-MO', 'zh-TW'],
    ];
    for (const [first, ...rest] of groups) {
      for (const code of rest) expect(byCode.get(code), code).toBe(byCode.get(first));
    }
    expect(new Set(byCode.values()).size).toBe(byCode.size - 8);
    expect(byCode.get('zh-CN')).not.toBe(byCode.get('zh-TW'));
  });

  it('keeps the texts other parts of the program rely on', () => {
    const byCode = new Map(loaded.map(([code, dict]) => [code, leaves(dict)]));
    const rows: [path: string, zhTW: string, zhCN: string, en: string][] = [
      ['common.today', '今天', '今天', 'Today'],
      ['common.close', '關閉', '关闭', 'Close'],
      ['common.retry', '重試', '重试', 'Retry'],
      ['tabs.calendar', '日曆', '日历', 'Calendar'],
      ['tabs.friends', '好友', '好友', 'Friends'],
      ['tabs.settings', '設定', '设置', 'Settings'],
      ['history.title', '歷史紀錄', '任务记录', 'History'],
      ['parcel.sectionTitle', '待取件', '待取件', 'Parcels to pick up'],
      ['home.greetingMorning', '早安', '早上好', 'Good morning'],
      ['home.greetingAfternoon', '午安', '下午好', 'Good afternoon'],
      ['home.greetingEvening', '晚安', '晚上好', 'Good evening'],
      ['settings.sectionAppearance', '外觀與系統', '外观与系统', 'Appearance & System'],
      ['settings.sectionDataPrivacy', '資料與隱私', '数据与安全', 'Data & Security'],
      ['anniversary.lunar', '農曆', '农历', 'Lunar calendar'],
      ['categories.uncategorized', '未分類', '未分类', 'Uncategorized'],
      ['historyHub.dayCountOne', '{days} 天', '{days} 天', '{days} day'],
      ['historyHub.dayCountOther', '{days} 天', '{days} 天', '{days} days'],
      ['retention.briefTitleOther', '今天有 {count} 件事', '今天有 {count} 件事', '{count} things today'],
      ['parcel.pendingCount', '{count} 件', '{count} 件', '{count} parcels'],
      [
        'trialFeedback.zorviNotDone',
        '可以再送一次，或把要處理的項目分開傳。',
        '可以再发一次，或把要处理的项目分开发。',
        'Try sending the request again, or send the items one at a time.',
      ],
    ];
    for (const [path, tw, cn, en] of rows) {
      expect(
        [byCode.get('zh-TW')!.get(path), byCode.get('zh-CN')!.get(path), byCode.get('en')!.get(path)],
        path,
      ).toEqual([tw, cn, en]);
    }
    // English leaves the unit words after a number empty; nothing else.
    const empty = [...byCode.get('en')!].filter(([, v]) => v === '').map(([p]) => p);
    expect(empty.sort()).toEqual(['tasks.fields.dayUnit', 'tasks.fields.monthUnit']);
  });
});
