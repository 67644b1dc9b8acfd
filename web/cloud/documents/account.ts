// The account documents seen from the workspace: which documents an account
// mirrors (`buildAccountDocuments`), whether a value may be stored under a
// key, and how one document is applied back to the account. Settings-derived
// preferences go through the settings rules; everything else is checked by
// its collection.

import { applyDraftDocument, draftDocumentsToPush, validateDraftDocument } from '../../model/drafts';
import { isValidLongTermMemory } from '../../model/longTermMemory';
import {
  defaultPeriodSettings,
  normalizePeriodLog,
  normalizePeriodSettings,
} from '../../model/periodNormalize';
import { isTodayOrderDay, validateTodayOrder } from '../../model/todayOrder';
import {
  createDefaultWorkspace,
  createEmptyAccount,
  defaultAssistantPermissions,
  type Account,
  type AssistantPermissions,
  type ChatThread,
  type WorkspaceDocument,
  type WorkspaceSettings,
} from '../../model/workspace';
import { storageError } from './errors';
import { accountDocumentKey, ASSISTANT_KEYS } from './types';
import {
  chatDocument,
  isObj,
  isValidConversation,
  parsePeriodLogValue,
  parsePersonaDocument,
  parseRecentThreadDocument,
} from './values';
import { normalizeWishlist } from './wishlist';

type Obj = Record<string, unknown>;

export const SETTINGS_KEYS = [
  'themeMode',
  'interfaceLocale',
  'notificationsEnabled',
  'zorviAssistant',
  'zorviLongTermMemory',
  'zorviModel',
] as const;
export const CHECKED_PREFERENCE_KEYS = new Set<string>([...SETTINGS_KEYS, 'periodLog', 'periodSettings']);
export const LEGACY_PREFERENCE_KEYS = [
  'themeMode',
  'interfaceLocale',
  'notificationsEnabled',
  'zorviAssistant',
];
export const VERBATIM_PREFERENCE_KEYS = [
  'wishlist',
  'anniversaries',
  'workCountdown',
  'expenseSettings',
  'recurringExpenses',
  'lifeClock',
  'appViewPrefs',
  'friendRemarks',
  'zorviOutfit',
  'reminderPrefs',
];
const MAX_RECORD_KEY = 1024;
const LEDGER_FIELD = 'desktopParcelLedger';
const own = (value: object, key: string) => Object.prototype.hasOwnProperty.call(value, key);

// ---------------------------------------------------------------------------
// Record keys

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f]/;

export type ParcelHistoryKey =
  { kind: 'entry'; taskId: string; createdAt: string } | { kind: 'retired'; taskId: string };

export function parcelEntryKey(taskId: string, createdAt: string): string {
  return `entry:${JSON.stringify([taskId, createdAt])}`;
}

export function parseParcelHistoryKey(key: string): ParcelHistoryKey | null {
  if (key.startsWith('retired:')) {
    const taskId = key.slice('retired:'.length);
    return taskId.trim() && taskId.length <= MAX_RECORD_KEY ? { kind: 'retired', taskId } : null;
  }
  if (!key.startsWith('entry:')) return null;
  const text = key.slice('entry:'.length);
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(parsed) || parsed.length !== 2 || parsed.some((part) => typeof part !== 'string'))
    return null;
  // Only the exact text this program writes names an entry; anything else would give one entry two keys.
  if (JSON.stringify(parsed) !== text) return null;
  return { kind: 'entry', taskId: parsed[0] as string, createdAt: parsed[1] as string };
}

export function isValidRecordKey(collection: string, key: string): boolean {
  if (typeof key !== 'string' || key.length < 1 || key.length > MAX_RECORD_KEY || CONTROL.test(key))
    return false;
  if (collection === 'today-order') return isTodayOrderDay(key);
  if (collection === 'parcel-history') return parseParcelHistoryKey(key) !== null;
  return true;
}

// ---------------------------------------------------------------------------
// Parcel history

const DATE = /^\d{4}-\d{2}-\d{2}$/;
const parses = (text: unknown) => typeof text === 'string' && Number.isFinite(Date.parse(text));

export function normalizeParcelHistoryValue(key: string, value: unknown): unknown {
  if (value === null) return null;
  const identity = parseParcelHistoryKey(key);
  if (!identity) throw new Error('Invalid parcel history identity');
  const fail = () => new Error('Invalid parcel history document');
  if (!isObj(value)) throw fail();
  if (identity.kind === 'entry') {
    const entry = value.entry;
    if (
      value.kind !== 'entry' ||
      !isObj(entry) ||
      entry.taskId !== identity.taskId ||
      entry.createdAt !== identity.createdAt ||
      typeof entry.date !== 'string' ||
      !DATE.test(entry.date) ||
      !Number.isInteger(entry.count) ||
      (entry.count as number) < 0 ||
      (entry.count as number) > 10 ||
      entry.shared !== false ||
      typeof entry.archived !== 'boolean'
    )
      throw fail();
    return {
      kind: 'entry',
      entry: {
        taskId: entry.taskId,
        createdAt: entry.createdAt,
        date: entry.date,
        count: entry.count,
        shared: false,
        archived: entry.archived,
      },
    };
  }
  if (value.kind !== 'retired' || value.taskId !== identity.taskId || !parses(value.at)) throw fail();
  return { kind: 'retired', taskId: value.taskId, at: value.at };
}

interface Ledger extends Obj {
  entries: Record<string, Obj>;
  retired: Record<string, string>;
}

function readLedger(account: Account): Ledger | undefined {
  const ledger = account[LEDGER_FIELD];
  if (ledger === undefined || ledger === null) return undefined;
  if (!isObj(ledger) || !isObj(ledger.entries) || !isObj(ledger.retired))
    throw storageError('Invalid parcel history ledger');
  return ledger as Ledger;
}

/** Re-keys ledger entries: by task id while the task exists with the same creation time, else by identity. */
export function normalizeParcelLedger(account: Account): Account {
  const ledger = readLedger(account);
  if (!ledger) return account;
  const tasks = new Map(account.tasks.map((task) => [task.id, task.createdAt]));
  const placed = new Map<string, { entry: unknown; rank: number }>();
  let changed = false;
  for (const [key, entry] of Object.entries(ledger.entries)) {
    let target = key;
    if (
      isObj(entry) &&
      typeof entry.taskId === 'string' &&
      typeof entry.createdAt === 'string' &&
      entry.shared !== true
    )
      target =
        tasks.get(entry.taskId) === entry.createdAt
          ? entry.taskId
          : parcelEntryKey(entry.taskId, entry.createdAt);
    if (target !== key) changed = true;
    const rank = isObj(entry) && target === entry.taskId && tasks.has(target) ? 2 : target === key ? 1 : 0;
    const existing = placed.get(target);
    if (!existing || rank > existing.rank) {
      if (existing) changed = true;
      placed.set(target, { entry, rank });
    } else changed = true;
  }
  if (!changed) return account;
  const entries: Obj = {};
  for (const [key, { entry }] of placed) entries[key] = entry;
  return { ...account, [LEDGER_FIELD]: { ...ledger, entries } };
}

function parcelDocuments(account: Account, out: Map<string, unknown>): void {
  const normalised = normalizeParcelLedger(account);
  const ledger = readLedger(normalised);
  if (!ledger) return;
  for (const entry of Object.values(ledger.entries)) {
    if (
      !isObj(entry) ||
      entry.shared === true ||
      typeof entry.taskId !== 'string' ||
      typeof entry.createdAt !== 'string'
    )
      continue;
    const key = accountDocumentKey('parcel-history', parcelEntryKey(entry.taskId, entry.createdAt));
    const value = {
      kind: 'entry',
      entry: {
        taskId: entry.taskId,
        createdAt: entry.createdAt,
        date: entry.date,
        count: entry.count,
        shared: false,
        archived: entry.archived === true,
      },
    };
    if (out.has(key) && JSON.stringify(out.get(key)) !== JSON.stringify(value))
      throw storageError('Conflicting parcel history identities');
    out.set(key, value);
  }
  for (const [taskId, at] of Object.entries(ledger.retired))
    out.set(accountDocumentKey('parcel-history', `retired:${taskId}`), { kind: 'retired', taskId, at });
}

// ---------------------------------------------------------------------------
// Preferences from the workspace

function preferencesFromSettings(settings: WorkspaceSettings, account: Account): Obj {
  const permissions = settings.assistantPermissions ?? defaultAssistantPermissions();
  const prefs: Obj = {
    themeMode: settings.theme,
    interfaceLocale: settings.locale,
    notificationsEnabled: settings.notifications,
    zorviAssistant: {
      mode: permissions.confirm ? 'confirm' : 'auto',
      permissions: {
        create: permissions.add,
        update: permissions.edit,
        complete: permissions.complete,
        delete: permissions.delete,
      },
    },
  };
  const cloud = isObj(account.cloudPreferences) ? account.cloudPreferences : {};
  if (own(cloud, 'zorviLongTermMemory') && isValidLongTermMemory(cloud.zorviLongTermMemory))
    prefs.zorviLongTermMemory = cloud.zorviLongTermMemory;
  if (settings.zorviModel === 'flash' || settings.zorviModel === 'pro')
    prefs.zorviModel = settings.zorviModel;
  return prefs;
}

export function buildAccountDocuments(document: WorkspaceDocument): Map<string, unknown> {
  const account = document.accounts[document.owner];
  const out = new Map<string, unknown>();
  if (!account) return out;
  const pref = (key: string, value: unknown) => out.set(accountDocumentKey('preferences', key), value);
  for (const [key, value] of Object.entries(preferencesFromSettings(document.settings, account)))
    pref(key, value);
  pref('periodLog', {
    records: normalizePeriodLog(account.periodLog).records,
    sectionHidden: account.periodSectionHidden === true,
  });
  pref('periodSettings', normalizePeriodSettings(account.periodSettings ?? defaultPeriodSettings));
  for (const thread of Array.isArray(account.chats) ? account.chats : [])
    out.set(accountDocumentKey('zorvi', thread.id), chatDocument(thread));
  const orders = isObj(account.todayTaskOrders) ? account.todayTaskOrders : {};
  for (const [day, list] of Object.entries(orders)) {
    try {
      out.set(accountDocumentKey('today-order', day), validateTodayOrder(day, list));
    } catch {
      // A damaged day is not mirrored; the load-time check repairs it.
    }
  }
  parcelDocuments(account, out);
  for (const draft of draftDocumentsToPush(account, document.owner))
    out.set(accountDocumentKey(draft.collection, draft.key), draft.value);
  const cloud = isObj(account.cloudPreferences) ? account.cloudPreferences : {};
  for (const key of VERBATIM_PREFERENCE_KEYS)
    if (own(cloud, key) && cloud[key] !== undefined) pref(key, cloud[key]);
  for (const key of ASSISTANT_KEYS)
    if (own(cloud, `assistant:${key}`) && cloud[`assistant:${key}`] !== undefined)
      out.set(accountDocumentKey('assistant', key), cloud[`assistant:${key}`]);
  return out;
}

// ---------------------------------------------------------------------------
// Settings rules

function settingsRule(settings: WorkspaceSettings, key: string, value: unknown): WorkspaceSettings {
  const defaults = createDefaultWorkspace().settings;
  switch (key) {
    case 'themeMode':
      if (value === null) return { ...settings, theme: defaults.theme };
      if (value !== 'light' && value !== 'dark' && value !== 'system') throw new Error('Invalid theme');
      return { ...settings, theme: value };
    case 'interfaceLocale':
      if (value === null) return { ...settings, locale: defaults.locale };
      if (typeof value !== 'string' || value.length > 64) throw new Error('Invalid locale');
      return { ...settings, locale: value };
    case 'notificationsEnabled':
      if (value === null) return { ...settings, notifications: defaults.notifications };
      if (typeof value !== 'boolean') throw new Error('Invalid notification preference');
      return { ...settings, notifications: value };
    case 'zorviAssistant': {
      if (value === null) return { ...settings, assistantPermissions: defaultAssistantPermissions() };
      const p = isObj(value) && isObj(value.permissions) ? value.permissions : undefined;
      if (
        !isObj(value) ||
        (value.mode !== 'auto' && value.mode !== 'confirm') ||
        !p ||
        !['create', 'update', 'complete', 'delete'].every((name) => typeof p[name] === 'boolean')
      )
        throw new Error('Invalid assistant settings');
      const permissions: AssistantPermissions = {
        add: p.create as boolean,
        edit: p.update as boolean,
        complete: p.complete as boolean,
        delete: p.delete as boolean,
        confirm: value.mode === 'confirm',
      };
      return { ...settings, assistantPermissions: permissions };
    }
    case 'zorviLongTermMemory':
      if (value !== null && !isValidLongTermMemory(value)) throw new Error('Invalid long-term memory');
      return settings;
    case 'zorviModel': {
      if (value === null) {
        const next = { ...settings };
        delete next.zorviModel;
        return next;
      }
      if (value !== 'flash' && value !== 'pro') throw new Error('Invalid model tier');
      return { ...settings, zorviModel: value };
    }
    default:
      return settings;
  }
}

export function applyPreferenceToSettings(
  document: WorkspaceDocument,
  key: string,
  value: unknown,
): WorkspaceDocument {
  const settings = settingsRule(document.settings, key, value);
  return settings === document.settings ? document : { ...document, settings };
}

export function isValidDocumentValue(collection: string, key: string, value: unknown): boolean {
  try {
    switch (collection) {
      case 'zorvi':
        return isValidConversation(key, value);
      case 'today-order':
        validateTodayOrder(key, value);
        return true;
      case 'parcel-history':
        return JSON.stringify(normalizeParcelHistoryValue(key, value)) === JSON.stringify(value);
      case 'drafts':
      case 'desktop':
        validateDraftDocument(collection, key, value);
        return true;
      case 'assistant':
        if (key === 'v3:persona_and_memory') return parsePersonaDocument(value) !== undefined;
        if (key === 'v3:thread_recent') return parseRecentThreadDocument(value, 0) !== undefined;
        return false;
      case 'preferences':
        if (key === 'periodLog')
          return isObj(value) && (value.records === undefined || Array.isArray(value.records));
        if (key === 'periodSettings') return isObj(value);
        if (key === 'wishlist') return Array.isArray(value);
        if (CHECKED_PREFERENCE_KEYS.has(key)) settingsRule(createDefaultWorkspace().settings, key, value);
        return true;
      default:
        return false;
    }
  } catch {
    return false;
  }
}

// ---------------------------------------------------------------------------
// Applying one document

function withAccount(document: WorkspaceDocument, account: Account): WorkspaceDocument {
  return { ...document, accounts: { ...document.accounts, [document.owner]: account } };
}

function setCloudPreference(account: Account, key: string, value: unknown, remove = false): Account {
  const cloud: Obj = { ...(isObj(account.cloudPreferences) ? account.cloudPreferences : {}) };
  if (remove) delete cloud[key];
  else cloud[key] = value;
  return { ...account, cloudPreferences: cloud };
}

export function applyAccountDocument(
  document: WorkspaceDocument,
  collection: string,
  key: string,
  value: unknown,
  now = 0,
): WorkspaceDocument {
  const account = document.accounts[document.owner];
  if (!account) throw new Error('missing-account');
  switch (collection) {
    case 'preferences': {
      if (key === 'periodLog') {
        if (value === null)
          return withAccount(document, {
            ...account,
            periodLog: { records: [] },
            periodSectionHidden: false,
          });
        const log = parsePeriodLogValue(value);
        return withAccount(document, {
          ...account,
          periodLog: { records: log.records },
          periodSectionHidden: log.sectionHidden,
        });
      }
      if (key === 'periodSettings')
        return withAccount(document, {
          ...account,
          periodSettings: normalizePeriodSettings(value === null ? defaultPeriodSettings : value),
        });
      if (key === 'wishlist')
        return withAccount(
          document,
          setCloudPreference(account, 'wishlist', value === null ? null : normalizeWishlist(value)),
        );
      const next = applyPreferenceToSettings(document, key, value);
      const updated = setCloudPreference(account, key, value);
      updated.assistantPermissions = { ...next.settings.assistantPermissions };
      return withAccount(next, updated);
    }
    case 'assistant': {
      if (value === null)
        return withAccount(document, setCloudPreference(account, `assistant:${key}`, undefined, true));
      const parsed =
        key === 'v3:persona_and_memory'
          ? parsePersonaDocument(value)
          : key === 'v3:thread_recent'
            ? parseRecentThreadDocument(value, now)
            : undefined;
      if (!parsed)
        throw new Error(
          key === 'v3:thread_recent' ? 'Invalid assistant v3 thread' : 'Invalid assistant v3 persona',
        );
      return withAccount(document, setCloudPreference(account, `assistant:${key}`, parsed));
    }
    case 'zorvi': {
      const chats = (Array.isArray(account.chats) ? account.chats : []).filter((thread) => thread.id !== key);
      if (value !== null) {
        if (!isValidConversation(key, value)) throw new Error('Invalid account conversation');
        chats.push(chatDocument(value as ChatThread) as unknown as ChatThread);
      }
      chats.sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0));
      return withAccount(document, { ...account, chats });
    }
    case 'today-order': {
      if (!isTodayOrderDay(key)) throw new Error('invalid-today-order');
      const orders: Obj = { ...(isObj(account.todayTaskOrders) ? account.todayTaskOrders : {}) };
      if (value === null) delete orders[key];
      else orders[key] = validateTodayOrder(key, value);
      return withAccount(document, { ...account, todayTaskOrders: orders });
    }
    case 'parcel-history': {
      const identity = parseParcelHistoryKey(key);
      if (!identity) throw new Error('Invalid parcel history identity');
      const checked = normalizeParcelHistoryValue(key, value) as Obj | null;
      const ledger: Obj = readLedger(account) ?? {
        attempts: {},
        shared: {},
        retired: {},
        retiring: {},
        entries: {},
      };
      if (identity.kind === 'retired') {
        const retired = { ...(ledger.retired as Obj) };
        if (checked === null) delete retired[identity.taskId];
        else retired[identity.taskId] = checked.at;
        return withAccount(document, { ...account, [LEDGER_FIELD]: { ...ledger, retired } });
      }
      const entries: Obj = {};
      for (const [entryKey, entry] of Object.entries(ledger.entries as Obj)) {
        const same =
          isObj(entry) &&
          entry.shared !== true &&
          entry.taskId === identity.taskId &&
          entry.createdAt === identity.createdAt;
        if (!same) entries[entryKey] = entry;
      }
      if (checked !== null) entries[key] = { ...(checked.entry as Obj) };
      return withAccount(
        document,
        normalizeParcelLedger({ ...account, [LEDGER_FIELD]: { ...ledger, entries } }),
      );
    }
    case 'drafts':
    case 'desktop':
      return withAccount(document, applyDraftDocument(account, document.owner, collection, key, value, now));
    default:
      throw new Error('Invalid account document collection');
  }
}

/** Copies the owner's synchronised preferences into the workspace settings when a session is installed. */
export function adoptAccountSettings(document: WorkspaceDocument, owner: string): WorkspaceDocument {
  const account = document.accounts[owner];
  if (!account || !isObj(account.cloudPreferences)) return document;
  const cloud = account.cloudPreferences;
  let next = document;
  for (const key of [
    'themeMode',
    'interfaceLocale',
    'notificationsEnabled',
    'zorviAssistant',
    'zorviModel',
  ]) {
    if (!own(cloud, key) || cloud[key] === undefined) continue;
    try {
      next = applyPreferenceToSettings(next, key, cloud[key]);
    } catch {
      // A stored value that no longer passes the rules leaves the setting as it is.
    }
  }
  return next;
}

/** The documents of a fresh default workspace for this owner: what an import leaves out. */
export function defaultAccountDocuments(owner: string): Map<string, unknown> {
  const fresh = createDefaultWorkspace();
  return buildAccountDocuments({ ...fresh, owner, accounts: { [owner]: createEmptyAccount() } });
}
