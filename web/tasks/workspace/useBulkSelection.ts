// Bulk selection: whether tasks are being selected, which are, and deleting them together.

import { useMemo, useState } from 'react';
import type { Task } from '../../model/task';
import { selectableTasks, type ShownView } from './workspaceView';
import type { TaskPageFrame } from './useTaskPageFrame';

export function useBulkSelection(
  { page, copy }: TaskPageFrame,
  view: ShownView,
  onDeleteMany: ((tasks: Task[]) => void | Promise<void>) | undefined,
  setError: (message: string) => void,
) {
  const [selectedIds, setSelectedIds] = useState<ReadonlySet<string>>(new Set());
  const [selecting, setSelecting] = useState(false);
  const canSelect = page !== 'calendar' && !!onDeleteMany;
  // Worked out only while tasks are being selected: it goes over every entry.
  const selectable = useMemo(
    () => (page === 'goals' || !selecting ? [] : selectableTasks(view.entries())),
    [page, selecting, view],
  );
  const selectableIds = useMemo(() => new Set(selectable.map((task) => task.id)), [selectable]);
  const selectedCount = selectable.filter((task) => selectedIds.has(task.id)).length;
  const clear = () => setSelectedIds(new Set());
  return {
    canSelect,
    selecting,
    selectedIds,
    selectableIds,
    selectedCount,
    selectableCount: selectable.length,
    toggleTask: (id: string) =>
      setSelectedIds((current) => {
        const next = new Set(current);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      }),
    toggleAll: () => setSelectedIds(selectedCount === selectable.length ? new Set() : new Set(selectableIds)),
    deleteSelected: async () => {
      const chosen = selectable.filter((task) => selectedIds.has(task.id));
      if (chosen.length === 0 || !onDeleteMany) return;
      setError('');
      try {
        await onDeleteMany(chosen);
        clear();
        setSelecting(false);
      } catch {
        setError(copy.saveError);
      }
    },
    clear,
    toggleSelecting: () => {
      setSelecting((value) => !value);
      clear();
    },
    stop: () => {
      clear();
      setSelecting(false);
    },
  };
}

export type BulkSelection = ReturnType<typeof useBulkSelection>;
