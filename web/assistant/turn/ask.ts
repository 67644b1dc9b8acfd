// One chat turn: decide locally whether the AI service is needed at all,
// assemble the request (persona, contract, history window, local time, memory,
// task digest), send it through the client's AI transport, and check every
// proposed action against the permissions, the listed tasks and the task
// model. Nothing is applied here: the page stores the reply and the review
// cards apply what the user confirms.

import { parseDayOrDateTime, toDayKey } from '../../model/dayKey';
import { isRecurringTask, occursOnDay } from '../../model/occurrences';
import { validateTask, type Task } from '../../model/task';
import type { AssistantPermissions, ChatMessage } from '../../model/workspace';
import { buildChatHistory, isPersonalTask, taskContextDigest, type HistoryEntry } from '../context';
import {
  classifyReply,
  confirmedReminderOffer,
  confirmedTaskOffer,
  declineRedirect,
  isWhyQuestion,
} from '../intent';
import { longTermMemoryPromptBlock } from '../memory';
import {
  actionOutcomeText,
  claimsUnperformedAction,
  confirmBelowText,
  guardReplyText,
  isFailureLine,
  notUnderstoodText,
  unprocessedCountText,
  type CopyLookup,
} from '../replies';
import { headUnits, isRecordValue } from '../text';
import { PERSONA_PROMPT, localTimeLabel, replyContract } from './prompt';
import {
  TASK_ACTION_TYPES,
  TOOL_ACTION_TYPES,
  type AssistantReply,
  type AssistantTaskAction,
  type AssistantTurnServices,
  type TaskActionType,
  type ToolAction,
  type ToolActionType,
} from './types';

export const MAX_MESSAGE_LENGTH = 12_000;
export const MAX_REPLY_LENGTH = 10_000;
export const MAX_PROPOSALS = 10;
export const CHAT_TEMPERATURE = 0.75;
/** Reply tokens by model tier; the chat turn uses "flash". */
export const maxTokensByModel = { flash: 900 } as const;
const HISTORY_BUDGET = 40_000;
const SHORT_ANSWER_LENGTH = 80;
const PREVIOUS_REQUEST_LENGTH = 1_000;
export const SHORT_ANSWER_HINT =
  'When a short answer refers to your last question or offer, continue from that specific subject and its options. A brief agreement or compliment is not a new task title. An explanation request authorizes discussion only. A previous assistant suggestion by itself authorizes no action.';

const fallbackLookup: CopyLookup = (_locale, _key, fallback) => fallback;
const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');
const isToolType = (value: unknown): value is ToolActionType =>
  (TOOL_ACTION_TYPES as readonly unknown[]).includes(value);
const isTaskType = (value: unknown): value is TaskActionType =>
  (TASK_ACTION_TYPES as readonly unknown[]).includes(value);

const noActions = (content: string): AssistantReply => ({ content, actions: [] });

/** The oldest entries leave first, four at a time, until the window fits; it never starts with the assistant. */
export function fitHistory(entries: readonly HistoryEntry[], budget = HISTORY_BUDGET): HistoryEntry[] {
  let window = [...entries];
  const size = () => window.reduce((sum, entry) => sum + entry.content.length, 0);
  while (window.length > 0 && size() > budget) {
    window = window.slice(Math.min(window.length <= 4 ? 2 : 4, window.length));
    while (window.length > 0 && window[0].role === 'assistant') window = window.slice(1);
  }
  return window;
}

function toolActionOf(element: Record<string, unknown>): ToolAction {
  if (isRecordValue(element.payload))
    return { type: element.type as ToolActionType, payload: element.payload };
  const { type: _type, ...payload } = element;
  return { type: element.type as ToolActionType, payload };
}

/** The previous user request shown to the digest: an image message counts by its caption. */
function previousRequestText(history: readonly ChatMessage[]): string {
  for (let at = history.length - 1; at >= 0; at -= 1) {
    const message: unknown = history[at];
    if (!isRecordValue(message) || message.role !== 'user' || message.offTopicGuided === true) continue;
    if (isRecordValue(message.image)) return textOf(message.image.caption);
    return textOf(message.content);
  }
  return '';
}

const permissionOn = (permissions: unknown, type: TaskActionType) =>
  isRecordValue(permissions) && permissions[type] === true;

class CheckFailure extends Error {}

export async function askAssistant(
  services: AssistantTurnServices,
  message: string,
  history: readonly ChatMessage[],
  locale: string,
  signal?: AbortSignal,
  photoEvidence?: string,
): Promise<AssistantReply> {
  // 1. The consent gate, then the message itself.
  services.requireAI();
  if (typeof message !== 'string' || message.trim() === '' || message.length > MAX_MESSAGE_LENGTH) {
    throw services.fail('invalid');
  }
  const lookup = services.lookup ?? fallbackLookup;
  const start = services.store.getSnapshot().data;
  const owner = start.owner;
  const account = start.accounts[owner];
  const permissions: AssistantPermissions = start.settings.assistantPermissions;
  const withPhoto = typeof photoEvidence === 'string';
  const given = Array.isArray(history) ? history : [];

  // 2. A refusal carrying a new request starts afresh with that request.
  const redirect = withPhoto ? undefined : declineRedirect(message);
  const turnHistory = redirect === undefined ? given : [];

  // 3. The history window and what this turn asks.
  const analysis = buildChatHistory(
    redirect ?? (withPhoto ? '' : message),
    turnHistory,
    lookup(locale, 'common.retry', 'Retry'),
  );
  const request = withPhoto ? message : analysis.content;

  // 4. Repeats and retries of requests that already have results.
  if (analysis.previousOutcome !== undefined) {
    const outcome = actionOutcomeText(analysis.previousOutcome, locale, lookup);
    if (outcome !== '') return noActions(outcome);
  }
  if (analysis.unverifiedRepeat || (analysis.previousOutcome !== undefined && !analysis.unboundRetry)) {
    return noActions(notUnderstoodText(locale, lookup));
  }

  // 5. The clock and the request day.
  const now = new Date(services.now());
  const requestedAt = analysis.requestedAt !== undefined ? parseDayOrDateTime(analysis.requestedAt) : null;
  const requestDay = toDayKey(requestedAt ?? now);

  // 6–9. The system prompt and the context head.
  const hint =
    !withPhoto && request.trim().length <= SHORT_ANSWER_LENGTH && analysis.recent.at(-1)?.role === 'assistant'
      ? SHORT_ANSWER_HINT
      : '';
  const systemPrompt = `${PERSONA_PROMPT}\n${replyContract(headUnits(textOf(locale), 64), JSON.stringify(permissions))}`;
  const timeLine =
    `Current local time: ${localTimeLabel(now)}.` +
    (requestedAt
      ? ` Interpret relative dates in the retried request from its original local time: ${localTimeLabel(requestedAt)}.`
      : '');
  const head = [
    hint.trim(),
    timeLine,
    longTermMemoryPromptBlock(account?.cloudPreferences, account?.aiConsent === true),
    'Existing tasks: ',
  ]
    .filter((line) => line !== '')
    .join('\n');

  // 10. The task digest, within what is left of the prompt's size.
  const budget = Math.max(1_500, Math.min(12_000, 23_500 - systemPrompt.length - head.length));
  const previous = redirect === undefined ? previousRequestText(given) : '';
  const digest = taskContextDigest(
    account?.tasks ?? [],
    request,
    headUnits(previous, PREVIOUS_REQUEST_LENGTH),
    requestedAt ?? now,
    locale,
    budget,
  );

  // 11–12. The messages.
  const messages: Array<{ role: string; content: string }> = [
    { role: 'system', content: systemPrompt },
    ...fitHistory(analysis.recent),
    ...(withPhoto ? [{ role: 'user', content: photoEvidence as string }] : []),
    { role: 'system', content: head + digest.digest },
    { role: 'user', content: request },
  ];

  // 13–14. The request, and the account it was made for.
  const epoch = services.epoch();
  const { parsed } = await services.deepseekRaw(
    {
      messages,
      temperature: CHAT_TEMPERATURE,
      maxTokens: maxTokensByModel.flash,
      responseFormat: 'json_object',
      zorviReply: true,
      zorviModel: 'flash',
    },
    signal,
  );
  const reply = isRecordValue(parsed) ? parsed : {};
  if (typeof reply.content !== 'string' || reply.content.trim() === '') throw services.fail('format');
  services.ensure(epoch, owner);
  if (signal?.aborted) throw services.fail('accountChanged');
  const content = reply.content;

  // 15. Tool actions and task action candidates.
  const listed = Array.isArray(reply.actions) ? (reply.actions as unknown[]) : [];
  const tools = Array.isArray(reply.toolActions) ? (reply.toolActions as unknown[]) : [];
  const toolActions: ToolAction[] = [];
  for (const element of [...tools, ...listed]) {
    if (toolActions.length === MAX_PROPOSALS) break;
    if (isRecordValue(element) && isToolType(element.type)) toolActions.push(toolActionOf(element));
  }
  const candidates = listed.filter((element) => !(isRecordValue(element) && isToolType(element.type)));
  const claims = claimsUnperformedAction(content);
  const hasTools = toolActions.length > 0;

  // 16. A bare "why" asks for an explanation, never for changes.
  if (!withPhoto && isWhyQuestion(message) && (candidates.length > 0 || hasTools)) {
    return noActions(claims ? notUnderstoodText(locale, lookup) : headUnits(content, MAX_REPLY_LENGTH));
  }

  // 17. Confirmations and refusals: only an offer the assistant made earlier goes through.
  const kind = withPhoto ? 'other' : classifyReply(request);
  const offerHistory =
    analysis.replayHistoryEnd !== undefined ? turnHistory.slice(0, analysis.replayHistoryEnd) : turnHistory;
  const taskOffer = kind === 'confirm' ? confirmedTaskOffer(request, offerHistory) : undefined;
  const reminderOffer =
    kind === 'confirm' && taskOffer === undefined ? confirmedReminderOffer(offerHistory) : undefined;
  const offered = taskOffer !== undefined || reminderOffer !== undefined;
  if (kind !== 'other' && !offered && (candidates.length > 0 || hasTools || claims)) {
    const last: unknown = offerHistory.at(-1);
    const outcome =
      kind === 'confirm' && isRecordValue(last) && last.role === 'assistant'
        ? actionOutcomeText(last, locale, lookup)
        : '';
    return noActions(outcome !== '' ? outcome : notUnderstoodText(locale, lookup));
  }

  // 18. What is proposed.
  let proposals: unknown[];
  if (taskOffer !== undefined) {
    const task: Record<string, unknown> = { title: taskOffer.subject };
    if (taskOffer.deadlineDay !== undefined) task.deadline = taskOffer.deadlineDay;
    proposals = [{ type: 'add', task }];
  } else if (reminderOffer !== undefined) {
    proposals = [
      {
        type: 'add',
        task: { title: reminderOffer.title, taskType: 'reminder', reminderAt: reminderOffer.at },
      },
    ];
  } else {
    proposals = candidates;
  }

  // 19. The checks, against the workspace as it is now.
  const current = services.store.getSnapshot().data;
  const currentTasks = new Map<string, Task>();
  for (const task of current.accounts[owner]?.tasks ?? []) currentTasks.set(task.id, task);
  const allowed = new Set<string>();
  for (const row of digest.rows) {
    const task = currentTasks.get(row.id);
    if (task && isPersonalTask(task)) allowed.add(row.id);
  }
  const stamp = now.toISOString();
  const accepted: AssistantTaskAction[] = [];
  let blocked = false;
  for (const proposal of proposals) {
    try {
      const action = checkProposal(proposal);
      if (action) accepted.push(action);
    } catch (error) {
      if (!(error instanceof CheckFailure)) throw error;
      if (proposals.length === 1) throw services.fail('format');
    }
  }

  function checkProposal(proposal: unknown): AssistantTaskAction | undefined {
    if (!isRecordValue(proposal) || !isTaskType(proposal.type)) return undefined;
    const type = proposal.type;
    const taskId = proposal.taskId;
    if (type !== 'add' && !(typeof taskId === 'string' && allowed.has(taskId))) return undefined;
    if (!permissionOn(permissions, type) || !permissionOn(current.settings.assistantPermissions, type)) {
      blocked = true;
      return undefined;
    }
    if (accepted.length === MAX_PROPOSALS) return undefined;
    const task = isRecordValue(proposal.task) ? proposal.task : {};
    if (type === 'add') {
      try {
        services.sanitizeAiTask(task, stamp);
      } catch {
        throw new CheckFailure();
      }
      return { type, task };
    }
    const existing = currentTasks.get(taskId as string)!;
    const action: AssistantTaskAction = { type, taskId: taskId as string, task };
    if (isRecurringTask(existing)) {
      // Edits and deletions of a series need the editor's choice of scope.
      if (type !== 'complete') return undefined;
      const given = proposal.occurrenceDay;
      const day = given === undefined || given === null ? requestDay : given;
      if (typeof day !== 'string' || day.length !== 10 || parseDayOrDateTime(day) === null) {
        throw new CheckFailure();
      }
      if (!occursOnDay(existing, day)) return undefined;
      return { ...action, occurrenceDay: day };
    }
    // A one-off task has no occurrences: a day the model added would keep its card from applying.
    if (type === 'edit') {
      const patch = services.sanitizeAiTaskEdit(task);
      if (Object.keys(patch).length === 0) return undefined;
      try {
        validateTask({ ...existing, ...patch });
      } catch {
        throw new CheckFailure();
      }
    }
    return action;
  }

  // 20. A retry that has nothing to replay proposes nothing.
  if (analysis.unboundRetry && (proposals.length > 0 || hasTools || claims || isFailureLine(content))) {
    return noActions(notUnderstoodText(locale, lookup));
  }

  // 21. The reply.
  const withTools = (result: AssistantReply): AssistantReply =>
    hasTools ? { ...result, toolActions } : result;
  const unproposed = proposals.length - accepted.length;
  if (unproposed > 0) {
    // Held back by a permission switch, the reply keeps the assistant's own words, unless they say the
    // change was made; the page adds where that switch is.
    const own = blocked && !claims && !isFailureLine(content) ? headUnits(content, MAX_REPLY_LENGTH) : '';
    const lines = [
      own,
      accepted.length > 0 ? confirmBelowText(locale, lookup) : '',
      unprocessedCountText(unproposed, locale, lookup),
      accepted.length === 0 && !hasTools && !blocked ? notUnderstoodText(locale, lookup) : '',
    ];
    const result: AssistantReply = withTools({
      content: lines.filter((line) => line !== '').join('\n'),
      actions: accepted,
    });
    result.unproposedCount = unproposed;
    if (blocked) result.blockedByPermission = true;
    return result;
  }
  if (accepted.length === 0 && !hasTools && claims) return noActions(notUnderstoodText(locale, lookup));
  if (offered && accepted.length > 0) {
    return withTools({ content: confirmBelowText(locale, lookup), actions: accepted });
  }
  return withTools({
    content: headUnits(
      guardReplyText(content, locale, accepted.length > 0 || hasTools, lookup),
      MAX_REPLY_LENGTH,
    ),
    actions: accepted,
  });
}
