// A modal dialog's hold on the page: everything outside it is made inert
// while it is open, the first field gets focus, Tab cycles inside it, and on
// closing the inert states and the previously focused element come back.
// An editor without the hold (beside the page) still takes the first field
// and hands the focus back when it closes with the focus inside it.

import { useCallback, useLayoutEffect, type KeyboardEvent, type RefObject } from 'react';

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

function isShown(element: HTMLElement, root: HTMLElement): boolean {
  for (
    let node: HTMLElement | null = element;
    node && node !== root.parentElement;
    node = node.parentElement
  ) {
    if (node.hidden || node.getAttribute('aria-hidden') === 'true') return false;
  }
  return true;
}

// The attribute, not the property: it reflects in every engine and survives in the markup.
function setInert(element: HTMLElement, inert: boolean): void {
  element.toggleAttribute('inert', inert);
}

/** The enabled, shown controls of the dialog in document order. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)]
    .filter(
      (element) =>
        !(element as HTMLButtonElement).disabled && element.tabIndex >= 0 && isShown(element, root),
    )
    .sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
}

export function useModalFocus(
  rootRef: RefObject<HTMLElement | null>,
  modal: boolean,
  initialFocus: () => HTMLElement | null,
): (event: KeyboardEvent<HTMLElement>) => void {
  useLayoutEffect(() => {
    const root = rootRef.current;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const inerted: Array<{ element: HTMLElement; inert: boolean }> = [];
    if (modal && root) {
      for (let node: HTMLElement | null = root; node && node !== document.body; node = node.parentElement) {
        const parent: HTMLElement | null = node.parentElement;
        if (!parent) break;
        for (const sibling of Array.from(parent.children)) {
          if (sibling !== node && sibling instanceof HTMLElement)
            inerted.push({ element: sibling, inert: sibling.hasAttribute('inert') });
        }
      }
    }
    for (const { element } of inerted) setInert(element, true);
    const first = initialFocus() ?? (root ? focusableIn(root)[0] : null);
    first?.focus();
    return () => {
      for (const { element, inert } of inerted) setInert(element, inert);
      // Without the modal hold the user may have moved on elsewhere; the focus goes back only when
      // it is still inside the closing editor, where it would otherwise fall to the page body.
      const focusInside = root !== null && root.contains(document.activeElement);
      if ((modal || focusInside) && previous?.isConnected) previous.focus();
    };
    // Runs once per opening: the dialog's hold lasts as long as the dialog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      const root = rootRef.current;
      if (!modal || event.key !== 'Tab' || !root) return;
      const controls = focusableIn(root);
      if (controls.length === 0) {
        event.preventDefault();
        return;
      }
      const first = controls[0];
      const last = controls[controls.length - 1];
      const active = document.activeElement;
      if (event.shiftKey && (active === first || !root.contains(active))) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (active === last || !root.contains(active))) {
        event.preventDefault();
        first.focus();
      }
    },
    [modal, rootRef],
  );
}
