// i18n-zh: inline-texts
// The frameless window's own title bar: drag area, brand and window buttons.

import { Leaf, Minus, Pin, PictureInPicture2, Square, X } from 'lucide-react';
import type { MouseEvent } from 'react';
import {
  closeWindow,
  isDesktop,
  minimizeWindow,
  platformName,
  startDragging,
  toggleMaximize,
} from '../../bridge';
import { pick } from './texts';

interface TitleBarProps {
  locale: string;
  mac: boolean;
  alwaysOnTop: boolean;
  onCompanion(): void;
  onToggleOnTop(): void;
}

const INTERACTIVE = 'button, input, select, textarea, a';

function ignore(promise: Promise<unknown>): void {
  promise.catch(() => undefined);
}

export function TitleBar({ locale, mac, alwaysOnTop, onCompanion, onToggleOnTop }: TitleBarProps) {
  const desktop = isDesktop();
  const startMove = (event: MouseEvent) => {
    if (event.button !== 0) return;
    if (event.target instanceof Element && event.target.closest(INTERACTIVE)) return;
    ignore(startDragging());
  };
  return (
    <header
      className="workspace-titlebar"
      onPointerDown={mac ? undefined : startMove}
      onMouseDown={mac ? startMove : undefined}
      onDoubleClick={mac ? () => ignore(toggleMaximize()) : undefined}
    >
      <div className="workspace-brand">
        <Leaf size={16} aria-hidden="true" />
        Quillora <span>{mac ? 'macOS' : platformName()}</span>
      </div>
      <div className="workspace-window-actions">
        <button
          type="button"
          aria-label={pick(locale, '圓圓浮窗', 'ZorVi companion')}
          title={pick(locale, '縮成圓圓浮窗', 'Shrink to ZorVi companion')}
          onClick={onCompanion}
        >
          <PictureInPicture2 size={15} aria-hidden="true" />
        </button>
        <button
          type="button"
          aria-label={pick(locale, '置頂視窗', 'Keep on top')}
          title={pick(locale, '置頂視窗', 'Keep on top')}
          aria-pressed={alwaysOnTop}
          onClick={onToggleOnTop}
        >
          <Pin size={15} aria-hidden="true" />
        </button>
        {!mac && (
          <>
            <button
              type="button"
              aria-label={pick(locale, '最小化', 'Minimize')}
              title={pick(locale, '最小化', 'Minimize')}
              disabled={!desktop}
              onClick={() => ignore(minimizeWindow())}
            >
              <Minus size={15} aria-hidden="true" />
            </button>
            <button
              type="button"
              aria-label={pick(locale, '最大化或還原', 'Maximize or restore')}
              title={pick(locale, '最大化或還原', 'Maximize or restore')}
              disabled={!desktop}
              onClick={() => ignore(toggleMaximize())}
            >
              <Square size={13} aria-hidden="true" />
            </button>
            <button
              type="button"
              aria-label={pick(locale, '收進系統匣', 'Hide to tray')}
              title={pick(locale, '收進系統匣', 'Hide to tray')}
              disabled={!desktop}
              onClick={() => ignore(closeWindow())}
            >
              <X size={15} aria-hidden="true" />
            </button>
          </>
        )}
      </div>
    </header>
  );
}
