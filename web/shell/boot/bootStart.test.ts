// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fillBootFrame, startAfterFirstFrame } from './bootStart';

const FRAME = `
  <div class="boot-frame">
    <span data-boot="platform">Windows</span>
    <span data-boot="search"></span><kbd data-boot="shortcut"></kbd>
    <nav data-boot="nav"></nav>
  </div>`;

const TEMPLATE = `
  <template id="start-after-first-frame">
    <link rel="stylesheet" crossorigin href="./assets/main.css">
    <link rel="modulepreload" crossorigin href="./assets/workspace.js">
    <script type="module" crossorigin src="./assets/main.js"></script>
  </template>`;

function storage(record: string | null) {
  return { getItem: (key: string) => (key === 'quillora-boot-frame' ? record : null) };
}

beforeEach(() => {
  document.documentElement.removeAttribute('lang');
  document.documentElement.removeAttribute('dir');
  for (const key of Object.keys(document.documentElement.dataset))
    delete document.documentElement.dataset[key];
  document.head.innerHTML = '';
  document.body.innerHTML = FRAME + TEMPLATE;
});

afterEach(() => {
  vi.useRealTimers();
});

describe('fillBootFrame', () => {
  it('fills the frame from the shell’s last record', () => {
    const nav = [
      { label: '今天', selected: true, groupStart: false },
      { label: '行事曆', selected: false, groupStart: true },
      { label: 42, selected: 'yes' },
      'not an entry',
      ...Array.from({ length: 40 }, (_, i) => ({ label: `page ${i}` })),
    ];
    const record = {
      v: 1,
      lang: 'zh-TW',
      dir: 'rtl',
      theme: 'dark',
      platform: 'macos',
      search: '快速指令',
      shortcut: '⌘K',
      nav,
    };
    fillBootFrame(document, { localStorage: storage(JSON.stringify(record)), setTimeout });
    const root = document.documentElement;
    expect([root.lang, root.dir, root.dataset.theme, root.dataset.platform]).toEqual([
      'zh-TW',
      'rtl',
      'dark',
      'macos',
    ]);
    expect(document.querySelector('[data-boot="platform"]')?.textContent).toBe('macOS');
    expect(document.querySelector('[data-boot="search"]')?.textContent).toBe('快速指令');
    expect(document.querySelector('[data-boot="shortcut"]')?.textContent).toBe('⌘K');
    const buttons = [...document.querySelectorAll('nav button')];
    // At most 32 entries are read; entries that are not objects are skipped.
    expect(buttons).toHaveLength(31);
    expect(buttons.slice(0, 3).map((b) => [b.className, b.textContent])).toEqual([
      ['selected', '今天'],
      ['nav-group-start', '行事曆'],
      ['', ''],
    ]);
    expect(buttons[0].querySelector('span.boot-frame-icon')).not.toBeNull();
  });

  it.each([
    ['no record', null],
    ['unreadable', '{'],
    ['another shape', JSON.stringify({ v: 2, nav: [] })],
    ['nav not a list', JSON.stringify({ v: 1, nav: 'Today' })],
    ['null', 'null'],
    ['a list', '[1]'],
  ])('leaves the frame as drawn with %s', (_name, record) => {
    const before = document.body.innerHTML;
    fillBootFrame(document, { localStorage: storage(record), setTimeout });
    expect(document.body.innerHTML).toBe(before);
    expect(document.documentElement.dataset.theme).toBeUndefined();
  });

  it('marks the Linux host even without a record, and survives storage that throws', () => {
    const throwing = {
      getItem: () => {
        throw new Error('denied');
      },
    };
    fillBootFrame(document, { localStorage: throwing, __QUILLORA_HOST__: { platform: 'linux' }, setTimeout });
    expect(document.documentElement.dataset.os).toBe('linux');
    expect(document.querySelector('[data-boot="platform"]')?.textContent).toBe('Linux');
    fillBootFrame(document, { __QUILLORA_HOST__: { platform: 'windows' }, setTimeout });
  });

  // The shell records the layout family ('windows' on a Linux desktop too); the
  // name beside the title is the host's.
  it.each([
    ['linux', 'windows', 'Linux'],
    ['windows', 'windows', 'Windows'],
    ['macos', 'macos', 'macOS'],
  ])('names the %s host beside the title from a record of the %s layout', (host, recorded, shown) => {
    const record = JSON.stringify({ v: 1, platform: recorded, nav: [] });
    fillBootFrame(document, { localStorage: storage(record), __QUILLORA_HOST__: { platform: host }, setTimeout });
    expect(document.querySelector('[data-boot="platform"]')?.textContent).toBe(shown);
  });

  // Only a Linux host's lists lead with the system font, and only a record that says it found none drops it.
  it.each([
    ['linux', false, 'none'],
    ['linux', true, undefined],
    ['linux', undefined, undefined],
    ['linux', 'false', undefined],
    ['windows', false, undefined],
  ])('on a %s host with a record of system font %s marks it %s', (host, systemFont, mark) => {
    const record = JSON.stringify({ v: 1, nav: [], systemFont });
    fillBootFrame(document, { localStorage: storage(record), __QUILLORA_HOST__: { platform: host }, setTimeout });
    expect(document.documentElement.dataset.systemFont).toBe(mark);
  });
});

describe('startAfterFirstFrame', () => {
  const head = () =>
    [...document.head.children].map(
      (el) => `${el.localName} ${el.getAttribute('href') ?? el.getAttribute('src')}`,
    );

  function visibility(state: DocumentVisibilityState) {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  }

  function paintObserver() {
    const observers: Array<() => void> = [];
    class FakeObserver {
      constructor(private readonly callback: (list: unknown, observer: { disconnect(): void }) => void) {}
      observe(options: { type: string; buffered: boolean }) {
        expect(options).toEqual({ type: 'paint', buffered: true });
        observers.push(() => this.callback({}, this));
      }
      disconnect() {}
    }
    return { observers, PerformanceObserver: FakeObserver as unknown as typeof PerformanceObserver };
  }

  it('starts nothing before the first frame; then sheets and preloads, and the entry once the sheet is in', () => {
    vi.useFakeTimers();
    visibility('visible');
    const { observers, PerformanceObserver } = paintObserver();
    startAfterFirstFrame(document, { setTimeout, PerformanceObserver });
    vi.advanceTimersByTime(100);
    expect(head()).toEqual([]);
    observers[0]();
    vi.advanceTimersByTime(0);
    expect(head()).toEqual(['link ./assets/main.css', 'link ./assets/workspace.js']);
    // The copies are live elements with the same attributes.
    expect(document.head.querySelector('link')?.getAttribute('crossorigin')).toBe('');
    document.head.querySelector('link[rel="stylesheet"]')!.dispatchEvent(new Event('load'));
    expect(head()).toEqual([
      'link ./assets/main.css',
      'link ./assets/workspace.js',
      'script ./assets/main.js',
    ]);
    expect(document.head.querySelector('script')?.getAttribute('type')).toBe('module');
    // The fallback timer that follows starts nothing twice.
    vi.advanceTimersByTime(1000);
    expect(head()).toHaveLength(3);
  });

  it('starts after a short wait when no frame is reported, and runs the entry when the sheet fails', () => {
    vi.useFakeTimers();
    visibility('visible');
    const { PerformanceObserver } = paintObserver();
    startAfterFirstFrame(document, { setTimeout, PerformanceObserver });
    vi.advanceTimersByTime(249);
    expect(head()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(head()).toHaveLength(2);
    document.head.querySelector('link[rel="stylesheet"]')!.dispatchEvent(new Event('error'));
    expect(head()).toHaveLength(3);
  });

  it('starts at once in a hidden window or without paint timing, and leaves a page without the template alone', () => {
    visibility('hidden');
    startAfterFirstFrame(document, { setTimeout });
    expect(head()).toHaveLength(2);

    document.head.innerHTML = '';
    visibility('visible');
    startAfterFirstFrame(document, { setTimeout });
    expect(head()).toHaveLength(2);

    document.head.innerHTML = '';
    document.getElementById('start-after-first-frame')!.remove();
    startAfterFirstFrame(document, { setTimeout });
    expect(head()).toEqual([]);
  });
});
