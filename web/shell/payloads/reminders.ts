// i18n-zh: inline-texts
// The reminder list handed to the host: one reminder at the start (less the
// lead time) and at the end of each timed task or occurrence, one at the end
// of a running focus timer, and the daily morning brief, mood check-in, streak
// and mascot nudge. Pure functions of their arguments; the time is passed in.

import { todayCounts } from '../../model/agenda';
import {
  localDayKeyOfTime,
  parseDayOrDateTime,
  shiftDayKey,
  strictDayKey,
  type DayKey,
} from '../../model/dayKey';
import {
  isDoneOnDay,
  isMemoTask,
  isParcelTask,
  isRecurringTask,
  occurrencesInRange,
} from '../../model/occurrences';
import type { Task } from '../../model/task';
import { isPlainObject } from '../../model/util';
import type { Account, FocusTimer, WorkspaceDocument } from '../../model/workspace';
import { fillPlaceholders } from '../i18n';
import { firstCodePoints, localText } from './texts';
import { dateTimeFormat } from '../../model/intl';

/** One reminder as `set_reminders` takes it; `at` in epoch milliseconds. */
export interface Reminder {
  id: string;
  title: string;
  body: string;
  at: number;
}

export const MAX_REMINDERS = 2_000;
const MAX_AT = 4_102_444_800_000;
const DAY_MS = 86_400_000;
const MINUTE_MS = 60_000;
const DEFAULT_LEAD_MINUTES = 10;

const has = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** A stored date-time read as an instant; days, empty and unreadable values count as nothing. */
function instantOf(value: unknown): number | null {
  if (!has(value) || value.length === 10) return null;
  const date = parseDayOrDateTime(value);
  return date ? date.getTime() : null;
}

// "/", "\" and the control characters U+0000–U+001F and U+007F–U+009F.
// eslint-disable-next-line no-control-regex -- the control characters are what it looks for
const UNSAFE_ID = /[/\\\u0000-\u001f\u007f-\u009f]/;

function isDeliverable(reminder: Reminder): boolean {
  return (
    Number.isFinite(reminder.at) &&
    reminder.at > 0 &&
    reminder.at <= MAX_AT &&
    reminder.title.trim() !== '' &&
    reminder.id !== '' &&
    !UNSAFE_ID.test(reminder.id)
  );
}

/** Sorted by time (ties keep their order), invalid ones dropped, at most 2,000. */
export function finishReminderList(reminders: readonly Reminder[]): Reminder[] {
  return reminders
    .filter(isDeliverable)
    .map((reminder, index) => ({ reminder, index }))
    .sort((a, b) => a.reminder.at - b.reminder.at || a.index - b.index)
    .slice(0, MAX_REMINDERS)
    .map(({ reminder }) => reminder);
}

function remindersOfOne(task: Task, earliest: number, out: Reminder[]): void {
  if (task.isCompleted === true || has(task.archivedAt) || isParcelTask(task)) return;
  const reminder = instantOf(task.reminderAt);
  const start = instantOf(task.startTime) ?? instantOf(task.scheduledStart);
  const endText = instantOf(task.endTime) !== null ? task.endTime : task.scheduledEnd;
  const end = instantOf(endText);
  const deadline = instantOf(task.deadline);
  const timedSpan = start !== null && end !== null && end > start;
  const allDay = task.calendarAllDay === true;

  let anchor: number | null;
  if (allDay) {
    const spanInstants = [task.startTime, task.scheduledStart, task.endTime, task.scheduledEnd].map(
      instantOf,
    );
    anchor = reminder ?? (deadline !== null && !spanInstants.includes(deadline) ? deadline : null);
  } else {
    const deadlineCounts = deadline !== null && (end === null || task.deadline !== endText);
    anchor = reminder ?? (deadlineCounts ? deadline : null) ?? start ?? end;
  }
  if (anchor === null) return;

  const endMoment = !allDay && timedSpan ? end : null;
  const lead =
    typeof task.notificationLeadMinutes === 'number' && Number.isFinite(task.notificationLeadMinutes)
      ? task.notificationLeadMinutes
      : endMoment !== null
        ? DEFAULT_LEAD_MINUTES
        : 0;
  let startAt = anchor - lead * MINUTE_MS;
  // A task edited inside its lead window reminds at the anchor itself.
  const changed = instantOf(task.updatedAt) ?? instantOf(task.createdAt);
  if (changed !== null && changed > startAt && changed < anchor) startAt = anchor;

  const title = firstCodePoints(String(task.title ?? ''), 240);
  const body = firstCodePoints(String(task.note ?? ''), 180);
  if (startAt >= earliest) out.push({ id: `${task.id}:start:${startAt}`, title, body, at: startAt });
  if (
    endMoment !== null &&
    task.notificationNotifyAtEnd !== false &&
    endMoment >= earliest &&
    endMoment !== startAt
  ) {
    out.push({ id: `${task.id}:end:${endMoment}`, title, body, at: endMoment });
  }
}

/**
 * The task and focus-timer reminders. `dayStart` is local midnight of today in
 * epoch ms; reminders earlier than the start of yesterday are left out.
 */
export function buildTaskReminders(
  tasks: readonly Task[],
  dayStart: number,
  timer: FocusTimer | null,
  owner: string,
): Reminder[] {
  const earliest = dayStart - DAY_MS;
  const today = localDayKeyOfTime(dayStart);
  const from = shiftDayKey(today, -1);
  const to = shiftDayKey(today, 21);
  const out: Reminder[] = [];
  for (const task of tasks) {
    if (!isRecurringTask(task)) {
      remindersOfOne(task, earliest, out);
      continue;
    }
    for (const entry of occurrencesInRange(task, from, to)) {
      const day = entry.occurrenceDay;
      if (day !== undefined && isDoneOnDay(task, day)) continue;
      remindersOfOne(entry.task, earliest, out);
    }
  }
  if (timer && timer.owner === owner && typeof timer.endsAt === 'number' && timer.endsAt >= earliest) {
    const task = tasks.find((candidate) => candidate.id === timer.taskId);
    if (task) {
      out.push({
        id: `focus:${timer.taskId}:${timer.endsAt}`,
        title: firstCodePoints(String(task.title ?? ''), 240),
        body: 'Quillora',
        at: timer.endsAt,
      });
    }
  }
  return finishReminderList(out);
}

/** "H:MM" or "HH:MM" (after trimming) with a real hour and minute, else the defaults. */
export function parseClockTime(
  text: unknown,
  defaultHour: number,
  defaultMinute = 0,
): { hour: number; minute: number } {
  const fallback = { hour: defaultHour, minute: defaultMinute };
  if (typeof text !== 'string') return fallback;
  const match = /^(\d{1,2}):(\d{2})$/.exec(text.trim());
  if (!match) return fallback;
  const hour = Number(match[1]);
  const minute = Number(match[2]);
  if (hour > 23 || minute > 59) return fallback;
  return { hour, minute };
}

export interface DailyReminderOptions {
  morning: boolean;
  mood: boolean;
  morningBriefTime: string;
  moodReminderTime: string;
  zorviNudgesEnabled: boolean;
  streakReminderEnabled: boolean;
  /** the current streak in consecutive days (see `streakDays`) */
  streakFlame: number;
}

function momentOn(day: DayKey, hour: number, minute: number): number {
  const [year, month, date] = day.split('-').map(Number);
  return new Date(year, month - 1, date, hour, minute).getTime();
}

function clockTimeOnDay(task: Task, day: DayKey): number | null {
  if (task.calendarAllDay === true) return null;
  const fields = [
    task.reminderAt,
    task.startTime,
    task.scheduledStart,
    task.deadline,
    task.endTime,
    task.scheduledEnd,
  ];
  const first = fields.find(has);
  const at = instantOf(first);
  return at !== null && localDayKeyOfTime(at) === day ? at : null;
}

const countsForDay = (task: Task) =>
  !has(task.archivedAt) && !isParcelTask(task) && !isMemoTask(task) && !task.structure?.goal;

function formatClock(at: number, locale: string): string {
  const options: Intl.DateTimeFormatOptions = { hour: 'numeric', minute: '2-digit' };
  return dateTimeFormat(locale, options).format(at);
}

function morningBrief(tasks: readonly Task[], day: DayKey, at: number, locale: string): Reminder | null {
  const items: Array<{ title: string; clock: number | null }> = [];
  for (const task of tasks) {
    if (!countsForDay(task)) continue;
    for (const entry of occurrencesInRange(task, day, day)) {
      if (isDoneOnDay(task, entry.occurrenceDay ?? day)) continue;
      items.push({ title: String(entry.task.title ?? ''), clock: clockTimeOnDay(entry.task, day) });
    }
  }
  if (items.length === 0) return null;
  const ordered = items
    .map((item, index) => ({ item, index }))
    .sort((a, b) => {
      const x = a.item.clock ?? Infinity;
      const y = b.item.clock ?? Infinity;
      return x === y ? a.index - b.index : x < y ? -1 : 1;
    })
    .map(({ item }) => item);
  const fallbackTitle = { zh: '今天的安排', en: 'Your plan for today' };
  const titleKey = ordered.length === 1 ? 'retention.briefTitleOne' : 'retention.briefTitleOther';
  const title = fillPlaceholders(localText(locale, titleKey, fallbackTitle), { count: ordered.length });
  const first = ordered[0];
  const body =
    first.clock !== null
      ? fillPlaceholders(
          localText(locale, 'retention.briefBodyTimed', { zh: '{time} · {title}', en: '{time} · {title}' }),
          {
            time: formatClock(first.clock, locale),
            title: first.title,
          },
        )
      : fillPlaceholders(localText(locale, 'retention.briefBodyUntimed', { zh: '{title}', en: '{title}' }), {
          title: first.title,
        });
  return { id: `morning:${day}`, title, body: firstCodePoints(body, 500), at };
}

/**
 * The daily reminders from yesterday to the day after tomorrow: per day the
 * morning brief, mood check-in, streak and nudge, each only when switched on
 * and not earlier than 24 hours before `now` (the current time rounded down
 * to the minute).
 */
export function buildDailyReminders(
  tasks: readonly Task[],
  loggedDays: readonly string[],
  now: number,
  locale: string,
  options: DailyReminderOptions,
): Reminder[] {
  const earliest = now - DAY_MS;
  const logged = new Set(loggedDays);
  const today = localDayKeyOfTime(now);
  const morningTime = parseClockTime(options.morningBriefTime, 8);
  const moodTime = parseClockTime(options.moodReminderTime, 21);
  const out: Reminder[] = [];
  for (let offset = -1; offset <= 2; offset += 1) {
    const day = shiftDayKey(today, offset);
    if (options.morning) {
      const at = momentOn(day, morningTime.hour, morningTime.minute);
      if (at >= earliest) {
        const brief = morningBrief(tasks, day, at, locale);
        if (brief) out.push(brief);
      }
    }
    if (options.mood) {
      const at = momentOn(day, moodTime.hour, moodTime.minute);
      if (at >= earliest && !logged.has(day)) {
        out.push({
          id: `mood:${day}`,
          title: localText(locale, 'mood.reminderTitle', { zh: '今天過得如何？', en: 'How was your day?' }),
          body: localText(locale, 'mood.reminderBody', {
            zh: '選一個表情，記下今天的心情。',
            en: 'Pick a face to log today’s mood.',
          }),
          at,
        });
      }
    }
    if (options.streakReminderEnabled && options.streakFlame > 0 && !logged.has(day)) {
      const at = momentOn(day, 20, 30);
      if (at >= earliest) {
        const count = { count: options.streakFlame };
        out.push({
          id: `streak:${day}`,
          title: localText(locale, 'retention.streakReminderTitle', {
            zh: '別讓連續紀錄中斷',
            en: 'Keep your streak going',
          }),
          body: fillPlaceholders(
            localText(locale, 'retention.streakReminderBody', {
              zh: '已連續 {count} 天 — 午夜前記得打卡。',
              en: 'Day {count} streak — check in before midnight.',
            }),
            count,
          ),
          at,
        });
      }
    }
    if (options.zorviNudgesEnabled) {
      const at = momentOn(day, 15, 0);
      // What is still open on that day, counted as every other surface counts "left today".
      const left = at >= earliest ? todayCounts(tasks, day).left : 0;
      if (left > 0) {
        out.push({
          id: `zorvi-nudge:${day}`,
          title: localText(locale, 'retention.nudgeTitle', { zh: '圓圓來關心你', en: 'ZorVi check-in' }),
          body: fillPlaceholders(
            localText(locale, 'retention.nudgeBody', {
              zh: '今天還有 {count} 件事。',
              en: '{count} items left today.',
            }),
            { count: left },
          ),
          at,
        });
      }
    }
  }
  return out;
}

/**
 * The current streak: consecutive logged days ending today, or ending
 * yesterday while today is not logged yet (the streak is still alive). Each
 * day counts once however many entries it has; unreadable days count nothing.
 */
export function streakDays(loggedDays: readonly unknown[], today: DayKey): number {
  const days = new Set<string>();
  for (const day of loggedDays) {
    const key = strictDayKey(day);
    if (key !== undefined) days.add(key);
  }
  let day = days.has(today) ? today : shiftDayKey(today, -1);
  let count = 0;
  while (days.has(day)) {
    count += 1;
    day = shiftDayKey(day, -1);
  }
  return count;
}

const CLOCK_TEXT = /^\d{2}:\d{2}$/;

/** The account's daily reminder switches and times as the reminder builder takes them. */
export function dailyReminderOptions(account: Account, today: DayKey): DailyReminderOptions {
  const stored = account.cloudPreferences?.reminderPrefs;
  const prefs: Record<string, unknown> = isPlainObject(stored) ? stored : {};
  const clock = (value: unknown, fallback: string) =>
    typeof value === 'string' && CLOCK_TEXT.test(value) ? value : fallback;
  return {
    morning: account.desktopMorningBriefEnabled === true,
    mood: account.desktopMoodReminderEnabled === true,
    morningBriefTime: clock(prefs.morningBriefTime, '08:00'),
    moodReminderTime: clock(prefs.moodReminderTime, '21:00'),
    zorviNudgesEnabled: prefs.zorviNudgesEnabled !== false,
    streakReminderEnabled: prefs.streakReminderEnabled !== false,
    streakFlame: streakDays(loggedDaysOf(account), today),
  };
}

function loggedDaysOf(account: Account): string[] {
  const entries = Array.isArray(account.moodEntries) ? account.moodEntries : [];
  return entries.flatMap((entry) =>
    isPlainObject(entry) && typeof entry.day === 'string' ? [entry.day] : [],
  );
}

/**
 * The whole list the main window hands to the host for the current owner:
 * empty while notifications are off (so the host drops what it holds),
 * otherwise the task reminders followed by the daily ones, by time, at most
 * 2,000. The app shell calls it whenever the document changes and once a
 * minute, and passes the result to its one reminder sender:
 *   sender(document.owner, reminderListFor(document, now))
 */
export function reminderListFor(document: WorkspaceDocument, now: number): Reminder[] {
  if (document.settings.notifications !== true) return [];
  if (!Object.hasOwn(document.accounts, document.owner)) return [];
  const account = document.accounts[document.owner];
  const tasks = Array.isArray(account.tasks) ? account.tasks : [];
  const today = localDayKeyOfTime(now);
  const dayStart = momentOn(today, 0, 0);
  const minute = Math.floor(now / MINUTE_MS) * MINUTE_MS;
  return finishReminderList([
    ...buildTaskReminders(tasks, dayStart, document.timer, document.owner),
    ...buildDailyReminders(
      tasks,
      loggedDaysOf(account),
      minute,
      document.settings.locale,
      dailyReminderOptions(account, today),
    ),
  ]);
}
