import { RRule, Weekday } from 'rrule';
import { occurrencesInRange } from '../occurrences';
import { normalizeRecurrenceRule } from '../recurrenceRule';
import { createTask, type Task } from '../task';
import { measure } from './timing';

const frequencies = ['daily', 'weekly', 'monthly', 'yearly'] as const;

function repeatingTasks(count: number): Task[] {
  return Array.from({ length: count }, (_, i) => {
    const year = 2000 + (i % 27);
    const month = String((i % 12) + 1).padStart(2, '0');
    const day = String((i % 28) + 1).padStart(2, '0');
    const frequency = frequencies[i % 4];
    const part: Record<string, unknown> = { frequency, interval: 1 + (i % 3) };
    if (frequency === 'weekly') part.byWeekday = [{ day: 1 }, { day: 4 }];
    const timed = i % 2 === 0;
    const rule = normalizeRecurrenceRule({
      version: 1,
      dtstart: timed ? `${year}-${month}-${day}T09:30:00` : `${year}-${month}-${day}`,
      ...(timed ? { timeZone: 'Asia/Taipei' } : { allDay: true }),
      rules: [part],
    });
    return createTask(
      {
        id: `r${i}`,
        title: `Repeating ${i}`,
        startTime: timed ? `${year}-${month}-${day}T01:30:00.000Z` : `${year}-${month}-${day}`,
        recurrenceRule: rule,
      },
      Date.now(),
    );
  });
}

const rruleFrequency = {
  daily: RRule.DAILY,
  weekly: RRule.WEEKLY,
  monthly: RRule.MONTHLY,
  yearly: RRule.YEARLY,
};

export function run(): void {
  const tasks = repeatingTasks(500);
  measure('occurrencesInRange, month view of 500 repeating tasks (starts 2000-2026)', () => {
    for (const task of tasks) occurrencesInRange(task, '2026-05-01', '2026-05-31');
  });
  // Expansions are kept between queries, so the figure above is that of a view shown again. Each
  // run here asks for a month not asked before: the first showing of a month.
  let month = 0;
  measure('same, each run a month not shown before', () => {
    month += 1;
    const year = 2027 + Math.floor(month / 12);
    const first = `${year}-${String((month % 12) + 1).padStart(2, '0')}-01`;
    const last = `${year}-${String((month % 12) + 1).padStart(2, '0')}-28`;
    for (const task of tasks) occurrencesInRange(task, first, last);
  });
  // The same month expanded by plain rrule from each series start, with its tzid option. That takes
  // minutes for all 500, so a sample of 50 (every tenth series) is timed once.
  const plain = tasks
    .filter((_, i) => i % 10 === 0)
    .map((task) => {
      const rule = task.recurrenceRule!;
      const part = rule.rules[0];
      return new RRule(
        {
          freq: rruleFrequency[part.frequency],
          interval: part.interval,
          dtstart: new Date(`${rule.dtstart.length === 10 ? `${rule.dtstart}T00:00:00` : rule.dtstart}Z`),
          tzid: rule.timeZone ?? 'UTC',
          byweekday: part.byWeekday?.map((w) => new Weekday((w.day + 6) % 7)) ?? null,
        },
        true,
      );
    });
  measure(
    'plain rrule with tzid, same month, 50 of the series',
    () => {
      for (const rule of plain)
        rule.between(new Date(Date.UTC(2026, 4, 1)), new Date(Date.UTC(2026, 5, 1)), true);
    },
    1,
    false,
  );
}
