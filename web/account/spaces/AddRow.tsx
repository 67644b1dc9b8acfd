// i18n-zh: inline-texts
// A text field of the spaces tab with its add button; Enter adds as the button does.

import { Plus } from 'lucide-react';
import type { Say } from './SpacesPanel';

export interface AddRowProps {
  placeholder: string;
  value: string;
  onValue(value: string): void;
  disabled: boolean;
  say: Say;
  onAdd(): void;
}

export function AddRow({ placeholder, value, onValue, disabled, say, onAdd }: AddRowProps) {
  return (
    <form
      className="inline-form-row"
      onSubmit={(event) => {
        event.preventDefault();
        if (!disabled) onAdd();
      }}
    >
      <input
        aria-label={placeholder}
        placeholder={placeholder}
        value={value}
        onChange={(event) => onValue(event.target.value)}
      />
      <button type="submit" disabled={disabled} aria-label={`${say('新增', 'Add')} · ${placeholder}`}>
        <Plus size={16} aria-hidden="true" />
      </button>
    </form>
  );
}
