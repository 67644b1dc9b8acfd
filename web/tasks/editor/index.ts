// The task editor, its capture service and the attachment panel.
export { TaskEditor, type TaskEditorProps, type TaskSaveOptions } from './TaskEditor';
export type { RemindersSwitch } from './RemindersOffNote';
export { TaskAttachmentPanel, type TaskAttachmentPanelProps } from './TaskAttachmentPanel';
export { createStandInCaptureService, type TaskCaptureService } from './captureService';
export {
  encodePcm16Wav,
  SpeechError,
  speechErrorNotice,
  startVoiceCapture,
  type VoiceCaptureSession,
} from './voiceCapture';
