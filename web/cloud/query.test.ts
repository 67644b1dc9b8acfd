import { describe, expect, it } from 'vitest';
import { quotedList, queryString, withQuery } from './query';

// Values that break a query string built by concatenation.
const NASTY = [
  'plain-id',
  'a&user_id=eq.other',
  'a,b',
  'call(1)',
  '100%',
  '%2C',
  '2026-03-01T10:00:00.000+08:00',
  'with space',
  'hash#frag',
  'quote"and\\back',
  "it's!*",
  '__proto__',
  '任務-🙂',
  '=eq.',
  '',
];

describe('queryString', () => {
  it.each(NASTY)('keeps %j one value that parses back exactly', (id) => {
    const query = queryString([
      ['id', `eq.${id}`],
      ['user_id', 'eq.0f8fad5b-d9cb-469f-a165-70867728950e'],
      ['updated_at', `eq.${id}`],
    ]);
    expect(query).toMatch(
      /^\?id=[A-Za-z0-9\-._~%]*&user_id=[A-Za-z0-9\-._~%]*&updated_at=[A-Za-z0-9\-._~%]*$/,
    );
    const parsed = [...new URLSearchParams(query)];
    expect(parsed).toEqual([
      ['id', `eq.${id}`],
      ['user_id', 'eq.0f8fad5b-d9cb-469f-a165-70867728950e'],
      ['updated_at', `eq.${id}`],
    ]);
    // Decoded as a server decodes a query part (percent only, "+" is data).
    const raw = query
      .slice(1)
      .split('&')
      .map((part) => part.split('=').map(decodeURIComponent));
    expect(raw[0]).toEqual(['id', `eq.${id}`]);
  });

  it('writes a timestamp offset as %2B, never a bare plus that reads as a space', () => {
    expect(queryString([['updated_at', 'eq.2026-03-01T10:00:00+08:00']])).toBe(
      '?updated_at=eq.2026-03-01T10%3A00%3A00%2B08%3A00',
    );
  });

  it('leaves out undefined values, keeps the order and writes numbers and booleans', () => {
    expect(
      withQuery('/rest/v1/tasks', [
        ['select', 'id,updated_at'],
        ['limit', 500],
        ['offset', undefined],
        ['flag', true],
      ]),
    ).toBe('/rest/v1/tasks?select=id%2Cupdated_at&limit=500&flag=true');
    expect(withQuery('/rest/v1/tasks', [['a', undefined]])).toBe('/rest/v1/tasks');
  });
});

describe('quotedList', () => {
  it('quotes each value and escapes quotes and backslashes, so separators stay inside values', () => {
    expect(quotedList(['a', 'b,c', 'd)e', 'q"x', 'b\\s'])).toBe('("a","b,c","d)e","q\\"x","b\\\\s")');
    expect(quotedList([])).toBe('()');
  });

  it('survives the query string whole', () => {
    const list = quotedList(['a&b', '50%', 'x+y']);
    expect(new URLSearchParams(queryString([['id', `in.${list}`]])).get('id')).toBe(`in.${list}`);
  });
});
