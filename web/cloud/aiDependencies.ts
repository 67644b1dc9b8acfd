// What the AI transport takes from the assistant: the extraction prompt, its
// split into system messages, the photo mode rules, and the check of a photo
// reply's class-timetable evidence. They are handed in (the assistant is a
// page of its own and also a caller of this client): one by one, or as the
// assistant's modules, which whoever composes the program hands the client and
// which load on the first call that needs them.

import type { askAssistant, readAssistantPhoto } from '../assistant';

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

/** The assistant's chat turn as the client runs it, over the services it hands in. */
export interface AssistantTurn {
  askAssistant: typeof askAssistant;
  readAssistantPhoto: typeof readAssistantPhoto;
}

/** The assistant's code the client calls, each loaded when first needed. */
export interface AssistantModules {
  /** The extraction prompts' builders and the photo mode rules. */
  prompts(): Promise<Pick<AiDependencies, 'buildExtractionPrompt' | 'splitSystemPrompt' | 'photoModeRules'>>;
  /** The chat turn and the reading of a photo sent into the chat. */
  turn(): Promise<AssistantTurn>;
}
