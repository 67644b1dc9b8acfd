// The goals page's tabs (its goals, and the shell's habits and wishlist) and the goals' average
// progress.

import { localizeZh } from '../../i18n';
import { goalPercent } from '../../model/occurrences';
import type { useTabPanel } from '../../shell/kit';
import type { TaskWorkspaceCopy } from '../copy';
import { editorTaskFor, type TaskListEntry } from '../lists';
import tabStyles from './GoalsTabs.module.css';
import type { GoalsTab } from './taskWorkspaceTypes';

export function GoalsTabs({
  locale,
  copy,
  tab,
  onTab,
  tabProps,
}: {
  locale: string;
  copy: TaskWorkspaceCopy;
  tab: GoalsTab;
  onTab: (tab: GoalsTab) => void;
  tabProps: ReturnType<typeof useTabPanel<GoalsTab>>['tabProps'];
}) {
  return (
    <div className={`space-selector ${tabStyles.tabs}`} role="tablist" aria-label={copy.goals}>
      {(
        [
          ['goals', copy.goals],
          ['habits', /^zh/i.test(locale) ? localizeZh(locale, '習慣與心願') : 'Habits & Wishlist'],
        ] as const
      ).map(([id, label]) => (
        <button
          key={id}
          type="button"
          {...tabProps(id)}
          className={tab === id ? 'is-active' : undefined}
          onClick={() => onTab(id)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

export function GoalSummary({
  copy,
  entries,
  showCount,
}: {
  copy: TaskWorkspaceCopy;
  entries: readonly TaskListEntry[];
  /** the ongoing goals' count beside the average */
  showCount: boolean;
}) {
  const percents = entries
    .map((entry) => goalPercent(editorTaskFor(entry.task)))
    .filter((value): value is number => value !== null);
  if (percents.length === 0) return null;
  const average = Math.round(percents.reduce((sum, value) => sum + value, 0) / percents.length);
  return (
    <div className="tw-goal-summary">
      <span>{copy.goalSummary}</span>
      <strong>{average}%</strong>
      <progress max={100} value={average} aria-label={copy.goalSummary} />
      {showCount && (
        <span className="tw-goal-count">{copy.goalCount.replace('{count}', String(entries.length))}</span>
      )}
    </div>
  );
}
