// The button under a long list that shows the next page of rows. Long lists show a page at a time,
// so that the rows drawn stay bounded however many tasks the workspace holds.

export const PAGE_SIZE = 60;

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
