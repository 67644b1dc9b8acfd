// i18n-zh: inline-texts
// The records the shell hands the command palette: new task, the pages, the
// companion, then one per task that is not archived.

import { shortcutLabel } from '../../bridge';
import { categoryDisplayName, translate } from '../../i18n';
import type { Task } from '../../model/task';
import type { NavigationEntry, ShellPage } from './navigation';
import { pick } from './texts';

export interface PaletteCommand {
  id: string;
  label: string;
  detail?: string;
  shortcut?: string;
  keywords?: string;
  run(): void;
}

export interface PaletteHandlers {
  newTask(): void;
  navigate(page: ShellPage): void;
  companion(): void;
  openTask(task: Task): void;
}

const has = (value: unknown): value is string => typeof value === 'string' && value !== '';

function isDone(task: Task): boolean {
  return task.isCompleted === true;
}

/** Where running a task's command leads: parcels to their page, goals to goals, others to today. */
export function taskCommandTarget(task: Task): ShellPage {
  const structure = task.structure as Record<string, unknown> | undefined;
  if (structure?.parcel) return 'parcels';
  if (structure?.goal) return 'goals';
  return 'today';
}

export function paletteCommands(
  locale: string,
  entries: readonly NavigationEntry[],
  tasks: readonly Task[],
  handlers: PaletteHandlers,
): PaletteCommand[] {
  const commands: PaletteCommand[] = [
    {
      id: 'new',
      label: pick(locale, '新增任務', 'New task'),
      shortcut: shortcutLabel('n'),
      keywords: 'new add task 新增 任務',
      run: handlers.newTask,
    },
    ...entries.map((entry) => ({
      id: `page:${entry.page}`,
      label: entry.label,
      ...(entry.digit ? { shortcut: shortcutLabel(String(entry.digit)) } : {}),
      run: () => handlers.navigate(entry.page),
    })),
    { id: 'companion', label: pick(locale, '圓圓浮窗', 'ZorVi companion'), run: handlers.companion },
  ];
  const completed = translate(locale, 'common.completed', pick(locale, '已完成', 'Completed'));
  for (const task of tasks) {
    if (has(task.archivedAt)) continue;
    const category = has(task.category) ? categoryDisplayName(locale, task.category) : '';
    const detail = [category, isDone(task) ? completed : ''].filter(has).join(' · ');
    commands.push({
      id: `task:${task.id}`,
      label: task.title,
      ...(detail ? { detail } : {}),
      keywords: task.note,
      run: () => handlers.openTask(task),
    });
  }
  return commands;
}
