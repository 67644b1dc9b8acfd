// The page's heading: the day, the title, the "All to-dos" summary, today's progress, the page's
// own toolbar and the new-task button.

import { Plus } from 'lucide-react';
import type { ReactNode } from 'react';
import type { Task } from '../../model/task';
import { shortcutAccelerator, shortcutLabel } from '../../bridge';
import { translate } from '../../i18n';
import { dayLabel } from '../forms';
import { DayProgress } from './DayProgress';
import type { TaskPageFrame } from './useTaskPageFrame';
import type { WorkspaceView } from './useWorkspaceView';

/** The page's title, which also names a list group without a heading of its own. */
export function pageTitle({ page, locale, copy }: TaskPageFrame, pending: boolean): string {
  return pending ? translate(locale, 'allTodos.title', copy.all) : copy[page];
}

export function NewTaskButton({ frame: { page, copy }, onNew }: { frame: TaskPageFrame; onNew: () => void }) {
  return (
    <button
      type="button"
      className="tw-primary"
      title={shortcutLabel('n')}
      aria-keyshortcuts={shortcutAccelerator('n')}
      onClick={onNew}
    >
      <Plus size={16} aria-hidden="true" />
      {page === 'goals' ? copy.newGoal : copy.newTask}
    </button>
  );
}

export function WorkspaceHeader({
  frame,
  shown: { pending, view },
  tasks,
  toolbar,
  newButton,
}: {
  frame: TaskPageFrame;
  shown: WorkspaceView;
  tasks: readonly Task[];
  toolbar: ReactNode;
  newButton: ReactNode;
}) {
  const { page, locale, copy, today } = frame;
  return (
    <header className="tw-heading">
      <div>
        {page === 'today' && !pending && <p className="tw-eyebrow">{dayLabel(today, locale, true)}</p>}
        <h1>{pageTitle(frame, pending)}</h1>
        {pending && view.totalCount !== undefined && (
          <p className="tw-subtitle">
            {translate(locale, 'allTodos.summary', '{count} open · {soon} coming up')
              .replace('{count}', String(view.totalCount))
              .replace('{soon}', String(view.soonCount ?? 0))}
          </p>
        )}
      </div>
      <div className="tw-heading-actions">
        {page === 'today' && !pending && <DayProgress tasks={tasks} today={today} copy={copy} />}
        {toolbar}
        {newButton}
      </div>
    </header>
  );
}
