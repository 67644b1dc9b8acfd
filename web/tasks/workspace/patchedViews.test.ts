// What the today page derives patched per change against the same derived in
// full, over random edits made with the model's own mutations: on many small
// workspaces with long runs of edits, and on workspaces of 20,000 tasks.

import fc from 'fast-check';
import { beforeAll, describe, expect, it } from 'vitest';
import { todayCounts, todayCountsTally } from '../../model/agenda';
import { categoryModel, patchedCategoryModel } from '../../model/categories';
import { toDayKey } from '../../model/dayKey';
import { allItems, itemsBetween } from '../../model/taskListChange';
import type { Task } from '../../model/task';
import type { Account } from '../../model/workspace';
import { loadLocale } from '../../i18n';
import { applyRandomEdit, randomEdit, randomWorkspace } from '../../testing/randomWorkspace';
import { patchedPendingParcels, pendingParcelCodeCount } from '../../tools/parcels';
import { taskWorkspaceCopy, type TaskWorkspaceCopy } from '../copy';
import { isUnscheduled, type TaskListGroup } from '../lists';
import { listDayCounts, patchedAgenda, patchedThirdCount } from './todayFacts';
import {
  buildView,
  categoryChoices,
  entryKey,
  listTasksOf,
  openEntries,
  pageGroups,
  patchedTaskCategories,
  patchedTodayList,
  type TodayListState,
} from './workspaceView';

const NOW = Date.UTC(2025, 0, 6, 9, 0, 0);
const TODAY = toDayKey(new Date(NOW));
let copy: TaskWorkspaceCopy;
beforeAll(async () => {
  await loadLocale('en');
  copy = taskWorkspaceCopy('en');
});

type Options = Parameters<typeof buildView>[1];
const optionsFor = (fields: Partial<Options>): Options => ({
  page: 'today',
  filter: 'today',
  query: '',
  category: '',
  parents: {},
  from: '',
  until: '',
  memosOn: false,
  today: TODAY,
  locale: 'en',
  displayCategory: (name) => name,
  sort: 'deadline',
  minuteNow: NOW,
  todayOrder: null,
  copy,
  openLabels: { overdue: 'Past dates', today: 'Today', next7Days: 'Next 7 days', later: 'Later', undated: 'No date' },
  ...fields,
});

/** A group with its entries named by task, day and the day shown. */
const shape = ({ entries, ...group }: TaskListGroup) => ({
  ...group,
  entries: entries.map((entry) => `${entry.task.id}|${entry.date ?? ''}|${entry.displayDate ?? ''}`),
});

/** Every derivation the today page patches, with its last state, checked against its full form. */
function derivations(first: Account) {
  // A manual order naming some of the day's entries (and one that is gone), as a user leaves it.
  const fullToday = buildView(listTasksOf(first.tasks), optionsFor({}));
  const order = [...fullToday.entries.filter((_, i) => i % 7 === 3).map(entryKey).reverse(), 'gone'];
  const views = [optionsFor({}), optionsFor({ todayOrder: order }), optionsFor({ category: 'Work' })];
  let lists: Array<TodayListState | null> = views.map(() => null);
  let counts = todayCountsTally(null, first.tasks, TODAY);
  let listCounts = listDayCounts(null, first.tasks, TODAY);
  let categories = patchedTaskCategories(null, first.tasks);
  let model = patchedCategoryModel(null, first);
  let week = patchedThirdCount(null, first.tasks, TODAY, 7);
  let undated = patchedThirdCount(null, first.tasks, TODAY, 0);
  let agenda = patchedAgenda(null, first.tasks, TODAY);
  let parcels = patchedPendingParcels(null, first);

  return (account: Account, compare: boolean) => {
    const { tasks } = account;
    lists = lists.map((last, index) => patchedTodayList(last, tasks, views[index]));
    counts = todayCountsTally(counts, tasks, TODAY);
    listCounts = listDayCounts(listCounts, tasks, TODAY);
    categories = patchedTaskCategories(categories, tasks);
    model = patchedCategoryModel(model, account);
    week = patchedThirdCount(week, tasks, TODAY, 7);
    undated = patchedThirdCount(undated, tasks, TODAY, 0);
    agenda = patchedAgenda(agenda, tasks, TODAY);
    parcels = patchedPendingParcels(parcels, account);
    if (!compare) return;
    const listTasks = listTasksOf(tasks);
    views.forEach((options, index) => {
      const full = buildView(listTasks, options);
      const view = lists[index]!.view;
      expect(view.count).toBe(full.entries.length);
      expect(view.entries()).toEqual(full.entries);
      // The entries were compared whole; the groups by what stands where.
      expect(view.groups().map(shape)).toEqual(full.groups.map(shape));
      expect(view.groupsUpTo(60).map(shape)).toEqual(pageGroups(full.groups, 60).map(shape));
      expect(view.openCount).toBe(openEntries(full.groups, TODAY).length);
    });
    expect(counts.totals).toEqual(Object.values(todayCounts(tasks, TODAY)));
    expect(listCounts.totals).toEqual(Object.values(todayCounts(listTasks, TODAY)));
    expect(categoryChoices([], categories.names, 'en')).toEqual(
      categoryChoices([], listTasks.flatMap((task) => (task.category ? [task.category] : [])), 'en'),
    );
    expect(model.model).toEqual(categoryModel(account));
    expect(week.totals).toEqual(patchedThirdCount(null, tasks, TODAY, 7).totals);
    expect(undated.totals).toEqual([listTasks.filter(isUnscheduled).length]);
    const fullAgenda = allItems(patchedAgenda(null, tasks, TODAY));
    expect(allItems(agenda)).toEqual(fullAgenda);
    expect(itemsBetween(agenda, 0, 8)).toEqual(fullAgenda.slice(0, 8));
    expect(parcels.count).toBe(pendingParcelCodeCount(account));
  };
}

describe('the today page patched per change, against the same derived in full', () => {
  // A patched derivation that went wrong stays wrong: the large workspaces are compared in full
  // after every other edit.
  it.each([
    ['many small workspaces, long runs of edits', 80, 40, 25, 1],
    ['workspaces of 20,000 tasks', 20_000, 2, 6, 2],
  ])('%s', (_, size, runs, steps, every) => {
    fc.assert(
      fc.property(fc.nat(), fc.array(randomEdit, { minLength: steps, maxLength: steps }), (seed, edits) => {
        const document = randomWorkspace(size, TODAY, seed);
        let account = document.accounts[document.owner];
        const check = derivations(account);
        check(account, true);
        edits.forEach((edit, step) => {
          account = applyRandomEdit(account, edit, TODAY, NOW + step);
          check(account, (step + 1) % every === 0);
        });
      }),
      { numRuns: runs },
    );
  }, 600_000);
});

// The engine's own limits meet the page's derivations too.
describe('the today list when many tasks change at once', () => {
  it('is derived again in full past the patch limit, and still agrees', () => {
    const document = randomWorkspace(2_000, TODAY, 7);
    const account = document.accounts[document.owner];
    const options = optionsFor({});
    const before = patchedTodayList(null, account.tasks, options);
    const tasks: Task[] = account.tasks.map((task, i) => (i % 3 === 0 ? { ...task, priority: (task.priority ?? 0) + 1 } : task));
    const after = patchedTodayList(before, tasks, options)!;
    expect(after.view.entries()).toEqual(buildView(listTasksOf(tasks), options).entries);
  });
});
