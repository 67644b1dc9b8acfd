// Which task or reminder the assistant offered in the last exchange, when the
// user answers it with a bare confirmation. The chat turn then proposes exactly
// that offer and nothing the model adds; every doubt (two days, a time, a list,
// a hedge) means no offer, and the model's answer goes through review instead.

import type { DayKey } from '../../model/dayKey';
import { canonicalOffer, canonicalText, collapseBlanks, compatible } from './canonical';
import { CLOCK_TEXT, parseClockSpan } from './clock';
import {
  isOnlyDatePhrase,
  mentionedDays,
  momentOf,
  normaliseDateNotation,
  offerDays,
  parseDayOrDate,
  withoutDatePhrases,
  type MentionedDay,
  type Moment,
} from './dates';
import { WORD_END, WORD_START, alt, chars, list, lazyRegExp, pattern, whole } from './patterns';
import { CONFIRMATION_LEAD, classifyReply, startsLikeDecline } from './replies';
import {
  isBareAddQuestion,
  isVagueSubject,
  offerNamesSubject,
  requestSubject,
  subjectTokens,
} from './subject';
import {
  ADD_VERB,
  DEADLINE_WORD,
  DETAIL_WORD,
  OFFER_QUESTION,
  OPERATION_ROWS,
  REFUSAL_OR_HYPOTHESIS,
  hasJoiner,
  hasSeveralThings,
  operationRowsOf,
  withoutOperationWords,
  type Operation,
} from './vocabulary';

export interface ConfirmedTaskOffer {
  /** The task title as the user worded it. */
  subject: string;
  deadlineDay?: DayKey;
}

export interface ConfirmedReminderOffer {
  title: string;
  /** Local wall time "YYYY-MM-DDTHH:mm:00". */
  at: string;
}

/** A chat message that takes part in offer detection. */
export interface PlainMessage {
  role: 'user' | 'assistant';
  content: string;
  createdAt: string;
  [extra: string]: unknown;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * Whether a history entry is a plain text message of the role: no image, no guidance or waiting
 * marker, no task cards or actions, non-blank content of at most 1500 units and a readable time.
 */
export function isPlainMessage(message: unknown, role: 'user' | 'assistant'): message is PlainMessage {
  if (!isRecord(message) || message.role !== role) return false;
  if (message.image != null || message.offTopicGuided || message.localAwait) return false;
  const cards = message.cards;
  if (
    cards != null &&
    !(Array.isArray(cards) && cards.every((card) => isRecord(card) && card.kind !== 'taskActions'))
  ) {
    return false;
  }
  if (Array.isArray(message.taskActions) && message.taskActions.length > 0) return false;
  const content = message.content;
  if (typeof content !== 'string' || content.trim() === '' || content.length > 1500) return false;
  return parseDayOrDate(message.createdAt) !== undefined;
}

const sentencesOf = (text: string) => text.split(/[。.!！?？;；\n]/u);
const decided = (days: readonly MentionedDay[]): days is DayKey[] => days.every((day) => day !== null);

// --- Deadline corrections -------------------------------------------------

const SEPARATORS = `${chars(' ,、。.!！')}*`;
const CONFIRMED_BUT = pattern(
  `^${CONFIRMATION_LEAD}${SEPARATORS}(?:${alt(list('不過 / 但是 / 但係 / 但'))}|${whole(['but'])})${SEPARATORS}`,
);
const CONFIRMED = pattern(`^${CONFIRMATION_LEAD}`);
const NEGATIVE_LEAD = pattern(
  `^(?:${alt(list('唔係 / 不是 / 不對 / 唔啱 / いいえ / 違います'))}|${whole(list('no / nope / actually'))})${SEPARATORS}`,
);
const CHANGE_LEAD = pattern(
  `^(?:${alt(list('改到 / 改成 / 改為'))}|${whole(list('change to / change it to / move to / move it to / make it'))})\\s*`,
);
const HEDGE = pattern(
  `${alt(list('好似 / 大概 / 可能 / 應該 / ? / ？'))}|${whole(list('probably / i think'))}`,
);
const INSTEAD = pattern(whole(['instead']));

/** The day a reply moves a deadline to ("no, make it friday"), or nothing. */
export function deadlineCorrection(reply: unknown, time: Moment): DayKey | undefined {
  const date = momentOf(time);
  if (date === undefined) return undefined;
  let rest = canonicalText(reply);
  let lead = false;
  let actually = false;
  const confirmedBut = CONFIRMED_BUT.exec(rest);
  if (confirmedBut) {
    rest = rest.slice(confirmedBut[0].length);
    lead = true;
  } else if (CONFIRMED.test(rest)) {
    return undefined;
  }
  const negative = NEGATIVE_LEAD.exec(rest);
  if (negative) {
    rest = rest.slice(negative[0].length);
    lead = true;
    actually = negative[0].trim().startsWith('actually');
  }
  const change = CHANGE_LEAD.exec(rest);
  if (change) rest = rest.slice(change[0].length);
  if (!(change || actually || (lead && INSTEAD.test(rest)))) return undefined;
  if (!isOnlyDatePhrase(rest) || HEDGE.test(rest)) return undefined;
  const days = mentionedDays(rest, date);
  return days.length === 1 && days[0] !== null ? days[0] : undefined;
}

// --- Task offers -----------------------------------------------------------

const SOURCE_BLOCKERS = pattern(
  `[?？]|${alt(list('我唔 / 我哋唔 / 我不 / 我想不 / 同埋 / 然後 / 兩件事'))}|${whole(list('and / if / imagine / suppose'))}`,
);
const QUESTION_MARK = pattern(`[?？嗎吗]`);
const WHEN_QUESTION = pattern(
  `^${chars(' ,，')}*(?:${alt(list('幾時 / 何時 / 什麼時候 / 截止 / 期限 / 到幾號 / 締切'))}|${whole(
    list(
      "deadline / when's it / when is it / when is the deadline / when's the deadline / when is that due / when's that due",
    ),
  )})`,
);
const SOURCE_CLAUSE_BREAK = pattern(`[,，、。;；!?！？\\n]|\\.(?=\\s+\\p{L})`);
const MAX_CORRECTION_DEPTH = 4;
const MAX_DATE_ANSWER_PAIRS = 3;

interface Exchange {
  request: PlainMessage;
  offer: PlainMessage;
}

function exchangeBefore(history: readonly unknown[], end: number): Exchange | undefined {
  if (end < 2) return undefined;
  const offer = history[end - 1];
  const request = history[end - 2];
  return isPlainMessage(offer, 'assistant') && isPlainMessage(request, 'user')
    ? { request, offer }
    : undefined;
}

/** Whether the offer asks to add one plain task: an asking sentence, and nothing that makes it more. */
function isPlainTaskOffer(offer: string, typed: string): boolean {
  if (!sentencesOf(offer).some((sentence) => ADD_VERB.test(sentence) && OFFER_QUESTION.test(sentence)))
    return false;
  return !(
    hasSeveralThings(offer, typed) ||
    REFUSAL_OR_HYPOTHESIS.test(offer) ||
    DETAIL_WORD.test(offer) ||
    hasJoiner(offer)
  );
}

function taskOfferBefore(
  history: readonly unknown[],
  end: number,
  depth: number,
): ConfirmedTaskOffer | undefined {
  const exchange = exchangeBefore(history, end);
  if (!exchange) return undefined;
  const { request, offer: offerMessage } = exchange;
  const offer = canonicalOffer(offerMessage.content);
  if (!isPlainTaskOffer(offer, offerMessage.content)) return undefined;
  const requestText = canonicalText(request.content);

  const corrected = deadlineCorrection(requestText, request.createdAt);
  if (corrected !== undefined && depth < MAX_CORRECTION_DEPTH) {
    const earlier = taskOfferBefore(history, end - 2, depth + 1);
    if (earlier) {
      if (earlier.deadlineDay === undefined || !DEADLINE_WORD.test(offer)) return undefined;
      if (!offerNamesSubject(earlier.subject, offer)) return undefined;
      const days = offerDays(offer, offerMessage.createdAt, request);
      return days.length === 1 && days[0] === corrected
        ? { subject: earlier.subject, deadlineDay: corrected }
        : undefined;
    }
  }

  const requestDays = mentionedDays(requestText, request.createdAt);
  if (
    REFUSAL_OR_HYPOTHESIS.test(requestText) ||
    startsLikeDecline(requestText) ||
    hasSeveralThings(requestText, request.content) ||
    !decided(requestDays)
  ) {
    return undefined;
  }

  // A bare date answers the assistant's question about the deadline: the task itself was asked
  // for before that question.
  let source: PlainMessage = request;
  const deadlineQuestions: string[] = [];
  const dateAnswer = requestDays.length === 1 && isOnlyDatePhrase(requestText);
  if (dateAnswer) {
    if (!DEADLINE_WORD.test(offer)) return undefined;
    let index = end - 2;
    while (isOnlyDatePhrase(canonicalText(source.content))) {
      if (deadlineQuestions.length === MAX_DATE_ANSWER_PAIRS) return undefined;
      const pair = exchangeBefore(history, index);
      if (!pair) return undefined;
      // The assistant message asks; its last sentence about the deadline is the question.
      const asked = canonicalOffer(pair.offer.content);
      if (!QUESTION_MARK.test(asked) && !OFFER_QUESTION.test(asked)) return undefined;
      const question = sentencesOf(asked)
        .filter((sentence) => DEADLINE_WORD.test(sentence))
        .at(-1);
      if (question === undefined) return undefined;
      deadlineQuestions.push(question);
      source = pair.request;
      index -= 2;
    }
  }

  const sourceText = canonicalText(source.content);
  if (
    REFUSAL_OR_HYPOTHESIS.test(sourceText) ||
    hasSeveralThings(sourceText, source.content) ||
    DETAIL_WORD.test(sourceText) ||
    SOURCE_BLOCKERS.test(sourceText)
  ) {
    return undefined;
  }

  const clauses = collapseBlanks(normaliseDateNotation(source.content).trim())
    .split(SOURCE_CLAUSE_BREAK)
    .map((clause) => clause.trim());
  const subjectClauses = clauses.filter((clause) => !isOnlyDatePhrase(clause));
  if (subjectClauses.length !== 1) return undefined;
  const subjectClause = subjectClauses[0];
  const subject = requestSubject(subjectClause);
  if (
    subject.length < 2 ||
    subject.length > 200 ||
    classifyReply(subject) !== 'other' ||
    isVagueSubject(subject)
  ) {
    return undefined;
  }
  if (!isBareAddQuestion(offer) && !offerNamesSubject(subject, offer)) return undefined;
  for (const question of deadlineQuestions) {
    if (!offerNamesSubject(subject, question) && !WHEN_QUESTION.test(question)) return undefined;
  }

  const subjectDays = mentionedDays(subjectClause, source.createdAt);
  const namedDays = offerDays(offer, offerMessage.createdAt, request);
  if (subjectDays.length > 1 || namedDays.length > 1 || !decided(subjectDays) || !decided(namedDays))
    return undefined;
  const deadlineDays = dateAnswer
    ? requestDays
    : clauses
        .filter((clause) => DEADLINE_WORD.test(canonicalText(clause)))
        .flatMap((clause) => mentionedDays(clause, source.createdAt));
  if (!decided(deadlineDays) || deadlineDays.some((day) => day !== deadlineDays[0])) return undefined;
  const deadlineDay = deadlineDays[0];

  if (deadlineDay === undefined && mentionedDays(sourceText, source.createdAt).length > 0) return undefined;
  if (DEADLINE_WORD.test(offer) && deadlineDay === undefined) return undefined;
  const offered = namedDays[0];
  if (offered !== undefined && offered !== (deadlineDay ?? subjectDays[0])) return undefined;
  return deadlineDay === undefined ? { subject } : { subject, deadlineDay };
}

/** The task the assistant offered in the last exchange, when the reply confirms it; else nothing. */
export function confirmedTaskOffer(reply: unknown, history: unknown): ConfirmedTaskOffer | undefined {
  if (classifyReply(reply) !== 'confirm' || !Array.isArray(history)) return undefined;
  return taskOfferBefore(history, history.length, 0);
}

// --- Request and offer pairs -----------------------------------------------

export interface RequestOfferPair {
  operation: Operation;
  request: PlainMessage;
  offer: PlainMessage;
}

const PAIR_BLOCKERS = pattern(`${alt(list('同埋 / 然後'))}|${whole(['and'])}`);
const PAIR_FILLERS = pattern(
  `${alt(list('要我 / 要唔要 / 要不要 / 設定 / 設置 / 定一個 / 一個 / 為你 / 幫你 / 它 / 這件事 / 這筆 / 嗰個 / 我 / 你'))}|${whole(
    list('set / that / this / it / up / to / on'),
  )}`,
  'g',
);

/**
 * The last exchange as a request and the assistant's offer to act on it, with the operation both
 * agree on; nothing when either side is unclear, refuses, or concerns another day.
 */
export function requestOfferPair(history: unknown): RequestOfferPair | undefined {
  if (!Array.isArray(history)) return undefined;
  const exchange = exchangeBefore(history, history.length);
  if (!exchange) return undefined;
  const { request, offer } = exchange;
  const requestText = canonicalText(request.content);
  const offerText = canonicalOffer(offer.content);
  if (!OFFER_QUESTION.test(offerText)) return undefined;
  for (const [text, typed] of [
    [requestText, request.content],
    [offerText, offer.content],
  ]) {
    if (hasSeveralThings(text, typed) || REFUSAL_OR_HYPOTHESIS.test(text) || PAIR_BLOCKERS.test(text))
      return undefined;
  }
  if (classifyReply(request.content) !== 'other') return undefined;
  const requestDays = mentionedDays(requestText, request.createdAt);
  const offeredDays = mentionedDays(offerText, offer.createdAt);
  if (!decided(requestDays) || !decided(offeredDays) || requestDays.length > 1) return undefined;
  if (offeredDays.some((day) => day !== requestDays[0])) return undefined;

  const requestRows = operationRowsOf(requestText);
  const offerRows = operationRowsOf(offerText);
  if (requestRows.length === 0 && offerRows.length === 0) {
    if (requestDays.length !== 1 || DEADLINE_WORD.test(requestText) || !ADD_VERB.test(offerText))
      return undefined;
    const subject = requestSubject(request.content);
    if (subject.length <= 1 || isVagueSubject(subject)) return undefined;
    if (!isBareAddQuestion(offerText) && !offerNamesSubject(subject, offerText)) return undefined;
    return { operation: 'create', request, offer };
  }
  if (requestRows.length !== 1 || offerRows.length !== 1 || requestRows[0] !== offerRows[0]) return undefined;
  const strip = (text: string) => withoutOperationWords(text).replace(PAIR_FILLERS, ' ');
  const subject = requestSubject(strip(requestText));
  if (subjectTokens(subject).length === 0) return undefined;
  const offerLeft = strip(offerText);
  if (subjectTokens(offerLeft).length > 0 && !offerNamesSubject(subject, offerLeft)) return undefined;
  return { operation: OPERATION_ROWS[requestRows[0]].operation, request, offer };
}

// --- Reminder offers -------------------------------------------------------

const REPEATING_OR_LEAD_TIME = pattern(
  `${alt(list('鬧鐘 / 重複 / 每天 / 每日 / 每週 / 每周 / 每月 / 提前'))}|${whole(list('alarm / every / recurring / before'))}`,
);
const REMIND_ME = lazyRegExp(
  `(?:${alt(list('提醒我 / 提我'))}|${WORD_START}remind me${WORD_END})\\s*[:：]?\\s*(?:to )?([\\s\\S]*)$`,
  'iu',
);
const CLOCKS = lazyRegExp(CLOCK_TEXT, 'giu');
const EDGE_PREPOSITION = lazyRegExp(
  `^(?:(?:at|on|to)${WORD_END}\\s*)+|(?:${WORD_START}(?:at|on|to)\\s*)+$`,
  'giu',
);
const TITLE_BREAKS = pattern(`[。!?？！;；\\n]|${whole(list('before / after / and / or'))}`, 'i');
const pad2 = (n: number) => String(n).padStart(2, '0');

/** The one-off reminder the assistant offered in the last exchange, with its local time; else nothing. */
export function confirmedReminderOffer(history: unknown): ConfirmedReminderOffer | undefined {
  const pair = requestOfferPair(history);
  if (pair?.operation !== 'create') return undefined;
  const source = pair.request;
  const sourceText = canonicalText(source.content);
  if (REPEATING_OR_LEAD_TIME.test(sourceText)) return undefined;
  const reminder = REMIND_ME.exec(compatible(source.content));
  if (!reminder) return undefined;

  const span = parseClockSpan(sourceText);
  if (!span || span.end) return undefined;
  const offered = parseClockSpan(pair.offer.content);
  if (
    offered &&
    (offered.end || offered.start.hour !== span.start.hour || offered.start.minute !== span.start.minute)
  ) {
    return undefined;
  }
  const days = mentionedDays(sourceText, source.createdAt);
  if (days.length !== 1 || days[0] === null) return undefined;

  const title = collapseBlanks(withoutDatePhrases(normaliseDateNotation(reminder[1])).replace(CLOCKS, ' '))
    .trim()
    .replace(EDGE_PREPOSITION, '')
    .replace(pattern(`^${chars(' ,，、:：')}+`), '')
    .replace(pattern(`${chars(' ,，。.!！')}+$`), '')
    .trim();
  if (title.length < 2 || title.length > 200 || TITLE_BREAKS.test(title)) return undefined;
  if (isVagueSubject(title) || classifyReply(title) !== 'other') return undefined;
  return { title, at: `${days[0]}T${pad2(span.start.hour)}:${pad2(span.start.minute)}:00` };
}
