// The review of several tasks found by the AI: each can be unchecked or
// edited, and the checked ones are added at once.

import { taskTimeLabel } from '../../model/agenda';
import { taskAnchorDay } from '../../model/occurrences';
import type { Task } from '../../model/task';
import { categoryDisplayName, categoryNameFromDisplay } from '../../shell/i18n';
import type { TaskWorkspaceCopy } from '../copy';
import { dayLabel, dayOfValue, fromDateTimeInput, toDateTimeInput } from '../forms';

export interface FoundTaskReviewProps {
  candidates: Task[];
  pickedIds: string[];
  expandedId: string | null;
  copy: TaskWorkspaceCopy;
  locale: string;
  error: string;
  saving: boolean;
  onPick(id: string, picked: boolean): void;
  onExpand(id: string | null): void;
  onChange(task: Task): void;
  onCancel(): void;
  onAdd(): void;
}

function summary(task: Task, locale: string): string {
  const day = taskAnchorDay(task);
  return [day ? dayLabel(day, locale) : '', taskTimeLabel(task, locale), task.category ? categoryDisplayName(locale, task.category) : '']
    .filter((part) => part !== '')
    .join(' · ');
}

function FoundTaskFields({ task, copy, locale, onChange }: { task: Task; copy: TaskWorkspaceCopy; locale: string; onChange(task: Task): void }) {
  const reminder = task.taskType === 'reminder';
  const allDay = task.calendarAllDay === true;
  const start = task.scheduledStart ?? task.startTime;
  const end = task.scheduledEnd ?? task.endTime;
  const twins = (first: 'scheduledStart' | 'scheduledEnd', second: 'startTime' | 'endTime', value: string | undefined) => {
    const next: Task = { ...task };
    if (value === undefined || value === '') {
      delete next[first];
      delete next[second];
    } else {
      next[first] = value;
      next[second] = value;
    }
    onChange(next);
  };
  return (
    <div className="tw-found-fields tw-form-grid">
      <label className="tw-field tw-field-wide">
        <span>{copy.title}</span>
        <textarea rows={2} value={task.title} onChange={(event) => onChange({ ...task, title: event.target.value })} />
      </label>
      {reminder ? (
        <label className="tw-field">
          <span>{copy.reminderAt}</span>
          <input
            type="datetime-local"
            value={toDateTimeInput(task.reminderAt)}
            onChange={(event) => onChange({ ...task, reminderAt: fromDateTimeInput(event.target.value) })}
          />
        </label>
      ) : (
        <>
          <label className="tw-field">
            <span>{copy.start}</span>
            <input
              type={allDay ? 'date' : 'datetime-local'}
              value={allDay ? dayOfValue(start) : toDateTimeInput(start)}
              onChange={(event) =>
                twins('scheduledStart', 'startTime', allDay ? event.target.value : fromDateTimeInput(event.target.value))
              }
            />
          </label>
          <label className="tw-field">
            <span>{copy.end}</span>
            <input
              type={allDay ? 'date' : 'datetime-local'}
              value={allDay ? dayOfValue(end) : toDateTimeInput(end)}
              onChange={(event) =>
                twins('scheduledEnd', 'endTime', allDay ? event.target.value : fromDateTimeInput(event.target.value))
              }
            />
          </label>
        </>
      )}
      <label className="tw-field">
        <span>{copy.category}</span>
        <input
          value={categoryDisplayName(locale, task.category)}
          onChange={(event) => onChange({ ...task, category: categoryNameFromDisplay(locale, event.target.value) })}
        />
      </label>
      <label className="tw-field">
        <span>{copy.location}</span>
        <input value={task.location ?? ''} onChange={(event) => onChange({ ...task, location: event.target.value || undefined })} />
      </label>
      <label className="tw-field tw-field-wide">
        <span>{copy.note}</span>
        <textarea rows={3} value={task.note} onChange={(event) => onChange({ ...task, note: event.target.value })} />
      </label>
    </div>
  );
}

export function FoundTaskReview(props: FoundTaskReviewProps) {
  const { candidates, pickedIds, copy, locale } = props;
  return (
    <div className="tw-found">
      <h3>{copy.foundTasks.replace('{count}', String(candidates.length))}</h3>
      <ul>
        {candidates.map((task) => (
          <li key={task.id}>
            <label className="tw-checkbox-line">
              <input
                type="checkbox"
                checked={pickedIds.includes(task.id)}
                onChange={(event) => props.onPick(task.id, event.target.checked)}
              />
              <span>{task.title}</span>
            </label>
            <span className="tw-found-summary">{summary(task, locale)}</span>
            <button
              type="button"
              className="tw-text-button"
              aria-expanded={props.expandedId === task.id}
              onClick={() => props.onExpand(props.expandedId === task.id ? null : task.id)}
            >
              {copy.edit}
            </button>
            {props.expandedId === task.id && (
              <FoundTaskFields task={task} copy={copy} locale={locale} onChange={props.onChange} />
            )}
          </li>
        ))}
      </ul>
      {props.error !== '' && (
        <p className="tw-error tw-footer-error" role="alert">
          {props.error}
        </p>
      )}
      <div className="tw-editor-footer">
        <button type="button" className="tw-secondary" onClick={props.onCancel}>
          {copy.cancel}
        </button>
        <button
          type="button"
          className="tw-primary"
          disabled={props.saving || pickedIds.length === 0}
          onClick={props.onAdd}
        >
          {copy.addCount.replace('{count}', String(pickedIds.length))}
        </button>
      </div>
    </div>
  );
}
