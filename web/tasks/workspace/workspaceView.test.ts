import { beforeAll, describe, expect, it } from 'vitest';
import { createTask, type Task } from '../../model/task';
import { loadLocale } from '../../i18n';
import { describeInTimeZones } from '../../testing/timeZones';
import { taskWorkspaceCopy, type TaskWorkspaceCopy } from '../copy';
import {
  buildView,
  entryKey,
  keptTasks,
  movedTodayOrder,
  openEntries,
  pageGroups,
  selectableTasks,
  type ViewOptions,
} from './workspaceView';

const TODAY = '2026-03-10';
let copy: TaskWorkspaceCopy;
beforeAll(async () => {
  await loadLocale('en-US');
  copy = taskWorkspaceCopy('en-US');
});

const task = (id: string, fields: Partial<Task> = {}): Task =>
  createTask({ id, title: id, ...fields }, Date.UTC(2026, 0, 1));

const labels = {
  overdue: 'Past dates',
  today: 'Today',
  next7Days: 'Next 7 days',
  later: 'Later',
  undated: 'No date',
};

function view(tasks: Task[], options: Partial<ViewOptions> & { todayOrder?: string[] | null } = {}) {
  const base: ViewOptions = {
    page: 'today',
    filter: 'today',
    query: '',
    category: '',
    parents: {},
    from: '',
    until: '',
    memosOn: false,
    today: TODAY,
    locale: 'en-US',
    displayCategory: (name) => name,
  };
  return buildView(tasks, {
    ...base,
    ...options,
    sort: 'deadline',
    minuteNow: new Date(2026, 2, 10, 9, 0).getTime(),
    todayOrder: options.todayOrder ?? null,
    copy,
    openLabels: labels,
  });
}

const groupIds = (result: ReturnType<typeof view>) =>
  result.groups.map((group) => [group.key, group.entries.map(entryKey)] as const);

describeInTimeZones('today list', () => {
  const fixture = () => [
    task('overdue', { scheduledStart: '2026-03-09', deadline: '2026-03-09' }),
    task('done', { scheduledStart: TODAY, isCompleted: true, completedDates: [TODAY] }),
    task('daily', {
      recurrenceFrequency: 'daily',
      recurrenceStartDate: '2026-03-01',
      startTime: '2026-03-01T08:00:00',
    }),
    task('plain', { scheduledStart: `${TODAY}T14:00:00` }),
    task('later', { scheduledStart: '2026-03-20' }),
    task('goal', { structure: { goal: { target: 'Run a marathon' } } }),
  ];

  it('puts yesterday’s one-off in overdue, today’s completion in done and a daily series once', () => {
    const result = view(fixture());
    expect(groupIds(result)).toEqual([
      ['overdue', ['overdue']],
      ['done', ['done']],
      ['today', ['daily::2026-03-10', 'plain']],
    ]);
  });

  it('hides goals until a search matches them, by title or by goal outcome', () => {
    const ids = (query: string) => view(fixture(), { query }).entries.map((entry) => entry.task.id);
    expect(ids('')).not.toContain('goal');
    expect(ids('marathon')).toEqual(['goal']);
    expect(ids('GOAL')).toEqual(['goal']);
  });

  it('with a stored order, overdue entries join today’s group in that order; stale keys are ignored', () => {
    const result = view(fixture(), { todayOrder: ['gone', 'plain', 'overdue', 'gone::2026-03-10'] });
    expect(groupIds(result)).toEqual([
      ['today', ['plain', 'overdue', 'daily::2026-03-10']],
      ['done', ['done']],
    ]);
  });

  it('lists upcoming and unscheduled tasks under their own filters', () => {
    const tasks = [...fixture(), task('someday')];
    const ids = (filter: string) => view(tasks, { filter }).entries.map(entryKey);
    expect(ids('upcoming')).toEqual(['daily::2026-03-11', 'later']);
    expect(ids('unscheduled')).toEqual(['someday']);
  });
});

describe('today order moves', () => {
  it('keeps stored slots: C, A stored and C, A, B, D, E shown, B up stores C, B, A, D, E', () => {
    expect(movedTodayOrder(['C', 'A'], ['C', 'A', 'B', 'D', 'E'], 2, -1)).toEqual(['C', 'B', 'A', 'D', 'E']);
  });

  it('keeps keys of entries not shown in their slots and refuses moves past either end', () => {
    expect(movedTodayOrder(['x', 'a', 'y', 'b'], ['a', 'b'], 0, 1)).toEqual(['x', 'b', 'y', 'a']);
    expect(movedTodayOrder(null, ['a', 'b'], 1, -1)).toEqual(['b', 'a']);
    expect(movedTodayOrder(null, ['a', 'b'], 0, -1)).toBeNull();
    expect(movedTodayOrder(null, ['a', 'b'], 1, 1)).toBeNull();
  });

  it('takes open entries only, across the overdue and today groups', () => {
    const tasks = [
      task('overdue', { scheduledStart: '2026-03-09', deadline: '2026-03-09' }),
      task('done', { scheduledStart: TODAY, isCompleted: true, completedDates: [TODAY] }),
      task('plain', { scheduledStart: TODAY }),
    ];
    expect(openEntries(view(tasks).groups, TODAY).map(entryKey)).toEqual(['overdue', 'plain']);
  });
});

describe('pages, paging and selection', () => {
  it('cuts after the visible count but keeps each group’s total', () => {
    const tasks = Array.from({ length: 61 }, (_, i) =>
      task(`t${String(i).padStart(2, '0')}`, { scheduledStart: TODAY }),
    );
    const groups = pageGroups(view(tasks).groups, 60);
    expect(groups.map((group) => [group.entries.length, group.total])).toEqual([[60, 61]]);
    expect(pageGroups(view(tasks).groups, 120)[0].entries).toHaveLength(61);
  });

  it('offers only one-off tasks without a share for bulk selection', () => {
    const tasks = [
      task('one'),
      task('shared', { assignmentId: 'a1' }),
      task('series', { recurrenceFrequency: 'daily', recurrenceStartDate: TODAY }),
    ];
    const entries = view(tasks, { filter: 'all' }).entries;
    expect(selectableTasks([...entries, ...entries]).map((one) => one.id)).toEqual(['one']);
  });

  it('goals page: ongoing against completed, nearest target date first', () => {
    const goals = [
      task('far', { structure: { goal: { target: 'x', targetDate: '2026-09-01' } } }),
      task('near', { structure: { goal: { target: 'y', targetDate: '2026-03-20' } } }),
      task('none', { structure: { goal: { target: 'z' } } }),
      task('won', { isCompleted: true, structure: { goal: { target: 'w' } } }),
      task('plain'),
    ] as Task[];
    const ids = (filter: string) => keptTasks(goals, { ...optionsFor('goals'), filter }).map((one) => one.id);
    expect(ids('ongoing')).toEqual(['near', 'far', 'none']);
    expect(ids('completed')).toEqual(['won']);
  });

  it('history keeps archived tasks and filters one-off tasks by range; the calendar drops archived', () => {
    const tasks = [
      task('march', { scheduledStart: '2026-03-02', isCompleted: true, completedDates: ['2026-03-02'] }),
      task('feb', { scheduledStart: '2026-02-02' }),
      task('archived', { scheduledStart: '2026-03-03', archivedAt: '2026-03-04T00:00:00.000Z' }),
    ];
    const ids = (options: Partial<ViewOptions>) =>
      keptTasks(tasks, { ...optionsFor('history'), ...options }).map((one) => one.id);
    expect(ids({}).sort()).toEqual(['archived', 'feb', 'march']);
    expect(ids({ from: '2026-03-01' }).sort()).toEqual(['archived', 'march']);
    expect(ids({ filter: 'completed' })).toEqual(['march']);
    expect(ids({ filter: 'archived' })).toEqual(['archived']);
    expect(
      keptTasks(tasks, optionsFor('calendar'))
        .map((one) => one.id)
        .sort(),
    ).toEqual(['feb', 'march']);
  });
});

function optionsFor(page: ViewOptions['page']): ViewOptions {
  return {
    page,
    filter: page === 'goals' ? 'ongoing' : 'all',
    query: '',
    category: '',
    parents: {},
    from: '',
    until: '',
    memosOn: false,
    today: TODAY,
    locale: 'en-US',
    displayCategory: (name) => name,
  };
}
