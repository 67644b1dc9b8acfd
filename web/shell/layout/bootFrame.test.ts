import { describe, expect, it } from 'vitest';
import { BOOT_FRAME_KEY, rememberBootFrame, systemFontFound, type BootFrame } from './bootFrame';

const frame: BootFrame = {
  v: 1,
  lang: 'en',
  dir: 'ltr',
  theme: 'dark',
  platform: 'windows',
  search: 'Search',
  shortcut: 'Ctrl+K',
  nav: [{ label: 'Today', selected: true, groupStart: false }],
};

function memoryStorage(fail = false) {
  const values = new Map<string, string>();
  let writes = 0;
  return {
    values,
    writes: () => writes,
    getItem: (key: string) => values.get(key) ?? null,
    setItem(key: string, value: string) {
      if (fail) throw new DOMException('full', 'QuotaExceededError');
      writes++;
      values.set(key, value);
    },
  };
}

describe('rememberBootFrame', () => {
  it('stores the frame once and writes again only when it changes', () => {
    const storage = memoryStorage();
    rememberBootFrame(frame, storage);
    rememberBootFrame({ ...frame, nav: [...frame.nav] }, storage);
    expect(storage.writes()).toBe(1);
    expect(JSON.parse(storage.values.get(BOOT_FRAME_KEY)!)).toEqual(frame);
    rememberBootFrame({ ...frame, theme: 'light' }, storage);
    expect(storage.writes()).toBe(2);
  });

  it('costs nothing but the record when the store is full or missing', () => {
    expect(() => rememberBootFrame(frame, memoryStorage(true))).not.toThrow();
    expect(() => rememberBootFrame(frame, null)).not.toThrow();
  });
});

describe('systemFontFound', () => {
  /** A document whose text measures by the first family its font names that the given faces hold. */
  function measuring(faces: readonly string[] | null) {
    return {
      createElement: () => ({
        getContext: () =>
          faces && {
            font: '',
            measureText(this: { font: string }, text: string) {
              const families = this.font.replace(/^\S+ /, '').split(', ');
              const face = families.find((family) => faces.includes(family)) ?? 'default';
              return { width: text.length * (face === 'monospace' ? 12 : 9.5) };
            },
          },
      }),
    } as unknown as Document;
  }

  it('tells a system font with a face from one without, and knows nothing without a canvas', () => {
    expect(systemFontFound(measuring(['system-ui', 'monospace']))).toBe(true);
    expect(systemFontFound(measuring(['monospace']))).toBe(false);
    expect(systemFontFound(measuring(null))).toBeUndefined();
  });
});
