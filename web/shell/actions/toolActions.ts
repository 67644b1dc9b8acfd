// What a confirmed assistant tool action does to the owner's account. Each of
// the six kinds has an applier that writes its record through the owning
// tool's own model (the ledger, the diary journal, the wishlist, the
// anniversaries, a habit's check-ins, a memo task); a payload that does not
// say enough opens the tool's page instead, where the user finishes the entry.
// Task changes go through the ordinary edit path, so shared tasks stay
// read-only, and the memo and check-in kinds obey the assistant's switches.

import { strictDayKey, toDayKey } from '../../model/dayKey';
import { applyTaskEdit } from '../../model/mutations';
import { createTask, type Task } from '../../model/task';
import { isRecord, modelError, randomId } from '../../model/util';
import type { Account, AssistantPermissions } from '../../model/workspace';
import type { ShellPage } from '../layout/navigation';

export interface ToolAction {
  type: string;
  payload: unknown;
}

/**
 * The tools' model functions the appliers write through. The shell loads them on first use so that
 * the tools stay out of the first chunk; they are declared here by the shape the appliers need.
 */
export interface ToolModels {
  newExpenseId(): string;
  parseExpenseAmount(value: unknown, currency: string): number | null;
  normalizeExpenseCategory(category: unknown, direction: 'expense' | 'income'): string;
  normalizeExpenseLedger(value: unknown): object;
  putExpenseEntry(ledger: object, entry: unknown, now: number): object;
  normalizeDiary(value: unknown): object;
  setDiaryEntry(journal: object, day: string, body: string, now: number): object;
  wishCategories: readonly string[];
  normalizeWish(value: unknown): object | undefined;
  normalizeWishlist(value: unknown): object[];
  normalizeAnniversary(value: unknown): object | undefined;
  normalizeAnniversaries(value: unknown): object[];
  addCheckIn(checkIns: readonly string[], time: string): string[];
}

export interface ToolContext {
  now: number;
  permissions: AssistantPermissions;
  models: ToolModels;
}

/** The result of one applier: the changed account, a page to open, or nothing at all. */
export type ToolOutcome =
  | { kind: 'account'; account: Account }
  | { kind: 'open'; page: ShellPage; diaryTab?: true }
  | { kind: 'none' };

type Payload = Record<string, unknown>;
type Applier = (account: Account, payload: Payload, context: ToolContext) => ToolOutcome;

const trimmed = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');
const isNonEmpty = (value: unknown) => value !== undefined && value !== null && value !== '';
const iso = (now: number) => new Date(now).toISOString();
const open = (page: ShellPage): ToolOutcome => ({ kind: 'open', page });

/** The first of the values that is a real calendar day, else today. */
function dayOf(now: number, ...values: unknown[]): string {
  for (const value of values) {
    const day = strictDayKey(value);
    if (day !== undefined) return day;
  }
  return toDayKey(new Date(now));
}

function requirePermission(permissions: AssistantPermissions, name: keyof AssistantPermissions): void {
  if (permissions[name] !== true) throw modelError('consent');
}

function withPreference(account: Account, key: string, value: unknown): Account {
  return { ...account, cloudPreferences: { ...(account.cloudPreferences ?? {}), [key]: value } };
}

const CURRENCY = /^[A-Z]{3}$/;

const addExpense: Applier = (account, payload, { now, models }) => {
  const title = trimmed(payload.title);
  const currency =
    typeof payload.currency === 'string' && CURRENCY.test(payload.currency) ? payload.currency : 'USD';
  const amount =
    typeof payload.amountMinor === 'number' && Number.isFinite(payload.amountMinor)
      ? Math.round(payload.amountMinor)
      : (models.parseExpenseAmount(payload.amount, currency) ?? 0);
  if (title === '' || amount <= 0) return open('expenses');
  const direction = payload.direction === 'income' ? 'income' : 'expense';
  const entry: Payload = {
    id: models.newExpenseId(),
    day: dayOf(now, payload.date),
    direction,
    amountMinor: amount,
    currency,
    category: models.normalizeExpenseCategory(payload.category, direction),
    title,
    source: 'manual',
    createdAt: iso(now),
    updatedAt: iso(now),
  };
  if (typeof payload.note === 'string' && payload.note.trim() !== '') entry.note = payload.note;
  const ledger = models.normalizeExpenseLedger(account.expenseLedger);
  const next = models.putExpenseEntry(ledger, entry, now);
  // The ledger refuses an entry it cannot keep (an amount beyond the currency's limit) by answering
  // itself; that is a failure to report, not a success.
  if (next === ledger) throw modelError('invalid-expense');
  return { kind: 'account', account: { ...account, expenseLedger: next } };
};

const addDiary: Applier = (account, payload, { now, models }) => {
  const text = [payload.text, payload.content].find(
    (value): value is string => typeof value === 'string' && value.trim() !== '',
  );
  if (text === undefined) return { kind: 'open', page: 'moods', diaryTab: true };
  const journal = models.normalizeDiary(account.diaryJournal);
  const next = models.setDiaryEntry(journal, dayOf(now, payload.dateKey, payload.date), text, now);
  return { kind: 'account', account: { ...account, diaryJournal: next } };
};

const addWish: Applier = (account, payload, { now, models }) => {
  const title = trimmed(payload.title);
  if (title === '') return open('goals');
  const note = trimmed(payload.note);
  const category = models.wishCategories.includes(payload.category as string)
    ? payload.category
    : 'experience';
  const wish = models.normalizeWish({
    id: randomId(),
    title,
    ...(note !== '' ? { note } : {}),
    category,
    createdAt: iso(now),
    updatedAt: iso(now),
  });
  if (!wish) return open('goals');
  const rest = models.normalizeWishlist(account.cloudPreferences?.wishlist);
  return { kind: 'account', account: withPreference(account, 'wishlist', [wish, ...rest]) };
};

const checkInHabit: Applier = (account, payload, { now, permissions, models }) => {
  requirePermission(permissions, 'complete');
  const taskId = typeof payload.taskId === 'string' ? payload.taskId : '';
  const title = trimmed(payload.title).toLowerCase();
  // An id names its task exactly, so it is looked for first; the title is the fallback.
  const task =
    (taskId !== '' ? account.tasks.find((entry) => entry.id === taskId) : undefined) ??
    (title !== ''
      ? account.tasks.find(
          (entry) => typeof entry.title === 'string' && entry.title.trim().toLowerCase() === title,
        )
      : undefined);
  if (!task) return open('goals');
  // Only the user's own tasks: one shared by or with a friend is managed from the friends page.
  if (isNonEmpty(task.assignmentId) || isNonEmpty(task.sharedTaskRole))
    throw modelError('shared-task-readonly');
  const checkIns = models.addCheckIn(checkInsOf(task), iso(now));
  return { kind: 'account', account: setTaskCheckIns(account, task.id, checkIns, now) };
};

const addAnniversary: Applier = (account, payload, { now, models }) => {
  const title = trimmed(payload.title);
  const date = trimmed(payload.date);
  if (title === '' || !/^\d{4}-\d{2}-\d{2}$/.test(date)) return open('tools');
  // A date of the right form that is no real day (or lies outside the tool's years) would be dropped
  // by every reader, so it is treated like a missing one.
  const record = models.normalizeAnniversary({
    id: randomId(),
    title,
    date,
    mode: 'countdown',
    repeatsYearly: true,
    lunar: false,
    createdAt: iso(now),
    updatedAt: iso(now),
  });
  if (!record) return open('tools');
  const rest = models.normalizeAnniversaries(account.cloudPreferences?.anniversaries);
  return { kind: 'account', account: withPreference(account, 'anniversaries', [record, ...rest]) };
};

const addMemo: Applier = (account, payload, context) => {
  requirePermission(context.permissions, 'add');
  const title = trimmed(payload.title);
  if (title === '') return { kind: 'none' };
  const note = typeof payload.note === 'string' ? payload.note : '';
  const task = createTask(
    { title, note, structure: { memo: { enabled: true } } } as Partial<Task>,
    context.now,
  );
  return { kind: 'account', account: applyTaskEdit(account, task, context.now) };
};

const appliers: Readonly<Record<string, Applier>> = {
  add_expense: addExpense,
  add_diary: addDiary,
  add_wish: addWish,
  checkin_habit: checkInHabit,
  add_anniversary: addAnniversary,
  add_memo: addMemo,
};

/** Whether the shell has an applier for this type. */
export function hasToolApplier(type: string): boolean {
  return Object.hasOwn(appliers, type);
}

/**
 * Runs the applier of the action's type on the account; a payload that is not a plain record counts
 * as an empty one. Answers null for a type without an applier; throws when the change is refused.
 */
export function applyToolAction(
  account: Account,
  action: ToolAction,
  context: ToolContext,
): ToolOutcome | null {
  if (!hasToolApplier(action.type)) return null;
  const payload = isRecord(action.payload) ? action.payload : {};
  return appliers[action.type](account, payload, context);
}

/** A task's check-in stamps (the texts of its top-level list). */
export function checkInsOf(task: Task): string[] {
  return Array.isArray(task.checkIns)
    ? task.checkIns.filter((entry): entry is string => typeof entry === 'string')
    : [];
}

/**
 * Replaces a habit's top-level check-in list through the ordinary edit path (a shared task is
 * refused there). The structured check-in record of the task's structure is a different thing that
 * other devices keep, and is left alone. A missing task leaves the account as it is.
 */
export function setTaskCheckIns(
  account: Account,
  taskId: string,
  checkIns: readonly string[],
  now: number,
): Account {
  const task = account.tasks.find((entry) => entry.id === taskId);
  if (!task) return account;
  return applyTaskEdit(account, { ...task, checkIns: [...checkIns] }, now);
}
