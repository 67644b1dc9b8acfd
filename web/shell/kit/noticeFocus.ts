// The notice line sits above the page, so a delete that removes the focused control (a row, an
// editor's delete button, the selection bar) and an Undo or close that removes the notice's own
// buttons would each drop the keyboard focus to the page body. The shell and the page agree here
// on where it goes instead: the page asks for the notice's Undo after a delete, and the notice
// hands the focus back to the page when it lets go of it.

import { createContext, useContext } from 'react';

/** Why the notice line let go of the focus: its Undo brought these tasks back, or it closed. */
export type NoticeFocusReturn = { restored: readonly string[] } | { closed: true };

export interface NoticeFocus {
  /** Focuses the notice's Undo button; false when none is shown (or it cannot take the focus). */
  focusUndo(): boolean;
  /**
   * The page's answer to where the focus goes when the notice line lets go of it; gives back the
   * function that withdraws it.
   */
  onReturn(place: (why: NoticeFocusReturn) => void): () => void;
}

const none: NoticeFocus = { focusUndo: () => false, onReturn: () => () => undefined };

export const NoticeFocusContext = createContext<NoticeFocus>(none);

export function useNoticeFocus(): NoticeFocus {
  return useContext(NoticeFocusContext);
}
