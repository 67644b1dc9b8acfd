// What the task workspace lists for one page, filter, search and clock: the
// kept tasks, their entries, the groups they are shown in, paging, and the
// manual order of today's open entries. Plain functions; the page memoises.

import { agendaItemKey, completedOnDay, hasRecurrence, isGoalTask, isOverdue } from '../../model/agenda';
import { isInCategory, type CategoryParents } from '../../model/categories';
import { MAX_DAY_KEY, MIN_DAY_KEY, shiftDayKey, toDayKey, type DayKey } from '../../model/dayKey';
import {
  daysUntilGoalDue,
  isDoneOnDay,
  isMemoTask,
  isParcelTask,
  occurrencesInRange,
  taskAnchorDay,
} from '../../model/occurrences';
import { mergeTodayOrder } from '../../model/todayOrder';
import type { Task } from '../../model/task';
import { parseDayOrDateTime } from '../../model/dayKey';
import type { TaskWorkspaceCopy } from '../copy';
import {
  groupOpenItems,
  groupTaskList,
  isUnscheduled,
  nextOccurrenceFrom,
  type OpenSort,
  type TaskListEntry,
  type TaskListGroup,
  type TaskPage,
} from '../lists';
import { collator } from '../../model/intl';

export { PAGE_SIZE } from '../items/LoadMore';
const has = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** A task that is kept as a habit: it has check-ins. The task lists leave habits to their own panel. */
export function isHabitTask(task: Task): boolean {
  const checkIns = task.structure?.checkIns;
  if (!checkIns) return false;
  return (checkIns.entries?.length ?? 0) > 0 || (checkIns.archived?.count ?? 0) > 0;
}

/** The tasks the page works on: parcels never, habits only in their panel. */
export function listTasksOf(tasks: readonly Task[]): Task[] {
  return tasks.filter((task) => !isParcelTask(task) && !isHabitTask(task));
}

function lower(text: string, locale: string): string {
  try {
    return text.toLocaleLowerCase(locale);
  } catch {
    return text.toLowerCase();
  }
}

export function collatorFor(locale: string): Intl.Collator {
  return collator(locale);
}

/** The categories offered by the filter: the account's and those tasks use, sorted for the locale. */
export function categoryChoices(
  categories: readonly string[],
  tasks: readonly Task[],
  locale: string,
): string[] {
  const names = new Set<string>(categories.filter(has));
  for (const task of tasks) if (has(task.category)) names.add(task.category);
  const collator = collatorFor(locale);
  return [...names].sort((a, b) => collator.compare(a, b));
}

export interface ViewOptions {
  page: TaskPage;
  filter: string;
  query: string;
  category: string;
  parents: CategoryParents;
  from: DayKey | '';
  until: DayKey | '';
  memosOn: boolean;
  today: DayKey;
  locale: string;
  /** the display name of a stored category (built-in names translated) */
  displayCategory: (name: string) => string;
}

function matchesSearch(task: Task, query: string, options: ViewOptions): boolean {
  if (query === '') return true;
  const haystack = [
    task.title,
    task.note,
    task.category,
    options.displayCategory(task.category ?? ''),
    typeof task.location === 'string' ? task.location : '',
    task.structure?.goal?.target ?? '',
  ].join(' ');
  return lower(haystack, options.locale).includes(query);
}

function createdDay(task: Task): DayKey | undefined {
  const date = parseDayOrDateTime(task.createdAt);
  return date ? toDayKey(date) : undefined;
}

function inHistoryRange(task: Task, from: DayKey | '', until: DayKey | ''): boolean {
  if ((from === '' && until === '') || hasRecurrence(task)) return true;
  const first = from === '' ? MIN_DAY_KEY : from;
  const last = until === '' ? MAX_DAY_KEY : until;
  if (taskAnchorDay(task) !== undefined) return occurrencesInRange(task, first, last).length > 0;
  const day = createdDay(task);
  return day !== undefined && day >= first && day <= last;
}

const isDoneEver = (task: Task) =>
  hasRecurrence(task) ? (task.completedDates ?? []).length > 0 : task.isCompleted === true;

function keepOnPage(task: Task, searching: boolean, options: ViewOptions): boolean {
  const { page, filter, today, memosOn } = options;
  if (page === 'goals') {
    if (!isGoalTask(task)) return false;
    if (filter === 'completed') return task.isCompleted === true;
    return task.isCompleted !== true && !has(task.archivedAt);
  }
  if (page === 'today' && memosOn) return isMemoTask(task) && !has(task.archivedAt);
  if (page !== 'history') {
    if (!searching && (isGoalTask(task) || isMemoTask(task))) return false;
    if (has(task.archivedAt)) return false;
  }
  if (page === 'calendar') return true;
  if (page === 'history') {
    if (filter === 'completed' && !isDoneEver(task)) return false;
    if (filter === 'archived' && !has(task.archivedAt)) return false;
    return inHistoryRange(task, options.from, options.until);
  }
  if (searching || filter === 'all') return true;
  if (filter === 'unscheduled') return isUnscheduled(task);
  if (filter === 'upcoming') {
    if (hasRecurrence(task)) return nextOccurrenceFrom(task, shiftDayKey(today, 1)) !== undefined;
    const anchor = taskAnchorDay(task);
    return anchor !== undefined && anchor > today;
  }
  return (
    occurrencesInRange(task, today, today).length > 0 || isOverdue(task, today) || completedOnDay(task, today)
  );
}

/** The list tasks a view keeps (every view but "pending"), in the page's order. */
export function keptTasks(tasks: readonly Task[], options: ViewOptions): Task[] {
  const query = lower(options.query.trim(), options.locale);
  const searching = query !== '';
  const kept = tasks.filter(
    (task) =>
      matchesSearch(task, query, options) &&
      (options.category === '' || isInCategory(task.category, options.category, options.parents)) &&
      keepOnPage(task, searching, options),
  );
  const { today } = options;
  if (options.page === 'goals') {
    const due = (task: Task) => daysUntilGoalDue(task, today) ?? Number.POSITIVE_INFINITY;
    return kept.sort((a, b) => due(a) - due(b) || (b.priority ?? 0) - (a.priority ?? 0));
  }
  const anchor = (task: Task) => taskAnchorDay(task) ?? '9999';
  return kept.sort((a, b) => {
    const doneA = isDoneOnDay(a, today) ? 1 : 0;
    const doneB = isDoneOnDay(b, today) ? 1 : 0;
    if (doneA !== doneB) return doneA - doneB;
    const x = anchor(a);
    const y = anchor(b);
    if (x !== y) return x < y ? -1 : 1;
    return (b.priority ?? 0) - (a.priority ?? 0);
  });
}

/** The entries of the kept tasks (one per task, or one per occurrence where the view asks). */
export function viewEntries(kept: readonly Task[], options: ViewOptions): TaskListEntry[] {
  const { page, filter, today } = options;
  const searching = options.query.trim() !== '';
  const entries: TaskListEntry[] = [];
  for (const task of kept) {
    if (page === 'today' && filter === 'today' && !searching && !options.memosOn) {
      const todays = occurrencesInRange(task, today, today);
      if (todays.length > 0) {
        // One-off tasks carry no occurrence day, so their rows toggle the task itself.
        for (const occurrence of todays) {
          entries.push({
            task,
            date: occurrence.occurrenceDay,
            projection: occurrence.task,
            displayDate: today,
          });
        }
        continue;
      }
    }
    if (!hasRecurrence(task)) {
      entries.push({ task });
      continue;
    }
    if (page !== 'history') {
      const start = filter === 'upcoming' && page === 'today' ? shiftDayKey(today, 1) : today;
      const day = nextOccurrenceFrom(task, start);
      const occurrence = day === undefined ? undefined : occurrencesInRange(task, day, day)[0];
      if (day === undefined || !occurrence) {
        entries.push({ task });
        continue;
      }
      const anchor = taskAnchorDay(occurrence.task) ?? day;
      entries.push({
        task,
        date: occurrence.occurrenceDay ?? day,
        projection: occurrence.task,
        displayDate: anchor > start ? anchor : start,
      });
      continue;
    }
    if (filter === 'archived') {
      entries.push({ task });
      continue;
    }
    const ranged = options.from !== '' || options.until !== '';
    const first = options.from === '' ? shiftDayKey(today, -90) : options.from;
    const last = options.until === '' ? today : options.until;
    const occurrences = first <= last ? occurrencesInRange(task, first, last) : [];
    if (occurrences.length === 0) {
      if (!ranged) entries.push({ task });
      continue;
    }
    for (const occurrence of occurrences) {
      const date = occurrence.occurrenceDay ?? occurrence.visibleDays[0];
      if (date === undefined) continue;
      if (filter === 'completed' && !isDoneOnDay(task, date)) continue;
      entries.push({
        task,
        date,
        projection: occurrence.task,
        displayDate: occurrence.visibleDays[0] ?? date,
      });
    }
  }
  return entries;
}

/** The key a today-order list stores for an entry. */
export function entryKey(entry: TaskListEntry): string {
  return agendaItemKey({ task: entry.task, date: entry.date });
}

export function isEntryDone(entry: TaskListEntry, today: DayKey): boolean {
  return isDoneOnDay(entry.task, entry.date ?? today);
}

/** The today list as the stored manual order puts it: open entries in that order, then done ones. */
export function orderedTodayGroups(
  entries: readonly TaskListEntry[],
  order: readonly string[],
  today: DayKey,
  copy: Pick<TaskWorkspaceCopy, 'today' | 'completed'>,
): TaskListGroup[] {
  const position = new Map<string, number>();
  order.forEach((key, index) => {
    if (!position.has(key)) position.set(key, index);
  });
  const open: TaskListEntry[] = [];
  const done: TaskListEntry[] = [];
  for (const entry of entries) (isEntryDone(entry, today) ? done : open).push(entry);
  const rank = (entry: TaskListEntry) => position.get(entryKey(entry)) ?? Number.POSITIVE_INFINITY;
  // Entries missing from the stored order keep their relative order after the listed ones.
  const sorted = open
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => rank(a.entry) - rank(b.entry) || a.index - b.index)
    .map(({ entry }) => entry);
  const groups: TaskListGroup[] = [
    { key: 'today', label: copy.today, entries: sorted },
    { key: 'done', label: copy.completed, tone: 'done', entries: done },
  ];
  return groups.filter((group) => group.entries.length > 0);
}

export type GroupLabels = Record<'overdue' | 'today' | 'next7Days' | 'later' | 'undated', string>;

export interface ViewResult {
  entries: TaskListEntry[];
  groups: TaskListGroup[];
  /** "pending" only: entries before search and filter, and those due soon */
  totalCount?: number;
  soonCount?: number;
}

/** The entries and groups of one view. */
export function buildView(
  listTasks: readonly Task[],
  options: ViewOptions & {
    sort: OpenSort;
    minuteNow: number;
    todayOrder: readonly string[] | null;
    copy: TaskWorkspaceCopy;
    openLabels: GroupLabels;
  },
): ViewResult {
  const { page, filter, today, locale, copy } = options;
  const searching = options.query.trim() !== '';
  if (page === 'today' && filter === 'pending' && !options.memosOn) {
    const grouping = groupOpenItems(listTasks, options.minuteNow, {
      query: options.query,
      sort: options.sort,
      locale,
      categoryMatches:
        options.category === '' ? undefined : (name) => isInCategory(name, options.category, options.parents),
    });
    const groups = grouping.groups.map((group) => ({
      key: group.key,
      label: options.openLabels[group.key],
      ...(group.key === 'overdue' ? { tone: 'overdue' as const } : {}),
      entries: group.entries,
    }));
    return {
      entries: groups.flatMap((group) => group.entries),
      groups,
      totalCount: grouping.totalCount,
      soonCount: grouping.soonCount,
    };
  }
  const kept = keptTasks(listTasks, options);
  // The calendar lays out occurrences of its own range; it needs the kept tasks, one entry each.
  if (page === 'calendar') return { entries: kept.map((task) => ({ task })), groups: [] };
  const entries = viewEntries(kept, options);
  if (page === 'goals') return { entries, groups: [] };
  if (page === 'today' && filter === 'today' && !searching && !options.memosOn && options.todayOrder) {
    return { entries, groups: orderedTodayGroups(entries, options.todayOrder, today, copy) };
  }
  const listFilter = options.memosOn ? 'all' : filter;
  return { entries, groups: groupTaskList(entries, page, listFilter, searching, today, locale, copy) };
}

/** The groups cut after `count` entries in all; each group keeps its full count for its heading. */
export function pageGroups(
  groups: readonly TaskListGroup[],
  count: number,
): Array<TaskListGroup & { total: number }> {
  const result: Array<TaskListGroup & { total: number }> = [];
  let left = count;
  for (const group of groups) {
    if (left <= 0) break;
    result.push({ ...group, total: group.entries.length, entries: group.entries.slice(0, left) });
    left -= group.entries.length;
  }
  return result;
}

/** The open entries of the today list in the order shown. */
export function openEntries(groups: readonly TaskListGroup[], today: DayKey): TaskListEntry[] {
  return groups
    .filter((group) => group.tone !== 'done')
    .flatMap((group) => group.entries)
    .filter((entry) => !isEntryDone(entry, today));
}

/**
 * The order to store after moving the open entry at `index` by `delta` (-1 up, +1 down):
 * stored keys that are open entries take the moved list's keys slot by slot, other stored keys
 * keep their slots, and moved keys not yet placed follow.
 */
export function movedTodayOrder(
  stored: readonly string[] | null,
  openKeys: readonly string[],
  index: number,
  delta: -1 | 1,
): string[] | null {
  const target = index + delta;
  if (index < 0 || index >= openKeys.length || target < 0 || target >= openKeys.length) return null;
  const moved = [...openKeys];
  [moved[index], moved[target]] = [moved[target], moved[index]];
  return mergeTodayOrder(stored ?? [], moved);
}

/** Selectable in bulk: distinct one-off tasks that are not shared. */
export function selectableTasks(entries: readonly TaskListEntry[]): Task[] {
  const seen = new Set<string>();
  const result: Task[] = [];
  for (const { task } of entries) {
    if (seen.has(task.id) || hasRecurrence(task) || has(task.assignmentId)) continue;
    seen.add(task.id);
    result.push(task);
  }
  return result;
}
