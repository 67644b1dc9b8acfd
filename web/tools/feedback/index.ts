// The question wall and bug reports: the client's members, the records and the panel.

export * from './feedbackModel';
export {
  feedbackMembers,
  type FeedbackMembers,
  type FeedbackTransport,
  type BugReportRow,
} from './feedbackClient';
export { FeedbackPanel, type FeedbackPanelProps } from './FeedbackPanel';
export { FeedbackPanelModule, type FeedbackPanelModuleProps } from './FeedbackPanelModule';
