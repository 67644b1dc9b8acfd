// What the main page does before its first frame, and what it starts after it.
//
// The page's markup draws the shell's frame. Before that frame is painted this
// code marks the Linux host and fills the frame from what the shell last
// showed (theme, language, direction, sidebar texts); it reads no user data.
// Everything else (the main style sheet, the entry module and the modules it
// imports) waits in an inert template and is started once the frame is on
// screen, so that neither fetching nor compiling them holds the frame back.

import { BOOT_FRAME_KEY } from '../layout/bootFrame';

/** The id of the page's inert template holding what starts after the first frame (the build writes it). */
export const DEFERRED_START_ID = 'start-after-first-frame';

/** The longest wait for a first frame that does not come. */
const FRAME_WAIT_MS = 250;

interface StartWindow {
  localStorage?: Pick<Storage, 'getItem'>;
  __QUILLORA_HOST__?: { platform?: unknown };
  setTimeout(handler: () => void, ms: number): unknown;
  PerformanceObserver?: typeof PerformanceObserver;
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function readRecord(win: StartWindow): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(win.localStorage?.getItem(BOOT_FRAME_KEY) ?? 'null');
    return value !== null && typeof value === 'object' && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

/**
 * Marks the Linux host (its fonts) and fills the frame from the shell's last
 * record; without a record, or with one of another shape, the frame stays as
 * the markup draws it.
 */
export function fillBootFrame(doc: Document, win: StartWindow): void {
  const root = doc.documentElement;
  const host = win.__QUILLORA_HOST__;
  const linux = !!host && host.platform === 'linux';
  const slot = (name: string) => doc.querySelector(`[data-boot="${name}"]`);
  // The markup names Windows beside the title; a Linux host's frame must not
  // show that name until the shell replaces it.
  const platform = slot('platform');
  if (linux) {
    root.dataset.os = 'linux';
    if (platform) platform.textContent = 'Linux';
  }
  const frame = readRecord(win);
  if (!frame || frame.v !== 1 || !Array.isArray(frame.nav)) return;
  if (text(frame.lang)) root.lang = text(frame.lang);
  root.dir = frame.dir === 'rtl' ? 'rtl' : 'ltr';
  if (text(frame.theme)) root.dataset.theme = text(frame.theme);
  // The shell found no face behind the system font last time: the font lists start with the one that follows it.
  if (linux && frame.systemFont === false) root.dataset.systemFont = 'none';
  root.dataset.platform = frame.platform === 'macos' ? 'macos' : 'windows';
  if (platform) platform.textContent = frame.platform === 'macos' ? 'macOS' : linux ? 'Linux' : 'Windows';
  const search = slot('search');
  if (search) search.textContent = text(frame.search);
  const shortcut = slot('shortcut');
  if (shortcut) shortcut.textContent = text(frame.shortcut);
  const nav = slot('nav');
  if (!nav) return;
  for (const entry of (frame.nav as unknown[]).slice(0, 32)) {
    if (!entry || typeof entry !== 'object') continue;
    const { label, selected, groupStart } = entry as Record<string, unknown>;
    const button = doc.createElement('button');
    button.type = 'button';
    button.tabIndex = -1;
    const classes = [selected === true ? 'selected' : '', groupStart === true ? 'nav-group-start' : ''];
    button.className = classes.filter(Boolean).join(' ');
    const icon = doc.createElement('span');
    icon.className = 'boot-frame-icon';
    const name = doc.createElement('span');
    name.className = 'workspace-nav-label';
    name.textContent = text(label);
    button.append(icon, name);
    nav.append(button);
  }
}

/** A live copy of an inert element of the template (an inert one is never fetched or run). */
function live(doc: Document, element: Element): HTMLElement {
  const copy = doc.createElement(element.localName);
  for (const { name, value } of Array.from(element.attributes)) copy.setAttribute(name, value);
  return copy;
}

/**
 * Adds the template's style sheets and module preloads to the head, and its
 * module scripts once every sheet has loaded (or failed), so the shell never
 * renders without its styles.
 */
export function startDeferred(doc: Document, template: HTMLTemplateElement): void {
  const items = Array.from(template.content.children);
  const scripts = items.filter((item) => item.localName === 'script');
  let waiting = 0;
  let ran = false;
  const run = () => {
    if (ran || waiting > 0) return;
    ran = true;
    for (const script of scripts) doc.head.append(live(doc, script));
  };
  for (const item of items) {
    if (item.localName !== 'link') continue;
    const link = live(doc, item);
    if (item.getAttribute('rel') === 'stylesheet') {
      waiting += 1;
      const settle = () => {
        link.removeEventListener('load', settle);
        link.removeEventListener('error', settle);
        waiting -= 1;
        run();
      };
      link.addEventListener('load', settle);
      link.addEventListener('error', settle);
    }
    doc.head.append(link);
  }
  run();
}

/**
 * Starts the deferred part of the page once its first frame is painted, at
 * once in a hidden window (which paints no frames), and at the latest after a
 * short wait. A page without the template (the development server, whose
 * module tag starts the entry) is left alone.
 */
export function startAfterFirstFrame(doc: Document, win: StartWindow): void {
  const template = doc.getElementById(DEFERRED_START_ID);
  if (!(template instanceof HTMLTemplateElement)) return;
  let started = false;
  const start = () => {
    if (started) return;
    started = true;
    startDeferred(doc, template);
  };
  if (doc.visibilityState !== 'visible') return start();
  try {
    const Observer = win.PerformanceObserver;
    if (!Observer) throw new Error('no paint timing');
    new Observer((_list, observer) => {
      observer.disconnect();
      win.setTimeout(start, 0);
    }).observe({ type: 'paint', buffered: true });
  } catch {
    start();
    return;
  }
  win.setTimeout(start, FRAME_WAIT_MS);
}
