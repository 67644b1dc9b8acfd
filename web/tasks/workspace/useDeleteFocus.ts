// Where the keyboard focus goes around a delete on the task pages: a row opens by its main button
// (a goal card by its own), and a list left without rows by its first control or the empty list's
// new-task button.

import type { RefObject } from 'react';
import { useDeleteFocus, type DeleteFocus, type DeleteFocusPlaces } from '../../shell/kit';

// Rows of the lists and of the calendar's day agenda, and the goal cards.
const TASK_PLACES: DeleteFocusPlaces = {
  opener: '.tw-task-main, .tw-goal-open',
  list: '.tw-task-groups button, .tw-goals-grid button, .tw-empty button, .tw-agenda-add',
};

export function useTaskDeleteFocus(rootRef: RefObject<HTMLElement | null>): DeleteFocus {
  return useDeleteFocus(rootRef, TASK_PLACES);
}
