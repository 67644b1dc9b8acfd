import fc from 'fast-check';
import { describe, expect, it, vi } from 'vitest';
import { wellFormed } from './wellFormed';

// UTF-8 has no lone halves: a round trip through it puts U+FFFD in their place.
const throughUtf8 = (text: string) =>
  new TextDecoder('utf-8', { ignoreBOM: true }).decode(new TextEncoder().encode(text));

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

  it('mends random texts as a round trip through UTF-8 does, with and without the engine\'s own check', async () => {
    // Halves, whole pairs and a byte order mark, among any other characters.
    const unit = fc.oneof(
      fc.constantFrom('\uD800', '\uDBFF', '\uDC00', '\uDFFF', '\uD83C', '\uDF89', '🎉', '\uFEFF'),
      fc.string({ unit: 'binary', minLength: 1, maxLength: 1 }),
    );
    const texts = fc.string({ unit, maxLength: 40 });
    fc.assert(
      fc.property(texts, (text) => {
        expect(wellFormed(text)).toBe(throughUtf8(text));
      }),
    );
    // Loaded again in an engine without String.prototype.isWellFormed.
    const proto = String.prototype as { isWellFormed?: unknown };
    const own = proto.isWellFormed;
    delete proto.isWellFormed;
    try {
      vi.resetModules();
      const fallback = (await import('./wellFormed')).wellFormed;
      fc.assert(
        fc.property(texts, (text) => {
          expect(fallback(text)).toBe(throughUtf8(text));
        }),
      );
    } finally {
      proto.isWellFormed = own;
    }
  });
});
