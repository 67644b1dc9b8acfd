// What one chat turn answers, and what it needs of the cloud client. The turn
// is plain logic over these services: the client hands in its consent gate,
// owner guard, AI transport, clock, workspace store and error type, so the
// turn never reaches the network or the clock by itself.

import type { Task } from '../../model/task';
import type { WorkspaceDocument } from '../../model/workspace';
import type { HistoryEntry } from '../context';
import type { CopyLookup } from '../replies';

export const TASK_ACTION_TYPES = ['add', 'edit', 'complete', 'delete'] as const;
export type TaskActionType = (typeof TASK_ACTION_TYPES)[number];

export const TOOL_ACTION_TYPES = [
  'add_expense',
  'add_diary',
  'add_wish',
  'checkin_habit',
  'add_anniversary',
  'add_memo',
] as const;
export type ToolActionType = (typeof TOOL_ACTION_TYPES)[number];

export interface AssistantTaskAction {
  type: TaskActionType;
  taskId?: string;
  /** The task record exactly as the model sent it (an empty record when it sent none). */
  task: Record<string, unknown>;
  occurrenceDay?: string;
}

export interface ToolAction {
  type: ToolActionType;
  payload: Record<string, unknown>;
}

export interface AssistantReply {
  content: string;
  actions: AssistantTaskAction[];
  toolActions?: ToolAction[];
  unproposedCount?: number;
  blockedByPermission?: boolean;
}

export interface AssistantPhotoReading {
  reply: string;
  evidence: string;
  needsAssistant: boolean;
}

/** The error codes the turn raises itself; the transport raises the others. */
export type TurnFailure = 'invalid' | 'format' | 'accountChanged';

export interface AssistantTurnServices {
  store: { getSnapshot(): { data: WorkspaceDocument } };
  now(): number;
  /** The client's copy lookup (`translate`); absent, every text is its fallback. */
  lookup?: CopyLookup;
  /** The client's epoch, moved by every account change. */
  epoch(): number;
  /** Fails with `auth` or `consent` unless the owner is signed in and agreed. */
  requireAI(): void;
  /** Fails with `accountChanged` when the epoch moved or the owner changed. */
  ensure(epoch: number, owner: string): void;
  deepseekRaw(body: Record<string, unknown>, signal?: AbortSignal): Promise<{ parsed: unknown }>;
  readPhoto(
    file: Blob,
    locale: string,
    signal: AbortSignal | undefined,
    assistant: { caption: string; history: HistoryEntry[] },
  ): Promise<Record<string, unknown>>;
  sanitizeAiTask(item: unknown, stamp: string): Task;
  sanitizeAiTaskEdit(patch: unknown): Partial<Task>;
  /** The client's error for a code, so the pages see one error type. */
  fail(code: TurnFailure): Error;
}
