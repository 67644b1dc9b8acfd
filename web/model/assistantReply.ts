// What one chat turn of the assistant answers: the reply text with the task
// and tool actions it proposes, and what a photo sent into the chat reads as.
// Plain records, passed from the assistant's turn through the cloud client to
// the assistant's page.

/** How the assistant's own lines are translated: (locale, dotted key, fallback) → text. */
export type CopyLookup = (locale: string, key: string, fallback: string) => string;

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
