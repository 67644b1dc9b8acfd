// What the editor shows (a new task or an existing one, on which day), and the requests that open
// it: a row, the calendar, Ctrl+N, and the shell's open-task and new-task events (a reminder, the
// tray). Ctrl+F, the other page shortcut, focuses the search.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { hasRecurrence } from '../../model/agenda';
import type { DayKey } from '../../model/dayKey';
import type { TaskDraft } from '../../model/drafts';
import type { Task } from '../../model/task';
import { newTaskDefaults } from '../forms';
import { editorTaskFor, nextOccurrenceFrom, type TaskPage } from '../lists';
import { isListTask } from './workspaceView';
import type { EditorTarget } from './taskWorkspaceTypes';

function isBlocked(): boolean {
  return document.querySelector('[aria-modal="true"], dialog[open], .tw-inspector') !== null;
}

export interface EditorTargetInputs {
  tasks: readonly Task[];
  today: DayKey;
  page: TaskPage;
  /** the calendar's day, which a new task on the calendar page starts on */
  calendarDate: DayKey;
  draft: TaskDraft | null | undefined;
  searchRef: RefObject<HTMLInputElement | null>;
}

export function useEditorTarget({ tasks, today, page, calendarDate, draft, searchRef }: EditorTargetInputs) {
  const [target, setTarget] = useState<EditorTarget | null>(null);

  // Window events and shortcuts read the latest state through a ref.
  const live = useRef({ target, tasks, today, page, calendarDate, draft });
  useLayoutEffect(() => {
    live.current = { target, tasks, today, page, calendarDate, draft };
  });

  const openNew = useCallback(() => {
    const state = live.current;
    const task = newTaskDefaults(state.page, state.calendarDate, Date.now());
    setTarget({ task, isNew: true, draft: state.draft ?? undefined });
  }, []);

  const openExisting = useCallback((task: Task, day: DayKey | undefined) => {
    setTarget({
      task: editorTaskFor(task, day),
      isNew: false,
      date: day,
      series: hasRecurrence(task) ? task : undefined,
    });
  }, []);

  useEffect(() => {
    const onOpenTask = (event: Event) => {
      const state = live.current;
      if (state.target || isBlocked()) return;
      const id = (event as CustomEvent<{ id?: unknown }>).detail?.id;
      if (typeof id !== 'string') return;
      const task = state.tasks.find((candidate) => candidate.id === id && isListTask(candidate));
      if (!task) return;
      const day = hasRecurrence(task) ? nextOccurrenceFrom(task, state.today) : undefined;
      openExisting(task, day);
    };
    const onNewTask = () => {
      if (live.current.target || isBlocked()) return;
      openNew();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
      const key = event.key.toLowerCase();
      if (key !== 'n' && key !== 'f') return;
      if (live.current.target || isBlocked()) return;
      event.preventDefault();
      if (key === 'n') openNew();
      else {
        searchRef.current?.focus();
        searchRef.current?.select();
      }
    };
    window.addEventListener('quillora:open-task', onOpenTask);
    window.addEventListener('quillora:new-task', onNewTask);
    document.addEventListener('keydown', onKeyDown);
    // The shell holds open requests (a reminder, the tray, a shortcut from another page) until a
    // task page listens: this page's code loads on demand.
    window.dispatchEvent(new CustomEvent('quillora:task-page-listening', { detail: true }));
    return () => {
      window.removeEventListener('quillora:open-task', onOpenTask);
      window.removeEventListener('quillora:new-task', onNewTask);
      document.removeEventListener('keydown', onKeyDown);
      window.dispatchEvent(new CustomEvent('quillora:task-page-listening', { detail: false }));
    };
  }, [openNew, openExisting, searchRef]);

  return { target, openNew, openExisting, close: () => setTarget(null) };
}

export type EditorState = ReturnType<typeof useEditorTarget>;
