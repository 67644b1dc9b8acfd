// A delete takes away the control that held the keyboard focus: the row, the editor's delete
// button, the selection bar. Once the page has redrawn without it, and an editor that deleted has
// closed and given the page back, the focus goes to the notice's Undo; without one, to the row now
// standing where the deleted one stood, else to the list. The notice line hands the focus back
// here when it lets go of it: after Undo to the row of the task that came back (under a new id
// for a whole task), after closing to the row in the deleted one's place.
//
// A page marks each row it draws for a task with data-row="<task id>|<day>" (the day empty for a
// row that stands for the whole task) and says which control of a row opens it and what is left of
// the list once no row is.

import { useCallback, useEffect, useRef, type RefObject } from 'react';
import type { DayKey } from '../../model/dayKey';
import type { Task } from '../../model/task';
import { useNoticeFocus } from './noticeFocus';

/** Where a deleted row stood: its key ("<task id>|<day>") and its position among the rows. */
interface Place {
  key: string;
  index: number;
}

/** The page's own controls the focus is handed to. */
export interface DeleteFocusPlaces {
  /** A row's own opening control; without one in a row, its first button. */
  opener: string;
  /** What is left of the list without rows (its first match in the page). */
  list: string;
}

const ROWS = '[data-row]';

const rowsIn = (root: HTMLElement) => [...root.querySelectorAll<HTMLElement>(ROWS)];
const taskIdOf = (row: HTMLElement) => {
  const key = row.dataset.row ?? '';
  return key.slice(0, key.lastIndexOf('|'));
};

/** A row's own opening control: what the user pressed to open the task. */
function focusRow(row: HTMLElement, places: DeleteFocusPlaces): boolean {
  const opener = row.querySelector<HTMLElement>(places.opener) ?? row.querySelector('button');
  opener?.focus();
  return opener !== null && document.activeElement === opener;
}

function focusPlace(root: HTMLElement, place: Place | null, places: DeleteFocusPlaces): void {
  const rows = rowsIn(root);
  const row =
    rows.find((item) => item.dataset.row === place?.key) ??
    rows[Math.min(place?.index ?? 0, rows.length - 1)];
  if (row && focusRow(row, places)) return;
  root.querySelector<HTMLElement>(places.list)?.focus();
}

export interface DeleteFocus {
  /**
   * Runs a delete of these tasks (with the day of an occurrence), noting where their row stood; a
   * delete that throws or rejects leaves the focus where it is.
   */
  deleting<T>(tasks: readonly Pick<Task, 'id'>[], day: DayKey | undefined, run: () => T): T;
  /** Places the focus after a noted delete, once nothing (an open editor) holds the page. */
  settle(): void;
}

export function useDeleteFocus(
  rootRef: RefObject<HTMLElement | null>,
  places: DeleteFocusPlaces,
): DeleteFocus {
  const notice = useNoticeFocus();
  // The delete waiting for its focus, and where the latest delete's row stood.
  const pending = useRef<Place | null>(null);
  const last = useRef<Place | null>(null);

  const note = useCallback(
    (tasks: readonly Pick<Task, 'id'>[], day?: DayKey) => {
      const root = rootRef.current;
      if (!root || tasks.length === 0) return;
      const rows = rowsIn(root);
      const key = `${tasks[0].id}|${day ?? ''}`;
      const ids = new Set(tasks.map((task) => task.id));
      let index = rows.findIndex((row) => row.dataset.row === key);
      if (index === -1) index = rows.findIndex((row) => ids.has(taskIdOf(row)));
      const place = { key: index === -1 ? key : rows[index].dataset.row!, index: Math.max(0, index) };
      pending.current = place;
      last.current = place;
    },
    [rootRef],
  );

  const settle = useCallback(() => {
    const place = pending.current;
    const root = rootRef.current;
    if (!place || !root) return;
    pending.current = null;
    if (notice.focusUndo()) return;
    focusPlace(root, place, places);
  }, [notice, rootRef, places]);

  // A restored row the page shows through a deferred render (the calendar's day agenda) arrives
  // a moment after the undo: the focus waits on the row in its place and moves on when it comes,
  // unless the user has taken the focus elsewhere meanwhile.
  const watch = useRef<MutationObserver | null>(null);
  const stopWatching = useCallback(() => {
    watch.current?.disconnect();
    watch.current = null;
  }, []);
  useEffect(() => stopWatching, [stopWatching]);

  useEffect(
    () =>
      notice.onReturn((why) => {
        const root = rootRef.current;
        stopWatching();
        if (!root) return;
        if (!('restored' in why)) {
          focusPlace(root, last.current, places);
          return;
        }
        const ids = new Set(why.restored);
        const restoredRow = () => {
          const rows = rowsIn(root).filter((row) => ids.has(taskIdOf(row)));
          return rows.find((row) => row.dataset.row === last.current?.key) ?? rows[0];
        };
        const row = restoredRow();
        if (row && focusRow(row, places)) return;
        focusPlace(root, last.current, places);
        const holder = document.activeElement;
        const observer = new MutationObserver(() => {
          const active = document.activeElement;
          if (active !== holder && active !== null && active !== document.body) {
            stopWatching();
            return;
          }
          const arrived = restoredRow();
          if (!arrived) return;
          stopWatching();
          focusRow(arrived, places);
        });
        observer.observe(root, { childList: true, subtree: true });
        watch.current = observer;
      }),
    [notice, rootRef, places, stopWatching],
  );

  const deleting = useCallback(
    <T>(tasks: readonly Pick<Task, 'id'>[], day: DayKey | undefined, run: () => T): T => {
      note(tasks, day);
      const forget = (failure: unknown) => {
        pending.current = null;
        throw failure;
      };
      try {
        const result = run();
        return (result instanceof Promise ? result.catch(forget) : result) as T;
      } catch (failure) {
        return forget(failure);
      }
    },
    [note],
  );

  return { deleting, settle };
}
