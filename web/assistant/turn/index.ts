// One chat turn of the assistant and the reading of a photo sent into the
// chat, over the services the cloud client hands in.

export { askAssistant, fitHistory, maxTokensByModel, SHORT_ANSWER_HINT } from './ask';
export { photoEvidenceEnvelope, readAssistantPhoto } from './photo';
export { photoReplySuffices } from './photoSuffices';
export { PERSONA_PROMPT, localTimeLabel, replyContract } from './prompt';
export type {
  AssistantPhotoReading,
  AssistantReply,
  AssistantTaskAction,
  AssistantTurnServices,
  ToolAction,
  ToolActionType,
  TurnFailure,
} from './types';
