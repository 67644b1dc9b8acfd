// What the AI transport takes from the assistant: the extraction prompt, its
// split into system messages, the photo mode rules, and the check of a photo
// reply's class-timetable evidence. They are handed in (the assistant is a
// page of its own and also a caller of this client): one by one, or as the
// assistant's modules, which whoever composes the program hands the client and
// which load on the first call that needs them. The chat turn's contract is
// declared here too: the services this client hands the turn, and the turn's
// two calls as the client runs them.

import type { AssistantPhotoReading, AssistantReply } from '../model/assistantReply';
import type { Task } from '../model/task';
import type { ChatMessage, WorkspaceDocument } from '../model/workspace';
import type { AssistantPhotoContext } from './ai';
import type { CopyLookup } from './core';

export interface SystemMessage {
  role: 'system';
  content: string;
}

export interface AiDependencies {
  buildExtractionPrompt(
    locale: string,
    categories: readonly string[],
    moment: number,
    mode: 'voice' | 'photo',
    categoryParents: Readonly<Record<string, string>>,
    modeRules: string,
    requestText: string,
  ): string;
  /** At most six system messages; throws when the prompt is empty or does not fit. */
  splitSystemPrompt(prompt: string): SystemMessage[];
  photoModeRules: string;
  /** The raw content of a plain photo reading, after the class-timetable evidence check. */
  checkTimetableEvidence(content: string, locale: string): string;
}

/** The error codes the turn raises itself; the transport raises the others. */
export type TurnFailure = 'invalid' | 'format' | 'accountChanged';

/**
 * What the chat turn needs of this client: its consent gate, owner guard, AI
 * transport, clock, workspace store and error type, so the turn never reaches
 * the network or the clock by itself.
 */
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
    assistant: AssistantPhotoContext,
  ): Promise<Record<string, unknown>>;
  sanitizeAiTask(item: unknown, stamp: string): Task;
  sanitizeAiTaskEdit(patch: unknown): Partial<Task>;
  /** The client's error for a code, so the pages see one error type. */
  fail(code: TurnFailure): Error;
}

/** A chat message as the client's caller sends it: the same after the services in the turn's call. */
export type AskRequest = [
  message: string,
  history: readonly ChatMessage[],
  locale: string,
  signal?: AbortSignal,
  photoEvidence?: string,
];

/** A photo sent into the chat, as the client's caller sends it. */
export type PhotoRequest = [
  file: Blob,
  caption: string,
  history: readonly ChatMessage[],
  locale: string,
  signal?: AbortSignal,
];

/** The assistant's chat turn as the client runs it, over the services it hands in. */
export interface AssistantTurn {
  askAssistant(services: AssistantTurnServices, ...request: AskRequest): Promise<AssistantReply>;
  readAssistantPhoto(
    services: AssistantTurnServices,
    ...request: PhotoRequest
  ): Promise<AssistantPhotoReading>;
}

/** The assistant's code the client calls, each loaded when first needed. */
export interface AssistantModules {
  /** The extraction prompts' builders and the photo mode rules. */
  prompts(): Promise<Pick<AiDependencies, 'buildExtractionPrompt' | 'splitSystemPrompt' | 'photoModeRules'>>;
  /** The chat turn and the reading of a photo sent into the chat. */
  turn(): Promise<AssistantTurn>;
}
