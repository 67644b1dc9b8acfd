// i18n-zh: inline-texts
// A shared list of the spaces tab: its add row and its items with a check box and a delete button.

import { Trash2 } from 'lucide-react';
import { AddRow } from './AddRow';
import type { Say } from './SpacesPanel';
import type { SpaceItem } from './spacesState';

export interface SpaceListProps {
  heading: string;
  placeholder: string;
  value: string;
  onValue(value: string): void;
  busy: boolean;
  items: readonly SpaceItem[];
  say: Say;
  onAdd(title: string): void;
  onToggle(item: SpaceItem): void;
  onDelete(item: SpaceItem): void;
}

export function SpaceList({
  heading,
  placeholder,
  value,
  onValue,
  busy,
  items,
  say,
  onAdd,
  onToggle,
  onDelete,
}: SpaceListProps) {
  return (
    <div className="spaces-section">
      <h4>{heading}</h4>
      <AddRow
        placeholder={placeholder}
        value={value}
        onValue={onValue}
        disabled={busy || value.trim() === ''}
        say={say}
        onAdd={() => {
          const title = value.trim();
          onValue('');
          onAdd(title);
        }}
      />
      <ul className="spaces-list">
        {items.map((item, index) => (
          <li key={item.id || index}>
            <label className="cloud-switch">
              <input type="checkbox" checked={item.done} onChange={() => onToggle(item)} />
              {item.title}
            </label>
            <button
              type="button"
              aria-label={`${say('刪除', 'Delete')} · ${item.title}`}
              onClick={() => onDelete(item)}
            >
              <Trash2 size={16} aria-hidden="true" />
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
