// The records inside a task's `structure`. Every key is optional; keys this
// program does not know are kept as they came.

import type { GoalProgressEntry } from './goalProgress';

export interface GoalStepMarker {
  revision: number;
  operationId: string;
  isCompleted: boolean;
}

export interface GoalStepActor extends GoalStepMarker {
  taskId: string;
}

export interface GoalStepState {
  version: 1;
  reset: GoalStepMarker;
  actors: GoalStepActor[];
}

/** day -> item id -> state */
export type GoalStepOccurrences = Record<string, Record<string, GoalStepState>>;

export interface FocusSession {
  startedAt: string;
  endsAt?: string;
  timerChangedAt?: string;
  pausedAt?: string;
  pausedDurationMs?: number;
}

export interface ChecklistItem {
  id: string;
  title: string;
  quantity?: number;
  unit?: string;
  isCompleted: boolean;
  source: 'input' | 'suggestion';
  focus?: FocusSession;
  completionTaskId?: string;
  completionTaskIds?: string[];
  completionState?: GoalStepState;
  [extra: string]: unknown;
}

export interface TaskGoal {
  target: string;
  targetValue?: number;
  unit?: string;
  startValue?: number;
  currentValue?: number;
  progress?: number;
  targetDate?: string;
  progressHistory?: GoalProgressEntry[];
  updatedBy?: string;
  recurrenceProgress?: 'each';
  [extra: string]: unknown;
}

export interface ParcelCodes {
  codes: string[];
  station?: string;
  source?: string;
  origin?: 'clipboard' | 'shortcut' | 'share' | 'notification' | 'manual';
  until?: string;
}

export interface CheckInEntry {
  id: string;
  at: string;
  recordedAt?: string;
  editedAt?: string;
  independentCompletion?: true;
}

export interface CheckInArchive {
  before: string;
  lastAt?: string;
  count: number;
  days?: Record<string, number>;
}

export interface CheckIns {
  enabled: true;
  entries?: CheckInEntry[];
  removed?: string[];
  archived?: CheckInArchive;
  attachments?: TaskAttachment[];
}

export interface PeriodTarget {
  period: 'week';
  count: number;
  completions?: { id: string; completedAt: string }[];
}

export interface TaskPayment {
  amount: string;
  currency?: string;
  direction?: 'income';
}

export interface TaskStructure {
  goalStepLink?: { goalId: string; itemId: string };
  goalStepOccurrences?: GoalStepOccurrences;
  alarm?: { enabled: boolean };
  kind?: 'checklist' | 'project' | 'goal' | 'waiting';
  items?: ChecklistItem[];
  goal?: TaskGoal;
  waitingFor?: string;
  waitingWhat?: string;
  waitingNudge?: { days: number; since: string };
  importantReminders?: { enabled: true };
  fixedDeadlineAt?: string;
  repeatReminder?: { minutes: 10 | 60 };
  timeframe?: string;
  parcel?: ParcelCodes;
  memo?: { enabled: true };
  checkIns?: CheckIns;
  dailyTimes?: { times: string[] };
  focusHistory?: { startedAt: string; endedAt: string }[];
  focus?: FocusSession;
  completionTimes?: Record<string, string>;
  payment?: TaskPayment;
  periodTarget?: PeriodTarget;
  [extra: string]: unknown;
}

/** A photo or voice recording kept in the local attachment store. */
export interface TaskAttachment {
  id: string;
  kind: 'photo' | 'voice';
  /** "desktop/<owner>/<task id>/<attachment id>" */
  relativePath: string;
  fileName: string;
  mimeType: string;
  byteSize: number;
  createdAt: string;
  durationMs?: number;
  snippet?: string;
}

/**
 * Longest `relativePath` the validator and the tolerant reader both accept, so that a record
 * accepted from the cloud is never quarantined on load.
 */
export const MAX_ATTACHMENT_PATH = 1_200;
