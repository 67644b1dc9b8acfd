import { Check } from 'lucide-react';
import type { WidgetItem, WidgetLabels } from '../payloads';

interface WidgetRowProps {
  item: WidgetItem;
  labels: WidgetLabels;
  checked: boolean;
  onToggle(item: WidgetItem): void;
  onOpen(): void;
}

/** One open item: a round check, its title (opens the task) and its time or the overdue mark. */
export function WidgetRow({ item, labels, checked, onToggle, onOpen }: WidgetRowProps) {
  return (
    <li className={checked ? 'desktop-widget-row is-done' : 'desktop-widget-row'}>
      <button
        type="button"
        role="checkbox"
        className="desktop-widget-check"
        aria-checked={checked}
        aria-label={`${labels.complete}: ${item.title}`}
        disabled={!item.canToggle}
        onClick={() => onToggle(item)}
      >
        {checked && <Check size={13} strokeWidth={3} aria-hidden="true" />}
      </button>
      <button type="button" className="desktop-widget-item" onClick={onOpen}>
        <bdi>{item.title}</bdi>
      </button>
      {item.overdue ? (
        <span className="desktop-widget-time is-overdue">{labels.overdue}</span>
      ) : (
        item.time !== '' && <span className="desktop-widget-time">{item.time}</span>
      )}
    </li>
  );
}
