import { useMemo, useState } from 'react';
import { cloudError } from '../../cloud';
import type { AssistantPermissions, ChatThread } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import type { Task } from '../../model/task';
import { validateTask } from '../../model/task';
import { applyTaskEdit } from '../../model/mutations';
import { randomId } from '../../model/util';
import { copy } from './copy';
import {
  applyTaskActions,
  draftFromAddAction,
  latestProposedActions,
  permissionOf,
  setActionReviewStatus,
  undoTaskActions,
  type ReviewItem,
  type UndoRecord,
} from './reviewItems';
import { type AssistantCloud, type AssistantPageProps, replaceAccount } from './assistantPageModel';
import type { AssistantOperation } from './useAssistantOperation';
import { usePinnedTasks } from './usePinnedTasks';

/** The review cards of the latest reply's proposed task changes, and the undo of the last one applied. */
export interface TaskReview {
  /** proposed additions, shown as drafts the user can edit */
  adds: ReviewItem[];
  addDrafts: Task[];
  /** the other proposals, with and without the permission they need */
  permitted: ReviewItem[];
  blocked: ReviewItem[];
  /** applies or dismisses one card's items; with drafts, only the selected additions are applied */
  decide(items: ReviewItem[], apply: boolean, selected?: Task[]): void;
  canUndo: boolean;
  undo(): void;
}

interface ReviewOptions {
  cloud: AssistantCloud;
  store: WorkspaceStore;
  locale: string;
  now: () => number;
  thread: ChatThread | null;
  permissions: AssistantPermissions;
  operation: AssistantOperation;
  attachments: AssistantPageProps['attachments'];
  pinTasks: AssistantPageProps['pinTasks'];
}

/** The latest reply's open proposals, split by card, and their apply, dismiss and undo. */
export function useTaskReview(options: ReviewOptions): TaskReview {
  const { cloud, store, locale, now, thread, permissions, operation } = options;
  const [undoRecord, setUndo] = useState<UndoRecord | null>(null);
  // The tasks an undo would bring back exist only here: their files must outlive the collector.
  usePinnedTasks(options.pinTasks, undoRecord?.before.tasks);

  const latest = useMemo(() => latestProposedActions(thread), [thread]);
  const adds = latest ? latest.items.filter((item) => item.type === 'add') : [];
  const others = latest ? latest.items.filter((item) => item.type !== 'add') : [];
  const permitted = others.filter((item) => permissions[permissionOf(item.type)!]);
  const blocked = others.filter((item) => !permissions[permissionOf(item.type)!]);
  const addKey = JSON.stringify(adds);
  const [addDrafts, setAddDrafts] = useState<{ key: string; drafts: Task[] }>({ key: '', drafts: [] });
  if (addDrafts.key !== addKey)
    setAddDrafts({
      key: addKey,
      drafts: adds
        .map((item) => draftFromAddAction(item, now()))
        .filter((task): task is Task => task !== null),
    });

  const decide = (items: ReviewItem[], apply: boolean, selected?: Task[]) => {
    const shown = latest;
    void operation.run(async () => {
      const doc = store.getSnapshot().data;
      if (!operation.valid() || !shown) throw cloudError('accountChanged');
      const before = doc.accounts[doc.owner];
      const perms = doc.settings.assistantPermissions;
      if (apply) {
        if (before.aiConsent !== true || cloud.getSnapshot().user === null) throw cloudError('consent');
        if (items.some((item) => !perms[permissionOf(item.type)!])) throw cloudError('consent');
      }
      const chosen = new Map<string, Task>();
      for (const task of selected ?? []) chosen.set(task.id, validateTask(structuredClone(task)) as Task);
      const at = now();
      let next = setActionReviewStatus(
        before,
        thread!.id,
        shown.message.id,
        items,
        (item) => (apply && (!selected || chosen.has(item.id)) ? 'done' : 'dismissed'),
        at,
        apply && selected ? chosen : undefined,
      );
      if (apply && selected) {
        for (const task of chosen.values()) {
          if (!items.some((item) => item.id === task.id)) throw cloudError('conflict');
          if (before.tasks.some((entry) => entry.id === task.id) || Object.hasOwn(before.deleted, task.id))
            throw cloudError('conflict');
          next = applyTaskEdit(next, task, at);
        }
      } else if (apply) {
        next = applyTaskActions(next, items, perms, at);
      }
      replaceAccount(store, doc.owner, next);
      if (!(await store.flush())) throw cloudError('storage');
      if (!operation.valid() || !apply) return;
      if (!selected)
        setUndo({
          before,
          after: next,
          threadId: thread!.id,
          messageId: shown.message.id,
          items: items.map((item) => ({ ...item, reviewStatus: 'done' })),
        });
      operation.setNotice(copy(locale, 'actionsApplied'));
    });
  };

  const undo = () => {
    const record = undoRecord;
    if (!record) return;
    void operation.run(async () => {
      if (!operation.valid()) throw cloudError('accountChanged');
      const owner = store.getSnapshot().data.owner;
      const start = store.getSnapshot().data.accounts[owner];
      // Checked before any file is copied: the copies are for nothing when the tasks moved on.
      undoTaskActions(start, record, now());
      // A task the apply deleted comes back under a new id, with copies of its files.
      const afterIds = new Set(record.after.tasks.map((task) => task.id));
      const copies = new Map<string, Task>();
      for (const task of record.before.tasks) {
        if (afterIds.has(task.id) || !Object.hasOwn(start.deleted, task.id)) continue;
        const copy: Task = { ...task, id: randomId(), updatedAt: new Date(now()).toISOString() };
        copies.set(
          task.id,
          options.attachments ? await options.attachments.cloneTaskAttachments(owner, task, copy) : copy,
        );
      }
      const doc = store.getSnapshot().data;
      if (!operation.valid() || doc.owner !== owner || doc.accounts[owner] !== start)
        throw cloudError('accountChanged');
      const next = undoTaskActions(start, record, now(), (task) => copies.get(task.id)!);
      replaceAccount(store, owner, next);
      // A failed save is reported as it is for an apply; the change stays in the store.
      if (!(await store.flush())) throw cloudError('storage');
      setUndo(null);
      operation.setNotice('');
    });
  };

  return {
    adds,
    addDrafts: addDrafts.drafts,
    permitted,
    blocked,
    decide,
    canUndo: undoRecord !== null,
    undo,
  };
}
