// i18n-zh: inline-texts
// The one notice line under the banners, with Undo for the latest delete.

import { RotateCcw, X } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type Ref } from 'react';
import { translate } from '../../i18n';
import type { NoticeFocusReturn } from '../kit';
import { pick } from './texts';

/** What pressing one of the line's buttons left to do for the keyboard focus once the line redrew. */
type Leaving = NoticeFocusReturn | { undoFailed: true };

export function NoticeLine({
  locale,
  text,
  reveal = 0,
  canUndo,
  undoRef,
  onUndo,
  onClose,
  onFocusLeave,
}: {
  locale: string;
  text: string;
  /** Each new value scrolls the line into view. */
  reveal?: number;
  canUndo: boolean;
  undoRef?: Ref<HTMLButtonElement>;
  /** Answers the ids of the tasks brought back, or null when nothing came back. */
  onUndo(): Promise<readonly string[] | null> | void;
  onClose(): void;
  /** The line's Undo or close button held the focus and has gone: the page says where it goes. */
  onFocusLeave?(why: NoticeFocusReturn): void;
}) {
  const line = useRef<HTMLDivElement>(null);
  const leaving = useRef<Leaving | null>(null);
  // Raised after a press whose outcome the next commit shows (the undo's restored rows, the closed
  // line): only then does the page hold the rows the focus is handed to.
  const [pressed, setPressed] = useState(0);
  useEffect(() => {
    if (reveal > 0) line.current?.scrollIntoView?.({ block: 'nearest' });
  }, [reveal]);
  useLayoutEffect(() => {
    const why = leaving.current;
    leaving.current = null;
    if (!why) return;
    const root = line.current;
    if (root?.contains(document.activeElement)) return;
    if ('undoFailed' in why) {
      // The line now tells why nothing came back; the focus stays on it, on its close button.
      const button = root?.querySelector<HTMLButtonElement>('button');
      if (button) {
        button.focus();
        return;
      }
      onFocusLeave?.({ closed: true });
      return;
    }
    onFocusLeave?.(why);
  }, [pressed, onFocusLeave]);

  // A press with the focus elsewhere (a pointer press that left it where it was) leaves it alone.
  const holdsFocus = () => {
    const active = document.activeElement;
    return active === null || active === document.body || line.current?.contains(active) === true;
  };

  const undo = async () => {
    const held = holdsFocus();
    const restored = await onUndo();
    if (!held) return;
    leaving.current = restored && restored.length > 0 ? { restored } : { undoFailed: true };
    setPressed((count) => count + 1);
  };

  const close = () => {
    if (holdsFocus()) {
      leaving.current = { closed: true };
      setPressed((count) => count + 1);
    }
    onClose();
  };

  // The status region stays in the page while the line is empty: screen readers announce what
  // changes inside a live region they already know, not a region that arrives with its text.
  return (
    <div role="status">
      {text !== '' && (
        <div ref={line} className="workspace-notice">
          {/* A sentence lays out in its own script's direction: the English texts shown in a
              right-to-left language would otherwise have their full stop and figures moved about. */}
          <span dir="auto">{text}</span>
          {canUndo && (
            <button ref={undoRef} type="button" onClick={() => void undo()}>
              <RotateCcw size={14} aria-hidden="true" />
              {pick(locale, '復原', 'Undo')}
            </button>
          )}
          <button type="button" aria-label={translate(locale, 'common.close', 'Close')} onClick={close}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      )}
    </div>
  );
}
