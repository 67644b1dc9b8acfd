// Grouping a large task list for today's pages: 10,000 tasks of which 500
// repeat, once for "All to-dos" and once for the today list's groups.
import { localDayKeyOfTime } from '../../model/dayKey';
import { measure } from '../../model/bench/timing';
import { normalizeRecurrenceRule } from '../../model/recurrenceRule';
import { createTask, type Task } from '../../model/task';
import { allOpenEntries, groupOpenItems, groupTaskList } from '../lists/taskList';

const pad = (n: number) => String(n).padStart(2, '0');

function tasks(total: number, repeating: number, now: number): Task[] {
  const base = new Date(now);
  const list: Task[] = [];
  for (let i = 0; i < total; i += 1) {
    const day = new Date(base.getFullYear(), base.getMonth(), base.getDate() + (i % 60) - 20);
    const dayKey = `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`;
    const fields: Partial<Task> = {
      id: `t${i}`,
      title: `Task ${i}`,
      category: i % 3 === 0 ? '工作' : '生活',
      isCompleted: i % 7 === 0,
    };
    if (i < repeating) {
      if (i % 2 === 0) {
        fields.recurrenceFrequency = (['daily', 'weekly', 'monthly', 'yearly'] as const)[i % 4];
        fields.recurringDays = [1, 3, 5];
        fields.monthlyDay = (i % 28) + 1;
        fields.yearlyMonth = (i % 12) + 1;
        fields.yearlyDay = (i % 28) + 1;
        fields.startTime = `${dayKey}T09:30:00`;
        fields.completedDates = i % 5 === 0 ? [localDayKeyOfTime(now)] : [];
      } else {
        fields.startTime = `${dayKey}T08:00:00`;
        fields.recurrenceRule = normalizeRecurrenceRule({
          version: 1,
          dtstart: `${dayKey}T08:00:00`,
          rules: [
            {
              frequency: i % 4 === 1 ? 'daily' : 'weekly',
              interval: 1 + (i % 3),
              byWeekday: i % 4 === 1 ? undefined : [{ day: 2 }],
            },
          ],
        });
      }
      fields.isCompleted = false;
    } else if (i % 5 === 0) {
      fields.taskCategory = 'list';
      fields.deadline = `${dayKey}T18:00:00`;
    } else if (i % 5 !== 1) {
      fields.startTime = `${dayKey}T${pad(8 + (i % 10))}:00:00`;
      fields.endTime = `${dayKey}T${pad(9 + (i % 10))}:00:00`;
    }
    list.push(createTask(fields, now));
  }
  return list;
}

export function run(): void {
  const now = Math.floor(Date.now() / 60_000) * 60_000;
  const list = tasks(10_000, 500, now);
  const today = localDayKeyOfTime(now);
  const copy = {
    overdueGroup: 'Overdue',
    completed: 'Done',
    today: 'Today',
    tomorrow: 'Tomorrow',
    yesterday: 'Yesterday',
    noDate: 'No date',
  };
  console.log(
    `${list.length} tasks, ${list.filter((t) => t.recurrenceFrequency || t.recurrenceRule).length} repeating`,
  );
  measure(
    'first grouping of "All to-dos" after start',
    () => groupOpenItems(list, now, { locale: 'en' }),
    1,
    false,
  );
  // Every task object new (as after a minute tick or a sync that touched everything).
  const copies = Array.from({ length: 16 }, () => list.map((task) => ({ ...task })));
  let round = 0;
  measure('group "All to-dos", every task new or the minute changed', () => {
    groupOpenItems(copies[round % copies.length], now + 60_000 * ++round, { sort: 'deadline', locale: 'en' });
  });
  // The same tasks and clock, another query or sort: what each keystroke of a search costs.
  measure('group "All to-dos" again with a search', () => {
    groupOpenItems(list, now, { query: 'task 12', locale: 'en' });
  });
  measure('group "All to-dos" again sorted by name', () => {
    groupOpenItems(list, now, { sort: 'name', locale: 'en' });
  });
  const entries = allOpenEntries(list, now);
  measure('group the today list', () => {
    groupTaskList(entries, 'today', 'today', false, today, 'en', copy);
  });
}
