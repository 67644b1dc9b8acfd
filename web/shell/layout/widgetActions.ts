// What a press in the desktop widget does in the window: mark a task (or one
// day of it) done or undone, or open the window on a task or a new one; a
// press the widget made from a stale list only has the widget drawn again.

import { toDayKey } from '../../model/dayKey';
import { toggleTaskCompletion } from '../../model/mutations';
import type { WorkspaceStore } from '../../model/workspaceStore';
import { resolveWidgetAction } from '../payloads';
import type { DataActions } from './dataActions';
import { updateOwnerAccount } from './dataActionSupport';
import type { OpenTaskRequest } from './useTaskPageRequests';

export interface WidgetActionContext {
  store: WorkspaceStore;
  clock(): number;
  actions: Pick<DataActions, 'guardedAction' | 'endTimerIfFor'>;
  /** draws the widget again from the current list */
  publishAgain(): void;
  /** brings the window back (out of companion size) and, given a request, opens that editor on the today page */
  showWindow(request: OpenTaskRequest | null): void;
}

export function runWidgetAction(payload: unknown, context: WidgetActionContext): void {
  const { store, clock, actions } = context;
  const current = store.getSnapshot().data;
  const tasks = current.accounts[current.owner].tasks;
  const plan = resolveWidgetAction(payload, tasks, toDayKey(new Date(clock())));
  if (plan.kind === 'ignore') {
    if (plan.republish) context.publishAgain();
    return;
  }
  if (plan.kind === 'toggle') {
    actions.guardedAction(() => {
      const at = clock();
      updateOwnerAccount(store, current.owner, (acc) => toggleTaskCompletion(acc, plan.task, at, plan.day));
      actions.endTimerIfFor([plan.task], plan.day);
    });
    return;
  }
  context.showWindow(
    plan.newTask || plan.taskId
      ? { owner: current.owner, ...(plan.taskId ? { id: plan.taskId } : {}) }
      : null,
  );
}
