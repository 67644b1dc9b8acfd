// i18n-zh: inline-texts
// The companion mini-window: the mascot with the countdown or today's count,
// and one button back to the full window.

import { useEffect, useRef } from 'react';
import { startDragging } from '../../bridge';
import { MascotImage } from '../kit';
import { formatDuration } from '../store';
import { zhTemplate } from '../../i18n';
import { isChineseLocale, pick } from './texts';

interface CompanionProps {
  locale: string;
  hasTimer: boolean;
  remaining: number;
  left: number;
  done: number;
  onOpen(): void;
}

export function Companion({ locale, hasTimer, remaining, left, done, onOpen }: CompanionProps) {
  const openRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    openRef.current?.focus();
  }, []);
  const mood = hasTimer ? (remaining <= 0 ? 'alert' : 'thinking') : 'idle';
  const line = hasTimer
    ? formatDuration(remaining)
    : left > 0
      ? isChineseLocale(locale)
        ? zhTemplate(locale)`今天還有 ${left} 件`
        : `${left} left today`
      : done > 0
        ? pick(locale, '今天都完成了', 'All done today')
        : pick(locale, '今天沒有安排', 'Nothing planned');
  return (
    <div className="workspace-companion" data-testid="app-root">
      <div
        className="workspace-companion-drag"
        aria-label={pick(locale, '拖曳移動', 'Drag to move')}
        onPointerDown={(event) => {
          if (event.button === 0) startDragging().catch(() => undefined);
        }}
      >
        Quillora
      </div>
      <MascotImage mood={mood} />
      <p dir="auto">{line}</p>
      <button type="button" ref={openRef} onClick={onOpen}>
        {pick(locale, '打開 Quillora', 'Open Quillora')}
      </button>
    </div>
  );
}
