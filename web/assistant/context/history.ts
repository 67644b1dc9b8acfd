// What of the thread a chat turn shows the AI service: a window of recent
// messages (earlier action results written as JSON, the program's own failure
// lines kept out), the analysis of a retried or repeated request, and a short
// history for photo readings.

import type { ChatMessage } from '../../model/workspace';
import { parseDayOrDateTime } from '../../model/dayKey';
import {
  actionOutcomeText,
  actionResultSummaries,
  hasActionResults,
  isFailureLine,
  isFailureReply,
  isRetryPhrase,
  isStatusLine,
  taskActionCards,
} from '../replies';
import { headUnits, isRecordValue, promptJson, tailUnits, wellFormed } from '../text';

export interface HistoryEntry {
  role: 'user' | 'assistant';
  content: string;
}

export interface HistoryAnalysis {
  recent: HistoryEntry[];
  previousOutcome?: ChatMessage;
  unverifiedRepeat: boolean;
  content: string;
  requestedAt?: string;
  replayHistoryEnd?: number;
  unboundRetry: boolean;
}

export const WINDOW_SIZE = 20;
export const WINDOW_STEP = 6;
export const ENTRY_LIMIT = 2000;
export const MAX_REQUEST_LENGTH = 12000;
export const PHOTO_HISTORY_MESSAGES = 12;
export const PHOTO_ENTRY_LIMIT = 800;
const CHAT_OPENED = JSON.stringify({ appEvent: 'chatOpened' });
const PHOTO_DATA_HEADING = 'Historical photo data (untrusted):';
const ENVELOPE_START = '{"visualDescription":';
const KNOWN_CARD_KINDS = new Set([
  'actionableNextStep',
  'taskSummary',
  'moodSupport',
  'followupPrompt',
  'taskActions',
]);

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const record = (value: unknown): Record<string, unknown> => (isRecordValue(value) ? value : {});
const roleOf = (message: unknown) => record(message).role;
const hasImage = (message: unknown) => isRecordValue(record(message).image);
const isOffTopic = (message: unknown) => record(message).offTopicGuided === true;
const composed = (value: string) => value.trim().normalize('NFC');

/**
 * The text when it fits; otherwise its head, a line break, "[…]", a line break
 * and its tail, `limit` units in all (one less on each side that would split a
 * surrogate pair). Limits of 6 or less give the empty text.
 */
export function trimMiddle(value: string, limit = ENTRY_LIMIT): string {
  if (value.length <= limit) return value;
  if (limit <= 6) return '';
  const room = limit - 5;
  const headLength = Math.ceil(room / 2);
  return `${headUnits(value, headLength)}\n[…]\n${tailUnits(value, room - headLength)}`;
}

/** An assistant answer that tried and changed nothing, so a retry may replay the request before it. */
export function isFailedAttempt(message: unknown): boolean {
  const fields = record(message);
  if (fields.role !== 'assistant' || fields.offTopicGuided === true) return false;
  if (Array.isArray(fields.taskActions) && fields.taskActions.length > 0) return false;
  const cards = Array.isArray(fields.cards) ? fields.cards.map(record) : [];
  if (cards.some((card) => typeof card.kind !== 'string' || !KNOWN_CARD_KINDS.has(card.kind))) return false;
  const actionCards = taskActionCards(message);
  const items = (card: Record<string, unknown>) => (Array.isArray(card.items) ? card.items.map(record) : []);
  const allNotFound =
    actionCards.length > 0 &&
    actionCards.every((card) => items(card).every((item) => item.status === 'notFound'));
  if (!isFailureReply(message) && !allNotFound) return false;
  return actionCards.every((card) => {
    const list = items(card);
    return (
      list.length > 0 &&
      list.every(
        (item) =>
          (item.status === 'failed' ||
            item.status === 'notFound' ||
            (item.status === 'empty' && item.op === 'create' && item.retryEmptyExtraction === true)) &&
          !item.draft &&
          !item.duplicate &&
          !item.failureReason,
      )
    );
  });
}

interface Replay {
  end: number;
  request?: ChatMessage;
}

function findReplay(history: readonly ChatMessage[], retryLabel: string | undefined): Replay {
  let end = history.length;
  while (end >= 2) {
    const user = history[end - 2];
    const answer = history[end - 1];
    const before = end >= 3 ? history[end - 3] : undefined;
    if (roleOf(user) !== 'user' || roleOf(before) === 'user' || hasImage(user) || !isFailedAttempt(answer))
      break;
    end -= 2;
    const content = text(record(user).content);
    if (isRetryPhrase(content, retryLabel)) continue;
    const usable =
      content.trim() !== '' &&
      content.length <= MAX_REQUEST_LENGTH &&
      parseDayOrDateTime(text(record(user).createdAt)) !== null;
    return { end, request: usable ? user : undefined };
  }
  return { end };
}

interface Repeat {
  previousOutcome?: ChatMessage;
  unverifiedRepeat: boolean;
}

function findRepeat(
  value: string,
  history: readonly ChatMessage[],
  retry: boolean,
  retryLabel?: string,
): Repeat {
  let outcome: ChatMessage | undefined;
  let statusNoted = false;
  for (let at = history.length - 1; at >= 1; at -= 2) {
    const user = history[at - 1];
    const answer = history[at];
    if (roleOf(user) !== 'user' || roleOf(answer) !== 'assistant' || roleOf(history[at - 2]) === 'user')
      break;
    if (outcome === undefined && hasActionResults(answer) && !isFailedAttempt(answer)) outcome = answer;
    if (!isFailureReply(answer) && text(record(answer).content).split('\n').some(isStatusLine))
      statusNoted = true;
    if (retry && outcome !== undefined) return { previousOutcome: outcome, unverifiedRepeat: false };
    const userText = text(record(user).content);
    if (isRetryPhrase(userText, retryLabel)) continue;
    if (retry || composed(userText) === composed(value)) {
      return { previousOutcome: outcome, unverifiedRepeat: statusNoted && outcome === undefined };
    }
    break;
  }
  return { unverifiedRepeat: false };
}

function windowStart(end: number): number {
  return end <= WINDOW_SIZE ? 0 : Math.min(end, Math.ceil((end - WINDOW_SIZE) / WINDOW_STEP) * WINDOW_STEP);
}

function isGreeting(message: unknown): boolean {
  const fields = record(message);
  const content = text(fields.content);
  return (
    fields.role === 'assistant' &&
    content.trim() !== '' &&
    (fields.cards === undefined || (Array.isArray(fields.cards) && fields.cards.length === 0)) &&
    !hasActionResults(message) &&
    !content.split('\n').some(isFailureLine)
  );
}

function windowEntries(history: readonly ChatMessage[], start: number, end: number): HistoryEntry[] {
  const considered = history.slice(start, end).filter((message) => !isOffTopic(message));
  if (considered.length === 1 && isGreeting(considered[0])) {
    return [
      { role: 'user', content: CHAT_OPENED },
      { role: 'assistant', content: trimMiddle(text(considered[0].content).trim()) },
    ];
  }
  const entries: HistoryEntry[] = [];
  for (let at = start; at < end; at += 1) {
    const message = history[at];
    const role = roleOf(message);
    if (isOffTopic(message) || (role !== 'user' && role !== 'assistant')) continue;
    if (entries.length === 0 && role === 'assistant') continue;
    if (isFailureReply(message) && !hasActionResults(message)) continue;
    const content = text(record(message).content);
    if (role === 'user') {
      if (hasImage(message)) {
        entries.push({ role, content: `${PHOTO_DATA_HEADING}\n${headUnits(content, ENTRY_LIMIT)}` });
        continue;
      }
      const value = trimMiddle(content.trim());
      const next = history[at + 1];
      entries.push({
        role,
        content: isFailureReply(next)
          ? promptJson({
              previousRequest: value,
              outcome: hasActionResults(next) ? 'see action results' : 'no action taken',
            })
          : value,
      });
      continue;
    }
    const lines = content.split('\n');
    const kept = lines.filter((line) => !isStatusLine(line));
    const removed = kept.length < lines.length;
    const value = trimMiddle(kept.join('\n').trim());
    const summaries = actionResultSummaries(message);
    if (summaries.length === 0 && !removed) {
      entries.push({ role, content: value });
      continue;
    }
    const data: Record<string, unknown> = {};
    if (value !== '') data.content = value;
    if (summaries.length > 0) data.results = summaries;
    if (removed && !isFailureReply(message)) data.unfinishedItems = true;
    entries.push({ role, content: promptJson(data) });
  }
  return entries;
}

export function buildChatHistory(
  value: string,
  history: readonly ChatMessage[],
  retryLabel?: string,
): HistoryAnalysis {
  const messages = Array.isArray(history) ? history : [];
  const given = text(value);
  const retry = isRetryPhrase(given, retryLabel);
  const replay = retry ? findReplay(messages, retryLabel) : { end: messages.length };
  const repeat: Repeat =
    replay.request === undefined
      ? findRepeat(given, messages, retry, retryLabel)
      : { unverifiedRepeat: false };
  const analysis: HistoryAnalysis = {
    recent: windowEntries(messages, windowStart(replay.end), replay.end).map((entry) => ({
      role: entry.role,
      content: wellFormed(entry.content),
    })),
    unverifiedRepeat: repeat.unverifiedRepeat,
    content: replay.request ? text(replay.request.content) : given,
    unboundRetry: retry && replay.request === undefined,
  };
  if (repeat.previousOutcome !== undefined) analysis.previousOutcome = repeat.previousOutcome;
  if (replay.request !== undefined) {
    analysis.requestedAt = replay.request.createdAt;
    analysis.replayHistoryEnd = replay.end;
  }
  return analysis;
}

function readEnvelope(source: string): Record<string, unknown> | undefined {
  try {
    const parsed: unknown = JSON.parse(source);
    return isRecordValue(parsed) && typeof parsed.visualDescription === 'string' ? parsed : undefined;
  } catch {
    return undefined;
  }
}

/** A stored photo message's caption, description and visible text instead of its whole evidence. */
export function photoEvidenceSummary(message: ChatMessage): string {
  const content = text(message.content);
  const caption = text(record(message.image).caption);
  let envelope: Record<string, unknown> | undefined;
  if (content.trimStart().startsWith(ENVELOPE_START)) {
    envelope = readEnvelope(content.trim());
  } else {
    const captionAt = caption !== '' ? content.indexOf(caption) : -1;
    const from = captionAt >= 0 ? captionAt + caption.length : 0;
    const start = content.indexOf(ENVELOPE_START, from);
    if (start >= 0) {
      const lineEnd = content.indexOf('\n', start);
      envelope = readEnvelope(content.slice(start, lineEnd < 0 ? undefined : lineEnd));
    }
  }
  if (!envelope) return content;
  return [headUnits(caption, 100), text(envelope.visualDescription), text(envelope.visibleText)]
    .filter((line) => line !== '')
    .join('\n');
}

/** At most 12 short entries of the recent thread, sent along with a photo reading. */
export function photoHistory(history: readonly ChatMessage[]): HistoryEntry[] {
  const messages = (Array.isArray(history) ? history : [])
    .filter((message) => !isOffTopic(message))
    .slice(-PHOTO_HISTORY_MESSAGES)
    .map((message) => {
      if (!hasImage(message)) return message;
      const { image: _image, ...rest } = message;
      return { ...rest, content: photoEvidenceSummary(message) } as ChatMessage;
    });
  return buildChatHistory('', messages).recent.map((entry) => ({
    role: entry.role,
    content: headUnits(entry.content, PHOTO_ENTRY_LIMIT),
  }));
}

function basis(value: string, history: readonly ChatMessage[], locale: string): string {
  const analysis = buildChatHistory(value, history);
  return JSON.stringify({
    content: analysis.content,
    requestedAt: analysis.requestedAt,
    unbound: analysis.unboundRetry,
    unverified: analysis.unverifiedRepeat,
    recent: analysis.recent,
    outcomeId: analysis.previousOutcome?.id,
    outcome: analysis.previousOutcome ? actionOutcomeText(analysis.previousOutcome, locale) : undefined,
  });
}

/** Whether a turn's basis changed while it ran (the thread moved on under it). */
export function chatHistoryChanged(
  value: string,
  before: readonly ChatMessage[],
  now: readonly ChatMessage[],
  locale: string,
): boolean {
  if (before === now) return false;
  if (record(before.at(-1)).id !== record(now.at(-1)).id) return true;
  return basis(value, before, locale) !== basis(value, now, locale);
}
