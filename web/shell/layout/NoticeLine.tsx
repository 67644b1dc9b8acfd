// i18n-zh: inline-texts
// The one notice line under the banners, with Undo for the latest delete.

import { RotateCcw, X } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { translate } from '../i18n';
import { pick } from './texts';

export function NoticeLine({
  locale,
  text,
  reveal = 0,
  canUndo,
  onUndo,
  onClose,
}: {
  locale: string;
  text: string;
  /** Each new value scrolls the line into view. */
  reveal?: number;
  canUndo: boolean;
  onUndo(): void;
  onClose(): void;
}) {
  const line = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (reveal > 0) line.current?.scrollIntoView?.({ block: 'nearest' });
  }, [reveal]);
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
            <button type="button" onClick={onUndo}>
              <RotateCcw size={14} aria-hidden="true" />
              {pick(locale, '復原', 'Undo')}
            </button>
          )}
          <button type="button" aria-label={translate(locale, 'common.close', 'Close')} onClick={onClose}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      )}
    </div>
  );
}
