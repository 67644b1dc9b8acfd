// i18n-zh: inline-texts
// What the shell's data actions share: the context the shell hands them, the
// one way an account changes (`updateOwnerAccount`, so a change applies to the
// owner current at that moment), the guard that reports a refused change on the
// notice line, and the latest context as the stable callbacks read it.

import { useCallback, useLayoutEffect, useRef, type RefObject } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { LocalAttachments } from '../../model/localAttachments';
import type { Task } from '../../model/task';
import { randomId } from '../../model/util';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import type { TaskImportResult } from '../../tasks/interchange';
import type { DeleteUndo } from '../actions/trash';
import { endTimer, isTimerForOccurrence, ownerTimer } from '../timer/focusTimer';
import type { ShellPage } from './navigation';
import { pick } from './texts';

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
export function idTaken(account: Account, id: string): boolean {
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

/** The context as of the last render, and readers of it that stay the same across renders. */
export function useLatestContext<C extends Pick<DataActionContext, 'locale' | 'store'>>(context: C) {
  const ref = useRef(context);
  useLayoutEffect(() => {
    ref.current = context;
  });
  const text = useCallback((zh: string, en: string) => pick(ref.current.locale, zh, en), []);
  const doc = useCallback((): WorkspaceDocument => ref.current.store.getSnapshot().data, []);
  return { ref, text, doc };
}

type GuardContext = Pick<DataActionContext, 'showNotice' | 'locale'>;

/** Runs a change; one that throws leaves the document and shows the action notice. */
export function useGuardedAction(ref: RefObject<GuardContext>) {
  return useCallback(
    (action: () => void) => {
      const { showNotice, locale } = ref.current;
      showNotice('');
      try {
        action();
      } catch {
        showNotice(pick(locale, ACTION_FAILED_ZH, ACTION_FAILED_EN));
      }
    },
    [ref],
  );
}

/** Ends the owner's focus timer when it runs for one of these tasks (on that day, when given). */
export function useEndTimerIfFor(ref: RefObject<Pick<DataActionContext, 'store'>>) {
  return useCallback(
    (tasks: readonly Pick<Task, 'id'>[], day?: DayKey) => {
      const { store } = ref.current;
      const document = store.getSnapshot().data;
      const timer = ownerTimer(document);
      if (timer && tasks.some((task) => isTimerForOccurrence(timer, task, day))) store.update(endTimer);
    },
    [ref],
  );
}

/** A copy of the task under a new id, with copies of its attachments. */
export async function copyWithNewId(
  attachments: LocalAttachments,
  owner: string,
  task: Task,
  at: number,
): Promise<Task> {
  const copy: Task = { ...task, id: randomId(), updatedAt: new Date(at).toISOString() };
  return attachments.cloneTaskAttachments(owner, task, copy);
}
