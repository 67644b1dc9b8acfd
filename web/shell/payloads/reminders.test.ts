import { beforeAll, describe, expect, it } from 'vitest';
import type { Task } from '../../model/task';
import type { FocusTimer } from '../../model/workspace';
import { buildTask, buildWorkspace, describeInTimeZones } from '../../testing';
import { loadLocale, translate } from '../../i18n';
import {
  buildDailyReminders,
  buildTaskReminders,
  dailyReminderOptions,
  finishReminderList,
  parseClockTime,
  reminderListFor,
  streakDays,
  type DailyReminderOptions,
  type Reminder,
} from './reminders';

// Wall-clock text without an offset is local time, as tasks store it.
const local = (text: string) => new Date(text).getTime();
const dayStartOf = (day: string) => local(`${day}T00:00`);

beforeAll(async () => {
  await Promise.all(['en', 'zh-TW', 'zh-CN', 'fr-FR', 'ja'].map((code) => loadLocale(code)));
});

/** Each reminder as "start|end HH:MM" on the day of the test, or its id kind and local time. */
function shape(reminders: readonly Reminder[]): string[] {
  return reminders.map((reminder) => {
    const kind = /:(start|end):\d+$/.exec(reminder.id)?.[1] ?? reminder.id;
    const at = new Date(reminder.at);
    const hh = String(at.getHours()).padStart(2, '0');
    const mm = String(at.getMinutes()).padStart(2, '0');
    return `${kind} ${at.getMonth() + 1}-${at.getDate()} ${hh}:${mm}`;
  });
}

describeInTimeZones('buildTaskReminders', () => {
  const today = '2025-03-14';
  const one = (fields: Partial<Task>) =>
    buildTaskReminders([buildTask({ title: 'T', ...fields })], dayStartOf(today), null, 'guest');

  it.each<[string, Partial<Task>, string[]]>([
    [
      'timed span, default lead 10 and a reminder at the end',
      { startTime: '2025-03-14T09:00', endTime: '2025-03-14T10:00' },
      ['start 3-14 08:50', 'end 3-14 10:00'],
    ],
    [
      'lead 0 reminds at the start itself',
      { startTime: '2025-03-14T09:00', endTime: '2025-03-14T10:00', notificationLeadMinutes: 0 },
      ['start 3-14 09:00', 'end 3-14 10:00'],
    ],
    [
      'no reminder at the end when switched off',
      { startTime: '2025-03-14T09:00', endTime: '2025-03-14T10:00', notificationNotifyAtEnd: false },
      ['start 3-14 08:50'],
    ],
    [
      'scheduled fields stand in for start and end',
      { scheduledStart: '2025-03-14T09:00', scheduledEnd: '2025-03-14T10:00' },
      ['start 3-14 08:50', 'end 3-14 10:00'],
    ],
    ['only a start: one reminder, lead 0', { startTime: '2025-03-14T09:00' }, ['start 3-14 09:00']],
    [
      'an end not after the start is no span',
      { startTime: '2025-03-14T09:00', endTime: '2025-03-14T09:00' },
      ['start 3-14 09:00'],
    ],
    ['only an end', { endTime: '2025-03-14T18:00' }, ['start 3-14 18:00']],
    [
      'a deadline other than the end anchors the start',
      { startTime: '2025-03-14T09:00', endTime: '2025-03-14T10:00', deadline: '2025-03-14T09:30' },
      ['start 3-14 09:20', 'end 3-14 10:00'],
    ],
    [
      'a deadline equal to the end does not',
      { startTime: '2025-03-14T09:00', endTime: '2025-03-14T10:00', deadline: '2025-03-14T10:00' },
      ['start 3-14 08:50', 'end 3-14 10:00'],
    ],
    [
      'a reminder time wins over everything',
      { reminderAt: '2025-03-14T07:15', startTime: '2025-03-14T09:00', endTime: '2025-03-14T10:00' },
      ['start 3-14 07:05', 'end 3-14 10:00'],
    ],
    [
      'an explicit lead of 30',
      { startTime: '2025-03-14T09:00', notificationLeadMinutes: 30 },
      ['start 3-14 08:30'],
    ],
    [
      'all-day with a reminder time',
      {
        calendarAllDay: true,
        reminderAt: '2025-03-14T08:00',
        startTime: '2025-03-14',
        endTime: '2025-03-15',
      },
      ['start 3-14 08:00'],
    ],
    [
      'all-day with a deadline at its start instant: nothing',
      { calendarAllDay: true, startTime: '2025-03-14T00:00', deadline: '2025-03-14T00:00' },
      [],
    ],
    [
      'all-day with a distinct deadline time',
      { calendarAllDay: true, startTime: '2025-03-14T00:00', deadline: '2025-03-14T17:00' },
      ['start 3-14 17:00'],
    ],
    [
      'all-day with date-only fields: nothing',
      { calendarAllDay: true, startTime: '2025-03-14', endTime: '2025-03-15', deadline: '2025-03-14' },
      [],
    ],
    [
      'date-only and unreadable values are ignored',
      { startTime: '2025-03-14', endTime: 'soon', deadline: '2025-13-40T10:00' },
      [],
    ],
    ['yesterday is kept (the host decides)', { startTime: '2025-03-13T10:00' }, ['start 3-13 10:00']],
    ['two days ago is dropped', { startTime: '2025-03-12T10:00' }, []],
    ['completed', { startTime: '2025-03-14T09:00', isCompleted: true }, []],
    ['archived', { startTime: '2025-03-14T09:00', archivedAt: '2025-03-01T00:00:00.000Z' }, []],
    [
      'parcel',
      { startTime: '2025-03-14T09:00', structure: { parcel: { codes: ['A1'] } } as Task['structure'] },
      [],
    ],
    ['a blank title is not delivered', { title: '   ', startTime: '2025-03-14T09:00' }, []],
  ])('%s', (_name, fields, expected) => {
    expect(shape(one(fields))).toEqual(expected);
  });

  it('reminds at the anchor when the task was changed inside its lead window', () => {
    const changed = new Date(local('2025-03-14T08:55')).toISOString();
    const reminders = one({ startTime: '2025-03-14T09:00', endTime: '2025-03-14T10:00', updatedAt: changed });
    expect(shape(reminders)).toEqual(['start 3-14 09:00', 'end 3-14 10:00']);
    const before = new Date(local('2025-03-14T08:40')).toISOString();
    expect(
      shape(one({ startTime: '2025-03-14T09:00', endTime: '2025-03-14T10:00', updatedAt: before }))[0],
    ).toBe('start 3-14 08:50');
  });

  it('writes ids from the task id, the kind and the time, and cuts texts by code points', () => {
    const title = '🙂'.repeat(300);
    const note = 'é'.repeat(200);
    const [start, end] = buildTaskReminders(
      [buildTask({ id: 'a1b2', title, note, startTime: '2025-03-14T09:00', endTime: '2025-03-14T10:00' })],
      dayStartOf(today),
      null,
      'guest',
    );
    expect(start.id).toBe(`a1b2:start:${local('2025-03-14T08:50')}`);
    expect(end.id).toBe(`a1b2:end:${local('2025-03-14T10:00')}`);
    expect(Array.from(start.title)).toHaveLength(240);
    expect(start.title.endsWith('🙂')).toBe(true);
    expect(start.body).toBe('é'.repeat(180));
  });

  it('drops reminders whose id the host would refuse', () => {
    const fields = { title: 'T', startTime: '2025-03-14T09:00' };
    const ids = ['a/b', 'a\\b', 'a\u0007b', 'a\u0085b', 'fine'];
    const reminders = buildTaskReminders(
      ids.map((id) => buildTask({ ...fields, id })),
      dayStartOf(today),
      null,
      'guest',
    );
    expect(reminders.map((r) => r.id.split(':')[0])).toEqual(['fine']);
  });

  it('gives each occurrence of a daily task from yesterday to 21 days ahead its own ids, skipping done days', () => {
    const task = buildTask({
      id: 'a1b2',
      title: 'Stretch',
      recurrenceFrequency: 'daily',
      startTime: '2025-03-01T09:00',
      endTime: '2025-03-01T09:30',
      completedDates: ['2025-03-16'],
    });
    const reminders = buildTaskReminders([task], dayStartOf(today), null, 'guest');
    const starts = reminders.filter((r) => r.id.includes(':start:'));
    expect(starts).toHaveLength(22);
    expect(starts[0].id).toBe(`a1b2::2025-03-13:start:${local('2025-03-13T08:50')}`);
    expect(starts.at(-1)!.id).toBe(`a1b2::2025-04-04:start:${local('2025-04-04T08:50')}`);
    expect(starts.some((r) => r.id.startsWith('a1b2::2025-03-16'))).toBe(false);
    expect(reminders.filter((r) => r.id.includes(':end:'))).toHaveLength(22);
    // Sorted by time throughout.
    expect(reminders.map((r) => r.at)).toEqual([...reminders.map((r) => r.at)].sort((a, b) => a - b));
  });

  it('adds the running focus timer of the owner, and nothing for a paused, foreign or orphaned one', () => {
    const task = buildTask({ id: 'focus-task', title: 'Write' });
    const endsAt = local('2025-03-14T11:25');
    const timer = (over: Partial<FocusTimer>): FocusTimer => ({
      owner: 'guest',
      taskId: 'focus-task',
      durationMs: 1_500_000,
      remainingMs: 1_500_000,
      endsAt,
      ...over,
    });
    const build = (t: FocusTimer) => buildTaskReminders([task], dayStartOf(today), t, 'guest');
    expect(build(timer({}))).toEqual([
      { id: `focus:focus-task:${endsAt}`, title: 'Write', body: 'Quillora', at: endsAt },
    ]);
    expect(build(timer({ endsAt: null }))).toEqual([]);
    expect(build(timer({ owner: 'someone-else' }))).toEqual([]);
    expect(build(timer({ taskId: 'gone' }))).toEqual([]);
    expect(build(timer({ endsAt: local('2025-03-12T11:00') }))).toEqual([]);
  });
});

describe('parseClockTime', () => {
  it.each<[unknown, { hour: number; minute: number }]>([
    ['08:30', { hour: 8, minute: 30 }],
    ['8:00', { hour: 8, minute: 0 }],
    [' 21:05 ', { hour: 21, minute: 5 }],
    ['23:59', { hour: 23, minute: 59 }],
    ['24:00', { hour: 7, minute: 15 }],
    ['12:60', { hour: 7, minute: 15 }],
    ['123:00', { hour: 7, minute: 15 }],
    ['8:0', { hour: 7, minute: 15 }],
    ['', { hour: 7, minute: 15 }],
    [null, { hour: 7, minute: 15 }],
    [830, { hour: 7, minute: 15 }],
  ])('%j', (text, expected) => {
    expect(parseClockTime(text, 7, 15)).toEqual(expected);
  });

  it('defaults the minute to 0', () => {
    expect(parseClockTime('x', 21)).toEqual({ hour: 21, minute: 0 });
  });
});

describeInTimeZones('streakDays counts consecutive logged days', () => {
  it.each<[string, unknown[], string, number]>([
    ['nothing logged', [], '2025-03-14', 0],
    ['today only', ['2025-03-14'], '2025-03-14', 1],
    ['three days up to today', ['2025-03-12', '2025-03-13', '2025-03-14'], '2025-03-14', 3],
    ['alive while today is not logged yet', ['2025-03-12', '2025-03-13'], '2025-03-14', 2],
    ['broken by a missed day', ['2025-03-10', '2025-03-11', '2025-03-13', '2025-03-14'], '2025-03-14', 2],
    ['ended two days ago', ['2025-03-11', '2025-03-12'], '2025-03-14', 0],
    [
      'several entries on one day count once',
      ['2025-03-14', '2025-03-14', '2025-03-13', '2025-03-13'],
      '2025-03-14',
      2,
    ],
    [
      'future and unreadable days count nothing',
      ['2025-03-15', 'yesterday', 42, null, '2025-03-14'],
      '2025-03-14',
      1,
    ],
    [
      'across a month end and a clock change',
      ['2025-02-28', '2025-03-01', '2025-03-08', '2025-03-09', '2025-03-10'],
      '2025-03-10',
      3,
    ],
    ['across a leap day', ['2024-02-28', '2024-02-29', '2024-03-01'], '2024-03-01', 3],
  ])('%s', (_name, days, today, expected) => {
    expect(streakDays(days, today)).toBe(expected);
  });
});

describeInTimeZones('buildDailyReminders', () => {
  const all: DailyReminderOptions = {
    morning: true,
    mood: true,
    morningBriefTime: '08:00',
    moodReminderTime: '21:00',
    zorviNudgesEnabled: true,
    streakReminderEnabled: true,
    streakFlame: 4,
  };
  const tasks = () => [
    buildTask({ title: 'Lunch', taskType: 'schedule', startTime: '2025-03-14T12:30' }),
    buildTask({ title: 'Untimed', startTime: '2025-03-14' }),
    buildTask({ title: 'Dentist', startTime: '2025-03-14T09:00' }),
    buildTask({ title: 'Done already', startTime: '2025-03-14T07:00', isCompleted: true }),
    buildTask({
      title: 'Memo',
      startTime: '2025-03-14T07:00',
      structure: { memo: { enabled: true } } as Task['structure'],
    }),
  ];
  const now = () => local('2025-03-14T10:00');

  it('lists per day brief, mood, streak and nudge, from 24 hours ago to the day after tomorrow', () => {
    const reminders = buildDailyReminders(tasks(), [], now(), 'en', all);
    expect(shape(reminders)).toEqual([
      // Nothing is open on the 13th; from the 15th on, today's open items are overdue and still count.
      'mood:2025-03-13 3-13 21:00',
      'streak:2025-03-13 3-13 20:30',
      'morning:2025-03-14 3-14 08:00',
      'mood:2025-03-14 3-14 21:00',
      'streak:2025-03-14 3-14 20:30',
      'zorvi-nudge:2025-03-14 3-14 15:00',
      'mood:2025-03-15 3-15 21:00',
      'streak:2025-03-15 3-15 20:30',
      'zorvi-nudge:2025-03-15 3-15 15:00',
      'mood:2025-03-16 3-16 21:00',
      'streak:2025-03-16 3-16 20:30',
      'zorvi-nudge:2025-03-16 3-16 15:00',
    ]);
  });

  it('builds the brief from the open items of the day, earliest clock time first', () => {
    const [brief] = buildDailyReminders(tasks(), [], now(), 'en', {
      ...all,
      mood: false,
      streakReminderEnabled: false,
      zorviNudgesEnabled: false,
    }).filter((r) => r.id === 'morning:2025-03-14');
    expect(brief.title).toBe('3 things today');
    expect(brief.body).toBe(
      `${new Intl.DateTimeFormat('en', { hour: 'numeric', minute: '2-digit' }).format(local('2025-03-14T09:00'))} · Dentist`,
    );
    const single = buildDailyReminders(
      [buildTask({ title: 'Only', startTime: '2025-03-14' })],
      [],
      now(),
      'en',
      all,
    ).find((r) => r.id === 'morning:2025-03-14');
    expect(single).toMatchObject({ title: '1 thing today', body: 'Only' });
  });

  it('skips mood and streak on logged days but keeps the others', () => {
    const ids = buildDailyReminders(tasks(), ['2025-03-14'], now(), 'en', all).map((r) => r.id);
    expect(ids).not.toContain('mood:2025-03-14');
    expect(ids).not.toContain('streak:2025-03-14');
    expect(ids).toContain('mood:2025-03-13');
    expect(ids).toContain('mood:2025-03-15');
    expect(ids).toContain('streak:2025-03-15');
  });

  it('follows the switches, the stored times and the streak count', () => {
    const ids = (options: Partial<DailyReminderOptions>) =>
      buildDailyReminders(tasks(), [], now(), 'en', { ...all, ...options }).map((r) => r.id.split(':')[0]);
    expect(
      new Set(ids({ morning: false, mood: false, streakReminderEnabled: false, zorviNudgesEnabled: false })),
    ).toEqual(new Set());
    expect(ids({ streakFlame: 0 })).not.toContain('streak');
    expect(ids({ zorviNudgesEnabled: false })).not.toContain('zorvi-nudge');
    const mood = buildDailyReminders(tasks(), [], now(), 'en', { ...all, moodReminderTime: '7:45' }).find(
      (r) => r.id === 'mood:2025-03-15',
    );
    expect(mood?.at).toBe(local('2025-03-15T07:45'));
    const fallback = buildDailyReminders(tasks(), [], now(), 'en', { ...all, moodReminderTime: 'late' }).find(
      (r) => r.id === 'mood:2025-03-15',
    );
    expect(fallback?.at).toBe(local('2025-03-15T21:00'));
  });

  it('counts only what is left on that day for the nudge', () => {
    const list = [
      buildTask({ title: 'Today', startTime: '2025-03-14T16:00' }),
      buildTask({ title: 'Next week', startTime: '2025-03-21T09:00' }),
      buildTask({ title: 'Done', startTime: '2025-03-14T09:00', isCompleted: true }),
    ];
    const nudges = buildDailyReminders(list, [], now(), 'en', {
      ...all,
      morning: false,
      mood: false,
      streakReminderEnabled: false,
    });
    // Next week's task never counts; today's open one is still left (overdue) on the following days.
    expect(nudges.map((r) => [r.id, r.body])).toEqual([
      ['zorvi-nudge:2025-03-14', '1 items left today.'],
      ['zorvi-nudge:2025-03-15', '1 items left today.'],
      ['zorvi-nudge:2025-03-16', '1 items left today.'],
    ]);
  });
});

describe('reminder texts follow the locale', () => {
  const options: DailyReminderOptions = {
    morning: false,
    mood: true,
    morningBriefTime: '08:00',
    moodReminderTime: '21:00',
    zorviNudgesEnabled: true,
    streakReminderEnabled: true,
    streakFlame: 5,
  };
  const texts = (locale: string) => {
    const list = buildDailyReminders(
      [buildTask({ title: 'X', startTime: '2025-03-14T18:00' })],
      [],
      local('2025-03-14T10:00'),
      locale,
      options,
    );
    const of = (prefix: string) => list.find((r) => r.id === `${prefix}:2025-03-14`)!;
    return { streak: of('streak'), nudge: of('zorvi-nudge'), mood: of('mood') };
  };

  it.each([
    [
      'en',
      'Keep your streak going',
      'Day 5 streak — check in before midnight.',
      'ZorVi check-in',
      '1 items left today.',
      'How was your day?',
    ],
    [
      'zh-TW',
      '別讓連續紀錄中斷',
      '已連續 5 天 — 午夜前記得打卡。',
      '圓圓來關心你',
      '今天還有 1 件事。',
      '今天過得如何？',
    ],
    [
      'zh-HK',
      '別讓連續紀錄中斷',
      '已連續 5 天 — 午夜前記得打卡。',
      '圓圓來關心你',
      '今天還有 1 件事。',
      '今天過得如何？',
    ],
    [
      'zh-CN',
      '别让连续纪录中断',
      '已连续 5 天 — 午夜前记得打卡。',
      '圆圆来关心你',
      '今天还有 1 件事。',
      '今天过得如何？',
    ],
    // No dictionary holds the streak and nudge texts yet: other locales read English, never Chinese.
    [
      'fr-FR',
      'Keep your streak going',
      'Day 5 streak — check in before midnight.',
      'ZorVi check-in',
      '1 items left today.',
      'fr:mood',
    ],
  ])('%s', (locale, streakTitle, streakBody, nudgeTitle, nudgeBody, moodTitle) => {
    const { streak, nudge, mood } = texts(locale);

    expect([streak.title, streak.body, nudge.title, nudge.body, mood.title]).toEqual([
      streakTitle,
      streakBody,
      nudgeTitle,
      nudgeBody,
      moodTitle === 'fr:mood' ? translate('fr-FR', 'mood.reminderTitle', '?') : moodTitle,
    ]);
  });
});

describe('dailyReminderOptions', () => {
  it('reads the switches, keeps only HH:MM times and counts the streak in consecutive days', () => {
    const account = {
      ...buildWorkspace().accounts.guest,
      desktopMorningBriefEnabled: true,
      desktopMoodReminderEnabled: 'yes',
      cloudPreferences: {
        reminderPrefs: { morningBriefTime: '8:00', moodReminderTime: '20:15', zorviNudgesEnabled: false },
      },
      moodEntries: ['2025-03-01', '2025-03-12', '2025-03-13', '2025-03-13'].map((day, i) => ({
        id: `m${i}`,
        day,
        mood: 'happy',
        note: '',
        createdAt: '2025-03-13T10:00:00.000Z',
      })),
    };
    expect(dailyReminderOptions(account, '2025-03-14')).toEqual({
      morning: true,
      mood: false,
      morningBriefTime: '08:00',
      moodReminderTime: '20:15',
      zorviNudgesEnabled: false,
      streakReminderEnabled: true,
      streakFlame: 2,
    });
    expect(
      dailyReminderOptions({ ...account, cloudPreferences: { reminderPrefs: 'broken' } }, '2025-03-14'),
    ).toMatchObject({
      morningBriefTime: '08:00',
      moodReminderTime: '21:00',
      zorviNudgesEnabled: true,
      streakReminderEnabled: true,
    });
  });
});

describeInTimeZones('reminderListFor', () => {
  const document = (notifications: boolean) => {
    const doc = buildWorkspace({
      locale: 'en',
      settings: { notifications },
      tasks: [
        { id: 'late', title: 'Late', startTime: '2025-03-14T19:00' },
        { id: 'early', title: 'Early', startTime: '2025-03-14T09:00', endTime: '2025-03-14T09:30' },
      ],
    });
    doc.accounts.guest.desktopMoodReminderEnabled = true;
    return doc;
  };

  it('is empty while notifications are off', () => {
    expect(reminderListFor(document(false), local('2025-03-14T08:00'))).toEqual([]);
  });

  it('merges task and daily reminders by time', () => {
    const list = reminderListFor(document(true), local('2025-03-14T08:00:30'));
    expect(list.map((r) => r.id.replace(/:\d+$/, ''))).toEqual([
      'mood:2025-03-13',
      'early:start',
      'early:end',
      'zorvi-nudge:2025-03-14',
      'late:start',
      'mood:2025-03-14',
      'zorvi-nudge:2025-03-15',
      'mood:2025-03-15',
      'zorvi-nudge:2025-03-16',
      'mood:2025-03-16',
    ]);
  });
});

describe('finishReminderList', () => {
  it('sorts stably by time, drops out-of-range times and keeps the first 2,000', () => {
    const many: Reminder[] = Array.from({ length: 2_100 }, (_, i) => ({
      id: `r${i}`,
      title: 't',
      body: '',
      at: 1_000 + (i % 7),
    }));
    many.push(
      { id: 'zero', title: 't', body: '', at: 0 },
      { id: 'far', title: 't', body: '', at: 4_102_444_800_001 },
    );
    const kept = finishReminderList(many);
    expect(kept).toHaveLength(2_000);
    expect(kept.some((r) => r.id === 'zero' || r.id === 'far')).toBe(false);
    expect(kept.slice(0, 3).map((r) => r.id)).toEqual(['r0', 'r7', 'r14']);
    expect(finishReminderList([{ id: 'edge', title: 't', body: '', at: 4_102_444_800_000 }])).toHaveLength(1);
  });
});
