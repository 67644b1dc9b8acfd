// i18n-zh: inline-texts
// The focus countdown under the page: task, state, time left and controls.

import { Check, Pause, Play, Sparkles, Square } from 'lucide-react';
import type { CSSProperties } from 'react';
import type { FocusTimer } from '../../model/workspace';
import { pick } from '../layout/texts';
import { formatDuration } from '../store';
import { focusProgress } from './focusTimer';

interface FocusFooterProps {
  locale: string;
  timer: FocusTimer;
  remaining: number;
  title: string;
  taskExists: boolean;
  onToggle(): void;
  onEnd(): void;
  onComplete(): void;
}

export function FocusFooter({
  locale,
  timer,
  remaining,
  title,
  taskExists,
  onToggle,
  onEnd,
  onComplete,
}: FocusFooterProps) {
  const finished = remaining <= 0;
  const paused = timer.endsAt === null;
  const state = finished
    ? pick(locale, '倒數已結束', 'Timer finished')
    : paused
      ? pick(locale, '倒數已暫停', 'Timer paused')
      : pick(locale, '正在倒數', 'Timer running');
  const style = { '--focus-progress': focusProgress(timer, remaining) } as CSSProperties;
  return (
    <footer
      className={`workspace-focus${finished ? ' expired' : ''}`}
      aria-label={pick(locale, '專注倒數', 'Focus timer')}
      style={style}
    >
      <Sparkles size={16} aria-hidden="true" />
      <span className="workspace-focus-title">
        <bdi>{title}</bdi>
      </span>
      <span className="sr-only" role="status">
        {state}
      </span>
      <span className="workspace-focus-time">{formatDuration(remaining)}</span>
      <div className="workspace-timer-controls">
        <button type="button" disabled={finished} onClick={onToggle}>
          {paused ? <Play size={15} aria-hidden="true" /> : <Pause size={15} aria-hidden="true" />}
          {paused ? pick(locale, '繼續倒數', 'Resume timer') : pick(locale, '暫停倒數', 'Pause timer')}
        </button>
        <button type="button" onClick={onEnd}>
          <Square size={14} aria-hidden="true" />
          {pick(locale, '結束倒數', 'End timer')}
        </button>
        {taskExists && (
          <button type="button" onClick={onComplete}>
            <Check size={15} aria-hidden="true" />
            {pick(locale, '完成', 'Complete')}
          </button>
        )}
      </div>
    </footer>
  );
}
