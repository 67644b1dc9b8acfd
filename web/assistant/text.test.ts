import { describe, expect, it } from 'vitest';
import { headCodePoints, headUnits, promptJson, tailUnits, wellFormed } from './text';

describe('cuts and well-formed text', () => {
  it.each([
    ['head keeps a whole pair', headUnits('ab😀c', 4), 'ab😀'],
    ['head drops a split pair', headUnits('ab😀c', 3), 'ab'],
    ['tail drops a split pair', tailUnits('a😀bc', 3), 'bc'],
    ['tail keeps a whole pair', tailUnits('a😀bc', 4), '😀bc'],
    ['code points', headCodePoints('😀a😀b', 3), '😀a😀'],
    ['lone high', wellFormed('a\ud83d'), 'a\uFFFD'],
    ['lone low first', wellFormed('\ude00b'), '\uFFFDb'],
    ['reversed pair', wellFormed('\ude00\ud83d'), '\uFFFD\uFFFD'],
    ['pairs untouched', wellFormed('😀😀'), '😀😀'],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toBe(expected);
  });

  it('prompt JSON escapes line separators and replaces lone surrogates, staying parseable', () => {
    const json = promptJson({ a: 'x\u2028y\u2029z', b: ['\ud800'], c: '\\u2028 stays text' });
    expect(json).toBe('{"a":"x\\u2028y\\u2029z","b":["\uFFFD"],"c":"\\\\u2028 stays text"}');
    expect(JSON.parse(json)).toEqual({ a: 'x\u2028y\u2029z', b: ['\uFFFD'], c: '\\u2028 stays text' });
  });
});
