// i18n-zh: inline-texts
// The one notice line under the banners, with Undo for the latest delete.

import { RotateCcw, X } from 'lucide-react';
import { translate } from '../i18n';
import { pick } from './texts';

export function NoticeLine({
  locale,
  text,
  canUndo,
  onUndo,
  onClose,
}: {
  locale: string;
  text: string;
  canUndo: boolean;
  onUndo(): void;
  onClose(): void;
}) {
  if (text === '') return null;
  return (
    <div className="workspace-notice" role="status">
      <span>{text}</span>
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
  );
}
