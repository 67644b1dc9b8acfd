// The task edits the shell performs for its pages: saving with the overlap
// check (a draft another computer saved already is added as a second task),
// memos, the assistant's and friends' saves, completion and habit check-ins.

import { useCallback } from 'react';
import type { DayKey } from '../../model/dayKey';
import {
  applyTaskEdit,
  toggleTaskCompletion,
  type EditScope,
  type TaskEditOptions,
} from '../../model/mutations';
import { createTask, type Task } from '../../model/task';
import { findOverlaps, overlapAbort, overlapQuestion } from '../actions/overlap';
import { setTaskCheckIns } from '../actions/toolActions';
import {
  copyWithNewId,
  idTaken,
  updateOwnerAccount,
  useEndTimerIfFor,
  useGuardedAction,
  useLatestContext,
  type DataActionContext,
} from './dataActionSupport';

export function useTaskEdits(
  context: Pick<DataActionContext, 'store' | 'attachments' | 'locale' | 'confirm' | 'showNotice' | 'now'>,
) {
  const { ref, doc } = useLatestContext(context);
  const guardedAction = useGuardedAction(ref);
  const endTimerIfFor = useEndTimerIfFor(ref);

  const saveEditedTask = useCallback(
    (
      task: Task,
      scope: EditScope = 'all',
      day?: DayKey,
      options: TaskEditOptions = {},
    ): void | Promise<void> => {
      const { store, confirm, locale, now } = ref.current;
      const document = doc();
      const owner = document.owner;
      const overlapping = findOverlaps(task, document.accounts[owner].tasks);
      if (overlapping.length > 0 && !confirm(overlapQuestion(locale, overlapping))) throw overlapAbort();
      const { newTask, ...editOptions } = options;
      const apply = (saved: Task, at: number) => {
        let failure: unknown = null;
        updateOwnerAccount(store, owner, (account) => {
          try {
            return applyTaskEdit(account, saved, at, scope, day, editOptions);
          } catch (error) {
            failure = error;
            return account;
          }
        });
        if (failure) throw failure;
      };
      // A new task's form is kept as a draft that other computers pick up too; when one of them
      // has already saved it, its id is taken, and saving it again here must add a second task
      // rather than write over the one saved there.
      if (newTask && idTaken(document.accounts[owner], task.id)) {
        return (async () => {
          const at = now();
          const copy = await copyWithNewId(ref.current.attachments, owner, task, at);
          if (doc().owner !== owner) throw new Error('owner-changed');
          apply(copy, at);
        })();
      }
      apply(task, now());
    },
    [doc, ref],
  );

  const addMemo = useCallback(
    (title: string, note = '') => {
      guardedAction(() => {
        const { store, now } = ref.current;
        const at = now();
        const task = createTask({ title, note, structure: { memo: { enabled: true } } } as Partial<Task>, at);
        updateOwnerAccount(store, doc().owner, (account) => applyTaskEdit(account, task, at));
      });
    },
    [doc, guardedAction, ref],
  );

  /** The assistant's and friends' save: every task applied to the document owner's account in one update. */
  const saveTasks = useCallback(
    (tasks: readonly Task[]) => {
      guardedAction(() => {
        const { store, now } = ref.current;
        const at = now();
        updateOwnerAccount(store, doc().owner, (account) =>
          tasks.reduce((next, task) => applyTaskEdit(next, task, at), account),
        );
      });
    },
    [doc, guardedAction, ref],
  );

  /** Marks a task (or one day of a series) done or undone; a timer running for it ends. */
  const toggleTask = useCallback(
    (task: Task, day?: DayKey) => {
      guardedAction(() => {
        const { store, now } = ref.current;
        const at = now();
        updateOwnerAccount(store, doc().owner, (account) => toggleTaskCompletion(account, task, at, day));
        endTimerIfFor([task], day);
      });
    },
    [guardedAction, ref, doc, endTimerIfFor],
  );

  /**
   * A habit's new list of check-in times (the task's top-level `checkIns`), written through the ordinary
   * edit path so that a shared task stays read-only.
   */
  const setCheckIns = useCallback(
    (taskId: string, checkIns: readonly string[]) => {
      guardedAction(() => {
        const { store, now } = ref.current;
        const at = now();
        updateOwnerAccount(store, doc().owner, (account) => setTaskCheckIns(account, taskId, checkIns, at));
      });
    },
    [doc, guardedAction, ref],
  );

  const toggleMemo = useCallback(
    (id: string) => {
      const task = doc().accounts[doc().owner].tasks.find((entry) => entry.id === id);
      if (task) toggleTask(task);
    },
    [doc, toggleTask],
  );

  return {
    guardedAction,
    endTimerIfFor,
    saveEditedTask,
    addMemo,
    saveTasks,
    toggleTask,
    setCheckIns,
    toggleMemo,
  };
}
