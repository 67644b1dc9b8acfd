// The assistant page's stored keys, what it takes from the shell and the cloud
// client, and the small functions its state and view share.

import { cloudError, cloudErrorText, isCloudError, sanitizeAiTaskEdit } from '../../cloud';
import type { CloudSnapshot } from '../../cloud';
import type { Account, ChatMessage, ChatThread } from '../../model/workspace';
import type { WorkspaceStore } from '../../model/workspaceStore';
import type { Task } from '../../model/task';
import { type SpeechSettingsPage } from '../../bridge';
import { translate } from '../../i18n';
import { taskWorkspaceCopy } from '../../tasks/copy';
import { assistantMessageText } from '..';
import type { AssistantPhotoReading, AssistantReply } from '..';
import { copy } from './copy';
import { defaultStyleTraits, type BalanceChecker, type PersonaDocument } from './PersonaPanel';
import { speechErrorNotice, type VoiceCaptureSession } from '../../tasks/editor';
import { scheduleWarnings, type PageToolAction, type ReviewItem } from './reviewItems';

export const PERSONA_KEY = 'assistant:v3:persona_and_memory';
export const THREAD_KEY = 'assistant:v3:thread_recent';
export const OUTFIT_KEY = 'zorviOutfit';
export const MEMORY_KEY = 'zorviLongTermMemory';
export const FIRST_THREAD_ID = 'zor-vi';

/** What the page needs of the cloud client. */
export interface AssistantCloud extends BalanceChecker {
  getSnapshot(): CloudSnapshot;
  subscribe(listener: () => void): () => void;
  askAssistant(
    message: string,
    history: readonly ChatMessage[],
    locale: string,
    signal?: AbortSignal,
    photoEvidence?: string,
  ): Promise<AssistantReply>;
  readAssistantPhoto?(
    file: Blob,
    caption: string,
    history: readonly ChatMessage[],
    locale: string,
    signal?: AbortSignal,
  ): Promise<AssistantPhotoReading>;
  extractText?(text: string, locale: string, signal?: AbortSignal): Promise<Task[]>;
  extractPhoto?(photo: Blob, locale: string, signal?: AbortSignal, request?: string): Promise<Task[]>;
  transcribeVoice?(recording: Blob, locale: string, signal?: AbortSignal): Promise<string>;
  sync?(force?: boolean): Promise<void>;
}

/** Copies a task's attachment files to another task (the local attachment store's). */
export interface AttachmentCloner {
  cloneTaskAttachments(owner: string, source: Task, target: Task): Promise<Task>;
}

/** Where the owner's own AI key is kept (the host's protected store in the desktop program). */
export interface OwnKeyStore {
  read(owner: string): Promise<string>;
  write(owner: string, key: string): Promise<void>;
}

export interface AssistantPageProps {
  cloud: AssistantCloud;
  store: WorkspaceStore;
  locale: string;
  now?: () => number;
  onSaveTasks?(tasks: Task[]): void;
  onSignIn?(): void;
  /** Opens the settings at the assistant's task permissions. */
  onOpenPermissions?(): void;
  onToolAction?(action: PageToolAction): void;
  ownKeys?: OwnKeyStore;
  /** starts dictation; the platform's voice capture by default */
  startVoice?: (
    locale: string,
    stillWanted: () => boolean,
    transcribe: (recording: Blob, signal: AbortSignal) => Promise<string>,
  ) => Promise<VoiceCaptureSession | null>;
  confirm?(text: string): boolean;
  /** copies the files of a task an undo brings back */
  attachments?: AttachmentCloner;
  /** counts in-memory tasks as live for the attachment collector until the returned function is called */
  pinTasks?: (tasks: readonly Task[]) => () => void;
  /** opens the system's speech settings page a dictation error names */
  openSpeechSettings?: (page: SpeechSettingsPage) => Promise<void>;
}

/** The thread with the latest update time; on a tie the earlier one in the list. */
export function currentThread(chats: readonly ChatThread[]): ChatThread | null {
  let best: ChatThread | null = null;
  let bestTime = -Infinity;
  for (const thread of chats) {
    const time = Date.parse(thread.updatedAt);
    if (!Number.isNaN(time) && time > bestTime) {
      best = thread;
      bestTime = time;
    }
  }
  return best;
}

export interface ErrorLine {
  text: string;
  settings?: SpeechSettingsPage;
}

/** The error line for a failure: a dictation error's own text (and settings page), else its cloud code's. */
export function errorLine(locale: string, error: unknown): ErrorLine {
  const speech = speechErrorNotice(error, taskWorkspaceCopy(locale), locale);
  if (speech) return { text: speech.message, settings: speech.settings };
  return { text: cloudErrorText(locale, isCloudError(error) ? error : cloudError('server')) };
}
export function replaceAccount(store: WorkspaceStore, owner: string, account: Account): void {
  store.update((doc) => ({ ...doc, accounts: { ...doc.accounts, [owner]: account } }));
}

export const blankPersona = (stamp: string): PersonaDocument => ({
  version: 3,
  persona: {
    autonomyMode: 'suggest',
    styleTraits: { ...defaultStyleTraits },
    pinnedRules: [],
    updatedAt: stamp,
  },
  memories: [],
  updatedAt: stamp,
});

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
/** The notes of an edit item: the target with the cleaned patch laid over it, against the other tasks. */
export function editWarnings(
  item: ReviewItem,
  tasks: readonly Task[],
  locale: string,
  now: number,
): string[] {
  const target = tasks.find((task) => task.id === item.taskId);
  if (!target) return [];
  let patch: Partial<Task>;
  try {
    patch = sanitizeAiTaskEdit(item.task) as Partial<Task>;
  } catch {
    return [];
  }
  return scheduleWarnings({ ...target, ...patch, id: target.id }, tasks, locale, now, target.id);
}

/**
 * An assistant message as its bubble shows it: the text, and whether the
 * permission switches held a change back, which the bubble says beneath it
 * with a way to the switches. A stored message carries the "actionBlocked"
 * line as its last line (in the language it was written in); that line is not
 * shown, the bubble's own line takes its place.
 */
export function assistantReply(message: ChatMessage, locale: string): { text: string; blocked: boolean } {
  const text = assistantMessageText(message, locale, translate);
  const cut = text.lastIndexOf('\n');
  const last = text.slice(cut + 1);
  const stored = [locale, 'zh-TW', 'zh-CN', 'en'].some((code) => copy(code, 'actionBlocked') === last);
  if (stored) return { text: cut < 0 ? '' : text.slice(0, cut), blocked: true };
  return { text, blocked: message.blockedByPermission === true };
}
