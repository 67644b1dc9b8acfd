// i18n-zh: inline-texts
// What the desktop widget shows, built by the main window and published to
// the host, and the actions the widget sends back.

import { agendaItemKey, hasRecurrence, isOverdue, taskTimeLabel, todayAgenda } from '../../model/agenda';
import { splitOccurrenceId, strictDayKey, type DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import type { FocusTimer, Theme } from '../../model/workspace';
import { localeDirection } from '../i18n';
import { inlineText } from './texts';
import { dateTimeFormat } from '../../model/intl';

export interface WidgetLabels {
  open: string;
  add: string;
  hide: string;
  complete: string;
  empty: string;
  allDone: string;
  overdue: string;
  focus: string;
}

export interface WidgetItem {
  key: string;
  taskId: string;
  /** the occurrence day, for an occurrence of a repeating task only */
  date?: DayKey;
  title: string;
  time: string;
  overdue: boolean;
  canToggle: boolean;
}

export interface WidgetFocus {
  title: string;
  /** epoch ms, or null while paused */
  endsAt: number | null;
  remainingMs: number;
}

export interface WidgetSummary {
  locale: string;
  dir: 'ltr' | 'rtl';
  theme: Theme;
  date: string;
  items: WidgetItem[];
  more: number;
  done: number;
  focus: WidgetFocus | null;
  labels: WidgetLabels;
}

export interface WidgetAction {
  kind: 'new' | 'open' | 'hide' | 'toggle';
  taskId?: string | null;
  date?: DayKey | null;
}

export const WIDGET_ITEM_LIMIT = 7;

/**
 * The widget's texts in a locale. `complete` and `overdue` are the task
 * pages' copy texts (`complete` and `overdueChip`), which the app shell passes in:
 *   widgetLabelsFor(locale, { complete: copy.complete, overdue: copy.overdueChip })
 */
export function widgetLabelsFor(locale: string, copy: { complete: string; overdue: string }): WidgetLabels {
  return {
    open: inlineText(locale, { zh: '打開 Quillora', en: 'Open Quillora' }),
    add: inlineText(locale, { zh: '新增任務', en: 'New task' }),
    hide: inlineText(locale, { zh: '隱藏小組件', en: 'Hide widget' }),
    complete: copy.complete,
    empty: inlineText(locale, { zh: '今天沒有安排', en: 'Nothing planned' }),
    allDone: inlineText(locale, { zh: '今天都完成了', en: 'All done today' }),
    overdue: copy.overdue,
    focus: inlineText(locale, { zh: '專注倒數', en: 'Focus timer' }),
  };
}

function formatWidgetDate(today: DayKey, locale: string): string {
  const [year, month, day] = today.split('-').map(Number);
  const noon = new Date(year, month - 1, day, 12);
  const options: Intl.DateTimeFormatOptions = { month: 'long', day: 'numeric', weekday: 'short' };
  return dateTimeFormat(locale, options).format(noon);
}

const hasText = (value: unknown) => typeof value === 'string' && value !== '';

export interface WidgetSummaryInput {
  tasks: readonly Task[];
  today: DayKey;
  /** the stored today order of that day, or null */
  orderIds: readonly string[] | null;
  locale: string;
  theme: Theme;
  /** the document's timer when it belongs to the current owner, else null */
  timer: FocusTimer | null;
  labels: WidgetLabels;
}

/**
 * The summary the widget shows. The app shell builds it while the widget is
 * on and publishes its JSON text when it differs from the last one sent:
 *   invokeCommand('publish_desktop_widget', { state: buildWidgetSummary({...}) })
 */
export function buildWidgetSummary(input: WidgetSummaryInput): WidgetSummary {
  const { tasks, today, orderIds, locale, theme, timer, labels } = input;
  const agenda = todayAgenda(tasks, today, orderIds ?? undefined);
  const items = agenda.pending.slice(0, WIDGET_ITEM_LIMIT).map((item): WidgetItem => {
    const shown = item.projection ?? item.task;
    const entry: WidgetItem = {
      key: `${agendaItemKey(item)}:${item.date ?? ''}`,
      taskId: item.task.id,
      title: String(shown.title ?? ''),
      time: taskTimeLabel(shown, locale),
      overdue: item.date === undefined && isOverdue(item.task, today),
      canToggle: !hasText(item.task.assignmentId) && !(item.date === undefined && hasRecurrence(item.task)),
    };
    if (item.date !== undefined) entry.date = item.date;
    return entry;
  });
  let focus: WidgetFocus | null = null;
  if (timer) {
    const task = tasks.find((candidate) => candidate.id === timer.taskId);
    focus = {
      title: task ? String(task.title ?? '') : '',
      endsAt: typeof timer.endsAt === 'number' ? timer.endsAt : null,
      remainingMs: timer.remainingMs,
    };
  }
  return {
    locale,
    dir: localeDirection(locale),
    theme,
    date: formatWidgetDate(today, locale),
    items,
    more: Math.max(0, agenda.pending.length - items.length),
    done: agenda.done.length,
    focus,
    labels,
  };
}

/** What the main window does with one action from the widget. */
export type WidgetActionPlan =
  /** mark the task done or undone on `day` (today when the action named none) */
  | { kind: 'toggle'; task: Task; day: DayKey }
  /** bring the window back and, with a task, open its editor; `newTask` opens a new-task editor */
  | { kind: 'open'; taskId?: string; newTask: boolean }
  /**
   * Nothing to change: the task is gone, shared, or the action is malformed.
   * The widget keeps the row checked until the next summary, so the shell
   * publishes the current summary again even when its text is unchanged.
   */
  | { kind: 'ignore'; republish: boolean };

/**
 * Turns a widget action into what the app shell does, against the tasks of
 * the current owner at the time it arrives:
 *   const plan = resolveWidgetAction(event.payload, account.tasks, today)
 * An action naming a task that no longer exists (deleted, or another owner's)
 * changes nothing: a toggle is dropped and an open only brings the window back.
 */
export function resolveWidgetAction(
  action: unknown,
  tasks: readonly Task[],
  today: DayKey,
): WidgetActionPlan {
  if (typeof action !== 'object' || action === null) return { kind: 'ignore', republish: false };
  const { kind, taskId, date } = action as Record<string, unknown>;
  const find = (id: unknown): { task: Task; day?: DayKey } | undefined => {
    if (typeof id !== 'string' || id === '') return undefined;
    const exact = tasks.find((task) => task.id === id);
    if (exact) return { task: exact };
    // An occurrence id names its series and its day.
    const split = splitOccurrenceId(id);
    if (split.day === undefined || strictDayKey(split.day) === undefined) return undefined;
    const series = tasks.find((task) => task.id === split.id);
    return series ? { task: series, day: split.day } : undefined;
  };
  switch (kind) {
    case 'new':
      return { kind: 'open', newTask: true };
    case 'open': {
      const found = find(taskId);
      return found
        ? { kind: 'open', taskId: found.task.id, newTask: false }
        : { kind: 'open', newTask: false };
    }
    case 'toggle': {
      const found = find(taskId);
      const named = date === undefined || date === null ? undefined : strictDayKey(date);
      if (!found || hasText(found.task.assignmentId)) return { kind: 'ignore', republish: true };
      // A day that is no real calendar day would be stored among the completion days.
      if (date !== undefined && date !== null && named === undefined)
        return { kind: 'ignore', republish: true };
      return { kind: 'toggle', task: found.task, day: named ?? found.day ?? today };
    }
    default:
      return { kind: 'ignore', republish: false };
  }
}
