// What one chat turn answers, and what it needs of the cloud client. The
// reply's records are plain data in the model; the services are the cloud
// client's contract with the turn, declared on the client's side.

export {
  TASK_ACTION_TYPES,
  TOOL_ACTION_TYPES,
  type AssistantPhotoReading,
  type AssistantReply,
  type AssistantTaskAction,
  type TaskActionType,
  type ToolAction,
  type ToolActionType,
} from '../../model/assistantReply';
export type { AssistantTurnServices, TurnFailure } from '../../cloud';
