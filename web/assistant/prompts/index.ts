// What the AI transport needs of the assistant: the task-extraction prompt and
// its split into system messages, the fixed photo mode rules, the check of a
// photo reply's class-timetable evidence, and the short history sent with a
// photo reading for the chat.

export {
  EMPTY_PROMPT_ERROR,
  PROMPT_LIMIT_ERROR,
  buildExtractionPrompt,
  composeExtractionPrompt,
  extractionPromptOptions,
  outputLocale,
  promptClock,
  splitSystemPrompt,
  type ExtractionMode,
  type ExtractionPromptOptions,
  type PromptClock,
  type SystemMessage,
} from './extraction';
export { extractionPromptSections, photoModeRules } from './sections';
export { PhotoGridEvidenceError, applyClassGridEvidence } from '../timetable';
export { photoHistory, type HistoryEntry } from '../context';
