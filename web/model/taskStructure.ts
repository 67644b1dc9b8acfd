// The tolerant reader of a task's structure. Records from the hosted backend,
// imported files and older documents pass through it: texts are cut to their
// limits, malformed parts are dropped one by one, missing ids are generated and
// keys this program does not know are kept as they came.

import { isIsoDateTime, isIsoInstant, parseDayOrDateTime, strictDayKey } from './dayKey';
import { sanitizeCheckIns } from './checkIns';
import { sanitizeCompletionTimes } from './completionTimes';
import { sanitizeProgressHistory } from './goalProgress';
import { applyGoalStepState, sanitizeGoalStepOccurrences, sanitizeGoalStepState } from './goalSteps';
import { isValidLinkId, readsAsTime, roundedAmount, trimmedText, uniqueItemId } from './structureCommon';
import type {
  ChecklistItem,
  FocusSession,
  ParcelCodes,
  PeriodTarget,
  TaskGoal,
  TaskPayment,
  TaskStructure,
} from './structureTypes';
import { isPlainObject, isRecord, setOwn } from './util';

export {
  isSafeAttachmentPath,
  isValidLinkId,
  roundedAmount,
  sanitizeTaskAttachments,
  trimmedText,
  uniqueItemId,
} from './structureCommon';
import { numberFormat } from './intl';

const MAX_ITEMS = 100;
const MAX_PASS_THROUGH_JSON = 20_000;
const structureKinds = ['checklist', 'project', 'goal', 'waiting'] as const;
const parcelOrigins = ['clipboard', 'shortcut', 'share', 'notification', 'manual'] as const;
const knownKeys = new Set([
  'goalStepLink',
  'goalStepOccurrences',
  'alarm',
  'kind',
  'items',
  'goal',
  'waitingFor',
  'waitingWhat',
  'waitingNudge',
  'importantReminders',
  'fixedDeadlineAt',
  'repeatReminder',
  'timeframe',
  'parcel',
  'memo',
  'checkIns',
  'dailyTimes',
  'focusHistory',
  'focus',
  'completionTimes',
  'payment',
  'periodTarget',
]);

const instantMs = (text: string) => Date.parse(text);

/** A focus session: a valid start, and an end after it or none; pause fields only with a timer change. */
export function sanitizeFocus(value: unknown): FocusSession | undefined {
  if (!isRecord(value) || !isIsoInstant(value.startedAt)) return undefined;
  const startedAt = value.startedAt as string;
  const session: FocusSession = { startedAt };
  if (value.endsAt === undefined || value.endsAt === null) return session;
  if (!isIsoInstant(value.endsAt)) return undefined;
  const start = instantMs(startedAt);
  const end = instantMs(value.endsAt as string);
  if (end <= start) return undefined;
  session.endsAt = value.endsAt as string;
  if (isIsoInstant(value.timerChangedAt) && instantMs(value.timerChangedAt as string) >= start) {
    session.timerChangedAt = value.timerChangedAt as string;
    if (isIsoInstant(value.pausedAt)) {
      const paused = instantMs(value.pausedAt as string);
      if (paused >= start && paused < end) session.pausedAt = value.pausedAt as string;
    }
    const pausedMs = value.pausedDurationMs;
    if (
      typeof pausedMs === 'number' &&
      Number.isSafeInteger(pausedMs) &&
      pausedMs > 0 &&
      pausedMs < end - start
    ) {
      session.pausedDurationMs = pausedMs;
    }
  }
  return session;
}

/** Finished sessions, one per start time (the earlier end kept), by start, the last 100. */
export function sanitizeFocusHistory(value: unknown): { startedAt: string; endedAt: string }[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const byStart = new Map<number, { startedAt: string; endedAt: string; end: number }>();
  for (const item of value) {
    if (!isRecord(item) || !isIsoInstant(item.startedAt) || !isIsoInstant(item.endedAt)) continue;
    const start = instantMs(item.startedAt as string);
    const end = instantMs(item.endedAt as string);
    if (end <= start) continue;
    const kept = byStart.get(start);
    if (!kept || end < kept.end) {
      byStart.set(start, { startedAt: item.startedAt as string, endedAt: item.endedAt as string, end });
    }
  }
  const sessions = [...byStart.entries()]
    .sort((a, b) => a[0] - b[0])
    .slice(-100)
    .map(([, { startedAt, endedAt }]) => ({ startedAt, endedAt }));
  return sessions.length > 0 ? sessions : undefined;
}

const HH_MM = /^(?:[01]\d|2[0-3]):[0-5]\d$/;

/** Two to six distinct "HH:mm" times, sorted. */
export function sanitizeDailyTimes(value: unknown): { times: string[] } | undefined {
  if (!isRecord(value) || !Array.isArray(value.times)) return undefined;
  const times = [
    ...new Set(value.times.filter((time): time is string => typeof time === 'string' && HH_MM.test(time))),
  ]
    .sort()
    .slice(0, 6);
  return times.length >= 2 ? { times } : undefined;
}

const LOCAL_MINUTE = /^\d{4}-\d{2}-\d{2}T(?:[01]\d|2[0-3]):[0-5]\d:00$/;

/** Parcel pick-up codes: 1 to 10 distinct codes, with the station and where they came from. */
export function sanitizeParcel(value: unknown): ParcelCodes | undefined {
  if (!isRecord(value) || !Array.isArray(value.codes)) return undefined;
  const codes: string[] = [];
  for (const raw of value.codes) {
    if (codes.length >= 10) break;
    const code = trimmedText(raw, 20);
    if (code !== undefined && !codes.includes(code)) codes.push(code);
  }
  if (codes.length === 0) return undefined;
  const parcel: ParcelCodes = { codes };
  const station = trimmedText(value.station, 60);
  if (station !== undefined) parcel.station = station;
  const source = trimmedText(value.source, 16);
  if (source !== undefined) parcel.source = source;
  if ((parcelOrigins as readonly unknown[]).includes(value.origin))
    parcel.origin = value.origin as ParcelCodes['origin'];
  if (typeof value.until === 'string' && LOCAL_MINUTE.test(value.until) && parseDayOrDateTime(value.until)) {
    parcel.until = value.until;
  }
  return parcel;
}

const AMOUNT = /^(\d{1,10})(?:\.(\d{1,2})0*)?$/;

/** A payment: a positive decimal amount of at most 1,000,000,000, an optional currency and direction. */
export function sanitizePayment(value: unknown): TaskPayment | undefined {
  if (!isRecord(value)) return undefined;
  const raw = value.amount;
  let text = '';
  if (typeof raw === 'number') text = Number.isFinite(raw) ? String(raw) : '';
  else if (typeof raw === 'string' && !raw.includes('-'))
    text = raw.replace(/[^0-9.,]/g, '').replace(/,/g, '');
  const match = AMOUNT.exec(text);
  if (!match) return undefined;
  const whole = Number(match[1]);
  const fraction = (match[2] ?? '').replace(/0+$/, '');
  if (
    whole > 1_000_000_000 ||
    (whole === 1_000_000_000 && fraction !== '') ||
    (whole === 0 && fraction === '')
  ) {
    return undefined;
  }
  const payment: TaskPayment = { amount: fraction ? `${whole}.${fraction}` : String(whole) };
  if (typeof value.currency === 'string') {
    const currency = value.currency.trim().toUpperCase();
    if (/^[A-Z]{3}$/.test(currency)) payment.currency = currency;
  }
  if (value.direction === 'income') payment.direction = 'income';
  return payment;
}

function sanitizeItems(value: unknown[]): ChecklistItem[] | undefined {
  const used = new Set<string>();
  const items: ChecklistItem[] = [];
  value.slice(0, MAX_ITEMS).forEach((element, index) => {
    const source = isRecord(element) ? element : undefined;
    const title = trimmedText(typeof element === 'string' ? element : source?.title, 500);
    if (title === undefined) return;
    const isCompleted = source?.isCompleted === true;
    const item: Partial<ChecklistItem> = {};
    item.id = uniqueItemId(source?.id, `item-${index + 1}`, used);
    item.title = title;
    const quantity = roundedAmount(source?.quantity);
    if (quantity !== undefined && quantity > 0) {
      item.quantity = quantity;
      const unit = trimmedText(source?.unit, 20);
      if (unit !== undefined) item.unit = unit;
    }
    item.isCompleted = isCompleted;
    item.source = source?.source === 'suggestion' ? 'suggestion' : 'input';
    if (!isCompleted) {
      const focus = sanitizeFocus(source?.focus);
      if (focus) item.focus = focus;
    }
    if (isCompleted && isValidLinkId(source?.completionTaskId, 240)) {
      item.completionTaskId = source.completionTaskId;
      if (Array.isArray(source.completionTaskIds)) {
        item.completionTaskIds = [
          ...new Set(source.completionTaskIds.filter((id): id is string => isValidLinkId(id, 240))),
        ];
      }
    }
    const state = sanitizeGoalStepState(source?.completionState);
    items.push((state ? applyGoalStepState(item, state) : item) as ChecklistItem);
  });
  return items.length > 0 ? items : undefined;
}

function formatTargetValue(value: number, unit: string | undefined): string {
  const text = numberFormat('en-US', { maximumFractionDigits: 2 }).format(value);
  return unit ? `${text} ${unit}` : text;
}

function sanitizeGoal(value: unknown): TaskGoal | undefined {
  if (!isRecord(value)) return undefined;
  const targetValue = roundedAmount(value.targetValue);
  const unit = targetValue !== undefined ? trimmedText(value.unit, 20) : undefined;
  const target =
    trimmedText(value.target, 500) ??
    (targetValue !== undefined ? formatTargetValue(targetValue, unit) : undefined);
  if (target === undefined) return undefined;
  const goal: TaskGoal = { target };
  if (targetValue !== undefined) {
    goal.targetValue = targetValue;
    if (unit !== undefined) goal.unit = unit;
    const startValue = roundedAmount(value.startValue);
    if (startValue !== undefined) goal.startValue = startValue;
    const currentValue = roundedAmount(value.currentValue);
    if (currentValue !== undefined) goal.currentValue = currentValue;
  }
  if (typeof value.progress === 'number' && Number.isFinite(value.progress)) {
    goal.progress = Math.min(100, Math.max(0, Math.round(value.progress)));
  }
  const targetDate = strictDayKey(value.targetDate);
  if (targetDate !== undefined) goal.targetDate = targetDate;
  const history = sanitizeProgressHistory(value.progressHistory);
  if (history) goal.progressHistory = history;
  const updatedBy = trimmedText(value.updatedBy, 100);
  if (updatedBy !== undefined) goal.updatedBy = updatedBy;
  if (value.recurrenceProgress === 'each') goal.recurrenceProgress = 'each';
  return goal;
}

function sanitizePeriodTarget(value: unknown): PeriodTarget | undefined {
  if (!isRecord(value) || value.period !== 'week') return undefined;
  const count = value.count;
  if (typeof count !== 'number' || !Number.isInteger(count) || count < 1 || count > 100) return undefined;
  const target: PeriodTarget = { period: 'week', count };
  if (Array.isArray(value.completions)) {
    const used = new Set<string>();
    const kept: { id: string; completedAt: string; time: number }[] = [];
    value.completions.forEach((element, index) => {
      if (!isRecord(element)) return;
      const completedAt = trimmedText(element.completedAt, 40);
      if (!readsAsTime(completedAt)) return;
      const wanted = trimmedText(element.id, 100);
      if (wanted !== undefined && used.has(wanted)) return;
      const id = uniqueItemId(wanted, `completion-${index + 1}`, used);
      kept.push({ id, completedAt, time: Date.parse(completedAt) });
    });
    target.completions = kept
      .sort((a, b) => a.time - b.time)
      .slice(-1_000)
      .map(({ id, completedAt }) => ({ id, completedAt }));
  }
  return target;
}

/** The JSON text of a value, or undefined when it has none. */
function jsonOf(value: unknown): string | undefined {
  try {
    const text = JSON.stringify(value) as string | undefined;
    return typeof text === 'string' ? text : undefined;
  } catch {
    return undefined;
  }
}

/** A clean structure built from untrusted input, or nothing when nothing survives. */
export function sanitizeTaskStructure(value: unknown): TaskStructure | undefined {
  if (!isPlainObject(value)) return undefined;
  const result: TaskStructure = {};
  const put = <K extends string>(key: K, part: unknown) => {
    if (part !== undefined) setOwn(result as Record<string, unknown>, key, part);
  };

  const link = value.goalStepLink;
  if (isRecord(link) && isValidLinkId(link.goalId, 240) && isValidLinkId(link.itemId, 100)) {
    put('goalStepLink', { goalId: link.goalId, itemId: link.itemId });
  }
  put('goalStepOccurrences', sanitizeGoalStepOccurrences(value.goalStepOccurrences));
  if (isRecord(value.alarm) && value.alarm.enabled === true) put('alarm', { enabled: true });
  if ((structureKinds as readonly unknown[]).includes(value.kind)) put('kind', value.kind);
  if (Array.isArray(value.items)) put('items', sanitizeItems(value.items));
  put('goal', sanitizeGoal(value.goal));

  const waitingFor = trimmedText(value.waitingFor, 500);
  const waitingWhat = trimmedText(value.waitingWhat, 500);
  put('waitingFor', waitingFor);
  put('waitingWhat', waitingWhat);
  const nudge = value.waitingNudge;
  if (
    (waitingFor !== undefined || waitingWhat !== undefined) &&
    isRecord(nudge) &&
    isIsoInstant(nudge.since) &&
    typeof nudge.days === 'number' &&
    Number.isInteger(nudge.days) &&
    nudge.days >= 0 &&
    nudge.days <= 30
  ) {
    put('waitingNudge', { days: nudge.days, since: nudge.since });
  }

  if (isRecord(value.importantReminders) && value.importantReminders.enabled === true) {
    put('importantReminders', { enabled: true });
  }
  if (isIsoDateTime(value.fixedDeadlineAt)) put('fixedDeadlineAt', value.fixedDeadlineAt);
  if (
    isRecord(value.repeatReminder) &&
    (value.repeatReminder.minutes === 10 || value.repeatReminder.minutes === 60)
  ) {
    put('repeatReminder', { minutes: value.repeatReminder.minutes });
  }

  put('timeframe', trimmedText(value.timeframe, 200));
  put('parcel', sanitizeParcel(value.parcel));
  if (isRecord(value.memo) && value.memo.enabled === true) put('memo', { enabled: true });

  put('checkIns', sanitizeCheckIns(value.checkIns));
  put('dailyTimes', sanitizeDailyTimes(value.dailyTimes));
  put('focusHistory', sanitizeFocusHistory(value.focusHistory));
  put('focus', sanitizeFocus(value.focus));
  put('completionTimes', sanitizeCompletionTimes(value.completionTimes));
  put('payment', sanitizePayment(value.payment));
  put('periodTarget', sanitizePeriodTarget(value.periodTarget));

  for (const key of Object.keys(value)) {
    if (knownKeys.has(key) || key === 'constructor' || key === 'prototype' || key.startsWith('__')) continue;
    const json = jsonOf(value[key]);
    if (json === undefined || json.length > MAX_PASS_THROUGH_JSON) continue;
    setOwn(result as Record<string, unknown>, key, value[key]);
  }
  return Object.keys(result).length > 0 ? result : undefined;
}

/**
 * The structure of a row from the hosted backend: its sanitised structure, else a checklist made
 * from an older shopping list.
 */
export function structureFromRow(structure: unknown, shoppingItems: unknown): TaskStructure | undefined {
  const clean = sanitizeTaskStructure(structure);
  if (clean || !Array.isArray(shoppingItems) || shoppingItems.length === 0) return clean;
  return sanitizeTaskStructure({ items: shoppingItems.filter((item) => typeof item === 'string') });
}
