// i18n-zh: inline-texts
// The data operations the shell performs for its pages: saving with the
// overlap check, deleting with undo and trash, the tool actions, import and
// export, clearing local data and opening links. Every account change goes
// through `updateOwnerAccount`, so it applies to the owner current at that
// moment; failures are reported on the one notice line.

import { useCallback, useLayoutEffect, useRef } from 'react';
import { toDayKey, type DayKey } from '../../model/dayKey';
import { sanitizeCategoryParents, importCategoryParents } from '../../model/categories';
import type { LocalAttachments } from '../../model/localAttachments';
import {
  applyTaskEdit,
  toggleTaskCompletion,
  type EditScope,
  type TaskEditOptions,
} from '../../model/mutations';
import { createTask, type Task } from '../../model/task';
import { randomId } from '../../model/util';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import type { TaskImportResult } from '../../tasks/interchange';
import { usePinnedAttachmentTasks } from '../../cloud';
import { openExternal } from '../../bridge';
import { clearedDocument } from '../actions/clearData';
import { exportFileName, importKind, MAX_IMPORT_BYTES } from '../actions/files';
import { findOverlaps, overlapAbort, overlapQuestion } from '../actions/overlap';
import {
  applyToolAction as runToolAction,
  hasToolApplier,
  setTaskCheckIns,
  type ToolAction,
  type ToolModels,
} from '../actions/toolActions';
import {
  applyTrashRestore,
  applyUndo,
  deleteWithSnapshots,
  purgeTrashItem,
  tasksBeforeDelete,
  trashSnapshotsOf,
  undoWithoutRestored,
  type DeleteUndo,
} from '../actions/trash';
import { endTimer, isTimerForOccurrence, ownerTimer } from '../timer/focusTimer';
import type { ShellPage } from './navigation';
import { zhTemplate } from '../../i18n';
import { isChineseLocale, pick } from './texts';

export interface ImportPreview {
  owner: string;
  result: TaskImportResult;
}

export interface DataActionContext {
  store: WorkspaceStore;
  attachments: LocalAttachments;
  locale: string;
  confirm(question: string): boolean;
  /** `reveal` brings the notice line into view: for results of controls far down a long page. */
  showNotice(text: string, reveal?: boolean): void;
  undo: DeleteUndo | null;
  setUndo(undo: DeleteUndo | null): void;
  setImportPreview(preview: ImportPreview | null): void;
  setPage(page: ShellPage): void;
  /** makes the mood page open on its diary tab (the diary action without text) */
  openDiaryTab?(): void;
  setClearing(clearing: boolean): void;
  now(): number;
}

// The calendar and list readers are large; they load when a file is first imported or exported.
const interchange = () => import('../../tasks/interchange');

let toolModels: Promise<ToolModels> | null = null;

/**
 * The personal tools' model functions that the assistant's tool actions write through, loaded with
 * the tools' code on the first action rather than with the shell. A failed load is tried again next time.
 */
export function loadToolModels(): Promise<ToolModels> {
  toolModels ??= Promise.all([
    import('../../tools/expenses'),
    import('../../tools/diary'),
    import('../../tools/wishlist'),
    import('../../tools/lifeTools'),
    import('../../tools/habits'),
  ]).then(
    ([expenses, diary, wishlist, lifeTools, habits]): ToolModels => ({
      newExpenseId: expenses.newExpenseId,
      parseExpenseAmount: expenses.parseExpenseAmount,
      normalizeExpenseCategory: expenses.normalizeExpenseCategory,
      normalizeExpenseLedger: expenses.normalizeExpenseLedger,
      putExpenseEntry: expenses.putExpenseEntry,
      normalizeDiary: diary.normalizeDiary,
      setDiaryEntry: diary.setDiaryEntry,
      wishCategories: wishlist.wishCategories,
      normalizeWish: wishlist.normalizeWish,
      normalizeWishlist: wishlist.normalizeWishlist,
      normalizeAnniversary: lifeTools.normalizeAnniversary,
      normalizeAnniversaries: lifeTools.normalizeAnniversaries,
      addCheckIn: habits.addCheckIn,
    }),
    (error: unknown) => {
      toolModels = null;
      throw error;
    },
  );
  return toolModels;
}

/** Changes the account of the owner current now; a changed owner or an unchanged account leaves the document. */
export function updateOwnerAccount(
  store: WorkspaceStore,
  owner: string,
  change: (account: Account) => Account,
): void {
  store.update((document) => {
    if (document.owner !== owner) return document;
    const account = document.accounts[owner];
    const next = change(account);
    if (next === account) return document;
    return { ...document, accounts: { ...document.accounts, [owner]: next } };
  });
}

/** Whether the account holds a task, or the tombstone of one, under this id. */
function idTaken(account: Account, id: string): boolean {
  return account.tasks.some((task) => task.id === id) || Object.hasOwn(account.deleted, id);
}

export function setCloudPreference(store: WorkspaceStore, owner: string, key: string, value: unknown): void {
  updateOwnerAccount(store, owner, (account) => ({
    ...account,
    cloudPreferences: { ...(account.cloudPreferences ?? {}), [key]: value },
  }));
}

export const ACTION_FAILED_ZH = '操作未能完成，請檢查日期與內容後重試。共享任務請從好友頁處理。';
export const ACTION_FAILED_EN =
  'Could not complete the action. Check dates and details. Manage shared tasks from Friends.';

export function useDataActions(context: DataActionContext) {
  const ref = useRef(context);
  useLayoutEffect(() => {
    ref.current = context;
  });
  // The files of tasks an Undo can still bring back are in use: the collector must not take them
  // however long the notice stays. Once the record is gone (undone, replaced, cleared, or the window
  // closed) they are orphans and go after the collector's grace period.
  usePinnedAttachmentTasks(context.undo?.before);
  const clearingRef = useRef(false);
  // An Undo pressed again while the first is still copying files is ignored: it would copy them
  // once more under another new id, only for its result to be thrown away.
  const undoingRef = useRef(false);

  const text = (zh: string, en: string) => pick(ref.current.locale, zh, en);
  const doc = (): WorkspaceDocument => ref.current.store.getSnapshot().data;

  const guardedAction = useCallback((action: () => void) => {
    const { showNotice, locale } = ref.current;
    showNotice('');
    try {
      action();
    } catch {
      showNotice(pick(locale, ACTION_FAILED_ZH, ACTION_FAILED_EN));
    }
  }, []);

  const endTimerIfFor = useCallback((tasks: readonly Pick<Task, 'id'>[], day?: DayKey) => {
    const { store } = ref.current;
    const document = store.getSnapshot().data;
    const timer = ownerTimer(document);
    if (timer && tasks.some((task) => isTimerForOccurrence(timer, task, day))) store.update(endTimer);
  }, []);

  const copyWithNewId = async (owner: string, task: Task, at: number): Promise<Task> => {
    const copy: Task = { ...task, id: randomId(), updatedAt: new Date(at).toISOString() };
    return ref.current.attachments.cloneTaskAttachments(owner, task, copy);
  };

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
          const copy = await copyWithNewId(owner, task, at);
          if (doc().owner !== owner) throw new Error('owner-changed');
          apply(copy, at);
        })();
      }
      apply(task, now());
    },
    [],
  );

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
    [guardedAction, endTimerIfFor],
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
            return [task.id, await copyWithNewId(undo.owner, task, at)];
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
      const copy = await copyWithNewId(owner, snapshot.task, at);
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

  const purgeTrash = useCallback((id: string) => {
    const { store } = ref.current;
    updateOwnerAccount(store, doc().owner, (account) => purgeTrashItem(account, id));
  }, []);

  const addMemo = useCallback(
    (title: string, note = '') => {
      guardedAction(() => {
        const { store, now } = ref.current;
        const at = now();
        const task = createTask({ title, note, structure: { memo: { enabled: true } } } as Partial<Task>, at);
        updateOwnerAccount(store, doc().owner, (account) => applyTaskEdit(account, task, at));
      });
    },
    [guardedAction],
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
    [guardedAction],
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
    [guardedAction, endTimerIfFor],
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
    [guardedAction],
  );

  const toggleMemo = useCallback(
    (id: string) => {
      const task = doc().accounts[doc().owner].tasks.find((entry) => entry.id === id);
      if (task) toggleTask(task);
    },
    [toggleTask],
  );

  const deleteMemo = useCallback(
    (id: string) => {
      const task = doc().accounts[doc().owner].tasks.find((entry) => entry.id === id);
      if (task) deleteTasksWithUndo([task]);
    },
    [deleteTasksWithUndo],
  );

  /**
   * The assistant's confirmed tool action: true when the shell has an applier for its type. The
   * notice is cleared at once; the change is made once the tools' models are loaded, on the owner of
   * the moment of confirming (another owner by then leaves everything as it is), and a refusal shows
   * the action notice. Actions confirmed together are applied in the order they were handed over.
   */
  const applyToolAction = useCallback((action: ToolAction): boolean => {
    if (!hasToolApplier(action.type)) return false;
    ref.current.showNotice('');
    const owner = doc().owner;
    const failed = () => ref.current.showNotice(pick(ref.current.locale, ACTION_FAILED_ZH, ACTION_FAILED_EN));
    loadToolModels().then((models) => {
      const { store, now, setPage, openDiaryTab } = ref.current;
      const document = doc();
      if (document.owner !== owner) return;
      const context = { now: now(), permissions: document.settings.assistantPermissions, models };
      let outcome: ReturnType<typeof runToolAction> = null;
      try {
        updateOwnerAccount(store, owner, (account) => {
          outcome = runToolAction(account, action, context);
          return outcome?.kind === 'account' ? outcome.account : account;
        });
      } catch {
        failed();
        return;
      }
      const result = outcome as ReturnType<typeof runToolAction>;
      if (result?.kind !== 'open') return;
      if (result.diaryTab) openDiaryTab?.();
      setPage(result.page);
    }, failed);
    return true;
  }, []);

  const importFromFile = useCallback(async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    const { showNotice, setImportPreview, now } = ref.current;
    // An earlier import's message must not stand beside this file's result.
    showNotice('');
    const owner = doc().owner;
    const general = () =>
      text(
        '無法匯入，請選擇有效的 Quillora JSON／CSV 或日曆 ICS。',
        'Choose a valid Quillora JSON/CSV or calendar ICS file.',
      );
    let isCalendarImportError: (error: unknown) => boolean = () => false;
    try {
      if (file.size > MAX_IMPORT_BYTES) throw new Error('import-too-large');
      const { importCalendarIcs, importTasks, ...readers } = await interchange();
      isCalendarImportError = readers.isCalendarImportError;
      const content = await file.text();
      const kind = importKind(file.name);
      let result: TaskImportResult;
      let summary = '';
      if (kind === 'calendar') {
        const calendar = importCalendarIcs(content, { now: now() });
        result = { tasks: calendar.tasks };
        if (calendar.skipped.length > 0 || calendar.adjusted.length > 0) {
          const count = calendar.tasks.length;
          const skipped = calendar.skipped.length;
          const adjusted = calendar.adjusted.length;
          const { locale } = ref.current;
          const chinese = isChineseLocale(locale);
          const zh = zhTemplate(locale);
          summary = chinese
            ? zh`可匯入 ${count} 項，略過 ${skipped} 項（不支援的時區、重複規則或日期）。`
            : `${count} events can be imported; ${skipped} skipped (unsupported time zone, recurrence or date).`;
          if (adjusted > 0) {
            summary += chinese
              ? zh`另有 ${adjusted} 項的部分提醒無法匯入。`
              : ` Some reminders of ${adjusted} events could not be imported.`;
          }
        }
      } else {
        result = importTasks(content, kind, now());
      }
      if (doc().owner !== owner) return;
      setImportPreview({ owner, result });
      if (summary) showNotice(summary, true);
    } catch (error) {
      if (isCalendarImportError(error)) {
        showNotice(
          text(
            '這份日曆包含無法匯入的時區、夏令時間不存在的時刻或重複規則，尚未新增任務。請調整事件時間，或將重複事件匯出為個別事件後重試。',
            'This calendar contains unsupported time zones, nonexistent daylight-saving times or recurrence rules. No tasks were added. Adjust the event times or export recurring events as individual events, then retry.',
          ),
          true,
        );
      } else {
        showNotice(general(), true);
      }
    }
  }, []);

  const confirmImport = useCallback(
    (preview: ImportPreview) => {
      ref.current.setImportPreview(null);
      guardedAction(() => {
        const { store, now } = ref.current;
        const at = now();
        updateOwnerAccount(store, preview.owner, (account) => {
          let next = importCategoryParents(account, preview.result.categoryParents, at);
          for (const task of preview.result.tasks) {
            next = applyTaskEdit(next, task, at, 'all', undefined, { initialProgress: false });
          }
          return next;
        });
      });
    },
    [guardedAction],
  );

  const download = (content: string, type: string, name: string) =>
    ref.current.attachments.downloadBlob(new Blob([content], { type }), name);

  const exportData = useCallback(async (format: 'json' | 'csv' | 'ics') => {
    const { exportCalendarIcs, exportTasks } = await interchange();
    const { now } = ref.current;
    const at = now();
    const account = doc().accounts[doc().owner];
    const today = toDayKey(new Date(at));
    if (format === 'ics') {
      download(
        exportCalendarIcs(account.tasks, at),
        'text/calendar;charset=utf-8',
        exportFileName(today, 'ics'),
      );
      return;
    }
    const parents = sanitizeCategoryParents(account.categoryParents);
    const content = exportTasks(account.tasks, format, at, parents);
    download(
      content,
      format === 'json' ? 'application/json' : 'text/csv;charset=utf-8',
      exportFileName(today, format),
    );
  }, []);

  const clearLocalData = useCallback(async () => {
    const { confirm, store, attachments, setClearing, setUndo, showNotice } = ref.current;
    if (clearingRef.current) return;
    const question = text(
      '清除目前帳號的電腦資料與照片／錄音原檔？雲端資料會保留，訪客資料無法還原。',
      'Clear this account’s local data and original photos/audio? Cloud data stays. Guest data cannot be recovered.',
    );
    if (!confirm(question)) return;
    const owner = doc().owner;
    clearingRef.current = true;
    setClearing(true);
    try {
      await attachments.purgeLocalAttachmentOwner(owner);
      store.update((document) => clearedDocument(document, owner));
      if (!(await store.flush())) throw new Error('flush-failed');
      setUndo(null);
      showNotice(text('本機資料已清除。', 'Local data cleared.'), true);
    } catch {
      showNotice(
        text('本機資料未能完整清除，請重試。', 'Local data could not be completely cleared. Please retry.'),
        true,
      );
    } finally {
      clearingRef.current = false;
      setClearing(false);
    }
  }, []);

  const openLink = useCallback(async (url: string) => {
    try {
      await openExternal(url);
    } catch {
      ref.current.showNotice(text('無法開啟連結。', 'Could not open the link.'));
    }
  }, []);

  const openLinkAfterFlush = useCallback(
    async (url: string) => {
      await ref.current.store.flush().catch(() => false);
      await openLink(url);
    },
    [openLink],
  );

  return {
    guardedAction,
    endTimerIfFor,
    saveEditedTask,
    deleteTasksWithUndo,
    undoDelete,
    restoreTrashItem,
    purgeTrash,
    addMemo,
    saveTasks,
    toggleTask,
    setCheckIns,
    toggleMemo,
    deleteMemo,
    applyToolAction,
    importFromFile,
    confirmImport,
    exportData,
    clearLocalData,
    openLink,
    openLinkAfterFlush,
  };
}

export type DataActions = ReturnType<typeof useDataActions>;
