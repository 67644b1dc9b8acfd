// i18n-zh: inline-texts
// Countdowns and anniversaries of the spaces tab: a title and a date to add, each entry with a delete button.

import { Plus, Trash2 } from 'lucide-react';
import type { Say } from './SpacesPanel';
import type { DatedEntry } from './spacesState';

export interface DatedSectionProps {
  heading: string;
  titlePlaceholder: string;
  title: string;
  date: string;
  onTitle(value: string): void;
  onDate(value: string): void;
  busy: boolean;
  entries: readonly DatedEntry[];
  say: Say;
  onAdd(title: string, date: string): void;
  onDelete(entry: DatedEntry): void;
}

export function DatedSection({
  heading,
  titlePlaceholder,
  title,
  date,
  onTitle,
  onDate,
  busy,
  entries,
  say,
  onAdd,
  onDelete,
}: DatedSectionProps) {
  const ready = !busy && title.trim() !== '' && date !== '';
  return (
    <div className="spaces-section">
      <h4>{heading}</h4>
      <form
        className="inline-form-row"
        onSubmit={(event) => {
          event.preventDefault();
          if (!ready) return;
          const trimmed = title.trim();
          onTitle('');
          onAdd(trimmed, date);
        }}
      >
        <input
          aria-label={`${heading} · ${titlePlaceholder}`}
          placeholder={titlePlaceholder}
          value={title}
          onChange={(event) => onTitle(event.target.value)}
        />
        <input
          type="date"
          aria-label={`${heading} · ${say('日期', 'Date')}`}
          value={date}
          onChange={(event) => onDate(event.target.value)}
        />
        <button type="submit" disabled={!ready} aria-label={`${say('新增', 'Add')} · ${heading}`}>
          <Plus size={16} aria-hidden="true" />
        </button>
      </form>
      <ul className="spaces-list">
        {entries.map((entry, index) => (
          <li key={entry.id || index}>
            <span>
              {entry.title} · {entry.date}
            </span>
            <button
              type="button"
              aria-label={`${say('刪除', 'Delete')} · ${entry.title}`}
              onClick={() => onDelete(entry)}
            >
              <Trash2 size={16} aria-hidden="true" />
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
