// Prompt builders for the AI transport: the task-extraction prompt and its
// split into system messages, and the fixed photo mode rules.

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
