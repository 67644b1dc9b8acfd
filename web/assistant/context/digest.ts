// The digest of the user's personal tasks that a chat turn appends to its
// context message: counts, the agenda of the days the request mentions, and
// the most relevant tasks as rows, as many as the size budget allows.

import { completedOnDay, isGoalTask, isOverdue } from '../../model/agenda';
import { parseDayOrDateTime, toDayKey, type DayKey } from '../../model/dayKey';
import {
  isDoneOnDay,
  isMemoTask,
  isParcelTask,
  isRecurringTask,
  occurrencesInRange,
  taskAnchorDay,
} from '../../model/occurrences';
import type { Task } from '../../model/task';
import { headUnits, normalisedText, promptJson } from '../text';
import { relativeTimeFormat } from '../../model/intl';

export const MAX_DIGEST_ROWS = 80;
export const MAX_MENTIONED_DAYS = 3;
const FAR = 2 ** 53 - 1;

const filled = (value: unknown): value is string => typeof value === 'string' && value !== '';
const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');
const numberOf = (value: unknown): number =>
  typeof value === 'number' && Number.isFinite(value) ? value : 0;

export function isPersonalTask(task: Task): boolean {
  return (
    !filled(task.archivedAt) && !filled(task.assignmentId) && !task.sharedTaskRole && !isParcelTask(task)
  );
}

// --- mentioned days -----------------------------------------------------------------------------

const WRITTEN_DATE = /(?<!\d)(\d{4})(?:([-/])(\d{1,2})\2(\d{1,2})|年(\d{1,2})月(\d{1,2}))(?!\d)/g;
const FIXED_DAY_WORDS: ReadonlyArray<readonly [string, number]> = [
  ['day before yesterday', -2],
  ['yesterday', -1],
  ['today', 0],
  ['tomorrow', 1],
  ['day after tomorrow', 2],
  ['前天', -2],
  ['昨天', -1],
  ['今天', 0],
  ['明天', 1],
  ['後天', 2],
  ['后天', 2],
  ['今日', 0],
  ['明日', 1],
  ['昨日', -1],
];
const EAST_ASIAN_WORD = /^[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]+$/u;

function localDayWords(locale: string): Array<readonly [string, number]> {
  let supported: string[] = [];
  try {
    supported = Intl.RelativeTimeFormat.supportedLocalesOf([locale]);
  } catch {
    // A tag the engine cannot read: English below.
  }
  const format = relativeTimeFormat(supported.length > 0 ? supported[0] : 'en', { numeric: 'auto' });
  return [-2, -1, 0, 1, 2].map((offset) => [normalisedText(format.format(offset, 'day')), offset] as const);
}

function realDay(year: number, month: number, day: number): DayKey | undefined {
  const key = `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
  return key.length === 10 && parseDayOrDateTime(key) !== null ? key : undefined;
}

function shiftDay(day: DayKey, offset: number): DayKey {
  const [year, month, date] = day.split('-').map(Number);
  return toDayKey(new Date(year, month - 1, date + offset));
}

const escapeRegExp = (value: string) => value.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Up to three days the request names: written dates first, then words such as "tomorrow" or 明天. */
export function mentionedDigestDays(request: string, reference: Date, locale: string): DayKey[] {
  const days: DayKey[] = [];
  const add = (day: DayKey | undefined) => {
    if (day !== undefined && !days.includes(day) && days.length < MAX_MENTIONED_DAYS) days.push(day);
  };
  for (const match of request.matchAll(WRITTEN_DATE)) {
    add(realDay(Number(match[1]), Number(match[3] ?? match[5]), Number(match[4] ?? match[6])));
  }
  const today = toDayKey(reference);
  const words = [...FIXED_DAY_WORDS, ...localDayWords(locale)]
    .filter(([word]) => word !== '')
    .sort((a, b) => b[0].length - a[0].length);
  let rest = request;
  for (const [word, offset] of words) {
    const pattern = EAST_ASIAN_WORD.test(word)
      ? new RegExp(escapeRegExp(word), 'gu')
      : new RegExp(`(?<![\\p{L}\\p{N}])${escapeRegExp(word)}(?![\\p{L}\\p{N}])`, 'gu');
    rest = rest.replace(pattern, (found) => {
      add(shiftDay(today, offset));
      return ' '.repeat(found.length);
    });
  }
  return days;
}

// --- relevance --------------------------------------------------------------------------------

const HAN = /\p{Script=Han}/u;
const wordsOf = (value: string) => value.match(/[\p{L}\p{N}]+/gu) ?? [];

function hanBigrams(value: string): Set<string> {
  const bigrams = new Set<string>();
  for (const run of value.match(/\p{Script=Han}{2,}/gu) ?? []) {
    const chars = [...run];
    for (let i = 0; i + 1 < chars.length; i += 1) bigrams.add(chars[i] + chars[i + 1]);
  }
  return bigrams;
}

/** Scores texts against one query (both normalised): 100 for a whole match, else shared pieces. */
export function relevanceScorer(query: string): (value: string) => number {
  const queryWords = new Set(wordsOf(query));
  const queryBigrams = hanBigrams(query);
  return (value) => {
    if (value === '') return 0;
    if (query.includes(value) && (value.length > 2 || queryWords.has(value) || HAN.test(value))) return 100;
    const shared = new Set<string>();
    for (const word of wordsOf(value)) if (word.length > 2 && queryWords.has(word)) shared.add(word);
    for (const bigram of hanBigrams(value)) if (queryBigrams.has(bigram)) shared.add(`\u0000${bigram}`);
    return Math.min(99, shared.size);
  };
}

export function relevanceScore(value: string, query: string): number {
  return relevanceScorer(query)(value);
}

// --- rows ---------------------------------------------------------------------------------------

interface AgendaEntry {
  day: DayKey;
  occurrenceDay?: DayKey;
  completed: boolean;
  overdue?: true;
  title?: string;
  start?: string;
  end?: string;
  deadline?: string;
  reminderAt?: string;
}

const startOf = (task: Task) => (filled(task.scheduledStart) ? task.scheduledStart : task.startTime);
const endOf = (task: Task) => (filled(task.scheduledEnd) ? task.scheduledEnd : task.endTime);
const present = (value: unknown) => (filled(value) ? value : undefined);

function times(task: Task) {
  return {
    start: present(startOf(task)),
    end: present(endOf(task)),
    deadline: present(task.deadline),
    reminderAt: present(task.reminderAt),
  };
}

function rowOf(task: Task, agenda: AgendaEntry[]): Record<string, unknown> {
  const category = typeof task.category === 'string' ? task.category : '';
  const row: Record<string, unknown> = {
    id: task.id,
    title: task.title,
    category: category.length > 150 ? `${headUnits(category, 149)}…` : category,
    priority: task.priority,
  };
  if (task.calendarAllDay === true) row.allDay = true;
  if (agenda.length > 0) row.agenda = agenda;
  if (isRecurringTask(task)) {
    row.recurring = true;
    row.seriesTemplate = {
      ...times(task),
      frequency: present(task.recurrenceFrequency),
      weekdays:
        Array.isArray(task.recurringDays) && task.recurringDays.length > 0 ? task.recurringDays : undefined,
      until: present(task.recurrenceEndDate),
    };
  } else {
    row.isCompleted = task.isCompleted === true;
    Object.assign(row, times(task));
  }
  return row;
}

export interface TaskDigest {
  rows: Task[];
  digest: string;
}

interface Ranked {
  task: Task;
  order: number;
  score: number;
  prior: number;
  hasAgenda: boolean;
  completed: boolean;
  distance: number;
  agenda: AgendaEntry[];
}

export function taskContextDigest(
  tasks: readonly Task[],
  requestText: string,
  previousRequestText: string,
  referenceTime: Date,
  locale: string,
  budget: number,
): TaskDigest {
  const personal = (Array.isArray(tasks) ? tasks : []).filter(
    (task) => typeof task === 'object' && task !== null && isPersonalTask(task),
  );
  const request = normalisedText(typeof requestText === 'string' ? requestText : '');
  const previous = normalisedText(typeof previousRequestText === 'string' ? previousRequestText : '');
  const today = toDayKey(referenceTime);
  const days = mentionedDigestDays(request, referenceTime, locale);
  const dayCounts = days.map((day) => ({ day, open: 0, completed: 0 }));
  const statuses = { openOneOff: 0, completedOneOff: 0, recurringSeries: 0 };

  const requestScore = relevanceScorer(request);
  const previousScore = relevanceScorer(previous);
  const ranked: Ranked[] = personal.map((task, order) => {
    if (isRecurringTask(task)) statuses.recurringSeries += 1;
    else if (task.isCompleted === true) statuses.completedOneOff += 1;
    else statuses.openOneOff += 1;

    const agenda: AgendaEntry[] = [];
    if (!isGoalTask(task) && !isMemoTask(task)) {
      days.forEach((day, index) => {
        const count = (completed: boolean) => {
          if (completed) dayCounts[index].completed += 1;
          else dayCounts[index].open += 1;
        };
        const occurrences = occurrencesInRange(task, day, day);
        if (day === today && occurrences.length === 0) {
          const overdue = isOverdue(task, day);
          if (overdue || completedOnDay(task, day)) {
            const completed = task.isCompleted === true;
            agenda.push(overdue ? { day, completed, overdue: true } : { day, completed });
            count(completed);
          }
        }
        for (const occurrence of occurrences) {
          const version = occurrence.task;
          if (!isPersonalTask(version) || isGoalTask(version) || isMemoTask(version)) continue;
          const completed = isDoneOnDay(task, occurrence.occurrenceDay ?? day);
          const entry: AgendaEntry = { day, occurrenceDay: occurrence.occurrenceDay, completed };
          if (version.title !== task.title) entry.title = version.title;
          agenda.push({ ...entry, ...times(version) });
          count(completed);
        }
      });
    }
    const title = normalisedText(textOf(task.title));
    const titleScore = requestScore(title);
    const categoryScore = requestScore(normalisedText(textOf(task.category)));
    const entryScores = agenda
      .filter((entry) => entry.title !== undefined)
      .map((entry) => 4 * requestScore(normalisedText(entry.title!)));
    const anchor = isRecurringTask(task) ? undefined : taskAnchorDay(task);
    const anchorTime = anchor ? parseDayOrDateTime(anchor)?.getTime() : undefined;
    return {
      task,
      order,
      score: Math.max(4 * titleScore, 2 * categoryScore, ...entryScores),
      prior: previousScore(title),
      hasAgenda: agenda.length > 0,
      completed: task.isCompleted === true,
      distance: anchorTime === undefined ? FAR : Math.abs(referenceTime.getTime() - anchorTime),
      agenda,
    };
  });

  ranked.sort(
    (a, b) =>
      b.score - a.score ||
      Number(b.hasAgenda) - Number(a.hasAgenda) ||
      b.prior - a.prior ||
      Number(a.completed) - Number(b.completed) ||
      a.distance - b.distance ||
      numberOf(b.task.priority) - numberOf(a.task.priority) ||
      a.order - b.order,
  );

  const shell = (listed: number, rows: string) =>
    `{"totalPersonalRecords":${personal.length},"statuses":${JSON.stringify(statuses)},"agenda":${JSON.stringify(
      dayCounts,
    )},"listedRecords":${listed},"rows":[${rows}]}`;
  let size = shell(personal.length, '').length;
  const taken: Ranked[] = [];
  const texts: string[] = [];
  for (const entry of ranked) {
    if (taken.length === MAX_DIGEST_ROWS) break;
    const json = promptJson(rowOf(entry.task, entry.agenda));
    const added = json.length + (taken.length > 0 ? 1 : 0);
    if (size + added > budget) continue;
    size += added;
    taken.push(entry);
    texts.push(json);
  }
  return { rows: taken.map((entry) => entry.task), digest: shell(taken.length, texts.join(',')) };
}
