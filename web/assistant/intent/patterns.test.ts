import { describe, expect, it } from 'vitest';
import { lazyRegExp, pattern } from './patterns';

// Each use is run on a lazily built expression and on a plain one, from the same state.
const uses: ReadonlyArray<[string, (rx: RegExp) => unknown]> = [
  ['test', (rx) => [rx.test('a1 b22 c333'), rx.test('a1 b22 c333'), rx.lastIndex]],
  [
    'exec in a loop',
    (rx) => {
      const found: unknown[] = [];
      for (
        let i = 0, m = rx.exec('a1 b22 c333');
        m && i < 5;
        i++, m = rx.global || rx.sticky ? rx.exec('a1 b22 c333') : null
      )
        found.push([m[0], m.index, m.groups?.digits, rx.lastIndex]);
      return found;
    },
  ],
  ['replace with text', (rx) => 'a1 b22 c333'.replace(rx, '<$1>')],
  [
    'replace with a function',
    (rx) => 'a1 b22 c333'.replace(rx, (whole, group: string) => `${group.length}${whole}`),
  ],
  ['replaceAll', (rx) => (rx.global ? 'a1 b22 c333'.replaceAll(rx, '#') : 'not global')],
  ['match', (rx) => 'a1 b22 c333'.match(rx)?.slice()],
  [
    'matchAll',
    (rx) => (rx.global ? [...'a1 b22 c333'.matchAll(rx)].map((m) => [m[0], m.index]) : 'not global'),
  ],
  ['split', (rx) => 'a1 b22 c333'.split(rx)],
  ['search', (rx) => 'x a1'.search(rx)],
  ['source, flags and text', (rx) => [rx.source, rx.flags, String(rx), new RegExp(rx.source, rx.flags).test('z9')]],
  [
    'a start from a set lastIndex',
    (rx) => {
      rx.lastIndex = 3;
      return [rx.exec('a1 b22 c333')?.[0], rx.lastIndex];
    },
  ],
];

describe('regular expressions built on first use', () => {
  const forms: ReadonlyArray<[string, string]> = [
    ['(?<digits>\\d+)', 'g'],
    ['(?<digits>\\d+)', ''],
    ['(\\p{L})(?<digits>\\d)', 'gu'],
    ['(?<digits>\\d+)', 'y'],
    ['(?<![a-z])(?<digits>\\d+)', 'gi'],
  ];
  for (const [source, flags] of forms) {
    it.each(uses)(`answer as the plain /${source}/${flags} does: %s`, (_name, use) => {
      expect(use(lazyRegExp(source, flags))).toEqual(use(new RegExp(source, flags)));
    });
  }

  it('are RegExps in Unicode mode when made for canonical text', () => {
    const rx = pattern('\\p{sc=Han}+', 'g');
    expect(rx).toBeInstanceOf(RegExp);
    expect(rx.unicode && rx.global).toBe(true);
    expect('今天 buy 牛奶'.match(rx)).toEqual(['今天', '牛奶']);
  });

  it('report an invalid source at first use', () => {
    const rx = lazyRegExp('(unclosed');
    expect(() => rx.test('x')).toThrow(SyntaxError);
  });
});
