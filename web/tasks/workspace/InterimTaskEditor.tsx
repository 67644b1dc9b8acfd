// A small stand-in for the full task editor: a title and a day, saved through
// the page's save callback. It takes the editor's place in the modal and in the
// inspector until the full editor replaces this component.

import { X } from 'lucide-react';
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { hasRecurrence } from '../../model/agenda';
import type { DayKey } from '../../model/dayKey';
import { taskAnchorDay } from '../../model/occurrences';
import type { Task } from '../../model/task';
import type { TaskWorkspaceCopy } from '../copy';
import { isAbortError } from '../items';

export interface InterimTaskEditorProps {
  task: Task;
  isNew: boolean;
  /** the occurrence day for a day of a series */
  date?: DayKey;
  modal: boolean;
  copy: TaskWorkspaceCopy;
  locale: string;
  onSave: (task: Task, scope?: 'all', day?: DayKey) => void | Promise<void>;
  onDelete: (task: Task, scope?: 'single', day?: DayKey) => void;
  onClose: () => void;
}

/** The task with its title and, for one-off tasks, its day as an all-day date. */
function edited(task: Task, title: string, day: DayKey | ''): Task {
  const next: Task = { ...task, title };
  if (hasRecurrence(task)) return next;
  if (day === '') {
    if (taskAnchorDay(task) === undefined) return next;
    delete next.scheduledStart;
    delete next.startTime;
    delete next.scheduledEnd;
    delete next.endTime;
    return next;
  }
  if (day === taskAnchorDay(task)) return next;
  return { ...next, scheduledStart: day, startTime: day, scheduledEnd: undefined, endTime: undefined, calendarAllDay: true };
}

export function InterimTaskEditor({ task, isNew, date, modal, copy, onSave, onDelete, onClose }: InterimTaskEditorProps) {
  const [title, setTitle] = useState(task.title);
  const [day, setDay] = useState<DayKey | ''>(taskAnchorDay(task) ?? '');
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const titleRef = useRef<HTMLInputElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const headingId = useId();
  const repeating = hasRecurrence(task);

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    titleRef.current?.focus();
    return () => {
      if (previous && previous.isConnected) previous.focus();
    };
  }, []);

  const save = async () => {
    const trimmed = title.trim();
    if (trimmed === '') {
      setError(copy.invalidTitle);
      return;
    }
    if (trimmed.length > 500) {
      setError(copy.titleTooLong);
      return;
    }
    setSaving(true);
    setError('');
    try {
      await onSave(edited(task, trimmed, day), isNew ? undefined : 'all', isNew ? undefined : date);
      onClose();
    } catch (failure) {
      if (!isAbortError(failure)) setError(copy.saveError);
    } finally {
      setSaving(false);
    }
  };

  // Focus stays inside the modal: Tab from the last control goes to the first and back.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.stopPropagation();
      onClose();
      return;
    }
    if (event.key !== 'Tab' || !modal || !rootRef.current) return;
    const focusable = [...rootRef.current.querySelectorAll<HTMLElement>('button:not(:disabled), input')];
    if (focusable.length === 0) return;
    const first = focusable[0];
    const last = focusable[focusable.length - 1];
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  const heading = isNew ? copy.newTask : copy.taskDetails;
  const body = (
    <div
      ref={rootRef}
      className="tw-editor"
      role={modal ? 'dialog' : undefined}
      aria-modal={modal ? 'true' : undefined}
      aria-labelledby={headingId}
      onKeyDown={onKeyDown}
      data-testid="task-editor"
    >
      <div className="tw-editor-heading">
        <div>
          <h2 id={headingId}>{heading}</h2>
        </div>
        <button type="button" className="tw-icon" aria-label={copy.close} title={copy.close} onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </button>
      </div>
      <form
        className="tw-editor-form"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <label className="tw-field tw-field-wide">
          <span>{copy.title}</span>
          <input
            ref={titleRef}
            value={title}
            placeholder={copy.titlePlaceholder}
            maxLength={2000}
            onChange={(event) => setTitle(event.target.value)}
          />
        </label>
        {!repeating && (
          <label className="tw-field">
            <span>{copy.start}</span>
            <input type="date" value={day} onChange={(event) => setDay(event.target.value)} />
          </label>
        )}
        {error && (
          <p className="tw-error" role="alert">
            {error}
          </p>
        )}
        <div className="tw-editor-footer">
          {!isNew && (
            <button
              type="button"
              className="tw-danger-button"
              onClick={() => {
                onDelete(task, repeating && date ? 'single' : undefined, repeating ? date : undefined);
                onClose();
              }}
            >
              {copy.delete}
            </button>
          )}
          <button type="button" className="tw-secondary" onClick={onClose}>
            {copy.cancel}
          </button>
          <button type="submit" className="tw-primary" disabled={saving}>
            {copy.save}
          </button>
        </div>
      </form>
    </div>
  );
  if (!modal) return body;
  return (
    <div className="tw-modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      {body}
    </div>
  );
}
