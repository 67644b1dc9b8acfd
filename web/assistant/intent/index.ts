// Local understanding of short chat replies, dates, clock times and the
// assistant's own offers, without asking the AI service. Pure functions: every
// one takes the reference time it needs, and none of them throws.

export { SIMPLIFIED_TO_TRADITIONAL, canonicalText } from './canonical';
export { classifyReply, declineRedirect, isWhyQuestion, type ReplyKind } from './replies';
export { parseChineseNumber, parseClockSpan, type ClockSpan, type ClockTime } from './clock';
export {
  dateKeyOf,
  isOnlyDatePhrase,
  mentionedDays,
  normaliseDateNotation,
  offerDays,
  parseDayOrDate,
  resolveDayPhrase,
  type MentionedDay,
  type Moment,
} from './dates';
export { isBareAddQuestion, offerNamesSubject, requestSubject, subjectTokens } from './subject';
export {
  confirmedReminderOffer,
  confirmedTaskOffer,
  deadlineCorrection,
  isPlainMessage,
  requestOfferPair,
  type ConfirmedReminderOffer,
  type ConfirmedTaskOffer,
  type PlainMessage,
  type RequestOfferPair,
} from './offers';
