// The button under a long list that shows the next page of rows.

import { type TaskWorkspaceCopy } from '../copy';

export function LoadMore({
  copy,
  hidden,
  onMore,
}: {
  copy: TaskWorkspaceCopy;
  hidden: number;
  onMore: () => void;
}) {
  return (
    <button type="button" className="tw-load-more" onClick={onMore}>
      {copy.loadMore} ({hidden})
    </button>
  );
}
