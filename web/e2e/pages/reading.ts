import type { Locator } from 'playwright-core';

/** A piece of text and whether it is drawn in its own reading order: its last letter right of its first. */
export interface Reading {
  text: string;
  lastAfterFirst: boolean;
}

/**
 * For each element the locator matches (once the first is there), its first or last piece of text and
 * whether that piece reads left to right on the screen, as an English sentence must on any page: a
 * full stop that jumped to its start gives false.
 */
export async function readings(locator: Locator, piece: 'first' | 'last' = 'first'): Promise<Reading[]> {
  await locator.first().waitFor();
  return locator.evaluateAll(
    (elements, which) =>
      elements.map((element) => {
        const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
        let text = walker.nextNode()!;
        if (which === 'last') for (let node = walker.nextNode(); node; node = walker.nextNode()) text = node;
        const at = (offset: number) => {
          const range = document.createRange();
          range.setStart(text, offset);
          range.setEnd(text, offset + 1);
          return range.getBoundingClientRect().left;
        };
        const value = text.textContent ?? '';
        return { text: value, lastAfterFirst: at(value.length - 1) > at(0) };
      }),
    piece,
  );
}

/** The readings as "text: true|false" lines, for one readable expectation. */
export const readingLines = (all: readonly Reading[]) => all.map((r) => `${r.text}: ${r.lastAfterFirst}`);
