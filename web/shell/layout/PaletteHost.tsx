// The command palette with the shell's commands.

import type { ComponentType } from 'react';
import type { Task } from '../../model/task';
import type { NavigationEntry, ShellPage } from './navigation';
import { paletteCommands } from './paletteCommands';
import type { PaletteProps } from './pages';

interface PaletteHostProps {
  Palette: ComponentType<PaletteProps>;
  locale: string;
  entries: readonly NavigationEntry[];
  tasks: readonly Task[];
  onClose(): void;
  onNewTask(): void;
  onNavigate(page: ShellPage): void;
  onCompanion(): void;
  onOpenTask(task: Task): void;
}

export function PaletteHost({ Palette, locale, entries, tasks, onClose, ...handlers }: PaletteHostProps) {
  const commands = paletteCommands(locale, entries, tasks, {
    newTask: handlers.onNewTask,
    navigate: handlers.onNavigate,
    companion: handlers.onCompanion,
    openTask: handlers.onOpenTask,
  });
  return <Palette locale={locale} commands={commands} onClose={onClose} />;
}
