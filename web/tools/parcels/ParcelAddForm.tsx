// The paste-and-add card: a box for one or several pickup messages, its
// length against the 4,000-character limit, a paste button and the add button.

import { ClipboardPaste } from 'lucide-react';
import { useId } from 'react';
import { MESSAGE_LIMIT } from './parcelText';
import { parcelText } from './parcelTexts';
import { numberFormat } from '../../model/intl';

export interface ParcelAddFormProps {
  locale: string;
  text: string;
  disabled: boolean;
  onChange(text: string): void;
  onPaste(): void;
  onSubmit(): void;
}

export function ParcelAddForm({ locale, text, disabled, onChange, onPaste, onSubmit }: ParcelAddFormProps) {
  const id = useId();
  const label = parcelText(locale, 'parcel.pasteLabel', 'Paste a pickup message');
  const over = text.length > MESSAGE_LIMIT;
  const counter = `${numberFormat(locale).format(text.length)} / 4,000`;
  return (
    <form
      className="parcel-add"
      onSubmit={(event) => {
        event.preventDefault();
        onSubmit();
      }}
    >
      <label htmlFor={id}>{label}</label>
      <textarea
        id={id}
        rows={3}
        value={text}
        placeholder={parcelText(locale, 'parcel.pastePlaceholder', '')}
        aria-describedby={`${id}-count`}
        aria-invalid={over}
        onChange={(event) => onChange(event.target.value)}
      />
      <div className="parcel-add-actions">
        <span id={`${id}-count`} className={over ? 'cloud-error' : 'cloud-muted'}>
          {counter}
        </span>
        <div className="cloud-actions">
          <button type="button" disabled={disabled} onClick={onPaste}>
            <ClipboardPaste size={16} aria-hidden="true" />
            {label}
          </button>
          <button type="submit" className="cloud-primary" disabled={disabled || text.trim() === '' || over}>
            {parcelText(locale, 'parcel.recognize', 'Recognize and add')}
          </button>
        </div>
      </div>
    </form>
  );
}
