// A matchMedia stand-in for jsdom whose answers a test can change while
// components are mounted, with change events like a browser's.

export interface FakeMedia {
  set(query: string, matches: boolean): void;
  restore(): void;
}

export function installFakeMedia(initial: Record<string, boolean> = {}): FakeMedia {
  const state = new Map<string, boolean>(Object.entries(initial));
  const lists = new Map<string, Set<(event: MediaQueryListEvent) => void>>();
  const original = Object.getOwnPropertyDescriptor(window, 'matchMedia');

  function listeners(query: string) {
    let set = lists.get(query);
    if (!set) {
      set = new Set();
      lists.set(query, set);
    }
    return set;
  }

  Object.defineProperty(window, 'matchMedia', {
    configurable: true,
    writable: true,
    value: (query: string): MediaQueryList =>
      ({
        media: query,
        get matches() {
          return state.get(query) ?? false;
        },
        onchange: null,
        addEventListener: (_type: string, fn: (event: MediaQueryListEvent) => void) =>
          listeners(query).add(fn),
        removeEventListener: (_type: string, fn: (event: MediaQueryListEvent) => void) =>
          listeners(query).delete(fn),
        addListener: (fn: (event: MediaQueryListEvent) => void) => listeners(query).add(fn),
        removeListener: (fn: (event: MediaQueryListEvent) => void) => listeners(query).delete(fn),
        dispatchEvent: () => true,
      }) as unknown as MediaQueryList,
  });

  return {
    set(query, matches) {
      state.set(query, matches);
      for (const fn of [...listeners(query)]) fn({ matches, media: query } as MediaQueryListEvent);
    },
    restore() {
      if (original) Object.defineProperty(window, 'matchMedia', original);
      else delete (window as { matchMedia?: unknown }).matchMedia;
    },
  };
}

export const darkScheme = '(prefers-color-scheme: dark)';
export const reducedMotion = '(prefers-reduced-motion: reduce)';
