// The history page's date range.

import type { TaskWorkspaceCopy } from '../copy';
import type { ListNarrowing } from './useListNarrowing';

export function HistoryRange({
  copy,
  narrowing: { from, setFrom, until, setUntil },
  resetPaging,
}: {
  copy: TaskWorkspaceCopy;
  narrowing: ListNarrowing;
  resetPaging: () => void;
}) {
  return (
    <div className="tw-history-range">
      <label className="tw-field">
        <span>{copy.from}</span>
        <input
          type="date"
          value={from}
          max={until || undefined}
          onChange={(event) => {
            setFrom(event.target.value);
            resetPaging();
          }}
        />
      </label>
      <label className="tw-field">
        <span>{copy.until}</span>
        <input
          type="date"
          value={until}
          min={from || undefined}
          onChange={(event) => {
            setUntil(event.target.value);
            resetPaging();
          }}
        />
      </label>
    </div>
  );
}
