// The fields of one found task under review: title, its time, category,
// place and note. Each change replaces that candidate.

import type { Task } from '../../model/task';
import { categoryDisplayName, categoryNameFromDisplay } from '../../i18n';
import type { TaskWorkspaceCopy } from '../copy';
import { dayOfValue, fromDateTimeInput, toDateTimeInput } from '../forms';

export interface FoundTaskFieldsProps {
  task: Task;
  copy: TaskWorkspaceCopy;
  locale: string;
  onChange(task: Task): void;
}

export function FoundTaskFields({ task, copy, locale, onChange }: FoundTaskFieldsProps) {
  const reminder = task.taskType === 'reminder';
  const allDay = task.calendarAllDay === true;
  const start = task.scheduledStart ?? task.startTime;
  const end = task.scheduledEnd ?? task.endTime;
  const twins = (
    first: 'scheduledStart' | 'scheduledEnd',
    second: 'startTime' | 'endTime',
    value: string | undefined,
  ) => {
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
        <textarea
          rows={2}
          value={task.title}
          onChange={(event) => onChange({ ...task, title: event.target.value })}
        />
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
                twins(
                  'scheduledStart',
                  'startTime',
                  allDay ? event.target.value : fromDateTimeInput(event.target.value),
                )
              }
            />
          </label>
          <label className="tw-field">
            <span>{copy.end}</span>
            <input
              type={allDay ? 'date' : 'datetime-local'}
              value={allDay ? dayOfValue(end) : toDateTimeInput(end)}
              onChange={(event) =>
                twins(
                  'scheduledEnd',
                  'endTime',
                  allDay ? event.target.value : fromDateTimeInput(event.target.value),
                )
              }
            />
          </label>
        </>
      )}
      <label className="tw-field">
        <span>{copy.category}</span>
        <input
          value={categoryDisplayName(locale, task.category)}
          onChange={(event) =>
            onChange({ ...task, category: categoryNameFromDisplay(locale, event.target.value) })
          }
        />
      </label>
      <label className="tw-field">
        <span>{copy.location}</span>
        <input
          value={task.location ?? ''}
          onChange={(event) => onChange({ ...task, location: event.target.value || undefined })}
        />
      </label>
      <label className="tw-field tw-field-wide">
        <span>{copy.note}</span>
        <textarea
          rows={3}
          value={task.note}
          onChange={(event) => onChange({ ...task, note: event.target.value })}
        />
      </label>
    </div>
  );
}
