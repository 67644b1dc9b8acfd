import { describe, expect, it } from 'vitest';
import { BOOT_FRAME_KEY, rememberBootFrame, type BootFrame } from './bootFrame';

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
