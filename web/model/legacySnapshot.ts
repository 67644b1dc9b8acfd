// The older single-user document (version 1), its strict validator and the
// one-way migration into a version 2 workspace.

import { createTask, validateTask } from './task';
import { createDefaultWorkspace, type WorkspaceDocument } from './workspace';
import { hasOwn, isIntegerIn, isPlainObject, isRecord, modelError } from './util';

export type DesktopModelErrorCode = 'invalid-data' | 'unsupported-version' | 'title' | 'minutes';

export class DesktopModelError extends Error {
  readonly code: DesktopModelErrorCode;
  constructor(code: DesktopModelErrorCode) {
    super(code);
    this.name = 'DesktopModelError';
    this.code = code;
  }
}

export interface LegacyTask {
  id: string;
  title: string;
  completed: boolean;
  estimatedMinutes: number;
  createdAt: number;
  updatedAt: number;
}

export interface LegacyTimer {
  taskId: string;
  durationMs: number;
  remainingMs: number;
  endsAt: number | null;
}

export interface LegacySnapshot {
  version: 1;
  tasks: LegacyTask[];
  timer: LegacyTimer | null;
  settings: { locale: 'zh-TW' | 'en'; alwaysOnTop: boolean };
}

const MAX_LEGACY_TASKS = 500;
const MAX_EPOCH_MS = 8_640_000_000_000_000;

const fail = (code: DesktopModelErrorCode): never => {
  throw new DesktopModelError(code);
};

export function defaultLegacySnapshot(locale = 'zh-TW'): LegacySnapshot {
  if (locale !== 'zh-TW' && locale !== 'en') fail('invalid-data');
  return {
    version: 1,
    tasks: [],
    timer: null,
    settings: { locale: locale as 'zh-TW' | 'en', alwaysOnTop: true },
  };
}

const isLegacyId = (value: unknown): value is string =>
  typeof value === 'string' && value.length >= 1 && value.length <= 128 && value === value.trim();

const isEpochMs = (value: unknown): value is number =>
  Number.isSafeInteger(value) && (value as number) >= 0 && (value as number) <= MAX_EPOCH_MS;

/** A clean copy of a valid snapshot, the default for null or a missing value; else throws. */
export function validateLegacySnapshot(value: unknown): LegacySnapshot {
  if (value === null || value === undefined) return defaultLegacySnapshot();
  if (!isPlainObject(value)) return fail('invalid-data');
  if (value.version !== 1) fail('unsupported-version');
  if (!Array.isArray(value.tasks) || value.tasks.length > MAX_LEGACY_TASKS) fail('invalid-data');

  const tasks: LegacyTask[] = [];
  const byId = new Map<string, LegacyTask>();
  for (const task of value.tasks as unknown[]) {
    if (!isPlainObject(task) || !isLegacyId(task.id) || byId.has(task.id)) return fail('invalid-data');
    if (typeof task.title !== 'string') return fail('invalid-data');
    const trimmed = task.title.trim();
    if (trimmed.length < 1 || trimmed.length > 120) fail('title');
    if (trimmed !== task.title || typeof task.completed !== 'boolean') fail('invalid-data');
    if (!isEpochMs(task.createdAt) || !isEpochMs(task.updatedAt) || task.updatedAt < task.createdAt) {
      fail('invalid-data');
    }
    if (!isIntegerIn(task.estimatedMinutes, 1, 180)) fail('minutes');
    const clean: LegacyTask = {
      id: task.id,
      title: task.title,
      completed: task.completed as boolean,
      estimatedMinutes: task.estimatedMinutes as number,
      createdAt: task.createdAt as number,
      updatedAt: task.updatedAt as number,
    };
    byId.set(clean.id, clean);
    tasks.push(clean);
  }

  const settings = value.settings;
  if (
    !isPlainObject(settings) ||
    (settings.locale !== 'zh-TW' && settings.locale !== 'en') ||
    typeof settings.alwaysOnTop !== 'boolean'
  ) {
    return fail('invalid-data');
  }

  let timer: LegacyTimer | null = null;
  // A missing timer field is not the same as null: the stored snapshot always writes it.
  if (!hasOwn(value, 'timer') || value.timer !== null) timer = validateLegacyTimer(value.timer, byId);

  return {
    version: 1,
    tasks,
    timer,
    settings: { locale: settings.locale as 'zh-TW' | 'en', alwaysOnTop: settings.alwaysOnTop as boolean },
  };
}

function validateLegacyTimer(value: unknown, tasks: Map<string, LegacyTask>): LegacyTimer {
  if (!isPlainObject(value) || !isLegacyId(value.taskId)) return fail('invalid-data');
  const task = tasks.get(value.taskId);
  if (!task || task.completed) return fail('invalid-data');
  const { durationMs, remainingMs, endsAt } = value;
  if (!isIntegerIn(durationMs, 60_000, 10_800_000) || !Number.isSafeInteger(durationMs))
    return fail('invalid-data');
  if (durationMs !== task.estimatedMinutes * 60_000) return fail('invalid-data');
  if (
    !Number.isSafeInteger(remainingMs) ||
    (remainingMs as number) < 0 ||
    (remainingMs as number) > durationMs
  ) {
    return fail('invalid-data');
  }
  if (endsAt !== null) {
    if (!isEpochMs(endsAt) || endsAt < (remainingMs as number) || endsAt > task.updatedAt + durationMs) {
      return fail('invalid-data');
    }
  }
  return {
    taskId: value.taskId,
    durationMs,
    remainingMs: remainingMs as number,
    endsAt: endsAt as number | null,
  };
}

/** An unreadable time stays as it is, so that task validation refuses it with its own code. */
function isoOfEpoch(ms: unknown): string {
  const date = new Date(typeof ms === 'number' ? ms : NaN);
  return Number.isFinite(date.getTime()) ? date.toISOString() : String(ms);
}

/** A new version 2 workspace from a legacy snapshot (or none); throws "invalid-legacy" or a task code. */
export function migrateLegacyWorkspace(snapshot: unknown, locale = 'zh-TW'): WorkspaceDocument {
  const document = createDefaultWorkspace(locale);
  if (snapshot === null || snapshot === undefined) return document;
  if (!isRecord(snapshot) || snapshot.version !== 1 || !Array.isArray(snapshot.tasks)) {
    throw modelError('invalid-legacy');
  }
  const settings = isRecord(snapshot.settings) ? snapshot.settings : {};
  document.settings.locale = typeof settings.locale === 'string' ? settings.locale : locale;
  const account = document.accounts[document.owner];
  account.tasks = (snapshot.tasks as LegacyTask[]).map((legacy) =>
    validateTask(
      createTask(
        {
          id: legacy.id,
          title: legacy.title,
          isCompleted: legacy.completed,
          estimatedMinutes: legacy.estimatedMinutes,
          createdAt: isoOfEpoch(legacy.createdAt),
          updatedAt: isoOfEpoch(legacy.updatedAt),
        },
        // Both times come from the legacy record.
        0,
      ),
    ),
  );
  return document;
}
