// The bar of a bulk selection: how many are chosen, choosing all or none, deleting them.

import type { TaskWorkspaceCopy } from '../copy';
import type { BulkSelection } from './useBulkSelection';

export function SelectionBar({ copy, selection }: { copy: TaskWorkspaceCopy; selection: BulkSelection }) {
  return (
    <div className="tw-selection" role="region" aria-label={copy.selectTasks}>
      <span>
        {selection.selectedCount} / {selection.selectableCount}
      </span>
      <button type="button" className="tw-text-button" onClick={selection.toggleAll}>
        {copy.selectAll}
      </button>
      <button
        type="button"
        className="tw-danger-button"
        disabled={selection.selectedCount === 0}
        onClick={() => void selection.deleteSelected()}
      >
        {copy.deleteSelected}
      </button>
    </div>
  );
}
