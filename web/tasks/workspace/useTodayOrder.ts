// Today's manual order: whether it can be changed now, whether it is being changed, the open
// rows it orders, and saving a move or the return to the automatic order.

import { useMemo, useState } from 'react';
import type { DayKey } from '../../model/dayKey';
import { translate } from '../../i18n';
import { entryKey, movedTodayOrder, openEntries } from './workspaceView';
import type { TaskPageFrame } from './useTaskPageFrame';
import type { WorkspaceView } from './useWorkspaceView';

export interface TodayOrderInputs {
  frame: TaskPageFrame;
  shown: WorkspaceView;
  /** a search, category or range narrows the list: its order cannot be changed then */
  filtering: boolean;
  selecting: boolean;
  onTodayOrderChange?: (day: DayKey, order: string[] | null) => void | Promise<void>;
  setError: (message: string) => void;
}

export function useTodayOrder({
  frame,
  shown,
  filtering,
  selecting,
  onTodayOrderChange,
  setError,
}: TodayOrderInputs) {
  const { today, locale, copy } = frame;
  const { view, todayList, storedOrder } = shown;
  const [reordering, setReordering] = useState(false);
  const [saving, setSaving] = useState(false);
  const canReorder = todayList && !filtering && !selecting && !!onTodayOrderChange;
  const ordering = reordering && canReorder;
  // What the Reorder button needs: the open entries are those of every group but the done one.
  const openCount = canReorder ? view.openCount : 0;
  const open = useMemo(() => (ordering ? openEntries(view.groups(), today) : []), [ordering, view, today]);
  const openKeys = useMemo(() => open.map(entryKey), [open]);

  const save = async (order: string[] | null) => {
    if (!onTodayOrderChange) return;
    setSaving(true);
    setError('');
    try {
      await onTodayOrderChange(today, order);
    } catch {
      setError(translate(locale, 'todayOrder.saveFailed', copy.saveError));
    } finally {
      setSaving(false);
    }
  };
  return {
    canReorder,
    ordering,
    openCount,
    openKeys,
    saving,
    save,
    move: (index: number, delta: -1 | 1) => {
      const order = movedTodayOrder(storedOrder, openKeys, index, delta);
      if (order) void save(order);
    },
    toggle: () => setReordering((value) => !value),
    stop: () => setReordering(false),
  };
}

export type TodayOrder = ReturnType<typeof useTodayOrder>;
