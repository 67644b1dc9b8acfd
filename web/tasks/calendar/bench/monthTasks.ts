// The month benchmarks' task list: `count` repeating tasks begun over the last 90 days, half on the
// old repeat fields (daily, weekly, monthly, yearly), half on rules (daily or weekly, intervals 1-3).

import { localDayKeyOfTime, shiftDayKey } from '../../../model/dayKey';
import { normalizeRecurrenceRule } from '../../../model/recurrenceRule';
import { createTask, type Task } from '../../../model/task';

const pad = (n: number) => String(n).padStart(2, '0');

export function repeatingTasks(count: number, now: number): Task[] {
  const today = localDayKeyOfTime(now);
  const list: Task[] = [];
  for (let i = 0; i < count; i += 1) {
    const day = shiftDayKey(today, -(i % 90));
    const start = `${day}T${pad(7 + (i % 12))}:${i % 2 ? '30' : '00'}:00`;
    const fields: Partial<Task> = {
      id: `r${i}`,
      title: `Repeating task ${i}`,
      startTime: start,
      priority: i % 4,
    };
    if (i % 2 === 0) {
      fields.recurrenceFrequency = (['daily', 'weekly', 'monthly', 'yearly'] as const)[(i / 2) % 4];
      fields.recurrenceStartDate = day;
      fields.recurringDays = [1, 3, 5];
      fields.monthlyDay = (i % 28) + 1;
      fields.yearlyMonth = (i % 12) + 1;
      fields.yearlyDay = (i % 28) + 1;
      fields.completedDates = i % 5 === 0 ? [today] : [];
    } else {
      fields.recurrenceRule = normalizeRecurrenceRule({
        version: 1,
        dtstart: start,
        rules: [
          {
            frequency: i % 4 === 1 ? 'daily' : 'weekly',
            interval: 1 + (i % 3),
            byWeekday: i % 4 === 1 ? undefined : [{ day: 2 }],
          },
        ],
      });
    }
    list.push(createTask(fields, now));
  }
  return list;
}
