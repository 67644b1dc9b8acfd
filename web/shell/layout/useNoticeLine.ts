// The one notice line above the page: its text, the request to bring it into
// view, the delete that its Undo button takes back, and where the keyboard
// focus goes around that button.

import { useCallback, useMemo, useRef, useState } from 'react';
import type { NoticeFocus, NoticeFocusReturn } from '../kit';
import type { DeleteUndo } from '../actions/trash';

export function useNoticeLine(owner: string) {
  const [notice, setNoticeText] = useState('');
  // Raised for a notice that must be brought into view (the line sits above the page, which may be
  // scrolled far down to the control whose result it reports).
  const [reveal, setReveal] = useState(0);
  const setNotice = useCallback((text: string, bringIntoView = false) => {
    setNoticeText(text);
    if (bringIntoView && text !== '') setReveal((count) => count + 1);
  }, []);
  const [undo, setUndo] = useState<DeleteUndo | null>(null);
  // Where the keyboard focus goes around a delete: the page asks for Undo, the line hands it back.
  const undoRef = useRef<HTMLButtonElement>(null);
  const noticeReturn = useRef<((why: NoticeFocusReturn) => void) | null>(null);
  const noticeFocus = useMemo<NoticeFocus>(
    () => ({
      focusUndo: () => {
        const button = undoRef.current;
        if (!button?.isConnected || button.closest('[inert]')) return false;
        button.focus();
        return document.activeElement === button;
      },
      onReturn: (place) => {
        noticeReturn.current = place;
        return () => {
          if (noticeReturn.current === place) noticeReturn.current = null;
        };
      },
    }),
    [],
  );
  const onFocusLeave = useCallback((why: NoticeFocusReturn) => noticeReturn.current?.(why), []);
  const canUndo = undo !== null && undo.owner === owner && undo.notice === notice;
  // A delete's notice speaks for the owner who deleted: after a sign-out, another sign-in or an
  // account deletion it would tell the next user that something of theirs was deleted and could
  // be undone. It stays hidden while another owner is shown, like its Undo button.
  const text = undo !== null && undo.owner !== owner && undo.notice === notice ? '' : notice;

  return {
    setNotice,
    undo,
    setUndo,
    noticeFocus,
    /** What the notice line shows, for `NoticeLine`. */
    line: { text, reveal, canUndo, undoRef, onFocusLeave },
  };
}

export type NoticeLineState = ReturnType<typeof useNoticeLine>['line'];
