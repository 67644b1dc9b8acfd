// Review items: the assistant's proposed task changes as stored on its chat
// message, applied, dismissed or undone only when the user says so. Plain
// functions over records; the time is always an argument.

import { cloudError, sanitizeAiTaskEdit, sanitizeAiTasks } from '../../cloud';
import type { AssistantPermissions, Account, ChatMessage, ChatThread } from '../../model/workspace';
import type { Task } from '../../model/task';
import { validateTask } from '../../model/task';
import { applyTaskEdit, deleteTask, toggleTaskCompletion } from '../../model/mutations';
import { isDoneOnDay, isParcelTask, isRecurringTask, occursOnDay } from '../../model/occurrences';
import { parseDayOrDateTime, toDayKey, type DayKey } from '../../model/dayKey';
import { randomId } from '../../model/util';
import { TOOL_ACTION_TYPES } from '../../model/assistantReply';
import { localizeZh, zhTemplate } from '../../i18n';

export type ReviewType = 'add' | 'edit' | 'complete' | 'delete';
export type ReviewStatus = 'proposed' | 'done' | 'dismissed' | 'undone';

export interface ReviewItem {
  id: string;
  type: ReviewType;
  taskId?: string;
  task?: Record<string, unknown>;
  title?: string;
  occurrenceDay?: string;
  reviewStatus: ReviewStatus;
  [extra: string]: unknown;
}

export interface PageToolAction {
  type: string;
  payload: Record<string, unknown>;
}

const TYPES: readonly string[] = ['add', 'edit', 'complete', 'delete'];
const STATUSES: readonly string[] = ['proposed', 'done', 'dismissed', 'undone'];

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

export function isReviewItem(value: unknown): value is ReviewItem {
  return (
    isRecord(value) &&
    typeof value.id === 'string' &&
    value.id.length >= 1 &&
    value.id.length <= 128 &&
    TYPES.includes(value.type as string) &&
    STATUSES.includes(value.reviewStatus as string)
  );
}

/** The reply's task actions as "proposed" items, against the account's tasks at the user's message time. */
export function toReviewItems(
  actions: readonly unknown[],
  tasks: readonly Task[],
  sentAt: number,
): ReviewItem[] {
  const out: ReviewItem[] = [];
  for (const action of actions) {
    if (!isRecord(action)) continue;
    if (action.type === 'add') {
      const [task] = sanitizeAiTasks([action.task], sentAt);
      out.push({
        ...action,
        id: task.id,
        type: 'add',
        taskId: task.id,
        task: { ...task },
        title: task.title,
        reviewStatus: 'proposed',
      });
      continue;
    }
    const target = tasks.find((task) => task.id === action.taskId);
    const item: ReviewItem = {
      ...action,
      id: randomId(),
      type: action.type as ReviewType,
      reviewStatus: 'proposed',
    };
    if (target) item.title = target.title;
    else delete item.title;
    if (action.type === 'complete' && target && isRecurringTask(target))
      item.occurrenceDay =
        typeof action.occurrenceDay === 'string' ? action.occurrenceDay : toDayKey(new Date(sentAt));
    out.push(item);
  }
  return out;
}

/** The newest assistant message with open items, and those items in stored order. */
export function latestProposedActions(
  thread: ChatThread | null | undefined,
): { message: ChatMessage; items: ReviewItem[] } | null {
  if (!thread) return null;
  for (let i = thread.messages.length - 1; i >= 0; i -= 1) {
    const message = thread.messages[i];
    if (message.role !== 'assistant' || !Array.isArray(message.taskActions)) continue;
    const items = (message.taskActions as unknown[]).filter(
      (item): item is ReviewItem => isReviewItem(item) && item.reviewStatus === 'proposed',
    );
    if (items.length > 0) return { message, items };
  }
  return null;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** The editable draft of an add item, or null when its stored task is not usable. */
export function draftFromAddAction(item: ReviewItem, now: number): Task | null {
  if (item.type !== 'add' || !isRecord(item.task) || item.task.id !== item.id || !UUID.test(item.id))
    return null;
  try {
    const stored = validateTask(structuredClone(item.task)) as Task;
    const [clean] = sanitizeAiTasks([stored], now);
    return { ...clean, id: stored.id, createdAt: stored.createdAt, updatedAt: stored.updatedAt };
  } catch {
    return null;
  }
}

/** Writes new statuses for the given items; anything not exactly as shown is a conflict. */
export function setActionReviewStatus(
  account: Account,
  threadId: string,
  messageId: string,
  items: readonly ReviewItem[],
  status: (item: ReviewItem) => ReviewStatus,
  now: number,
  replacements?: ReadonlyMap<string, Task>,
): Account {
  const threadIndex = account.chats.findIndex((thread) => thread.id === threadId);
  const thread = account.chats[threadIndex];
  const message = thread?.messages.find((entry) => entry.id === messageId);
  if (!thread || !message || !Array.isArray(message.taskActions) || items.length === 0)
    throw cloudError('conflict');
  const given = new Map<string, ReviewItem>();
  for (const item of items) {
    if (given.has(item.id)) throw cloudError('conflict');
    given.set(item.id, item);
  }
  const found = new Set<string>();
  const list = (message.taskActions as unknown[]).map((entry) => {
    if (!isReviewItem(entry) || !given.has(entry.id)) return entry;
    const shown = given.get(entry.id)!;
    if (JSON.stringify(entry) !== JSON.stringify(shown)) throw cloudError('conflict');
    found.add(entry.id);
    const next: ReviewItem = { ...entry, reviewStatus: status(shown) };
    const task = replacements?.get(entry.id);
    if (task) {
      next.task = { ...task };
      next.title = task.title;
    }
    return next;
  });
  if (found.size !== given.size) throw cloudError('conflict');
  const messages = thread.messages.map((entry) =>
    entry === message ? { ...message, taskActions: list } : entry,
  );
  const chats = [...account.chats];
  chats[threadIndex] = { ...thread, messages, updatedAt: new Date(now).toISOString() };
  return { ...account, chats };
}

export const permissionOf = (type: string): keyof AssistantPermissions | null =>
  type === 'add' || type === 'edit' || type === 'complete' || type === 'delete' ? type : null;

function targetOf(account: Account, item: ReviewItem): Task {
  const task = account.tasks.find((entry) => entry.id === item.taskId);
  if (
    !task ||
    (task.assignmentId !== undefined && task.assignmentId !== null && task.assignmentId !== '') ||
    (task.sharedTaskRole !== undefined && task.sharedTaskRole !== null) ||
    (task.archivedAt !== undefined && task.archivedAt !== null && task.archivedAt !== '') ||
    isParcelTask(task)
  )
    throw cloudError('invalid');
  return task;
}

/** Applies edit, complete and delete items in order, each on the previous result. */
export function applyTaskActions(
  account: Account,
  items: readonly ReviewItem[],
  permissions: AssistantPermissions,
  now: number,
): Account {
  let current = account;
  for (const item of items) {
    const switchName = permissionOf(item.type);
    if (!switchName || !permissions[switchName]) throw cloudError('consent');
    const target = targetOf(current, item);
    if (item.type === 'edit') {
      if (isRecurringTask(target)) throw cloudError('invalid');
      const patch = sanitizeAiTaskEdit(item.task);
      current = applyTaskEdit(current, validateTask({ ...target, ...patch, id: target.id }) as Task, now);
    } else if (item.type === 'delete') {
      if (isRecurringTask(target)) throw cloudError('invalid');
      current = deleteTask(current, target, now);
    } else if (item.type === 'complete') {
      let day: DayKey;
      if (item.occurrenceDay !== undefined) {
        const text = item.occurrenceDay;
        if (
          !isRecurringTask(target) ||
          typeof text !== 'string' ||
          text.length !== 10 ||
          Number.isNaN(Date.parse(text)) ||
          !occursOnDay(target, text as DayKey)
        )
          throw cloudError('conflict');
        day = text as DayKey;
      } else {
        if (isRecurringTask(target)) throw cloudError('conflict');
        day = toDayKey(new Date(now));
      }
      if (!isDoneOnDay(target, day)) current = toggleTaskCompletion(current, target, now, day);
    } else {
      throw cloudError('invalid');
    }
  }
  return current;
}

/** What undo needs: the account before and after one apply, and the items it applied. */
export interface UndoRecord {
  before: Account;
  after: Account;
  threadId: string;
  messageId: string;
  items: ReviewItem[];
}

const sameTasks = (a: Account, b: Account) =>
  JSON.stringify(a.tasks) === JSON.stringify(b.tasks) &&
  JSON.stringify(a.deleted) === JSON.stringify(b.deleted);

/**
 * The account with the apply reverted, while nothing else has touched its tasks.
 * `restoreDeleted` gives the copy that brings back a task the apply deleted.
 */
export function undoTaskActions(
  current: Account,
  record: UndoRecord,
  now: number,
  restoreDeleted: (task: Task) => Task = (task) => ({
    ...task,
    id: randomId(),
    updatedAt: new Date(now).toISOString(),
  }),
): Account {
  if (!sameTasks(current, record.after)) throw cloudError('conflict');
  const stamp = new Date(now).toISOString();
  const deleted: Record<string, string> = { ...current.deleted };
  const beforeIds = new Set(record.before.tasks.map((task) => task.id));
  for (const task of record.after.tasks) if (!beforeIds.has(task.id)) deleted[task.id] = stamp;
  const afterById = new Map(record.after.tasks.map((task) => [task.id, task]));
  const tasks = record.before.tasks.map((task) => {
    if (Object.hasOwn(current.deleted, task.id) && !afterById.has(task.id)) return restoreDeleted(task);
    const after = afterById.get(task.id);
    if (after && JSON.stringify(after) === JSON.stringify(task)) return task;
    return { ...task, updatedAt: stamp };
  });
  const marked = setActionReviewStatus(
    current,
    record.threadId,
    record.messageId,
    record.items,
    () => 'undone',
    now,
  );
  return { ...marked, tasks, deleted };
}

const MINUTE = 60_000;

function dateTimeMs(value: unknown): number | null {
  if (typeof value !== 'string' || !value.includes('T')) return null;
  const moment = parseDayOrDateTime(value);
  return moment ? moment.getTime() : null;
}

const presentText = (value: unknown): string | undefined =>
  typeof value === 'string' && value !== '' ? value : undefined;

/** When a task occupies the calendar: its start, and its end or an estimate of at least 15 minutes. */
export function scheduleInterval(task: Partial<Task>): { startMs: number; endMs: number } | null {
  const startMs = dateTimeMs(presentText(task.scheduledStart) ?? task.startTime);
  if (startMs === null) return null;
  const endMs = dateTimeMs(presentText(task.scheduledEnd) ?? task.endTime);
  if (endMs !== null && endMs > startMs) return { startMs, endMs };
  const estimate =
    typeof task.estimatedMinutes === 'number' &&
    Number.isFinite(task.estimatedMinutes) &&
    task.estimatedMinutes > 0
      ? task.estimatedMinutes
      : 30;
  return { startMs, endMs: startMs + Math.max(15, estimate) * MINUTE };
}

const isZh = (locale: string) => locale.toLowerCase().startsWith('zh');

/** Notes for a task about to be saved: an overlap with another task, and a time already past. */
export function scheduleWarnings(
  task: Partial<Task>,
  others: readonly Task[],
  locale: string,
  now: number,
  selfId?: string,
): string[] {
  const warnings: string[] = [];
  const interval = scheduleInterval(task);
  if (interval) {
    const today = toDayKey(new Date(now));
    for (const other of others) {
      if (selfId !== undefined && other.id === selfId) continue;
      if (typeof other.archivedAt === 'string' && other.archivedAt !== '') continue;
      if (isDoneOnDay(other, today)) continue;
      const span = scheduleInterval(other);
      if (!span || !(interval.startMs < span.endMs && span.startMs < interval.endMs)) continue;
      warnings.push(
        isZh(locale)
          ? zhTemplate(locale)`與「${other.title}」時段重疊，確認後將保留原有行程不自動挪動。`
          : `Overlaps with "${other.title}" (existing schedule will not be moved).`,
      );
      break;
    }
  }
  // The first time field present at all decides; an empty one means there is nothing to check.
  const first = [task.reminderAt, task.scheduledStart, task.startTime, task.deadline].find(
    (value) => value !== undefined && value !== null,
  );
  if (typeof first === 'string' && first.trim() !== '') {
    const moment = parseDayOrDateTime(first);
    if (moment) {
      // A day alone lasts until its last millisecond.
      if (first.length === 10) moment.setHours(23, 59, 59, 999);
      if (moment.getTime() < now)
        warnings.push(
          isZh(locale)
            ? localizeZh(locale, '設定的時間已過去，請確認是否需要調整。')
            : 'This time has already passed. Please verify before saving.',
        );
    }
  }
  return warnings;
}

/** The tool actions of a reply: its `toolActions` list, then its `actions` list, of known types. */
export function readToolActions(reply: unknown): PageToolAction[] {
  if (!isRecord(reply)) return [];
  const lists = [reply.toolActions, reply.actions].filter(Array.isArray) as unknown[][];
  const out: PageToolAction[] = [];
  for (const entry of lists.flat()) {
    if (!isRecord(entry) || !(TOOL_ACTION_TYPES as readonly string[]).includes(entry.type as string))
      continue;
    out.push({ type: entry.type as string, payload: isRecord(entry.payload) ? entry.payload : {} });
  }
  return out;
}

/** The switch a tool action needs: a memo adds a task, a habit check-in completes one. */
export function toolActionPermission(type: string): keyof AssistantPermissions | null {
  if (type === 'add_memo') return 'add';
  if (type === 'checkin_habit') return 'complete';
  return null;
}

export interface ToolAppliers {
  onAddExpense?(payload: Record<string, unknown>): void;
  onAddDiary?(payload: Record<string, unknown>): void;
  onAddWish?(payload: Record<string, unknown>): void;
  onCheckInHabit?(payload: Record<string, unknown>): void;
  onAddAnniversary?(payload: Record<string, unknown>): void;
  onAddMemo?(payload: Record<string, unknown>): void;
}

const APPLIER: Record<string, keyof ToolAppliers> = {
  add_expense: 'onAddExpense',
  add_diary: 'onAddDiary',
  add_wish: 'onAddWish',
  checkin_habit: 'onCheckInHabit',
  add_anniversary: 'onAddAnniversary',
  add_memo: 'onAddMemo',
};

/** Calls the applier for the action's type; false when there is none. */
export function dispatchToolAction(action: PageToolAction, appliers: ToolAppliers): boolean {
  const name = Object.hasOwn(APPLIER, action.type) ? APPLIER[action.type] : undefined;
  const applier = name ? appliers[name] : undefined;
  if (!applier) return false;
  applier(isRecord(action.payload) ? action.payload : {});
  return true;
}
