// A goal's progress history as the goal views read it: the listable entries,
// newest first, and the change lines of one entry in the locale's words.

import type { GoalProgressEntry, GoalProgressSnapshot } from '../../model/goalProgress';
import type { Task } from '../../model/task';
import { isRecord } from '../../model/util';
import { fillPlaceholders, isolateInSentence, translate } from '../../shell/i18n';
import { dateTimeFormat, numberFormat } from '../../model/intl';

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function timeOf(text: unknown): number | null {
  if (typeof text !== 'string' || text === '') return null;
  const ms = new Date(text).getTime();
  return Number.isFinite(ms) ? ms : null;
}

/** The entries of the task's goal that can be shown, newest first. */
export function goalHistoryEntries(task: Task): GoalProgressEntry[] {
  const history = task.structure?.goal?.progressHistory;
  if (!Array.isArray(history)) return [];
  const entries = history.filter(
    (entry): entry is GoalProgressEntry =>
      isRecord(entry) &&
      typeof entry.id === 'string' &&
      timeOf(entry.recordedAt) !== null &&
      isRecord(entry.before) &&
      isRecord(entry.after),
  );
  return entries
    .map((entry, index) => ({ entry, index, time: timeOf(entry.recordedAt)! }))
    .sort((a, b) => b.time - a.time || b.index - a.index)
    .map(({ entry }) => entry);
}

/** The lines that say what an entry changed. */
export function describeGoalProgressChange(entry: GoalProgressEntry, locale: string): string[] {
  const format = numberFormat(locale, { maximumFractionDigits: 2 });
  const unrecorded = translate(locale, 'goalHistory.unrecorded', 'Not recorded');
  const num = (value: number) => format.format(value);

  const valueText = (snapshot: GoalProgressSnapshot) => {
    if (!isNumber(snapshot.value) && !isNumber(snapshot.targetValue)) return unrecorded;
    let text = isNumber(snapshot.value) ? num(snapshot.value) : unrecorded;
    if (isNumber(snapshot.targetValue)) text += ` / ${num(snapshot.targetValue)}`;
    if (typeof snapshot.unit === 'string' && snapshot.unit !== '') text += ` ${snapshot.unit}`;
    return text;
  };
  const percentText = (snapshot: GoalProgressSnapshot) =>
    isNumber(snapshot.percent) ? `${num(snapshot.percent)}%` : unrecorded;
  const stepsTemplate = translate(locale, 'smartCapture.completedItems', '{done} / {total} steps completed');
  const stepsText = (snapshot: GoalProgressSnapshot) =>
    isNumber(snapshot.completedItems) && isNumber(snapshot.totalItems)
      ? fillPlaceholders(stepsTemplate, {
          done: num(snapshot.completedItems),
          total: num(snapshot.totalItems),
          count: num(snapshot.completedItems),
        })
      : unrecorded;
  const fromTo = translate(locale, 'goalHistory.fromTo', 'From {before} to {after}');
  const line = (text: (snapshot: GoalProgressSnapshot) => string) =>
    fillPlaceholders(fromTo, {
      before: isolateInSentence(locale, text(entry.before)),
      after: isolateInSentence(locale, text(entry.after)),
    });

  const { before, after } = entry;
  const lines: string[] = [];
  if (
    before.value !== after.value ||
    before.targetValue !== after.targetValue ||
    before.unit !== after.unit
  ) {
    lines.push(line(valueText));
  }
  if (before.percent !== after.percent) lines.push(line(percentText));
  if (before.completedItems !== after.completedItems || before.totalItems !== after.totalItems) {
    lines.push(line(stepsText));
  }
  if (lines.length === 0) {
    const valued = [before.value, before.targetValue, after.value, after.targetValue].some(isNumber);
    lines.push(line(valued ? valueText : percentText));
  }
  return lines;
}

/** The locale's medium date and short time of an entry. */
export function entryTimeText(entry: GoalProgressEntry, locale: string): string {
  const date = new Date(entry.recordedAt);
  return dateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(date);
}
