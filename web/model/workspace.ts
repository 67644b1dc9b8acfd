// The workspace document (version 2): settings, the focus timer and one
// account per owner, with the load-time check that repairs a stored document
// in place and sets damaged tasks and chats aside instead of losing them.

import { isDayOrDateTime, parseDayOrDateTime, trimIsoFraction, type DayKey } from './dayKey';
import {
  normalizePeriodLog,
  normalizePeriodSettings,
  type PeriodLog,
  type PeriodSettings,
} from './periodNormalize';
import { normalizeTask, type Task } from './task';
import { hasOwn, isPlainObject, isRecord, isStringUpTo, modelError, setOwn } from './util';

export type Theme = 'light' | 'dark' | 'system';
export const themes: readonly Theme[] = ['light', 'dark', 'system'];

export interface AssistantPermissions {
  add: boolean;
  edit: boolean;
  complete: boolean;
  delete: boolean;
  confirm: boolean;
}

export interface WorkspaceSettings {
  locale: string;
  theme: Theme;
  cloudSyncEnabled: boolean;
  aiConsent: boolean;
  notifications: boolean;
  alwaysOnTop: boolean;
  assistantPermissions: AssistantPermissions;
  zorviModel?: 'flash' | 'pro';
  [extra: string]: unknown;
}

export interface FocusTimer {
  owner: string;
  taskId: string;
  occurrenceDay?: DayKey;
  durationMs: number;
  remainingMs: number;
  endsAt: number | null;
}

export interface ChatMessage {
  id: string;
  role: 'user' | 'assistant';
  content: string;
  createdAt: string;
  [extra: string]: unknown;
}

export interface ChatThread {
  id: string;
  title: string;
  messages: ChatMessage[];
  createdAt?: string;
  updatedAt: string;
  [extra: string]: unknown;
}

export interface MoodEntry {
  id: string;
  day: DayKey;
  mood: string;
  note: string;
  createdAt: string;
  [extra: string]: unknown;
}

/** Everything one owner has. Each feature owns its own fields; unknown fields are kept as stored. */
export interface Account {
  tasks: Task[];
  deleted: Record<string, string>;
  chats: ChatThread[];
  moodEntries: MoodEntry[];
  quarantinedTasks?: unknown[];
  quarantinedChats?: unknown[];
  chatRepairKeys?: string[];
  moodDeleted?: Record<string, string>;
  calendarLunarDates?: boolean;
  periodLog?: PeriodLog;
  periodSettings?: PeriodSettings;
  periodSectionHidden?: boolean;
  cloudPreferences?: Record<string, unknown>;
  assistantPermissions?: AssistantPermissions;
  cloudSyncEnabled?: boolean;
  aiConsent?: boolean;
  [extra: string]: unknown;
}

export interface WorkspaceDocument {
  version: 2;
  owner: string;
  accounts: Record<string, Account>;
  timer: FocusTimer | null;
  settings: WorkspaceSettings;
}

export const GUEST_OWNER = 'guest';
export const MAX_ACCOUNT_TASKS = 20_000;
export const MAX_TIMER_MS = 604_800_000;
const EPOCH_ISO = '1970-01-01T00:00:00.000Z';
const CHAT_COLLECTION = 'zorvi';
const OWN_KEY_FIELD = 'ownDeepSeekKey';

export function createEmptyAccount(): Account {
  return { tasks: [], deleted: {}, chats: [], moodEntries: [] };
}

export function defaultAssistantPermissions(): AssistantPermissions {
  return { add: false, edit: false, complete: false, delete: false, confirm: true };
}

export function createDefaultWorkspace(locale = 'zh-TW'): WorkspaceDocument {
  return {
    version: 2,
    owner: GUEST_OWNER,
    accounts: { [GUEST_OWNER]: createEmptyAccount() },
    timer: null,
    settings: {
      locale,
      theme: 'system',
      cloudSyncEnabled: true,
      aiConsent: false,
      notifications: false,
      alwaysOnTop: false,
      assistantPermissions: defaultAssistantPermissions(),
    },
  };
}

/** The current owner's account (it always exists in a valid document). */
export function ownerAccount(document: WorkspaceDocument): Account {
  return document.accounts[document.owner];
}

export function isAssistantPermissions(value: unknown): value is AssistantPermissions {
  return (
    isRecord(value) &&
    (['add', 'edit', 'complete', 'delete', 'confirm'] as const).every(
      (key) => typeof value[key] === 'boolean',
    )
  );
}

// ---------------------------------------------------------------------------
// The user's own AI key never stays in the document. A key found while reading
// is handed to the protected per-user store through the writer the caller
// passes in; a hand-over keeps what the writer refused, so the key is never lost.

export type OwnApiKeyWriter = (owner: string, key: string) => void;

export interface OwnApiKeyHandOver {
  /** Gives one key to the writer; a key it refuses waits for `retry`. */
  handOver: OwnApiKeyWriter;
  /** Gives every waiting key to the writer again. */
  retry(): void;
  /** Owners whose key still waits for the protected store. */
  pendingOwners(): string[];
}

export function createOwnApiKeyHandOver(writer: OwnApiKeyWriter): OwnApiKeyHandOver {
  const pending = new Map<string, string>();
  const handOver = (owner: string, key: string) => {
    try {
      writer(owner, key);
      pending.delete(owner);
    } catch {
      pending.set(owner, key);
    }
  };
  return {
    handOver,
    retry() {
      for (const [owner, key] of [...pending]) handOver(owner, key);
    },
    pendingOwners: () => [...pending.keys()],
  };
}

export interface WorkspaceReadContext {
  /** the time of the read, epoch ms: repaired records are stamped with it */
  now: number;
  /** receives an own AI key found in an account */
  ownApiKey: OwnApiKeyWriter;
}

// ---------------------------------------------------------------------------

const parsesAsDate = isDayOrDateTime;

function isValidChatMessage(value: unknown): boolean {
  return (
    isRecord(value) &&
    isStringUpTo(value.id, 128) &&
    (value.role === 'user' || value.role === 'assistant') &&
    isStringUpTo(value.content, 100_000) &&
    isStringUpTo(value.createdAt, 40) &&
    parsesAsDate(value.createdAt)
  );
}

function repairChats(stored: unknown): { kept: ChatThread[]; damaged: unknown[] } {
  const kept: ChatThread[] = [];
  const damaged: unknown[] = [];
  if (!Array.isArray(stored)) return { kept, damaged };
  for (const thread of stored) {
    const shellValid =
      isRecord(thread) &&
      isStringUpTo(thread.id, 128) &&
      isStringUpTo(thread.title, 1_000) &&
      Array.isArray(thread.messages) &&
      isStringUpTo(thread.updatedAt, 40) &&
      parsesAsDate(thread.updatedAt);
    if (!shellValid) {
      damaged.push(thread);
      continue;
    }
    const messages = (thread.messages as unknown[]).filter(isValidChatMessage) as ChatMessage[];
    if (messages.length !== (thread.messages as unknown[]).length) damaged.push(thread);
    kept.push({ ...(thread as ChatThread), messages });
  }
  return { kept, damaged };
}

function baselineChatKeys(journal: unknown): string[] {
  if (!isRecord(journal) || !isRecord(journal.baseline)) return [];
  const dirty = isRecord(journal.dirty) ? journal.dirty : {};
  const prefix = `${CHAT_COLLECTION}\u0000`;
  const keys: string[] = [];
  for (const key of Object.keys(journal.baseline)) {
    if (!key.startsWith(prefix)) continue;
    if (hasOwn(dirty, key)) {
      const pending = dirty[key];
      if (pending === null || (isRecord(pending) && pending.value === null)) continue;
    }
    keys.push(key.slice(prefix.length));
  }
  return keys;
}

function repairTombstones(stored: unknown): Record<string, string> {
  const deleted: Record<string, string> = {};
  if (!isPlainObject(stored)) return deleted;
  for (const key of Object.keys(stored)) {
    if (key === '') continue;
    const time = trimIsoFraction(stored[key]);
    const kept = typeof time === 'string' && isDayOrDateTime(time) ? time : EPOCH_ISO;
    // An assignment makes the same own entry as setOwn, faster, for every key but the one with a setter.
    if (key === '__proto__') setOwn(deleted, key, kept);
    else deleted[key] = kept;
  }
  return deleted;
}

function repairMoodEntries(stored: unknown): MoodEntry[] {
  if (!Array.isArray(stored)) return [];
  const kept: MoodEntry[] = [];
  for (const entry of stored) {
    if (!isRecord(entry)) continue;
    const cleaned: Record<string, unknown> = { ...entry, createdAt: trimIsoFraction(entry.createdAt) };
    const valid =
      isStringUpTo(cleaned.id, 128) &&
      isStringUpTo(cleaned.day, 10) &&
      parsesAsDate(cleaned.day) &&
      isStringUpTo(cleaned.mood, 20) &&
      isStringUpTo(cleaned.note, 2_000) &&
      isStringUpTo(cleaned.createdAt, 40) &&
      parsesAsDate(cleaned.createdAt);
    if (valid) kept.push(cleaned as MoodEntry);
  }
  return kept;
}

/**
 * The ids of the tasks kept so far, each once: open addressing over their places in the kept list,
 * in one typed array. A Set of ten thousand id texts is garbage the collector pays for by copying
 * the whole document just read.
 */
class KeptIds {
  private readonly slots: Int32Array;
  private count = 0;

  constructor(capacity: number) {
    let size = 16;
    while (size < capacity * 2) size *= 2;
    this.slots = new Int32Array(size);
  }

  /** Takes the id of the next kept task, false when one of `kept` has it already. */
  add(id: string, kept: readonly Task[]): boolean {
    let hash = 0x811c9dc5;
    for (let i = 0; i < id.length; i += 1) hash = Math.imul(hash ^ id.charCodeAt(i), 0x01000193);
    const mask = this.slots.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const place = this.slots[slot];
      if (place === 0) {
        this.count += 1;
        this.slots[slot] = this.count;
        return true;
      }
      if (kept[place - 1].id === id) return false;
    }
  }
}

function repairAccount(
  owner: string,
  stored: Record<string, unknown>,
  context: WorkspaceReadContext,
): Account {
  const storedTasks = stored.tasks as unknown[];
  // The stored list itself while every task is kept as it is; a new list from the first task that
  // is set aside or repaired.
  let tasks: Task[] | null = null;
  const ids = new KeptIds(storedTasks.length);
  const setAside: unknown[] = [];
  for (let i = 0; i < storedTasks.length; i += 1) {
    const value = storedTasks[i];
    const task = normalizeTask(value, context.now);
    if (!task || !ids.add(task.id, tasks ?? (storedTasks as Task[]))) {
      tasks ??= (storedTasks as Task[]).slice(0, i);
      setAside.push(value);
      continue;
    }
    if (task !== value) tasks ??= (storedTasks as Task[]).slice(0, i);
    if (tasks) tasks.push(task);
  }

  const { kept: chats, damaged } = repairChats(stored.chats);
  const repairKeys: string[] = [];
  const addKey = (key: string) => {
    if (!repairKeys.includes(key)) repairKeys.push(key);
  };
  if (Array.isArray(stored.chatRepairKeys)) {
    for (const key of stored.chatRepairKeys) if (typeof key === 'string') addKey(key);
  }
  if (!Array.isArray(stored.chats)) baselineChatKeys(stored.accountBackup).forEach(addKey);
  for (const thread of damaged) {
    addKey(isRecord(thread) && typeof thread.id === 'string' ? thread.id : '__unknown__');
  }

  const account: Record<string, unknown> = { ...stored };
  account.tasks = tasks ?? storedTasks;
  account.deleted = repairTombstones(stored.deleted);
  account.moodEntries = repairMoodEntries(stored.moodEntries);
  account.chats = chats;
  if (typeof stored.calendarLunarDates !== 'boolean') delete account.calendarLunarDates;
  if (stored.periodLog !== undefined) account.periodLog = normalizePeriodLog(stored.periodLog);
  if (stored.periodSettings !== undefined)
    account.periodSettings = normalizePeriodSettings(stored.periodSettings);
  if (stored.periodSectionHidden !== undefined)
    account.periodSectionHidden = stored.periodSectionHidden === true;
  // Quarantine lists are never cut by count: what is set aside is kept until repaired.
  if (repairKeys.length > 0) {
    account.chatRepairKeys = repairKeys;
    const existing = Array.isArray(stored.quarantinedChats) ? stored.quarantinedChats : [];
    account.quarantinedChats = [...existing, ...damaged];
  }
  const existingTasks = Array.isArray(stored.quarantinedTasks) ? stored.quarantinedTasks : [];
  if (setAside.length > 0 || existingTasks.length > 0)
    account.quarantinedTasks = [...existingTasks, ...setAside];

  if (hasOwn(account, OWN_KEY_FIELD)) {
    const key = account[OWN_KEY_FIELD];
    delete account[OWN_KEY_FIELD];
    if (typeof key === 'string' && key !== '') context.ownApiKey(owner, key);
  }
  return account as Account;
}

function timerIsValid(timer: unknown, accounts: Record<string, unknown>): boolean {
  if (!isRecord(timer) || typeof timer.owner !== 'string' || !hasOwn(accounts, timer.owner)) return false;
  const account = accounts[timer.owner] as Account;
  if (!account.tasks.some((task) => task.id === timer.taskId)) return false;
  const { durationMs, remainingMs, endsAt, occurrenceDay } = timer;
  if (
    typeof durationMs !== 'number' ||
    !Number.isFinite(durationMs) ||
    durationMs <= 0 ||
    durationMs > MAX_TIMER_MS
  ) {
    return false;
  }
  if (
    typeof remainingMs !== 'number' ||
    !Number.isFinite(remainingMs) ||
    remainingMs < 0 ||
    remainingMs > durationMs
  ) {
    return false;
  }
  if (endsAt !== null && (typeof endsAt !== 'number' || !Number.isFinite(endsAt))) return false;
  if (occurrenceDay !== undefined) {
    if (
      typeof occurrenceDay !== 'string' ||
      occurrenceDay.length !== 10 ||
      !parseDayOrDateTime(occurrenceDay)
    ) {
      return false;
    }
  }
  return true;
}

/**
 * Checks a loaded document and repairs it in place: the same object comes back with its accounts
 * replaced by repaired copies. Throws "invalid-workspace", "invalid-settings" or
 * "invalid-account-settings" for structural faults only.
 */
export function validateWorkspace(value: unknown, context: WorkspaceReadContext): WorkspaceDocument {
  if (!isPlainObject(value)) throw modelError('invalid-workspace');
  const { accounts, settings, owner } = value;
  const settingsRecord = isRecord(settings) ? settings : undefined;
  if (
    value.version !== 2 ||
    typeof owner !== 'string' ||
    accounts === undefined ||
    accounts === null ||
    Array.isArray(accounts) ||
    !hasOwn(Object(accounts), owner) ||
    settings === undefined ||
    settings === null ||
    typeof settingsRecord?.locale !== 'string' ||
    !themes.includes(settingsRecord.theme as Theme)
  ) {
    throw modelError('invalid-workspace');
  }
  if (
    !isPlainObject(accounts) ||
    !isPlainObject(settings) ||
    !isAssistantPermissions(settings.assistantPermissions) ||
    (['cloudSyncEnabled', 'aiConsent', 'notifications', 'alwaysOnTop'] as const).some(
      (key) => typeof settings[key] !== 'boolean',
    )
  ) {
    throw modelError('invalid-settings');
  }

  // Every structural check runs before anything is repaired, so a refused document is left as it was.
  const owners = Object.keys(accounts);
  for (const key of owners) {
    const account = accounts[key];
    if (
      !isPlainObject(account) ||
      !Array.isArray(account.tasks) ||
      account.tasks.length > MAX_ACCOUNT_TASKS
    ) {
      throw modelError('invalid-workspace');
    }
    if (
      (account.assistantPermissions !== undefined && !isAssistantPermissions(account.assistantPermissions)) ||
      (account.cloudSyncEnabled !== undefined && typeof account.cloudSyncEnabled !== 'boolean') ||
      (account.aiConsent !== undefined && typeof account.aiConsent !== 'boolean')
    ) {
      throw modelError('invalid-account-settings');
    }
  }
  for (const key of owners) {
    setOwn(accounts, key, repairAccount(key, accounts[key] as Record<string, unknown>, context));
  }

  if (value.timer !== undefined && value.timer !== null && !timerIsValid(value.timer, accounts)) {
    value.timer = null;
  }
  return value as unknown as WorkspaceDocument;
}
