// i18n-zh: inline-texts
// The focus timer as the shell shows it: the running timer of the document's
// owner, its task and time left, and starting one for a task (after asking,
// when another is still running).

import type { Task } from '../../model/task';
import type { WorkspaceDocument } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { newTimer, ownerTimer, remainingMs } from '../timer/focusTimer';
import { pick } from './texts';

export function useFocusTimer(
  store: WorkspaceStore,
  data: WorkspaceDocument,
  now: number,
  locale: string,
  confirm: (question: string) => boolean,
  clock: () => number,
) {
  const timer = ownerTimer(data);
  const startFocusTimer = (task: Task) => {
    const running = ownerTimer(store.getSnapshot().data);
    if (running && remainingMs(running, clock()) > 0) {
      if (!confirm(pick(locale, '結束目前倒數並切換任務？', 'End the current timer and switch tasks?')))
        return;
    }
    store.update((doc) => ({ ...doc, timer: newTimer(doc, task, clock()) }));
  };
  const remaining = remainingMs(timer, now);
  const timerTask = timer
    ? data.accounts[data.owner].tasks.find((task) => task.id === timer.taskId)
    : undefined;
  return { timer, remaining, timerTask, startFocusTimer };
}
