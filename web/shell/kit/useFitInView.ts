// A side panel that sticks to the top of the page's scroller (the calendar's day agenda, the task
// inspector) is only as tall as the window leaves below it. Where it starts depends on what stands
// above it: the page's heading and toolbars, a notice over the page, how far the page has scrolled
// it up towards its sticky place. A fixed guess left its lower end, and the buttons there, below
// the window's edge. The panel's style sheet sizes it from --tw-fit-top, the distance from the
// window's top to the panel, which this keeps up to date.

import { useCallback } from 'react';

/** The custom property a fitted panel's `max-height` is computed from. */
export const FIT_TOP_PROPERTY = '--tw-fit-top';

function scrollerOf(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    if (/(auto|scroll)/.test(getComputedStyle(parent).overflowY)) return parent;
  }
  return null;
}

/** Keeps the panel's distance from the window's top current; answers a function that stops following it. */
export function followPanelTop(panel: HTMLElement): () => void {
  let frame = 0;
  let scroller: HTMLElement | null | undefined;
  // Measured in the next frame, never inside a resize observer's answer: the new height would
  // resize what the observer watches and report a loop.
  const soon = () => {
    if (!frame) frame = requestAnimationFrame(fit);
  };
  // Notices come and go above the page, and what stands above the panel changes size.
  const sizes = typeof ResizeObserver === 'function' ? new ResizeObserver(soon) : null;
  const watchAbove = () => {
    if (scroller && sizes) for (const child of scroller.children) sizes.observe(child);
  };
  const children = new MutationObserver(() => {
    watchAbove();
    soon();
  });
  function fit() {
    frame = 0;
    if (scroller === undefined) {
      // Looked up once the page is laid out, not while it is being committed.
      scroller = scrollerOf(panel);
      if (scroller) children.observe(scroller, { childList: true });
      watchAbove();
    }
    const top = Math.max(0, Math.round(panel.getBoundingClientRect().top));
    panel.style.setProperty(FIT_TOP_PROPERTY, `${top}px`);
  }
  // Scroll events do not bubble: the capture sees the page's scroller and any other.
  document.addEventListener('scroll', soon, { capture: true, passive: true });
  window.addEventListener('resize', soon);
  sizes?.observe(panel);
  soon();
  return () => {
    if (frame) cancelAnimationFrame(frame);
    document.removeEventListener('scroll', soon, { capture: true });
    window.removeEventListener('resize', soon);
    sizes?.disconnect();
    children.disconnect();
  };
}

/** A ref callback that keeps its element's --tw-fit-top current while it is mounted. */
export function useFitInView<T extends HTMLElement>(): (panel: T | null) => (() => void) | undefined {
  return useCallback((panel: T | null) => (panel ? followPanelTop(panel) : undefined), []);
}
