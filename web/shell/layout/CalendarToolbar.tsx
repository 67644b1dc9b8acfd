// i18n-zh: inline-texts
// The calendar page's own file actions, shown beside the page heading: read an
// .ics file into the import preview, and download the owner's tasks as one.

import { Download, FileUp } from 'lucide-react';
import { useRef } from 'react';
import { pick } from './texts';

interface CalendarToolbarProps {
  locale: string;
  onImport(input: HTMLInputElement): void;
  onExport(): void;
}

export function CalendarToolbar({ locale, onImport, onExport }: CalendarToolbarProps) {
  const picker = useRef<HTMLInputElement>(null);
  const importLabel = pick(locale, '匯入日曆', 'Import calendar');
  return (
    <>
      {/* A button like its neighbours opens the hidden picker. The picker keeps the name for its own
          sake but stays out of the accessibility tree, where it would be a second "Import calendar". */}
      <button type="button" className="tw-secondary" onClick={() => picker.current?.click()}>
        <FileUp size={16} aria-hidden="true" />
        {importLabel}
      </button>
      <input
        ref={picker}
        type="file"
        className="sr-only"
        tabIndex={-1}
        aria-hidden="true"
        aria-label={importLabel}
        accept=".ics"
        onChange={(event) => onImport(event.currentTarget)}
      />
      <button type="button" className="tw-secondary" onClick={onExport}>
        <Download size={16} aria-hidden="true" />
        {pick(locale, '匯出日曆', 'Export calendar')}
      </button>
    </>
  );
}
