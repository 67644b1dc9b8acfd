import { describe, expect, it } from 'vitest';
import { wellFormed } from './wellFormed';

describe('wellFormed', () => {
  it.each([
    ['a lone high half at the end', 'Party \uD83C', 'Party \uFFFD'],
    ['a lone low half at the start', '\uDF89 done', '\uFFFD done'],
    ['two high halves in a row', '\uD83C\uD83C\uDF89', '\uFFFD\uD83C\uDF89'],
    ['a whole emoji', 'Party 🎉', 'Party 🎉'],
  ])('replaces %s', (_name, text, expected) => {
    expect(wellFormed(text)).toBe(expected);
  });

  it('copies only the records on the way to a damaged text, keys included', () => {
    const untouched = { title: 'fine' };
    const document = {
      accounts: { guest: { tasks: [untouched, { title: 'cut \uD83C' }] } },
      ['k\uDC00']: 1,
      __proto__x: 2,
    };
    const fixed = wellFormed(document);
    expect(fixed).not.toBe(document);
    expect(fixed.accounts.guest.tasks[0]).toBe(untouched);
    expect(fixed.accounts.guest.tasks[1].title).toBe('cut \uFFFD');
    expect(Object.keys(fixed)).toEqual(['accounts', '__proto__x', 'k\uFFFD']);
    expect(document.accounts.guest.tasks[1].title).toBe('cut \uD83C');
    const clean = { a: [1, 'x', null, { b: true }] };
    expect(wellFormed(clean)).toBe(clean);
  });

  it('keeps an own "__proto__" key as a plain key', () => {
    const value = JSON.parse('{"__proto__": {"t": "\\uD83C"}}');
    const fixed = wellFormed(value);
    expect(Object.hasOwn(fixed, '__proto__')).toBe(true);
    expect(fixed['__proto__'].t).toBe('\uFFFD');
  });
});
