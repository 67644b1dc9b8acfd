// The lines the assistant writes itself: the retry hint, the confirm-below and
// not-understood lines, the count of unprocessed items, and the status lines
// that show what became of earlier proposals. Stored messages are read
// tolerantly: odd cards or statuses count as unverified and never throw.

import type { CopyLookup } from '../../model/assistantReply';
import { headUnits, isRecordValue } from '../text';
import { claimsUnperformedAction } from './claims';
import {
  isFailureReply,
  isNotDoneLine,
  isStatusLine,
  isUnsuccessfulLine,
  replyLineLocale,
  replyRow,
} from './lines';
import { phoneHandoffLines } from './tables';

export type { CopyLookup };

const builtIn: CopyLookup = (_locale, _key, fallback) => fallback;

export type SummaryOp = 'create' | 'update' | 'complete' | 'delete' | 'reopen' | 'assign' | 'operation';
export type SummaryStatus =
  | 'done'
  | 'proposed'
  | 'conflict'
  | 'clarification'
  | 'undone'
  | 'dismissed'
  | 'failed'
  | 'notFound'
  | 'notAllowed'
  | 'empty'
  | 'unverified';

export interface ActionResultSummary {
  op: SummaryOp;
  status: SummaryStatus;
  title?: string;
  taskId?: string;
}

const KEPT_OPS = new Set(['create', 'update', 'complete', 'delete', 'reopen', 'assign']);
const STATUSES = new Set([
  'done',
  'proposed',
  'conflict',
  'clarification',
  'undone',
  'dismissed',
  'failed',
  'notFound',
  'notAllowed',
  'empty',
]);

export function summaryOp(op: unknown): SummaryOp {
  if (op === 'add') return 'create';
  if (op === 'edit') return 'update';
  return typeof op === 'string' && KEPT_OPS.has(op) ? (op as SummaryOp) : 'operation';
}

export function summaryStatus(status: unknown): SummaryStatus {
  return typeof status === 'string' && STATUSES.has(status) ? (status as SummaryStatus) : 'unverified';
}

const asRecord = (value: unknown): Record<string, unknown> => (isRecordValue(value) ? value : {});
const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The message's cards of kind "taskActions" (non-object cards read as empty records). */
export function taskActionCards(message: unknown): Record<string, unknown>[] {
  const cards = asRecord(message).cards;
  if (!Array.isArray(cards)) return [];
  return cards.map(asRecord).filter((card) => card.kind === 'taskActions');
}

const cardItems = (card: Record<string, unknown>): Record<string, unknown>[] =>
  Array.isArray(card.items) ? card.items.map(asRecord) : [];

export function hasActionResults(message: unknown): boolean {
  const actions = asRecord(message).taskActions;
  return (Array.isArray(actions) && actions.length > 0) || taskActionCards(message).length > 0;
}

export function actionResultSummaries(message: unknown): ActionResultSummary[] {
  const raw: Array<{ op: unknown; status: unknown; title: unknown; taskId: unknown }> = [];
  for (const card of taskActionCards(message)) {
    for (const item of cardItems(card)) {
      raw.push({ op: item.op, status: item.status, title: item.title, taskId: item.taskId });
    }
  }
  const actions = asRecord(message).taskActions;
  if (Array.isArray(actions)) {
    for (const entry of actions.map(asRecord)) {
      const task = asRecord(entry.task);
      raw.push({
        op: entry.type,
        status: entry.reviewStatus,
        title: typeof task.title === 'string' ? task.title : entry.title,
        taskId: entry.taskId,
      });
    }
  }
  return raw.slice(0, 10).map((entry) => {
    const summary: ActionResultSummary = { op: summaryOp(entry.op), status: summaryStatus(entry.status) };
    if (typeof entry.title === 'string' && entry.title.trim() !== '') {
      summary.title = headUnits(entry.title.trim(), 120);
    }
    if (typeof entry.taskId === 'string' && entry.taskId.length <= 128) summary.taskId = entry.taskId;
    return summary;
  });
}

export function phoneHandoffLine(locale: string): string {
  return phoneHandoffLines.get(replyLineLocale(locale)) ?? '';
}

function phoneCanFinish(item: Record<string, unknown>): boolean {
  const status = item.status;
  if (status === 'proposed' || status === 'clarification' || status === 'conflict') return true;
  if (summaryOp(item.op) !== 'create' || item.expense || item.extra || item.mood) return false;
  if (status === 'empty') return Boolean(item.retryEmptyExtraction) && Boolean(item.request);
  if (status === 'failed') return Boolean(item.request) || (Boolean(item.draft) && !item.memo);
  return false;
}

export function confirmBelowText(locale: string, lookup: CopyLookup = builtIn): string {
  const lower = text(locale).toLowerCase();
  const fallback = /^zh-(?:cn|sg|hans)/.test(lower)
    ? '请在下方卡片确认。'
    : lower.startsWith('zh')
      ? '請在下方卡片確認。'
      : 'Please confirm on the card below.';
  return lookup(locale, 'trialFeedback.zorviConfirmBelow', fallback);
}

export function notUnderstoodText(locale: string, lookup: CopyLookup = builtIn): string {
  return lookup(locale, 'trialFeedback.zorviNotUnderstood', replyRow(locale)[2]);
}

export function unprocessedCountText(count: unknown, locale: string, lookup: CopyLookup = builtIn): string {
  if (typeof count !== 'number' || !Number.isSafeInteger(count) || count < 1) return '';
  const fallback = replyRow(locale)[3];
  const label = lookup(locale, 'trialFeedback.zorviUnprocessed', fallback) || fallback;
  return `${label} · ${count}`;
}

export function guardReplyText(
  content: string,
  locale: string,
  hasOpenProposals = false,
  lookup?: CopyLookup,
): string {
  const reply = text(content);
  const failed = isUnsuccessfulLine(reply) || isNotDoneLine(reply);
  if (!failed && !(hasOpenProposals && claimsUnperformedAction(reply))) return reply;
  if (hasOpenProposals) return confirmBelowText(locale, lookup);
  const hint = replyRow(locale)[0];
  if (lookup && lookup(locale, 'trialFeedback.zorviUnprocessed', '') !== '') {
    return lookup(locale, 'trialFeedback.zorviNotDone', hint);
  }
  return hint;
}

function statusLabel(summary: ActionResultSummary, locale: string, lookup: CopyLookup): string {
  const { op, status } = summary;
  let key: string;
  if (status === 'done') {
    key = ['create', 'update', 'complete', 'delete', 'reopen'].includes(op)
      ? `zorviAssistant.status.done.${op}`
      : 'common.done';
  } else if (status === 'clarification') {
    key = 'zorviAssistant.status.proposed';
  } else {
    key = `zorviAssistant.status.${status}`;
  }
  return lookup(locale, key, status);
}

export function actionOutcomeText(message: unknown, locale: string, lookup: CopyLookup = builtIn): string {
  const summaries = actionResultSummaries(message);
  const handoff = taskActionCards(message).some((card) => cardItems(card).some(phoneCanFinish))
    ? phoneHandoffLine(locale)
    : '';
  if (summaries.some((summary) => summary.status === 'clarification') && !isFailureReply(message)) {
    return [text(asRecord(message).content), handoff].filter((line) => line !== '').join('\n');
  }
  if (summaries.length === 0 || summaries.some((summary) => summary.status === 'unverified')) return '';
  const lines = summaries.map((summary) => {
    const label = statusLabel(summary, locale, lookup);
    return summary.title === undefined ? label : `${label} · ${summary.title}`;
  });
  lines.push(unprocessedCountText(asRecord(message).unproposedCount, locale, lookup), handoff);
  return lines.filter((line) => line !== '').join('\n');
}

/** The text shown for a stored assistant message. */
export function assistantMessageText(message: unknown, locale: string, lookup?: CopyLookup): string {
  const content = text(asRecord(message).content);
  const summaries = actionResultSummaries(message);
  const contentLines = content.split('\n');
  const hasStatusLine = contentLines.some(isStatusLine);
  const settled = summaries.some(
    (s) => s.status === 'done' || s.status === 'dismissed' || s.status === 'undone',
  );
  if (summaries.length > 0 && (taskActionCards(message).length > 0 || hasStatusLine || settled)) {
    const outcome = actionOutcomeText(message, locale, lookup);
    if (outcome !== '') {
      const others = contentLines
        .filter((line) => !isStatusLine(line))
        .join('\n')
        .trim();
      if (contentLines.length > 1 && hasStatusLine && others !== '') return `${others}\n${outcome}`;
      return outcome;
    }
  }
  return guardReplyText(
    content,
    locale,
    summaries.some((summary) => summary.status === 'proposed'),
    lookup,
  );
}
