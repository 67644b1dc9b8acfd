// Completing or reopening a task from the keyboard moves its row to another group (or out of the
// filtered list), which rebuilds the row and would drop the focus to the page body. The toggle
// remembers which row it came from; once the tasks have changed, a focus that fell to the body
// goes to that row's completion toggle again, else to the row now standing in its place, else to
// the first button of what the list shows instead.

import { useCallback, useLayoutEffect, useRef, type RefObject } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';

interface PendingFocus {
  row: string;
  index: number;
}

const TOGGLE = '.tw-complete, .tw-select-check';

function focusLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

export function useKeptRowFocus(
  rootRef: RefObject<HTMLElement | null>,
  tasks: unknown,
  onToggle: (task: Task, date?: DayKey) => void,
): (task: Task, date?: DayKey) => void {
  const pending = useRef<PendingFocus | null>(null);

  useLayoutEffect(() => {
    const wanted = pending.current;
    pending.current = null;
    const root = rootRef.current;
    if (!wanted || !root || !focusLost()) return;
    const rows = [...root.querySelectorAll<HTMLElement>('li[data-row]')];
    const row =
      rows.find((item) => item.dataset.row === wanted.row) ??
      rows[Math.min(wanted.index, rows.length - 1)] ??
      null;
    const target =
      row?.querySelector<HTMLElement>(TOGGLE) ??
      root.querySelector<HTMLElement>('.tw-task-groups button, .tw-empty button');
    target?.focus();
  }, [tasks, rootRef]);

  return useCallback(
    (task: Task, date?: DayKey) => {
      const row = `${task.id}|${date ?? ''}`;
      const rows = [...(rootRef.current?.querySelectorAll<HTMLElement>('li[data-row]') ?? [])];
      pending.current = {
        row,
        index: Math.max(
          0,
          rows.findIndex((item) => item.dataset.row === row),
        ),
      };
      onToggle(task, date);
    },
    [onToggle, rootRef],
  );
}
