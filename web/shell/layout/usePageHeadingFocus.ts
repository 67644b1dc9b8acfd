// After a page switch the user asked for (a sidebar entry, a digit shortcut, a palette command),
// the keyboard focus goes to the new page's heading: a screen reader says where the user is, and
// the next Tab starts at the top of that page instead of back in the sidebar or on the body.

import { useCallback, useEffect, useRef, type RefObject } from 'react';

/** Whether no element from this one up is left out of the layout (a page held back while another loads). */
function laidOut(element: Element): boolean {
  for (let node: Element | null = element; node; node = node.parentElement)
    if (getComputedStyle(node).display === 'none') return false;
  return true;
}

/** Focuses the shown page heading inside `area`; false while there is none yet. */
function focusHeading(area: HTMLElement): boolean {
  const heading = [...area.querySelectorAll<HTMLElement>('h1')].find(laidOut);
  if (!heading) return false;
  // Focusable from a script only: a heading is no stop of the Tab key.
  if (!heading.hasAttribute('tabindex')) heading.tabIndex = -1;
  heading.focus();
  return true;
}

/**
 * Returns the function that asks for the focus on the heading of `target`'s page. The page's code may
 * still be loading after the switch: its heading is then focused as soon as it is drawn.
 */
export function usePageHeadingFocus(area: RefObject<HTMLElement | null>, page: string) {
  const wanted = useRef<string | null>(null);
  const shown = useRef(page);
  useEffect(() => {
    shown.current = page;
    const root = area.current;
    if (wanted.current !== page || !root) {
      wanted.current = null;
      return;
    }
    const settle = () => {
      if (wanted.current !== page || !focusHeading(root)) return false;
      wanted.current = null;
      return true;
    };
    if (settle()) return;
    const observer = new MutationObserver(() => {
      if (settle()) observer.disconnect();
    });
    observer.observe(root, { childList: true, subtree: true, attributes: true, attributeFilter: ['style'] });
    return () => observer.disconnect();
  }, [area, page]);
  return useCallback((target: string) => {
    // A switch to the page already shown moves nothing, and must leave no request behind.
    wanted.current = target === shown.current ? null : target;
  }, []);
}
