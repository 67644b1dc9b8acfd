// What the main window hands the host, patched per change, against the same
// built afresh, over random edits made with the model's own mutations: the
// reminder list (with the morning brief and the nudges on) and the widget's
// summary (with and without a manual order of the day).

import fc from 'fast-check';
import { beforeAll, describe, expect, it } from 'vitest';
import { toDayKey } from '../../model/dayKey';
import type { Account, WorkspaceDocument } from '../../model/workspace';
import { applyRandomEdit, randomEdit, randomWorkspace } from '../../testing/randomWorkspace';
import { loadLocale } from '../../i18n';
import { patchedReminderList, reminderListFor, type PatchedReminders } from './reminders';
import {
  buildWidgetSummary,
  patchedWidgetSummary,
  widgetLabelsFor,
  type PatchedWidgetSummary,
  type WidgetSummaryInput,
} from './widgetSummary';

// 07:30 local: the morning brief of today is still ahead, yesterday's nudge behind.
const NOW = new Date(2025, 0, 6, 7, 30).getTime();
const TODAY = toDayKey(new Date(NOW));

beforeAll(async () => {
  await loadLocale('en');
});

/** The document with notifications, the morning brief and the mood reminder on. */
function withReminders(document: WorkspaceDocument, account: Account): WorkspaceDocument {
  return {
    ...document,
    settings: { ...document.settings, notifications: true },
    accounts: {
      ...document.accounts,
      [document.owner]: { ...account, desktopMorningBriefEnabled: true, desktopMoodReminderEnabled: true },
    },
  };
}

describe('the host payloads patched per change, against the same built afresh', () => {
  it.each([
    ['many small workspaces, long runs of edits', 80, 25, 25, 1],
    ['workspaces of 20,000 tasks', 20_000, 2, 6, 2],
  ])('%s', (_, size, runs, steps, every) => {
    const labels = widgetLabelsFor('en', { complete: 'Complete', overdue: 'Overdue' });
    fc.assert(
      fc.property(fc.nat(), fc.array(randomEdit, { minLength: steps, maxLength: steps }), (seed, edits) => {
        const document = randomWorkspace(size, TODAY, seed);
        let account = document.accounts[document.owner];
        // A manual order naming some of today's tasks, and one that is gone.
        const order = [...account.tasks.filter((_, i) => i % 5 === 2).map((task) => task.id), 'gone'];
        const inputs = (orderIds: readonly string[] | null): WidgetSummaryInput => ({
          tasks: account.tasks,
          today: TODAY,
          orderIds,
          locale: 'en',
          theme: 'light',
          timer: null,
          labels,
        });
        let reminders: PatchedReminders | null = null;
        let widgets: Array<PatchedWidgetSummary | null> = [null, null];
        const check = (compare: boolean) => {
          const current = withReminders(document, account);
          reminders = patchedReminderList(reminders, current, NOW);
          widgets = [null, order].map((orderIds, index) => patchedWidgetSummary(widgets[index], inputs(orderIds)));
          if (!compare) return;
          expect(reminders.list).toEqual(reminderListFor(current, NOW));
          [null, order].forEach((orderIds, index) =>
            expect(widgets[index]!.summary).toEqual(buildWidgetSummary(inputs(orderIds))),
          );
        };
        check(true);
        edits.forEach((edit, step) => {
          account = applyRandomEdit(account, edit, TODAY, NOW + step);
          check((step + 1) % every === 0);
        });
      }),
      { numRuns: runs },
    );
  }, 600_000);

  it('keeps the list it sent when a change leaves every reminder as it was', () => {
    const document = randomWorkspace(200, TODAY, 3);
    const account = document.accounts[document.owner];
    const first = patchedReminderList(null, withReminders(document, account), NOW);
    // A task without any time changes: its reminders (none) are the same.
    const at = account.tasks.findIndex((task) => !task.deadline && !task.startTime && !task.reminderAt);
    const tasks = account.tasks.map((task, i) => (i === at ? { ...task, title: 'Renamed' } : task));
    const next = patchedReminderList(first, withReminders(document, { ...account, tasks }), NOW);
    expect(next.list).toBe(first.list);
  });
});
