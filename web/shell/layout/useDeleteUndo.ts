// i18n-zh: inline-texts
// Deleting with undo and the trash: a delete keeps the tasks as they were for
// the notice line's Undo, which brings them back (a whole task under a new id,
// with copies of its files); the trash restores or purges one item.

import { useCallback, useRef } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { EditScope } from '../../model/mutations';
import type { Task } from '../../model/task';
import { usePinnedAttachmentTasks } from '../../cloud';
import {
  applyTrashRestore,
  applyUndo,
  deleteWithSnapshots,
  purgeTrashItem,
  tasksBeforeDelete,
  trashSnapshotsOf,
  undoWithoutRestored,
} from '../actions/trash';
import {
  copyWithNewId,
  updateOwnerAccount,
  useEndTimerIfFor,
  useGuardedAction,
  useLatestContext,
  type DataActionContext,
} from './dataActionSupport';

export function useDeleteUndo(
  context: Pick<
    DataActionContext,
    'store' | 'attachments' | 'locale' | 'showNotice' | 'undo' | 'setUndo' | 'now'
  >,
) {
  const { ref, text, doc } = useLatestContext(context);
  // The files of tasks an Undo can still bring back are in use: the collector must not take them
  // however long the notice stays. Once the record is gone (undone, replaced, cleared, or the window
  // closed) they are orphans and go after the collector's grace period.
  usePinnedAttachmentTasks(context.undo?.before);
  // An Undo pressed again while the first is still copying files is ignored: it would copy them
  // once more under another new id, only for its result to be thrown away.
  const undoingRef = useRef(false);
  const guardedAction = useGuardedAction(ref);
  const endTimerIfFor = useEndTimerIfFor(ref);

  const deleteTasksWithUndo = useCallback(
    (tasks: readonly Task[], scope?: EditScope, day?: DayKey) => {
      guardedAction(() => {
        const { store, now, setUndo, showNotice } = ref.current;
        const owner = doc().owner;
        const before = tasksBeforeDelete(doc().accounts[owner], tasks);
        const at = now();
        updateOwnerAccount(store, owner, (account) =>
          deleteWithSnapshots(account, tasks, before, at, scope ?? 'all', day),
        );
        const notice = text('已刪除，可復原。', 'Deleted. You can undo.');
        setUndo({
          owner,
          before,
          after: doc().accounts[owner]?.tasks ?? [],
          deletedIds: before.map((task) => task.id),
          notice,
        });
        showNotice(notice);
        endTimerIfFor(tasks, scope === 'single' ? day : undefined);
      });
    },
    [guardedAction, ref, doc, text, endTimerIfFor],
  );

  const restoreFailed = () =>
    ref.current.showNotice(
      text('附件或資料未能復原，請重試。', 'Could not restore the task and attachments. Please retry.'),
    );

  /** Answers the ids the tasks came back under (a whole task gets a new one), or null when nothing did. */
  const undoDelete = useCallback(async (): Promise<string[] | null> => {
    const { undo, store, now, setUndo, showNotice } = ref.current;
    const document = store.getSnapshot().data;
    if (!undo || undo.owner !== document.owner || undoingRef.current) return null;
    undoingRef.current = true;
    const account = document.accounts[undo.owner];
    const at = now();
    try {
      const entries = await Promise.all(
        undo.before.map(async (task): Promise<[string, Task]> => {
          if (Object.hasOwn(account.deleted, task.id))
            return [task.id, await copyWithNewId(ref.current.attachments, undo.owner, task, at)];
          return [task.id, { ...task, updatedAt: new Date(at).toISOString() }];
        }),
      );
      const current = store.getSnapshot().data;
      if (current.owner !== undo.owner || current.accounts[undo.owner] !== account) return null;
      updateOwnerAccount(store, undo.owner, (latest) => applyUndo(latest, undo, new Map(entries), at));
      setUndo(null);
      showNotice('');
      return entries.map(([, copy]) => copy.id);
    } catch {
      restoreFailed();
      return null;
    } finally {
      undoingRef.current = false;
    }
    // restoreFailed reads the latest locale through the ref
    // restoreFailed and copyWithNewId read everything through the ref
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const restoreTrashItem = useCallback(async (id: string) => {
    const { store, now } = ref.current;
    const owner = doc().owner;
    const snapshot = trashSnapshotsOf(doc().accounts[owner])[id];
    if (!snapshot) return;
    const at = now();
    try {
      const copy = await copyWithNewId(ref.current.attachments, owner, snapshot.task, at);
      if (doc().owner !== owner) return;
      updateOwnerAccount(store, owner, (account) => applyTrashRestore(account, id, copy, at));
      const { undo, setUndo, showNotice } = ref.current;
      if (undo && undo.owner === owner) {
        const rest = undoWithoutRestored(undo, id);
        if (rest !== undo) {
          setUndo(rest);
          if (!rest) showNotice('');
        }
      }
    } catch {
      restoreFailed();
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const purgeTrash = useCallback(
    (id: string) => {
      const { store } = ref.current;
      updateOwnerAccount(store, doc().owner, (account) => purgeTrashItem(account, id));
    },
    [doc, ref],
  );

  const deleteMemo = useCallback(
    (id: string) => {
      const task = doc().accounts[doc().owner].tasks.find((entry) => entry.id === id);
      if (task) deleteTasksWithUndo([task]);
    },
    [deleteTasksWithUndo, doc],
  );

  return { deleteTasksWithUndo, undoDelete, restoreTrashItem, purgeTrash, deleteMemo };
}
