// i18n-zh: inline-texts
// The calendar page's own file actions, shown beside the page heading: read an
// .ics file into the import preview, and download the owner's tasks as one.

import { Download, FileUp } from 'lucide-react';
import { pick } from './texts';

interface CalendarToolbarProps {
  locale: string;
  onImport(input: HTMLInputElement): void;
  onExport(): void;
}

export function CalendarToolbar({ locale, onImport, onExport }: CalendarToolbarProps) {
  return (
    <>
      {/* The picker sits inside its label, so the label's click and the input's keyboard focus both open it. */}
      <label className="tw-secondary tw-file-button">
        <FileUp size={16} aria-hidden="true" />
        {pick(locale, '匯入日曆', 'Import calendar')}
        <input
          type="file"
          className="sr-only"
          accept=".ics"
          onChange={(event) => onImport(event.currentTarget)}
        />
      </label>
      <button type="button" className="tw-secondary" onClick={onExport}>
        <Download size={16} aria-hidden="true" />
        {pick(locale, '匯出日曆', 'Export calendar')}
      </button>
    </>
  );
}
