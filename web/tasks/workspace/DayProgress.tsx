// Today's ring of done against left tasks, beside the today page's title.

import { type DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import { type TaskWorkspaceCopy } from '../copy';
import { useTodayCounts } from './useTodayCounts';

export function DayProgress({
  tasks,
  today,
  copy,
}: {
  tasks: readonly Task[];
  today: DayKey;
  copy: TaskWorkspaceCopy;
}) {
  const counts = useTodayCounts(tasks, today);
  const total = counts.left + counts.done;
  if (total === 0) return null;
  const dash = Math.round((counts.done / total) * 100);
  const text =
    counts.left === 0
      ? copy.allDone
      : copy.summary.replace('{left}', String(counts.left)).replace('{done}', String(counts.done));
  return (
    <div className="tw-day-progress">
      <svg viewBox="0 0 36 36" width="36" height="36" aria-hidden="true">
        <circle cx="18" cy="18" r="15" fill="none" />
        <circle cx="18" cy="18" r="15" fill="none" pathLength={100} strokeDasharray={`${dash} 100`} />
      </svg>
      <span>{text}</span>
    </div>
  );
}
