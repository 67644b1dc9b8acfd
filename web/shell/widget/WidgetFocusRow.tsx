import { Timer } from 'lucide-react';
import type { WidgetFocus } from '../payloads';
import { formatDuration, useNow } from '../store';

interface WidgetFocusRowProps {
  focus: WidgetFocus;
  label: string;
  onOpen(): void;
}

/** The focus countdown: paused it shows its remaining time; running it counts down with the page clock. */
export function WidgetFocusRow({ focus, label, onOpen }: WidgetFocusRowProps) {
  const now = useNow(focus.endsAt);
  const remaining = focus.endsAt === null ? focus.remainingMs : Math.max(0, focus.endsAt - now);
  return (
    <button
      type="button"
      className={remaining === 0 ? 'desktop-widget-focus is-expired' : 'desktop-widget-focus'}
      aria-label={`${label}: ${focus.title}`}
      onClick={onOpen}
    >
      <Timer size={15} aria-hidden="true" />
      <span className="desktop-widget-focus-title">
        <bdi>{focus.title || label}</bdi>
      </span>
      <strong>{formatDuration(remaining)}</strong>
    </button>
  );
}
