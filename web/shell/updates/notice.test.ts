import { describe, expect, it } from 'vitest';
import { addDismissed, normalizeDismissed, noticeTextFor, parseNoticeManifest, type Notice } from './notice';

const manifest = (notice: Record<string, unknown>) => ({
  schemaVersion: 1,
  notice: { active: true, id: 'outage-1', level: 'info', text: { en: 'Maintenance tonight' }, ...notice },
});

describe('notice manifest', () => {
  it('keeps a valid notice with its defaults', () => {
    expect(parseNoticeManifest(manifest({ level: 'critical', text: { EN: ' Hello\u0007\nworld ', 'zh-TW': '維護' } }))).toEqual({
      id: 'outage-1',
      level: 'warning',
      dismissible: true,
      startsAt: null,
      endsAt: null,
      platforms: null,
      text: { en: 'Hello\nworld', 'zh-tw': '維護' },
    });
  });

  it.each([
    ['inactive', { active: false }],
    ['active not exactly true', { active: 'true' }],
    ['an id of 65 characters', { id: 'a'.repeat(65) }],
    ['an id with a space', { id: 'a b' }],
    ['an unreadable end', { endsAt: 'tomorrow' }],
    ['platforms not a list of texts', { platforms: ['linux', 1] }],
    ['only empty texts', { text: { en: '  ', fr: '\u0001' } }],
    ['a text of 281 units', { text: { en: 'x'.repeat(281) } }],
    ['only invalid tags', { text: { english: 'Hi', 'e-n': 'Hi' } }],
  ])('drops a notice with %s', (_, change) => {
    expect(parseNoticeManifest(manifest(change))).toBeNull();
  });

  it('keeps a text of 280 units', () => {
    expect(parseNoticeManifest(manifest({ text: { en: 'x'.repeat(280) } }))?.text.en).toHaveLength(280);
  });

  it.each([[null], [{ schemaVersion: 2 }], [[]]])('refuses the document %j', (doc) => {
    expect(() => parseNoticeManifest(doc)).toThrow('Invalid notice manifest');
  });
});

describe('notice text', () => {
  const base: Notice = {
    id: 'n1',
    level: 'info',
    dismissible: true,
    startsAt: 1_000,
    endsAt: 2_000,
    platforms: null,
    text: { 'zh-tw': '繁體', en: 'English', pt: 'Português', 'zh-cn': '简体' },
  };

  it.each<[string, Partial<Notice>, string, number, string[], string | null]>([
    ['zh-HK falls to zh-tw', {}, 'zh-HK', 1_500, [], '繁體'],
    ['zh-Hans-SG takes zh-cn', {}, 'zh-Hans-SG', 1_500, [], '简体'],
    ['pt-BR takes the base language', {}, 'pt-BR', 1_500, [], 'Português'],
    ['de takes English', {}, 'de', 1_500, [], 'English'],
    ['de with only French: none', { text: { fr: 'Français' } }, 'de', 1_500, [], null],
    ['shown from its start', {}, 'en', 1_000, [], 'English'],
    ['not before its start', {}, 'en', 999, [], null],
    ['gone at its end', {}, 'en', 2_000, [], null],
    ['other platforms only', { platforms: ['windows', 'macos'] }, 'en', 1_500, [], null],
    ['this platform listed', { platforms: ['linux'] }, 'en', 1_500, [], 'English'],
    ['dismissed', {}, 'en', 1_500, ['n1'], null],
    ['not dismissible ignores the list', { dismissible: false }, 'en', 1_500, ['n1'], 'English'],
  ])('%s', (_, change, locale, now, dismissed, expected) => {
    expect(noticeTextFor({ ...base, ...change }, locale, dismissed, now, 'linux')).toBe(expected);
  });

  it('keeps the last 20 dismissed ids without duplicates', () => {
    let list: string[] = [];
    for (let i = 1; i <= 21; i++) list = addDismissed(list, `n${i}`);
    expect(list).toHaveLength(20);
    expect(list[0]).toBe('n2');
    expect(addDismissed(list, 'n5').filter((id) => id === 'n5')).toHaveLength(1);
    expect(normalizeDismissed(['ok', 'bad id', 7, ...list])).toEqual(list);
    expect(normalizeDismissed('n1')).toEqual([]);
  });
});
