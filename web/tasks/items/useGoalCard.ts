// The saves of a goal card and its one alert line: checking the next step,
// and progress edits proposed by the history list. A failure shows the save
// error on the card (an abort shows nothing) and keeps the card as it was.

import { useCallback, useState } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { GoalProgressEdit } from '../../model/goalProgress';
import type { Task } from '../../model/task';

export type EditScope = 'single' | 'following' | 'series';
export interface GoalSaveOptions {
  goalProgressEdit?: GoalProgressEdit;
}
export type GoalCardSave = (
  task: Task,
  scope: EditScope | undefined,
  day: DayKey | undefined,
  options: GoalSaveOptions | undefined,
) => Promise<void>;

/** A declined confirmation or a cancelled request: nothing to report. */
export function isAbortError(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

export function useGoalCard(
  cardTask: Task,
  repeating: boolean,
  day: DayKey | undefined,
  saveError: string,
  onSave: GoalCardSave,
): {
  error: string;
  checkStep: (itemId: string) => Promise<void>;
  saveProgressEdit: (edit: GoalProgressEdit) => Promise<void>;
} {
  const [error, setError] = useState('');
  const scope: EditScope | undefined = repeating ? 'single' : undefined;

  const save = useCallback(
    async (task: Task, options: GoalSaveOptions | undefined) => {
      try {
        await onSave(task, scope, day, options);
        setError('');
      } catch (failure) {
        setError(isAbortError(failure) ? '' : saveError);
        throw failure;
      }
    },
    [onSave, scope, day, saveError],
  );

  const checkStep = useCallback(
    async (itemId: string) => {
      const items = (cardTask.structure?.items ?? []).map((item) =>
        item.id === itemId ? { ...item, isCompleted: true } : item,
      );
      try {
        await save({ ...cardTask, structure: { ...cardTask.structure, items } }, undefined);
      } catch {
        // Shown on the card above; the step stays unchecked.
      }
    },
    [cardTask, save],
  );

  const saveProgressEdit = useCallback(
    (edit: GoalProgressEdit) => save(cardTask, { goalProgressEdit: edit }),
    [cardTask, save],
  );

  return { error, checkStep, saveProgressEdit };
}
