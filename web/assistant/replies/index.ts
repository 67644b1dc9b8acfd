export { actionClaimPatterns, claimsUnperformedAction } from './claims';
export {
  failureLineLocale,
  isFailureLine,
  isFailureReply,
  isNotDoneLine,
  isRetryPhrase,
  isStatusLine,
  isUnsuccessfulLine,
  lineNormalForm,
  replyLineLocale,
  retryKey,
} from './lines';
export {
  actionOutcomeText,
  actionResultSummaries,
  assistantMessageText,
  confirmBelowText,
  guardReplyText,
  hasActionResults,
  notUnderstoodText,
  phoneHandoffLine,
  taskActionCards,
  unprocessedCountText,
  type ActionResultSummary,
  type CopyLookup,
  type SummaryOp,
  type SummaryStatus,
} from './outcome';
export {
  earlierReplyLines,
  phoneHandoffLines,
  replyLineLocales,
  replyLines,
  retryPatterns,
  retryWordTexts,
} from './tables';
