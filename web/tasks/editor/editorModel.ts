// The editor's rules over plain task records: which sections a task fills,
// the save-time checks with their first-failing message, the re-basing of the
// form when the edit scope of a series changes, and how a task read by the AI
// is merged into the form.

import { hasRecurrence } from '../../model/agenda';
import { parseDayOrDateTime, type DayKey } from '../../model/dayKey';
import type { EditScope } from '../../model/mutations';
import { normalizeRecurrenceRule } from '../../model/recurrenceRule';
import type { Task } from '../../model/task';
import type { TaskWorkspaceCopy } from '../copy';
import { recurrenceFields } from '../forms';

export const editorSections = [
  'time',
  'repeat',
  'category',
  'checklist',
  'goal',
  'location',
  'note',
  'effort',
  'more',
  'attachments',
] as const;
export type EditorSection = (typeof editorSections)[number];

export const sectionHeadingKey: Record<EditorSection, keyof TaskWorkspaceCopy> = {
  time: 'timeSection',
  repeat: 'recurrence',
  category: 'category',
  checklist: 'checklist',
  goal: 'goal',
  location: 'location',
  note: 'note',
  effort: 'effort',
  more: 'more',
  attachments: 'attachments',
};

const has = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** The sections a task already fills, in section order. */
export function filledSections(task: Task): EditorSection[] {
  const structure = task.structure ?? {};
  const filled: Record<EditorSection, boolean> = {
    time:
      task.taskType === 'reminder' ||
      [
        task.scheduledStart,
        task.startTime,
        task.scheduledEnd,
        task.endTime,
        task.reminderAt,
        task.deadline,
      ].some(has) ||
      typeof task.notificationLeadMinutes === 'number' ||
      task.calendarAllDay === true,
    repeat: hasRecurrence(task),
    category: has(task.category),
    checklist: Array.isArray(structure.items) && structure.items.length > 0,
    goal: structure.goal !== undefined && structure.goal !== null,
    location: has(task.location),
    note: has(task.note),
    effort: task.estimatedMinutes !== 25 || task.priority !== 50,
    more:
      (task.template !== undefined && task.template !== 'general') ||
      task.taskCategory === 'habit' ||
      ['waitingFor', 'waitingWhat', 'periodTarget', 'timeframe'].some((key) => structure[key] !== undefined),
    attachments: Array.isArray(task.attachments) && task.attachments.length > 0,
  };
  return editorSections.filter((section) => filled[section]);
}

type ValidationCopy = Pick<
  TaskWorkspaceCopy,
  'invalidTitle' | 'titleTooLong' | 'invalidNumber' | 'invalidTime' | 'invalidRepeat' | 'invalidGoal'
>;

const inRange = (value: unknown, min: number, max: number) =>
  typeof value === 'number' && Number.isFinite(value) && value >= min && value <= max;
const badNumber = (value: unknown) =>
  value !== undefined && (typeof value !== 'number' || !Number.isFinite(value));

function timesInvalid(task: Task): boolean {
  const startText = has(task.scheduledStart) ? task.scheduledStart : task.startTime;
  const endText = has(task.scheduledEnd) ? task.scheduledEnd : task.endTime;
  const start = parseDayOrDateTime(startText);
  const end = parseDayOrDateTime(endText);
  if (!start || !end || !has(startText) || !has(endText)) return false;
  if (endText.length === 10) return endText < startText.slice(0, 10);
  return end.getTime() <= start.getTime();
}

function repeatInvalid(task: Task, stored: Task | undefined): boolean {
  const rule = task.recurrenceRule;
  if (rule !== undefined && JSON.stringify(rule) !== JSON.stringify(stored?.recurrenceRule)) {
    if (!normalizeRecurrenceRule(rule)) return true;
  }
  if (!has(task.recurrenceFrequency)) return false;
  if (task.recurrenceFrequency === 'weekly' && !rule && !(task.recurringDays ?? []).length) return true;
  return (
    has(task.recurrenceEndDate) &&
    has(task.recurrenceStartDate) &&
    task.recurrenceEndDate < task.recurrenceStartDate
  );
}

function goalInvalid(task: Task, stored: Task | undefined): boolean {
  const goal = task.structure?.goal;
  if (!goal) return false;
  if (typeof goal.target !== 'string' || goal.target.trim() === '') return true;
  const before = stored?.structure?.goal;
  const changed = !before || before.targetValue !== goal.targetValue || before.startValue !== goal.startValue;
  return changed && (goal.targetValue ?? 0) === (goal.startValue ?? 0) && goal.targetValue !== undefined;
}

/**
 * The first failing rule's message, or '' when the task may be saved. `stored` is the task
 * as opened (absent for a new one); `repeatInputError` is the recurrence editor's own text.
 */
export function validateEditorTask(
  task: Task,
  stored: Task | undefined,
  copy: ValidationCopy,
  repeatInputError = '',
): string {
  const title = typeof task.title === 'string' ? task.title.trim() : '';
  if (title === '') return copy.invalidTitle;
  if (title.length > 500) return copy.titleTooLong;
  if (!inRange(task.estimatedMinutes, 0, 10_080) || !inRange(task.priority, 0, 100))
    return copy.invalidNumber;
  if (timesInvalid(task)) return copy.invalidTime;
  if (repeatInputError !== '') return repeatInputError;
  if (repeatInvalid(task, stored)) return copy.invalidRepeat;
  if (goalInvalid(task, stored)) return copy.invalidGoal;
  const goal = task.structure?.goal;
  if (goal && [goal.targetValue, goal.startValue, goal.currentValue, goal.progress].some(badNumber)) {
    return copy.invalidNumber;
  }
  const items = task.structure?.items ?? [];
  if (
    items.some(
      (item) =>
        typeof item.title !== 'string' ||
        item.title.trim() === '' ||
        (item.quantity !== undefined && !(typeof item.quantity === 'number' && item.quantity > 0)),
    )
  ) {
    return copy.invalidNumber;
  }
  return '';
}

const rebasedFields = [
  'scheduledStart',
  'scheduledEnd',
  'startTime',
  'endTime',
  'reminderAt',
  'deadline',
] as const;

/**
 * The form moved between the whole series and one of its occurrences: each time field keeps its
 * clock but takes the day of the base's value, and the repeat fields come from the base.
 */
export function rebaseForScope(
  form: Task,
  from: EditScope,
  to: EditScope,
  series: Task,
  occurrence: Task,
  openedDay: DayKey,
): Task {
  const wasAll = from === 'all';
  const isAll = to === 'all';
  if (wasAll === isAll) return form;
  const base = isAll ? series : occurrence;
  const next: Task = { ...form };
  for (const field of rebasedFields) {
    const value = form[field];
    if (!has(value)) continue;
    const baseValue = base[field];
    const fallback =
      isAll && has(series.recurrenceStartDate) ? series.recurrenceStartDate.slice(0, 10) : openedDay;
    const day = has(baseValue) ? baseValue.slice(0, 10) : fallback;
    next[field] = day + value.slice(10);
  }
  for (const field of recurrenceFields) {
    if (base[field] === undefined) delete next[field];
    else next[field] = structuredClone(base[field]) as never;
  }
  return next;
}

/** The AI task with the form's values kept for every field the AI only filled with a default. */
export function keepFormValuesForGuesses(aiTask: Task, form: Task, guessed: ReadonlySet<string>): Task {
  const next: Task = { ...aiTask };
  for (const field of guessed) {
    const value = form[field];
    if (value !== undefined && value !== '') next[field] = value;
  }
  return next;
}

/** When the base has a goal and the AI task has none, the AI task becomes a goal of that shape. */
export function keepGoalShape(base: Task, aiTask: Task): Task {
  const goal = base.structure?.goal;
  if (!goal || aiTask.structure?.goal) return aiTask;
  return {
    ...aiTask,
    structure: {
      ...aiTask.structure,
      kind: aiTask.structure?.kind ?? 'goal',
      goal: { ...structuredClone(goal), target: '' },
    },
  };
}

/** The form overlaid by one AI-read task; the form's identity and attachments stay. */
export function mergeAiResultIntoForm(form: Task, aiTask: Task, guessed: ReadonlySet<string>): Task {
  const kept = keepFormValuesForGuesses(aiTask, form, guessed);
  const shaped = keepGoalShape(form, kept);
  return {
    ...form,
    ...kept,
    id: form.id,
    createdAt: form.createdAt,
    updatedAt: form.updatedAt,
    attachments: form.attachments,
    structure: shaped.structure ?? form.structure,
  };
}
