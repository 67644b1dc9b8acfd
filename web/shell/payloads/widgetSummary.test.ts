import { beforeAll, describe, expect, it } from 'vitest';
import type { Task } from '../../model/task';
import type { FocusTimer } from '../../model/workspace';
import { buildTask, describeInTimeZones } from '../../testing';
import { loadLocale } from '../../i18n';
import { menuLabelsFor } from './hostLabels';
import { trayLabelsFor } from './trayLabels';
import {
  buildWidgetSummary,
  resolveWidgetAction,
  widgetLabelsFor,
  type WidgetSummaryInput,
} from './widgetSummary';

beforeAll(async () => {
  await loadLocale('en');
});

const TODAY = '2025-03-14';
const labels = widgetLabelsFor('en', { complete: 'Complete', overdue: 'Overdue' });
const summary = (over: Partial<WidgetSummaryInput>) =>
  buildWidgetSummary({
    tasks: [],
    today: TODAY,
    orderIds: null,
    locale: 'en',
    theme: 'light',
    timer: null,
    labels,
    ...over,
  });
const onToday = (title: string, fields: Partial<Task> = {}) =>
  buildTask({ id: title.toLowerCase(), title, startTime: `${TODAY}T09:00`, ...fields });

describeInTimeZones('buildWidgetSummary', () => {
  it('lists the first 7 open items and counts the rest and the done ones', () => {
    const tasks = [
      ...Array.from({ length: 9 }, (_, i) => onToday(`Open${i}`)),
      onToday('Finished', { isCompleted: true, completedDates: [TODAY] }),
    ];
    const result = summary({ tasks });
    expect(result.items).toHaveLength(7);
    expect(result.more).toBe(2);
    expect(result.done).toBe(1);
    const allDone = summary({
      tasks: ['A', 'B', 'C'].map((t) => onToday(t, { isCompleted: true, completedDates: [TODAY] })),
    });
    expect([allDone.items, allDone.more, allDone.done]).toEqual([[], 0, 3]);
  });

  it('describes each item: key, task id, day, title, time, overdue and whether it can be ticked', () => {
    const daily = buildTask({
      id: 'a1b2',
      title: 'Stretch',
      recurrenceFrequency: 'daily',
      startTime: '2025-03-01T07:30',
    });
    const late = buildTask({ id: 'late', title: 'Report', deadline: '2025-03-10' });
    const shared = onToday('Shared', { assignmentId: 'as-1', startTime: `${TODAY}T18:00` });
    const allDay = onToday('Holiday', { calendarAllDay: true, startTime: TODAY });
    const result = summary({ tasks: [daily, late, shared, allDay] });
    const time = (text: string) =>
      new Intl.DateTimeFormat('en', { hour: 'numeric', minute: '2-digit' }).format(new Date(text));
    expect(result.items).toEqual([
      { key: 'late:', taskId: 'late', title: 'Report', time: '', overdue: true, canToggle: true },
      {
        key: `a1b2::${TODAY}:${TODAY}`,
        taskId: 'a1b2',
        date: TODAY,
        title: 'Stretch',
        time: time(`${TODAY}T07:30`),
        overdue: false,
        canToggle: true,
      },
      {
        key: 'shared:',
        taskId: 'shared',
        title: 'Shared',
        time: time(`${TODAY}T18:00`),
        overdue: false,
        canToggle: false,
      },
      { key: 'holiday:', taskId: 'holiday', title: 'Holiday', time: '', overdue: false, canToggle: true },
    ]);
  });

  it('follows the stored today order', () => {
    const tasks = [onToday('First'), onToday('Second'), onToday('Third')];
    const result = summary({ tasks, orderIds: ['third', 'first'] });
    expect(result.items.map((i) => i.title)).toEqual(['Third', 'First', 'Second']);
  });

  it('carries the focus timer, with an empty title once its task is gone', () => {
    const timer: FocusTimer = {
      owner: 'guest',
      taskId: 'write',
      durationMs: 60_000,
      remainingMs: 42_000,
      endsAt: null,
    };
    expect(summary({ tasks: [onToday('Write')], timer }).focus).toEqual({
      title: 'Write',
      endsAt: null,
      remainingMs: 42_000,
    });
    expect(summary({ timer: { ...timer, endsAt: 5_000 } }).focus).toEqual({
      title: '',
      endsAt: 5_000,
      remainingMs: 42_000,
    });
    expect(summary({}).focus).toBeNull();
  });

  it('dates the day for the locale from its noon, whatever the zone', () => {
    expect(summary({}).date).toBe('Fri, March 14');
    expect(summary({ locale: 'zh-TW' }).date).toBe('3月14日週五');
  });
});

describe('widget texts and direction', () => {
  it.each([
    [
      'en',
      'ltr',
      'Open Quillora',
      'New task',
      'Hide widget',
      'Nothing planned',
      'All done today',
      'Focus timer',
    ],
    [
      'ar',
      'rtl',
      'Open Quillora',
      'New task',
      'Hide widget',
      'Nothing planned',
      'All done today',
      'Focus timer',
    ],
    [
      'he-IL',
      'rtl',
      'Open Quillora',
      'New task',
      'Hide widget',
      'Nothing planned',
      'All done today',
      'Focus timer',
    ],
    ['zh-TW', 'ltr', '打開 Quillora', '新增任務', '隱藏小組件', '今天沒有安排', '今天都完成了', '專注倒數'],
    ['zh-HK', 'ltr', '打開 Quillora', '新增任務', '隱藏小組件', '今天沒有安排', '今天都完成了', '專注倒數'],
    ['zh-CN', 'ltr', '打开 Quillora', '添加任务', '隐藏小组件', '今天没有安排', '今天都完成了', '专注倒数'],
  ])('%s', (locale, dir, open, add, hide, empty, allDone, focus) => {
    const texts = widgetLabelsFor(locale, { complete: 'C', overdue: 'O' });
    expect(texts).toEqual({ open, add, hide, complete: 'C', empty, allDone, overdue: 'O', focus });
    expect(summary({ locale, labels: texts }).dir).toBe(dir);
  });

  it.each([
    ['zh-CN', 'simplified'],
    ['zh-sg', 'simplified'],
    ['ZH-HANS-HK', 'simplified'],
    ['zh-HK', 'traditional'],
    ['zh-TW', 'traditional'],
    ['zh', 'traditional'],
    ['fr-FR', 'english'],
    ['en', 'english'],
  ])('menu labels for %s are %s', (locale, table) => {
    const labels = menuLabelsFor(locale);
    expect({ '设置…': 'simplified', '設定⋯': 'traditional', 'Settings…': 'english' }[labels.settings]).toBe(
      table,
    );
    expect(Object.keys(labels)).toHaveLength(22);
  });

  it('writes the tray texts in the locale', () => {
    expect(trayLabelsFor('en')).toEqual({
      open: 'Open Quillora',
      quit: 'Quit Quillora',
      tooltip: 'Quillora · Reminders active',
      widget: 'Desktop widget',
    });
    expect(trayLabelsFor('zh-TW')).toEqual({
      open: '開啟 Quillora',
      quit: '完全退出 Quillora',
      tooltip: 'Quillora · 提醒持續運作',
      widget: '桌面小組件',
    });
    expect(trayLabelsFor('zh-CN')).toEqual({
      open: '打开 Quillora',
      quit: '完全退出 Quillora',
      tooltip: 'Quillora · 提醒持续运作',
      widget: '桌面小组件',
    });
  });
});

describe('resolveWidgetAction', () => {
  const tasks = [
    buildTask({ id: 'one', title: 'One-off' }),
    buildTask({ id: 'series', title: 'Daily', recurrenceFrequency: 'daily', startTime: '2025-03-01T09:00' }),
    buildTask({ id: 'shared', title: 'Shared', assignmentId: 'as-1' }),
  ];
  const [one, series] = tasks;

  it.each<[string, unknown, unknown]>([
    [
      'toggle of a one-off task, today',
      { kind: 'toggle', taskId: 'one', date: null },
      { kind: 'toggle', task: one, day: TODAY },
    ],
    [
      'toggle of an occurrence on its day',
      { kind: 'toggle', taskId: 'series', date: '2025-03-12' },
      { kind: 'toggle', task: series, day: '2025-03-12' },
    ],
    [
      'toggle naming an occurrence id',
      { kind: 'toggle', taskId: 'series::2025-03-13' },
      { kind: 'toggle', task: series, day: '2025-03-13' },
    ],
    [
      'toggle of a deleted task',
      { kind: 'toggle', taskId: 'gone', date: TODAY },
      { kind: 'ignore', republish: true },
    ],
    ['toggle of "__proto__"', { kind: 'toggle', taskId: '__proto__' }, { kind: 'ignore', republish: true }],
    ['toggle of a shared task', { kind: 'toggle', taskId: 'shared' }, { kind: 'ignore', republish: true }],
    [
      'toggle on a day that does not exist',
      { kind: 'toggle', taskId: 'series', date: '2025-02-30' },
      { kind: 'ignore', republish: true },
    ],
    [
      'toggle of an occurrence id of a deleted series',
      { kind: 'toggle', taskId: 'gone::2025-03-13' },
      { kind: 'ignore', republish: true },
    ],
    [
      'open of a task',
      { kind: 'open', taskId: 'one', date: null },
      { kind: 'open', taskId: 'one', newTask: false },
    ],
    [
      'open of a deleted task only brings the window back',
      { kind: 'open', taskId: 'gone' },
      { kind: 'open', newTask: false },
    ],
    ['open without a task', { kind: 'open', taskId: null, date: null }, { kind: 'open', newTask: false }],
    ['new', { kind: 'new', taskId: null, date: null }, { kind: 'open', newTask: true }],
    ['hide (the host handles it)', { kind: 'hide' }, { kind: 'ignore', republish: false }],
    ['an unknown kind', { kind: 'Open' }, { kind: 'ignore', republish: false }],
    ['no object', 'toggle', { kind: 'ignore', republish: false }],
  ])('%s', (_name, action, plan) => {
    expect(resolveWidgetAction(action, tasks, TODAY)).toEqual(plan);
  });
});
